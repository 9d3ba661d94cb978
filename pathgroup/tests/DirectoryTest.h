/// The fixture of the directory's tests: a router, and short views of what the directory keeps.
#pragma once

#include "pathgroup/RovaPathGroupDirSm.h"
#include "testing/Router.h"

namespace Rova {

using namespace Testing;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::Not;

class DirectoryTest : public testing::Test {
 protected:
  using Text = const std::string&;
  using Texts = std::vector<std::string>;

  static constexpr const char* kPeer = "192.0.2.1";
  static constexpr const char* kOtherPeer = "192.0.2.2";
  static constexpr const char* kVia = "198.51.100.1";
  static constexpr const char* kOtherVia = "198.51.100.2";

  explicit DirectoryTest(HostOptions options = {}) : router(std::move(options)) {
    router.routerIdIs("192.0.2.100");
    router.intfIs("Ethernet1", "10.0.1.2/24");
    router.intfIs("Ethernet2", "10.0.2.2/24");
    router.start();
  }

  /// A group "inet" on Ethernet1 with one path, to a static peer.
  void onePath() {
    router.localIntfIs("inet", "Ethernet1");
    router.staticViaIs("inet", kPeer, kVia);
    router.run();
  }

  void bgpViaIs(Text group, Text peer, Text via, U16 port = kDefaultUdpPort) {
    router.group(group)->remoteDynamicIs(true);
    router.bgpViaIs(group, peer, 1, via, port);
    router.run();
  }

  SharedState& state() const { return router.state(); }
  RovaDb& db() const { return *state().rovaDb(); }
  Ptr<Ip::IpIntfStatus> ipStatus(Text name) const {
    return state().ipStatus()->ipIntfStatusIs(intf(name));
  }

  U32 wanIdOf(Text group, Text name) const {
    return router.directory().findWanId(intf(name), {}, group).value();
  }

  /// The local endpoints of a group, as "interface address".
  Texts endpoints(Text group) const {
    Texts texts;
    for (const auto& [wanId, local] : db().pathGroupInfo(group)->localPgInfo()) {
      texts.push_back(fmt::format("{} {}", local.localIntf, local.localIp));
    }
    return texts;
  }

  /// The parked paths, as "group peer".
  Texts parked() const {
    Texts texts;
    for (const auto& [key, info] : db().pendingPathInfo()) texts.push_back(groupAndPeer(*info));
    return texts;
  }

  /// The active paths in the same form, by index.
  Texts active() const {
    Texts texts;
    for (const auto& [index, info] : db().activePathInfo()) texts.push_back(groupAndPeer(*info));
    return texts;
  }

  /// The active paths, as "index endpoint pair".
  Texts pairs() const {
    Texts texts;
    for (const auto& [index, info] : db().activePathInfo()) {
      texts.push_back(fmt::format("{} {} {}", index, info->pathEndpoint(), info->pathViaPair()));
    }
    return texts;
  }

  /// The default VRF leaves the hardware and comes back at once.
  void defaultVrfGoesAndReturns() {
    state().routingHwRouteStatus()->vrfStatusDel(L3::kDefaultVrf);
    state().routingHwRouteStatus()->vrfStatusIs(L3::kDefaultVrf);
    router.run();
  }

  std::vector<L3::VrfName> registeredVrfs() const { return keysOf(state().nexthopConfig()->vrf()); }
  std::size_t siteCount() const { return state().siteGroupStatus()->siteGroupStatusEntry().size(); }

  void expectNoTraceOfPaths() const {
    EXPECT_THAT(router.paths(), IsEmpty());
    EXPECT_THAT(active(), IsEmpty());
    EXPECT_THAT(parked(), IsEmpty());
    EXPECT_TRUE(db().pathKeyToIndex().empty());
    EXPECT_TRUE(db().addrToPathKeySet().empty());
    EXPECT_TRUE(db().wanIdRefCntr().empty());
    EXPECT_EQ(siteCount(), 0);
    for (const auto& [name, info] : db().pathGroupInfo()) EXPECT_TRUE(info->pathKeySet().empty());
    for (const auto& [vrfName, status] : state().pathStatusDir()->pathStatus()) {
      EXPECT_TRUE(status->pathStatusEntry().empty()) << vrfName;
    }
  }

  Router router;

 private:
  static std::string groupAndPeer(const RovaPathInfo& info) {
    return fmt::format("{} {}", info.pgName(), info.pathEndpoint().remotePeerIp);
  }
};

}  // namespace Rova
