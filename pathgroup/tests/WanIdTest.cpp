/*
 * Checks who holds a WAN id when the pool is too small for all endpoints: who gets none, when an
 * id left behind can be reclaimed, and what that does to the stored path indexes. Each fixture
 * sizes the pool through maxWanId, which is one more than the highest id. Part of a configuration
 * change takes effect only in router.run(), so some tests probe before and after a run. An id of 0
 * stands for none.
 */
#include <functional>

#include "pathgroup/tests/DirectoryTest.h"

namespace Rova {
namespace {

/// With WAN ids 1 and 2, the second of them taken for good.
class DirectoryWanIds : public DirectoryTest {
 protected:
  // The pool is full from here on: Ethernet1 of "inet" has id 1, Ethernet2 of "other" has id 2.
  // The order of the two calls decides who has which, and the tests count on it.
  DirectoryWanIds() : DirectoryTest({.maxWanId = 3}) {
    onePath();
    router.localIntfIs("other", "Ethernet2");
  }

  /// The id that one more interface would get.
  U32 idOfNewcomer() {
    // More than a look: if the newcomer gets an id, the former owner loses it together with the
    // path indexes stored for it. The answer 0 means that no id could be had.
    router.localIntfIs("other", "Ethernet9");
    const U32 wanId = wanIdOf("other", "Ethernet9");
    router.group("other")->localIntfDel(intf("Ethernet9"));
    return wanId;
  }

  void leave() { router.group("inet")->localIntfDel(intf("Ethernet1")); }
};

TEST_F(DirectoryWanIds, EndpointBeyondThePoolHasNoPaths) {
  router.intfIs("Ethernet3", "10.0.3.2/24");
  router.localIntfIs("inet", "Ethernet3");
  router.group("inet")->localIpIs(ip("10.0.2.2"), {});
  router.run();
  EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet1 10.0.1.2"));
  EXPECT_EQ(state().rovaWanIdStore()->wanId().size(), 2);
}

TEST_F(DirectoryWanIds, EndpointGetsItsIdBackUntilAnotherNeedsIt) {
  leave();
  router.run();
  router.reboot();
  onePath();
  EXPECT_EQ(wanIdOf("inet", "Ethernet1"), 1);
  EXPECT_EQ(wanIdOf("other", "Ethernet2"), 2);
  EXPECT_EQ(idOfNewcomer(), 0);

  // The path index outlives the departure and goes only with the id: one is still stored after the
  // run, none once the newcomer has taken id 1.
  leave();
  router.run();
  EXPECT_EQ(state().rovaPathIdStore()->pathEndpointToIndex().size(), 1);
  EXPECT_EQ(idOfNewcomer(), 1);
  EXPECT_EQ(wanIdOf("inet", "Ethernet1"), 0);
  EXPECT_TRUE(state().rovaPathIdStore()->pathEndpointToIndex().empty());
}

TEST_F(DirectoryWanIds, IdIsReleasedHoweverItsEndpointLeaves) {
  // The interface stays configured in its group, so this alone does not release the id, and the
  // ways that use it go on with another step.
  const auto loseAddress = [&] {
    router.intfIs("Ethernet1", "");
    router.run();
  };
  const auto asAddress = [&] {
    leave();
    router.run();
    router.group("inet")->localIpIs(ip("10.0.1.2"), {});
    router.run();
    EXPECT_EQ(router.paths().size(), 1);
  };
  const auto unconfigureAddress = [&] { router.group("inet")->localIpDelAll(); };
  const auto deleteGroup = [&] { router.groupDel("inet"); };
  const std::vector<std::vector<std::function<void()>>> ways{
      {loseAddress, [&] { leave(); }}, {loseAddress, deleteGroup},
      {asAddress, unconfigureAddress}, {asAddress, loseAddress, unconfigureAddress},
      {asAddress, deleteGroup},        {deleteGroup}};

  // Each round must start with a path for Ethernet1. The probe that ended the round before took id
  // 1 and left it, and as Ethernet2 keeps id 2, onePath() can get no other.
  for (std::size_t way = 0; way < ways.size(); ++way) {
    router.intfIs("Ethernet1", "10.0.1.2/24");
    onePath();
    ASSERT_EQ(router.paths().size(), 1) << way;
    for (const auto& step : ways[way]) step();
    router.run();
    EXPECT_EQ(idOfNewcomer(), 1) << way;
  }
}

TEST_F(DirectoryWanIds, IdIsNotReclaimedWhileAMemberOrAPathHasIt) {
  // Without an address there is no path, but the interface is still a member, which is enough to
  // keep id 1.
  router.intfIs("Ethernet1", "");
  router.run();
  EXPECT_EQ(idOfNewcomer(), 0);

  router.intfIs("Ethernet1", "10.0.1.2/24");
  router.run();
  // Now the reverse: no longer a member, but its path goes only in the run, so id 1 comes free
  // between the two probes.
  leave();
  EXPECT_EQ(idOfNewcomer(), 0);
  router.run();
  EXPECT_EQ(idOfNewcomer(), 1);
}

TEST_F(DirectoryWanIds, LateDeleteOfTheFormerOwnerLeavesAReclaimedIdAlone) {
  // With the peer gone and the run done, no path holds id 1, so Ethernet3 can take it as soon as
  // Ethernet1 has left. The next run must not release the id under its new owner.
  router.staticPeerDel("inet", kPeer);
  router.run();
  leave();
  router.localIntfIs("other", "Ethernet3");
  ASSERT_EQ(wanIdOf("other", "Ethernet3"), 1);
  router.run();
  EXPECT_EQ(idOfNewcomer(), 0);
}

TEST_F(DirectoryWanIds, GroupWhoseInfoHasGoneGivesUpItsIdsAllTheSame) {
  router.group("other")->localIntfDel(intf("Ethernet2"));
  router.run();
  router.group("other")->localIpIs(ip("10.0.2.2"), {});
  router.run();
  ASSERT_THAT(endpoints("other"), ElementsAre("Ethernet2 10.0.2.2"));

  // The info goes ahead of the group, so the cleanup has to find the ids without it. Id 1 is still
  // with "inet", so a newcomer that gets 2 proves the release.
  db().pathGroupInfoDel("other");
  router.groupDel("other");
  router.run();
  EXPECT_FALSE(router.directory().pgLifecycleInfo().contains("other"));
  EXPECT_EQ(idOfNewcomer(), 2);
}

/// With one WAN id.
class DirectoryFullPool : public DirectoryTest {
 protected:
  DirectoryFullPool() : DirectoryTest({.maxWanId = 2}) {}

  /// Ethernet1 of "inet" has had the id, and has left: its return would reclaim the id, and drop
  /// the path indexes stored for it.
  void expectTheReturnOfTheDefaultVrfToReclaimNothing() {
    // Callers must have stored a path for Ethernet1 and then removed the interface. A failed
    // ASSERT ends only this helper, and the calling test goes on.
    const auto stored = state().rovaPathIdStore()->pathEndpointToIndex();
    ASSERT_FALSE(stored.empty());
    defaultVrfGoesAndReturns();
    EXPECT_EQ(wanIdOf("inet", "Ethernet1"), 1);
    EXPECT_EQ(state().rovaPathIdStore()->pathEndpointToIndex(), stored);
    EXPECT_THAT(router.paths(), IsEmpty());
  }
};

TEST_F(DirectoryFullPool, EndpointWithoutAWanIdHasItsVrfRegisteredAllTheSame) {
  state().vrfIs("red", 5);
  state().vrfIs("blue", 6);
  router.intfIs("Ethernet1", "10.0.1.2/24", "red");
  router.intfIs("Ethernet3", "10.0.3.2/24", "blue");
  router.localIntfIs("inet", "Ethernet1", "red");
  router.group("lte");
  router.group("mpls");
  router.run();
  ASSERT_THAT(registeredVrfs(), ElementsAre("red"));

  // A configured address registers its VRF before it asks for an id.
  router.group("lte")->localIpIs(ip("10.0.2.2"), {});
  EXPECT_THAT(registeredVrfs(), ElementsAre("default", "red"));

  // A configured interface registers it after the id, unless the group is being created.
  router.localIntfIs("mpls", "Ethernet3", "blue");
  EXPECT_THAT(registeredVrfs(), ElementsAre("default", "red"));
  // Deleted and configured again with no run between, so that the interface comes in while its
  // group is being created.
  router.groupDel("mpls");
  router.localIntfIs("mpls", "Ethernet3", "blue");
  router.run();
  EXPECT_THAT(registeredVrfs(), ElementsAre("blue", "default", "red"));
  EXPECT_THAT(endpoints("lte"), IsEmpty());
  EXPECT_THAT(endpoints("mpls"), IsEmpty());
}

TEST_F(DirectoryFullPool, AVrfThatReturnsGivesNoWanIdToAMemberThatHasNone) {
  router.localIntfIs("inet", "Ethernet1");
  router.localIntfIs("inet", "Ethernet2");
  router.staticViaIs("inet", kPeer, kVia);
  router.run();
  ASSERT_EQ(wanIdOf("inet", "Ethernet2"), 0);
  router.group("inet")->localIntfDel(intf("Ethernet1"));
  router.intfIs("Ethernet2", "10.0.2.3/24");
  router.run();
  ASSERT_THAT(endpoints("inet"), IsEmpty());

  expectTheReturnOfTheDefaultVrfToReclaimNothing();
  EXPECT_EQ(wanIdOf("inet", "Ethernet2"), 0);
  EXPECT_THAT(endpoints("inet"), IsEmpty());
}

TEST_F(DirectoryFullPool, AVrfThatReturnsGivesNoWanIdToAListedAddressThatHasNone) {
  router.localIntfIs("inet", "Ethernet1");
  router.staticViaIs("inet", kPeer, kVia);
  router.group("lte")->localIpIs(ip("10.9.9.9"), {});
  router.staticViaIs("lte", kPeer, kVia);
  ipStatus("Ethernet2")->secondaryAddrIs(prefix("10.9.9.9/32"), true);
  router.run();
  ASSERT_EQ(router.directory().findWanId(intf("Ethernet2"), ip("10.9.9.9"), "lte").value(), 0);
  router.group("inet")->localIntfDel(intf("Ethernet1"));
  router.run();

  expectTheReturnOfTheDefaultVrfToReclaimNothing();
  EXPECT_THAT(endpoints("lte"), IsEmpty());
}

/// With WAN ids 1 to 3.
class DirectoryThreeWanIds : public DirectoryTest {
 protected:
  DirectoryThreeWanIds() : DirectoryTest({.maxWanId = 4}) {}
};

TEST_F(DirectoryThreeWanIds, TheNextHolderOfAListedAddressTakesItOverOnlyWithAWanIdOfItsOwn) {
  const auto address = prefix("10.9.9.9/32");
  // These three interfaces use up ids 1 to 3, so the address of "inet" starts without one.
  for (const int n : {3, 4, 5}) {
    router.intfIs(fmt::format("Ethernet{}", n), fmt::format("10.0.{}.2/24", n));
    router.localIntfIs("mpls", fmt::format("Ethernet{}", n));
  }
  router.staticViaIs("mpls", kPeer, kVia);
  router.group("inet")->localIpIs(ip("10.9.9.9"), {});
  router.staticViaIs("inet", kOtherPeer, kOtherVia);
  ipStatus("Ethernet2")->secondaryAddrIs(address, true);
  router.run();
  ASSERT_EQ(router.directory().findWanId(intf("Ethernet2"), ip("10.9.9.9"), "inet").value(), 0);

  // Ethernet1 takes the address with the id that Ethernet3 has left.
  router.group("mpls")->localIntfDel(intf("Ethernet3"));
  router.run();
  ipStatus("Ethernet1")->secondaryAddrIs(address, true);
  router.run();
  ASSERT_THAT(endpoints("inet"), ElementsAre("Ethernet1 10.9.9.9"));
  ASSERT_TRUE(router.statusOf("10.9.9.9", kOtherVia));

  router.group("mpls")->localIntfDel(intf("Ethernet4"));
  router.run();
  // The id stays on record after the departure and could be reclaimed. The checks below show that
  // Ethernet2 does not do so when the address falls back to it.
  const U32 leftByEthernet4 = router.directory().findWanId(intf("Ethernet4"), {}, "mpls").value();
  ASSERT_NE(leftByEthernet4, 0);
  const auto stored = state().rovaPathIdStore()->pathEndpointToIndex();
  ipStatus("Ethernet1")->secondaryAddrDel(address);
  router.run();
  EXPECT_EQ(db().intfOfSource(L3::kDefaultVrf, ip("10.9.9.9")), intf("Ethernet2"));
  EXPECT_THAT(endpoints("inet"), IsEmpty());
  EXPECT_EQ(router.directory().findWanId(intf("Ethernet4"), {}, "mpls").value(), leftByEthernet4);
  EXPECT_EQ(state().rovaPathIdStore()->pathEndpointToIndex(), stored);
  EXPECT_THAT(router.paths(), ElementsAre("mpls 10.0.5.2>198.51.100.1"));
}

}  // namespace
}  // namespace Rova
