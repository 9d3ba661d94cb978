// A hub with a STUN server, and a branch behind a NAT. The test plays the network between them.
#include "testing/Router.h"

namespace Rova {
namespace {

using namespace Testing;
using testing::ElementsAre;

constexpr const char* kHubId = "192.0.2.1";
constexpr const char* kBranchId = "192.0.2.2";

class StunTwoRouters : public testing::Test {
 protected:
  StunTwoRouters() {
    configure(hub, kHubId, "198.51.100.2/24");
    configure(branch, kBranchId, "10.0.1.2/24");
    branch.group("inet")->intfStunConfigIs(intf("Ethernet1"))->serverProfileIs("hub");
    hub.start();
    branch.start();
  }

  static void configure(Router& router, const char* routerId, const char* address) {
    router.routerIdIs(routerId);
    router.intfIs("Ethernet1", address);
    router.localIntfIs("inet", "Ethernet1");
    router.group("inet")->remoteDynamicIs(true);
  }

  /// Sends the branch's requests through the NAT to the hub, and the answers back. Returns the key
  /// of the binding.
  Stun::StunResponseKey exchangeStun(const char* natAddress, U16 natPort) {
    branch.run();
    Stun::StunResponseKey key{std::to_string(natPort), ip(natAddress)};
    const auto responses =
        branch.state().stunClientAppStatusDir()->entityPtr<Stun::ClientAppStatus>("rova");
    for (const auto& [tid, request] : branch.state().rovaStunClientConfig()->stunRequest()) {
      hub.state().stunServerStatus()->bindingInfoIs(
          {key, tid, ip(natAddress), natPort, {request->tlv().begin(), request->tlv().end()}});
      const auto response = responses->stunResponseIs(tid);
      response->sourceAddressIs(request->sourceAddress());
      response->sourcePortIs(request->sourcePort());
      response->publicAddressIs(ip(natAddress));
      response->publicPortIs(natPort);
    }
    exchangeBgp();
    return key;
  }

  void exchangeBgp() {
    advertise(hub, kHubId, branch);
    advertise(branch, kBranchId, hub);
  }

  /// Makes `to` know of `from` just what `from` advertises now.
  static void advertise(Router& from, const char* routerId, Router& to) {
    from.run();
    const auto group = from.state().rovaBgpOutput()->localPathGroup("inet");
    const auto self = group ? group->router(ip(routerId)) : nullptr;
    if (!self || self->via().empty()) return to.bgpPeerDel("inet", routerId);
    for (const auto& [wanId, via] : self->via()) {
      to.bgpViaIs("inet", routerId, wanId.value(), via.endpoint.ipAddr.stringValue(),
                  via.endpoint.udpPort);
    }
    to.run();
  }

  /// Each router has its one path to the other, and both agree on where the branch is.
  void expectPathsThrough(const char* natAddress, U16 natPort,
                          RemoteViaType learntBy = RemoteViaType::stunVia) {
    ASSERT_THAT(hub.paths(), ElementsAre(fmt::format("inet 198.51.100.2>{}", natAddress)));
    const auto down = hub.statusOf("198.51.100.2", natAddress);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->rovaHop().remotePeerIp, ip(kBranchId));
    EXPECT_EQ(down->pathKey().dstPort, natPort);
    EXPECT_EQ(down->viaType(), learntBy);
    EXPECT_TRUE(down->programmed());

    ASSERT_THAT(branch.paths(), ElementsAre("inet 10.0.1.2>198.51.100.2"));
    const auto up = branch.statusOf("10.0.1.2", "198.51.100.2");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->rovaHop().localWanId, down->rovaHop().remoteWanId.wanId);
    EXPECT_TRUE(up->programmed());
    const auto config = branch.state().pathConfigDir()->pathConfig("default");
    EXPECT_EQ(config->pathConfigEntry(up->pathIndex())->publicIp(), ip(natAddress));
  }

  Router hub;
  Router branch;
};

TEST_F(StunTwoRouters, FindEachOtherAndKeepTheirPathsThroughARebindingAndARestart) {
  exchangeBgp();
  EXPECT_THAT(hub.paths(), ElementsAre()) << "the private address was advertised";

  const auto first = exchangeStun("203.0.113.9", 6000);
  expectPathsThrough("203.0.113.9", 6000);
  EXPECT_THAT(hub.state().rovaStunUserStatus()->brkeysInUse(), ElementsAre(first));
  const RovaPathIndex index = hub.indexOf("198.51.100.2", "203.0.113.9");

  const auto second = exchangeStun("203.0.113.10", 7000);
  expectPathsThrough("203.0.113.10", 7000);
  hub.stunViaDel(first);
  hub.run();
  expectPathsThrough("203.0.113.10", 7000);
  EXPECT_THAT(hub.state().rovaStunUserStatus()->brkeysInUse(), ElementsAre(second));

  // No request goes out this time: both live on what their STUN agents have kept.
  branch.restart();
  hub.restart();
  exchangeBgp();
  expectPathsThrough("203.0.113.10", 7000);
  EXPECT_EQ(hub.indexOf("198.51.100.2", "203.0.113.10"), index);

  // Without the binding, the hub has the same endpoint from the branch's advertisement.
  hub.stunViaDel(second);
  hub.run();
  expectPathsThrough("203.0.113.10", 7000, RemoteViaType::bgpVia);
}

}  // namespace
}  // namespace Rova
