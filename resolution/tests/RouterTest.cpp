#include "testing/Router.h"

namespace Rova {
namespace {

using testing::ElementsAre;
using Testing::ip;
using testing::IsEmpty;
using Testing::keysOf;

constexpr const char* kSrc = "10.0.1.2";
constexpr const char* kDst = "198.51.100.1";

/// One secured path, in the whole library.
class ResolutionInRouter : public testing::Test {
 protected:
  void start(HostOptions options = {}) {
    router.emplace(std::move(options));
    router->intfIs("Ethernet1", "10.0.1.2/24");
    router->group("internet")->ipsecProfileIs("strong");
    router->localIntfIs("internet", "Ethernet1");
    router->staticViaIs("internet", "192.0.2.1", kDst);
    router->start();
    router->run();
  }

  SharedState& state() { return router->state(); }

  /// Plays a forwarding plane that programs the path once and never speaks again.
  void programOnce() {
    const auto entry = state().hwPathStatus()->hwPathStatusListIs(router->indexOf(kSrc, kDst));
    entry->hwPathKeyIs({ip(kSrc), ip(kDst)});
    entry->hwArpIndexIs(100);
  }

  void expectPathInService() {
    const auto path = router->statusOf(kSrc, kDst);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->pathRouteState(), PathRouteState::ipsecEstablished);
    const auto site =
        state().siteGroupStatus()->siteGroupStatusEntry({"internet", ip("192.0.2.1")});
    EXPECT_TRUE(site && site->pathIndexEntryHas(path->pathIndex()));
    EXPECT_EQ(state().ipsecPathConfigDir()->ipsecPathConfig().size(), 1);
  }

  std::optional<Testing::Router> router;
};

TEST_F(ResolutionInRouter, APathIsBackInServiceAfterARestartThatTheHardwareDidNotNotice) {
  start({.without = {Neighbour::hardware}});
  programOnce();
  expectPathInService();
  router->restart();
  router->run();
  expectPathInService();
}

TEST_F(ResolutionInRouter, APathIsBackInServiceAfterItsVrfHasLostAndRegainedItsOnlyAddress) {
  start({.without = {Neighbour::hardware}});
  programOnce();
  for (const bool routingNotices : {false, true}) {
    SCOPED_TRACE(routingNotices);
    router->intfIs("Ethernet1", "");
    if (routingNotices) router->run();
    router->intfIs("Ethernet1", "10.0.1.2/24");
    router->run();
    expectPathInService();
  }
}

TEST_F(ResolutionInRouter, APathFollowsItsInterfaceIntoANewVrfAndLeavesNothingBehind) {
  start();
  state().vrfIs("red", 7);
  router->intfIs("Ethernet1", "10.0.1.2/24", "red");
  router->localIntfIs("internet", "Ethernet1", "red");
  router->run();
  expectPathInService();
  EXPECT_THAT(keysOf(state().pathResolutionStatus()->vrfStatus()), ElementsAre("red"));

  router->staticPeerDel("internet", "192.0.2.1");
  router->run();
  EXPECT_THAT(state().pathResolutionStatus()->vrfStatus("red")->statusEntry(), IsEmpty());
  EXPECT_THAT(state().nexthopConfig()->vrf("red")->nexthop(), IsEmpty());
  EXPECT_THAT(state().ipsecPathConfigDir()->ipsecPathConfig(), IsEmpty());
  EXPECT_THAT(state().rovaDb()->addrToPathKeySet(), IsEmpty());
}

}  // namespace
}  // namespace Rova
