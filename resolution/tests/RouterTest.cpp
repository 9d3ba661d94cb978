/*
 * Follows one IPsec path through a router that runs the whole library, from interface and peer
 * configuration to a working connection. start() configures the router and lets it settle, a test
 * then disturbs it, and expectPathInService() checks that path status, site group and connection
 * agree again. Where a test calls run() matters, because it decides which changes are seen one by
 * one and which together.
 */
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
    // The path's index comes from the running router, so start() has to come first.
    const auto entry = state().hwPathStatus()->hwPathStatusListIs(router->indexOf(kSrc, kDst));
    entry->hwPathKeyIs({ip(kSrc), ip(kDst)});
    entry->hwArpIndexIs(100);
  }

  void expectPathInService() {
    const auto path = router->statusOf(kSrc, kDst);
    // A failure here returns from this helper alone, and the calling test goes on.
    ASSERT_TRUE(path);
    EXPECT_EQ(path->pathRouteState(), PathRouteState::ipsecEstablished);
    const auto site =
        state().siteGroupStatus()->siteGroupStatusEntry({"internet", ip("192.0.2.1")});
    EXPECT_TRUE(site && site->pathIndexEntryHas(path->pathIndex()));
    // Exactly one, so a connection left over from an earlier key would show.
    EXPECT_EQ(state().ipsecPathConfigDir()->ipsecPathConfig().size(), 1);
  }

  std::optional<Testing::Router> router;
};

TEST_F(ResolutionInRouter, APathIsBackInServiceAfterARestartThatTheHardwareDidNotNotice) {
  // Without the hardware neighbour nobody programs the path again, so the one entry from
  // programOnce() has to be enough after the restart.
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
  // In the first round the address goes and returns before run() is called; in the second, run()
  // lets the loss be handled first.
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

TEST_F(ResolutionInRouter, APathCatchesUpWhenItsAddressIsBackBeforeItHasFollowed) {
  start();
  const auto nexthops = state().nexthopStatus()->vrf("default");
  // The removed answer is kept so that the same one can be put back while the path's source has no
  // interface.
  const auto resolved = nexthops->nexthopDel(ip(kDst));
  router->intfIs("Ethernet1", "10.0.1.3/24");
  // The route and a new public address come while no interface has the path's source.
  nexthops->nexthopIs(resolved);
  router->group("internet")
      ->localIntfIs(Testing::intf("Ethernet1"), {"default", ip("203.0.113.1")});

  router->intfIs("Ethernet1", "10.0.1.2/24");
  router->run();
  expectPathInService();
  const auto config = state().ipsecPathConfigDir()->ipsecPathConfig().begin()->second;
  EXPECT_EQ(config.localIntf, Testing::intf("Ethernet1"));
}

TEST_F(ResolutionInRouter, APeerThatMovesFromBgpToStunKeepsItsConnectionUntilItIsRewritten) {
  start();
  router->staticPeerDel("internet", "192.0.2.1");
  router->group("internet")->remoteDynamicIs(true);
  router->bgpViaIs("internet", "192.0.2.1", 1, kDst);
  router->run();
  const auto config = [&] {
    return state().ipsecPathConfigDir()->ipsecPathConfig().begin()->second;
  };
  const Ipsec::Path::PathConfig overBgp = config();
  ASSERT_TRUE(overBgp.fromBgp);

  router->stunViaIs("internet", "192.0.2.1", 1, kDst);
  router->run();
  expectPathInService();
  // The peer now comes through STUN, yet the connection is still the one written for BGP, with
  // fromBgp set. The new public address below is what forces the rewrite.
  EXPECT_EQ(config(), overBgp);

  router->group("internet")
      ->localIntfIs(Testing::intf("Ethernet1"), {"default", ip("203.0.113.1")});
  router->run();
  expectPathInService();
  EXPECT_TRUE(config().fromStun && !config().fromBgp);
  EXPECT_EQ(config().localId, ip("203.0.113.1").v4Addr().value32());
}

}  // namespace
}  // namespace Rova
