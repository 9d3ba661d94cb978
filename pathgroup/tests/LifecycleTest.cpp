/*
 * Checks how path groups are created, deleted and brought back, and what stays behind in the
 * database, the BGP output and the path tables. A test changes configuration or state, part of
 * which acts at once, and then lets router.run() do the queued work, so an expectation placed
 * before the run is about the immediate part. Some tests halt or restart the directory while the
 * shared state stays, so that the next directory starts from what the previous one left.
 */
#include "pathgroup/tests/DirectoryTest.h"

namespace Rova {
namespace {

class DirectoryLifecycle : public DirectoryTest {
 protected:
  // Null for a group that the directory does not have. The pointer also tells a group from a
  // successor of the same name, since the two have different objects.
  Ptr<PgLifecycleInfo> lifecycle(Text group) const {
    return router.directory().pgLifecycleInfo().get(group);
  }
  bool readyForDelete() const {
    return state().rovaChildSmDeleteStatus()->pathGroupDirSmReadyForDelete();
  }
  std::string dump(U32 indent) const {
    Brumo::DumpContext context;
    router.directory().dumpState(context, indent);
    return context.text;
  }
};

// The first phase is immediate: groupDel() marks the group deletePending, but its endpoints stay
// until the run, which is the second phase and clears the tables.
TEST_F(DirectoryLifecycle, GroupIsDeletedInTwoPhasesAndLeavesNothing) {
  router.group("inet")->remoteDynamicIs(true);
  onePath();
  // Without these two preconditions the checks for absence at the end would also pass for a group
  // that had never been announced.
  ASSERT_TRUE(state().rovaBgpOutput()->localPathGroupHas("inet"));
  ASSERT_EQ(siteCount(), 1);

  router.groupDel("inet");
  EXPECT_EQ(lifecycle("inet")->pgState(), LifecycleState::deletePending);
  ipStatus("Ethernet1")->activeAddrWithMaskIs(prefix("10.0.1.3/24"));
  EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet1 10.0.1.2"));

  router.run();
  expectNoTraceOfPaths();
  EXPECT_FALSE(lifecycle("inet"));
  EXPECT_FALSE(db().pathGroupInfoHas("inet"));
  EXPECT_FALSE(db().rovaRemoteHas("inet"));
  EXPECT_FALSE(state().rovaBgpOutput()->localPathGroupHas("inet"));
  EXPECT_THAT(registeredVrfs(), IsEmpty());
}

TEST_F(DirectoryLifecycle, GroupIsWithdrawnFromBgpEvenWhenItHadNoRouterLeft) {
  router.group("inet")->remoteDynamicIs(true);
  onePath();
  router.routerIdIs("0.0.0.0");
  ASSERT_TRUE(state().rovaBgpOutput()->localPathGroupHas("inet"));

  router.groupDel("inet");
  router.run();
  EXPECT_FALSE(state().rovaBgpOutput()->localPathGroupHas("inet"));
}

TEST_F(DirectoryLifecycle, GroupConfiguredAgainWaitsForItsPredecessor) {
  onePath();
  const auto predecessor = lifecycle("inet");
  router.groupDel("inet");
  router.localIntfIs("inet", "Ethernet2");
  router.staticViaIs("inet", kPeer, kVia);
  EXPECT_EQ(lifecycle("inet"), predecessor);

  router.run();
  EXPECT_NE(lifecycle("inet"), predecessor);
  EXPECT_THAT(router.paths(), ElementsAre("inet 10.0.2.2>198.51.100.1"));

  // A creation that is still waiting is cancelled by another deletion, so the run leaves no group
  // at all.
  router.groupDel("inet");
  router.group("inet");
  router.groupDel("inet");
  router.run();
  EXPECT_FALSE(lifecycle("inet"));
}

TEST_F(DirectoryLifecycle, TeardownIsReportedOnceTheLastGroupHasGone) {
  onePath();
  router.group("lte");
  router.group("mpls");
  // The script answers true whenever it is asked, and the loop below relies on that to see the
  // groups go one at a time.
  router.scheduler().yieldScriptIs([] { return true; });
  state().rovaLifecycleInfo()->rovaStateIs(LifecycleState::deletePending);
  // A group that is configured after the teardown began is not created, or the count of groups
  // might never reach zero.
  router.group("late");
  EXPECT_FALSE(lifecycle("late"));

  for (std::size_t groups = 3; groups > 0;) {
    EXPECT_FALSE(readyForDelete());
    ASSERT_TRUE(router.scheduler().runOne());
    const std::size_t left = router.directory().pgLifecycleInfo().size();
    // The counts are unsigned, so this also fails if a group were added: 2 - 3 wraps to a huge
    // number, which is not at most 1.
    EXPECT_LE(groups - left, 1);
    groups = left;
  }
  EXPECT_TRUE(readyForDelete());
  expectNoTraceOfPaths();
}

// Deleting the groups is not enough for the report: the ROVA state must be deletePending too. With
// no group left to wait for, the report then comes without a run.
TEST_F(DirectoryLifecycle, TeardownWithoutGroupsIsReportedAtOnce) {
  onePath();
  router.directory().deleteAllPathGroupSms();
  router.run();
  EXPECT_FALSE(readyForDelete());
  state().rovaLifecycleInfo()->rovaStateIs(LifecycleState::deletePending);
  EXPECT_TRUE(readyForDelete());
}

// The inputs are taken while the directory still exists, and a second directory is built from them
// after the halt. It has to clear the old paths and answer the teardown while it is being built,
// since no run follows.
TEST_F(DirectoryLifecycle, StartClearsWhatAnEarlierRunLeftAndAnswersAWaitingTeardown) {
  onePath();
  bgpViaIs("inet", kOtherPeer, kVia);
  const auto inputs = router.directory().inputs();
  const RovaPathIndex index = router.indexOf("10.0.1.2", kVia);
  router.halt();
  ASSERT_FALSE(db().activePathInfo().empty());
  // These three entries are planted after the halt, so no running directory can have cleaned them
  // up: a resolution status, a site entry and a registered VRF.
  state().pathResolutionStatus()->vrfStatusIs("default")->statusEntryIs({.pathIndex = index});
  state().siteGroupStatus()->siteGroupStatusEntryIs({"inet", ip(kPeer)})->pathIndexEntryIs(index);
  state().nexthopConfig()->vrfIs("gone");
  router.groupDel("inet");
  state().rovaLifecycleInfo()->rovaStateIs(LifecycleState::deletePending);

  const auto directory = RovaPathGroupDirSm::RovaPathGroupDirSmIs(inputs);
  expectNoTraceOfPaths();
  EXPECT_THAT(registeredVrfs(), IsEmpty());
  EXPECT_TRUE(state().rovaBgpOutput()->localPathGroup().empty());
  EXPECT_TRUE(readyForDelete());
}

// The indexes survive because the WAN ids they hang on are stored: a new directory keeps a stored
// id reserved for its endpoint and gives it out again.
TEST_F(DirectoryLifecycle, RestartBringsEveryPathBackUnderItsIndex) {
  onePath();
  router.localIntfIs("lte", "Ethernet2");
  bgpViaIs("lte", kPeer, kOtherVia);
  const auto indexes = router.indexes();
  ASSERT_EQ(indexes.size(), 2);

  router.restart();
  // Called on top of the restart, before the queued work runs; the indexes must come out the same.
  router.directory().handleInitialized();
  router.run();
  EXPECT_EQ(router.indexes(), indexes);
  EXPECT_EQ(siteCount(), 2);
}

TEST_F(DirectoryLifecycle, GroupCreationSaysWhyAnInterfaceIsNoLocalEndpoint) {
  state().vrfIs("red", 5);
  router.intfIs("Ethernet3", "10.0.3.2/24", "red");
  router.localIntfIs("inet", "Ethernet1", "unknown");
  router.localIntfIs("lte", "Ethernet3", "red");
  const TraceCapture traces("RovaPathSm");
  router.restart();
  {
    // The toggle is off for this restart alone, which yields the second of the two messages. The
    // group lte then has no endpoint, although its configuration and its interface agree on red.
    const ToggleOff off("RovaUnderlayIntfInNonDefaultVrf", "Rova.json");
    router.restart();
  }
  const std::string creation =
      "void Rova::RovaPathGroupDirSm::createPathGroup(const Fenna::String&)";
  // The lines are compared whole, so they must match the traced text to the letter. 16777215 is
  // what the trace prints for the VRF "unknown", which has no id here.
  EXPECT_THAT(
      traces.lines,
      IsSupersetOf({"RovaPathSm 7 " + creation +
                        ": Interface is present in VRF 0. Configred VRF is 16777215. "
                        "Mismatch.",
                    "RovaPathSm 7 " + creation +
                        ": Local interface from non-default vrf is not supported in ROVA"}));
  EXPECT_THAT(endpoints("inet"), IsEmpty());
  EXPECT_THAT(endpoints("lte"), IsEmpty());
}

TEST_F(DirectoryLifecycle, DirectoryCanBeDroppedWithWorkInFlight) {
  onePath();
  router.staticViaIs("inet", kOtherPeer, kOtherVia);
  router.group("lte")->pathViaPairSetIs({"lte", "inet"});
  router.groupDel("inet");
  Ptr<RovaPathGroupDirSm> directory(&router.directory());
  router.halt();
  // After the halt the test's own pointer must be the last one: a count above 1 would mean that
  // queued work or an observer still holds the directory.
  EXPECT_EQ(directory->useCount(), 1);
  directory = nullptr;
  EXPECT_EQ(siteCount(), 0);
  // Work that was queued before the directory went must cope with its absence.
  router.run();
}

// Two groups list the same pair, but one of them runs it: inet first, and mpls once inet no longer
// lists it. It stops when lte goes, because the pair names lte.
TEST_F(DirectoryLifecycle, ImportPairRunsInOneGroupWhileAllOfItsGroupsExist) {
  const RovaPathViaPair pair{"inet", "lte"};
  const auto runners = [&] {
    Texts groups;
    router.run();
    for (const auto& [name, info] : router.directory().pgLifecycleInfo()) {
      if (info->pathViaPairLcInfoHas(pair)) groups.push_back(name);
    }
    return groups;
  };
  router.group("inet")->pathViaPairSetIs(pair);
  router.group("mpls")->pathViaPairSetIs(pair);
  EXPECT_THAT(runners(), IsEmpty());
  router.group("lte");
  EXPECT_THAT(runners(), ElementsAre("inet"));
  router.group("inet")->pathViaPairSetDel(pair);
  EXPECT_THAT(runners(), ElementsAre("mpls"));
  router.groupDel("lte");
  EXPECT_THAT(runners(), IsEmpty());

  // A pair of a group with itself is no import, so it does not show up here.
  router.group("mpls")->pathViaPairSetIs({"inet", "inet"});
  EXPECT_FALSE(lifecycle("mpls")->pathViaPairLcInfoHas({"inet", "inet"}));
}

TEST_F(DirectoryLifecycle, BgpPeersCountWhileTheGroupIsBothConfiguredAndCarried) {
  // The router's own call is used here because the fixture's bgpViaIs() would configure the group
  // first, and the peer has to arrive before the group.
  router.bgpViaIs("inet", kPeer, 1, kVia);
  router.localIntfIs("inet", "Ethernet1");
  router.group("inet")->remoteDynamicIs(true);
  router.run();
  EXPECT_THAT(router.paths(), ElementsAre("inet 10.0.1.2>198.51.100.1"));

  state().rovaBgpInput()->remotePathGroupDel("inet");
  router.run();
  expectNoTraceOfPaths();

  bgpViaIs("inet", kPeer, kOtherVia);
  EXPECT_THAT(router.paths(), ElementsAre("inet 10.0.1.2>198.51.100.2"));
}

TEST_F(DirectoryLifecycle, StunResponsesReachTheGroupsThroughOurCurrentEntry) {
  router.localIntfIs("inet", "Ethernet1");
  router.group("inet")->intfStunConfigIs(intf("Ethernet1"))->serverProfileIs("stun");
  const auto transactionId = state().rovaStunClientConfig()->stunRequest().firstKey();
  ASSERT_TRUE(transactionId);
  const auto answer = [&](Stun::ClientAppStatus& status, Text publicAddress) {
    const auto response = status.stunResponseIs(*transactionId);
    response->sourceAddressIs(ip("10.0.1.2"));
    response->sourcePortIs(kDefaultUdpPort);
    response->publicPortIs(5000);
    response->publicAddressIs(ip(publicAddress));
  };
  const auto exported = [&] {
    // The pool hands out ids from 1 upwards, so the first endpoint of this test has id 1.
    return db().pathGroupInfo("inet")->pathGroupExportInfo(RovaWanId(1)).endpoint.ipAddr;
  };

  answer(*state().stunClientAppStatusDir()->entityPtr<Stun::ClientAppStatus>("rova"),
         "203.0.113.1");
  EXPECT_EQ(exported(), ip("203.0.113.1"));

  // The successor already holds its response when it is entered, so the directory must read it on
  // the replacement itself and not wait for a later change.
  const auto successor = Stun::ClientAppStatus::ClientAppStatusIs();
  answer(*successor, "203.0.113.2");
  state().stunClientAppStatusDir()->entryIs("rova", successor);
  EXPECT_EQ(exported(), ip("203.0.113.2"));
}

TEST_F(DirectoryLifecycle, DumpShowsTheGroupsOnTheirWayOut) {
  EXPECT_EQ(dump(0), "RovaPathGroupDirSm \n----------------- \n");

  router.group("inet");
  router.run();
  router.groupDel("inet");
  router.group("inet");
  // Stops at the point where the old group is ready to go but still listed, which is when the dump
  // shows it together with the creation that waits for it.
  while (!lifecycle("inet")->pathGroupSmReadyForDeleteStatus()) {
    ASSERT_TRUE(router.scheduler().runOne());
  }
  EXPECT_THAT(dump(1), testing::StartsWith(" RovaPathGroupDirSm \n"
                                           " ----------------- \n"
                                           "   Per PathGroup LifecycleInfo: \n"
                                           "     pgName: inet\n"
                                           "       pgState: deletePending\n"
                                           "       pathGroupSmReadyForDeleteStatus: 1\n"
                                           "   PathGroup create pending: \n"
                                           "     pgName: inet\n"
                                           "   PathGroup Lifecycle Backlog: \n"
                                           "     pgName: inet\n"
                                           "   RovaPathGroupSm"));
}

}  // namespace
}  // namespace Rova
