/*
 * Drives the whole host through a Router and reads back what it published. configure() supplies
 * one interface, one group, one BGP peer and the default policy; start() and run() then carry
 * those inputs through to path states, indexes and load balancing. Inputs are set before start(),
 * and results are read only after run() has let the tasks finish. The cases vary the neighbours,
 * the link, the way of restarting and the number of hosts.
 */
#include "testing/Router.h"

namespace Rova {
namespace {

using testing::ElementsAre;
using Testing::intf;
using testing::IsEmpty;
using Testing::Router;

void configure(Router& router) {
  router.intfIs("Ethernet1", "10.0.1.2/24");
  router.localIntfIs("internet", "Ethernet1");
  router.group("internet")->ipsecProfileIs("strong");
  router.group("internet")->remoteDynamicIs(true);
  router.bgpViaIs("internet", "192.0.2.1", 1, "198.51.100.1");
  router.policyIs("default", {"internet"});
}

// Dereferences the status unchecked, so it suits only tests in which the path must exist.
PathRouteState routeStateOf(const Router& router) {
  return router.statusOf("10.0.1.2", "198.51.100.1")->pathRouteState();
}

TEST(Host, APathGetsAsFarAsItsNeighboursTakeIt) {
  for (const auto& [without, reached] : std::vector<std::pair<std::set<Neighbour>, PathRouteState>>{
           {{Neighbour::routing}, PathRouteState::invalid},
           {{Neighbour::ipsec}, PathRouteState::ipsecPending},
           {{Neighbour::hardware}, PathRouteState::arpPending},
           {{Neighbour::probes}, PathRouteState::ipsecProgrammed},
           {{}, PathRouteState::ipsecEstablished}}) {
    Router router({.without = without});
    configure(router);
    router.start();
    router.run();
    // The first case leaves routing out and may have no status at all, so an absent status counts
    // as invalid.
    const auto status = router.statusOf("10.0.1.2", "198.51.100.1");
    EXPECT_EQ(status ? status->pathRouteState() : PathRouteState::invalid, reached);
  }
}

TEST(Host, ALinkThatGoesDownTakesItsPathOutOfLoadBalancing) {
  Router router;
  configure(router);
  router.start();
  const auto link = router.state().allIntfStatusDir()->intfStatusIs(intf("Ethernet1"));
  // The second "up" shows that the path returns to load balancing after it was taken out.
  for (const bool up : {true, false, true}) {
    link->operStatusIs(up ? Interface::OperStatus::up : Interface::OperStatus::down);
    router.run();
    EXPECT_EQ(routeStateOf(router),
              up ? PathRouteState::ipsecEstablished : PathRouteState::ipsecPending);
    const auto balanced =
        router.state().lbProfileStatus()->lbProfileStatusEntry({Testing::ip("192.0.2.1")});
    EXPECT_EQ(balanced && !balanced->pathPriority().empty(), up);
  }
}

TEST(Host, ARestartKeepsTheStoresAndARebootOnlyTheFile) {
  Router router;
  configure(router);
  router.start();
  router.run();
  router.bgpViaIs("internet", "192.0.2.0", 1, "198.51.100.0");  // Sorts first, indexed second.
  router.run();
  const auto indexes = router.indexes();
  const auto store = router.state().rovaPathIdStore();
  const auto db = router.state().rovaDb();

  // The reboot acts on the router that the restart left, yet both rounds compare with the values
  // taken before either.
  for (const auto& [again, keepsStores] :
       {std::pair(&Host::restart, true), {&Host::reboot, false}}) {
    (router.*again)();
    router.run();
    EXPECT_EQ(router.indexes(), indexes);
    EXPECT_EQ(routeStateOf(router), PathRouteState::ipsecEstablished);
    EXPECT_EQ(router.state().rovaPathIdStore() == store, keepsStores);
    EXPECT_NE(router.state().rovaDb(), db);
  }
}

TEST(Host, StoppingOneLeavesTheOtherAlone) {
  Router one;
  Router other;
  for (Router* router : {&one, &other}) {
    configure(*router);
    router->start();
    router->run();
  }
  EXPECT_TRUE(one.stop());
  EXPECT_THAT(one.paths(), IsEmpty());
  EXPECT_THAT(one.state().hwPathStatus()->hwPathStatusList(), IsEmpty());
  EXPECT_THAT(other.paths(), ElementsAre("internet 10.0.1.2>198.51.100.1"));
}

}  // namespace
}  // namespace Rova
