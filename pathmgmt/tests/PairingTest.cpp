#include "pathmgmt/tests/Site.h"

namespace Rova {
namespace {

using namespace Testing;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::Not;
using testing::SizeIs;
using testing::StartsWith;

// The first name is the group whose peers are used, the second the group whose endpoints are used.
// The group that runs the pair is a third matter, and its name is the one a path carries.
const RovaPathViaPair kMplsPeersOverInet{"mpls", "inet"};
const RovaPathViaPair kInetPeersOverMpls{"inet", "mpls"};

TEST(Pairing, EveryEndpointMeetsEveryViaWhicheverComesFirst) {
  Site site;
  site.startTwoGroups();
  site.staticViaIs("inet", kPeer, "198.51.100.1");
  site.bgpViaIs("inet", kOtherPeer, 1, "198.51.100.2");
  EXPECT_THAT(site.paths(), IsEmpty()) << "events only queue";
  EXPECT_THAT(site.settledPaths(),
              ElementsAre("inet 10.0.1.2>198.51.100.1", "inet 10.0.1.2>198.51.100.2"));

  // This endpoint comes after the vias, where the first one came before them. Two endpoints and
  // two vias make four paths; taking one of each away leaves one.
  site.localIntfIs("inet", "Ethernet3");
  EXPECT_THAT(site.settledPaths(), SizeIs(4));

  site.group("inet")->localIntfDel(intf("Ethernet1"));
  site.bgpPeerDel("inet", kOtherPeer);
  EXPECT_THAT(site.settledPaths(), ElementsAre("inet 10.0.3.2>198.51.100.1"));
}

// A path is known by the WAN id of its endpoint and by the peer and WAN id of its via. Both
// addresses change here and none of those do, so the path has to be refreshed in place, not
// withdrawn and made anew under another index.
TEST(Pairing, APathKeepsItsIndexWhenEitherEndMoves) {
  Site site;
  site.startTwoGroups();
  site.bgpViaIs("inet", kPeer, 1, "198.51.100.1");
  site.run();
  const RovaPathIndex index = site.indexOf("10.0.1.2", "198.51.100.1");

  site.intfIs("Ethernet1", "10.0.1.3/24");
  site.bgpViaIs("inet", kPeer, 1, "198.51.100.9");
  EXPECT_THAT(site.settledPaths(), ElementsAre("inet 10.0.1.3>198.51.100.9"));
  EXPECT_EQ(site.indexOf("10.0.1.3", "198.51.100.9"), index);
}

TEST(Pairing, AStartPairsNothingBeforeTheTaskRuns) {
  Site site;
  // Endpoint and via exist before the start, so the machines find them in their initial passes and
  // not through later events.
  site.localIntfIs("inet", "Ethernet1");
  site.staticViaIs("inet", kPeer, "198.51.100.1");
  site.start();
  EXPECT_THAT(site.state().rovaDb()->activePathInfo(), IsEmpty());
  const PathMgmtBacklog& backlog = site.ownPair("inet").pathMgmtBacklog();
  EXPECT_THAT(backlog.localIntfBacklog(), SizeIs(1)) << "nothing has been taken up yet";
  EXPECT_THAT(backlog.remoteViaBacklog(), SizeIs(1));
  const auto task = site.groupSm("inet").pgTask();
  EXPECT_EQ(task->taskName(), "RovaPathGroupTask-inet");
  EXPECT_TRUE(task->taskScheduled());
  EXPECT_EQ(task->taskWorkPending(), 0U);

  // A second call must change nothing. The counter stays at 1, for the one endpoint, where a
  // repeated pass could count it again.
  site.groupSm("inet").handleInitialized();
  site.ownPair("inet").handleInitialized();
  EXPECT_THAT(site.settledPaths(), ElementsAre("inet 10.0.1.2>198.51.100.1"));
  EXPECT_EQ(site.info("inet")->rovaPgIntfCounter(), 1U) << "the initial pass runs once";
}

TEST(Pairing, BeforeItsInitialPassTheGroupOnlySaysSo) {
  Site site;
  site.localIntfIs("inet", "Ethernet1");
  site.group("inet")->localIpIs(ip("10.0.3.2"), {});
  site.staticViaIs("inet", kPeer, "198.51.100.1");
  // The capture has to begin before the start, since the lines looked for are written while the
  // machines are being made.
  const TraceCapture traces("RovaPathSm");
  site.start();
  const std::string notYet = ": PathGroup inet, Sm not yet initialized";
  const std::string initialPass = "RovaPathSm 8 void Rova::RovaPathGroupSm::handleInitialized(): ";
  // This refers to the live capture. The second call at the end of the test adds lines, which may
  // invalidate the iterators found before it, so the last check takes new ones from the end.
  const auto& lines = traces.lines;
  const auto pass = std::find(lines.begin(), lines.end(), initialPass);
  ASSERT_NE(pass, lines.end());
  const auto saysNotYet = [&](const std::string& handler) {
    return AllOf(StartsWith("RovaPathSm 8 void Rova::RovaPathGroupSm::" + handler + "("),
                 EndsWith(notYet));
  };
  // The trace is cut at the group's initial pass: each handler must have reported itself too early
  // before that point, and none may do so after it. Other lines may stand between them, in any
  // order.
  EXPECT_THAT(std::vector(lines.begin(), pass),
              IsSupersetOf({saysNotYet("handleLocalIntf"), saysNotYet("handleLocalIp"),
                            saysNotYet("handlePgTaskRun")}));
  EXPECT_THAT(std::vector(pass, lines.end()), Not(Contains(EndsWith(notYet))));
  const auto pairPass =
      std::find(pass, lines.end(),
                "RovaPathSm 8 void Rova::RovaPathMgmtSm::handleInitialized(): pathViaPair: <inet>");
  // In the stretch between the group's pass and the pair's own, even a static via of the group's
  // own peer is refused.
  EXPECT_THAT(std::vector(pass, pairPass),
              Contains(EndsWith(": RemoteViaType: static via not allowed")))
      << "the pair takes its peers up in its initial pass";

  // The repeated call still traces its entry and then its reason for stopping, so exactly these
  // two lines must end the capture.
  site.groupSm("inet").handleInitialized();
  EXPECT_THAT(std::vector(lines.end() - 2, lines.end()),
              ElementsAre(initialPass,
                          "RovaPathSm 4 void Rova::RovaPathGroupSm::handleInitialized(): "
                          "handleInitialized:already initialized"));
}

TEST(Pairing, APeersHandlersNameThemselves) {
  Site site;
  site.startTwoGroups();
  const TraceCapture traces("RovaPathSm");
  const std::string handler = "RovaPathSm 8 void Rova::RovaPathMgmtSm::QorRemote::";
  // Each step is an action and the rest of the line it must cause, compared as a whole line. The
  // order matters: the restart needs a peer that is still configured, so the peer's deletion comes
  // last. An empty name counts as a deletion of the name, and leaves two spaces in the trace where
  // the name would be.
  const std::pair<std::function<void()>, std::string> steps[] = {
      {[&] { site.staticViaIs("inet", kPeer, "198.51.100.1"); },
       "handleRemoteVia(Rova::RemoteWanId): "},
      {[&] { site.peerNameIs("inet", kPeer, "hub"); }, "handlePeerName(): "},
      {[&] { site.peerNameIs("inet", kPeer, ""); },
       "handlePeerNameDelete(): remoteIp: 192.0.2.1 peerName:  pathViaPair: <inet>"},
      {[&] { site.restart(); }, "handleInitialized(): "},
      {[&] { site.staticPeerDel("inet", kPeer); }, "handleRemoteDelete(): "},
  };
  for (const auto& [step, line] : steps) {
    step();
    EXPECT_THAT(traces.lines, Contains(handler + line));
  }
}

TEST(Pairing, TheGroupSaysWhyAnInterfaceIsNoLocalEndpoint) {
  Site site;
  site.startTwoGroups();
  site.state().vrfIs("red", 5);
  const TraceCapture traces("RovaPathSm");
  site.localIntfIs("inet", "Ethernet1", "unknown");
  site.localIntfIs("inet", "Ethernet5");
  {
    // The braces limit the toggle to this one step. VRF "red" was made known above, so here it is
    // the toggle that speaks against the interface.
    const ToggleOff off("RovaUnderlayIntfInNonDefaultVrf", "Rova.json");
    site.localIntfIs("inet", "Ethernet1", "red");
  }
  EXPECT_THAT(site.info("inet")->localPgInfo(), IsEmpty());
  const auto said = [](int level, const std::string& text) {
    return AllOf(StartsWith(fmt::format(
                     "RovaPathSm {} void Rova::RovaPathGroupSm::handleLocalIntf(", level)),
                 EndsWith("): " + text));
  };
  EXPECT_THAT(traces.lines,
              IsSupersetOf({said(7,
                                 "Interface is present in VRF 0. Configured VRF is 16777215.  "
                                 "Mismatch."),
                            said(8, "Src intf vrf not found"),
                            said(7,
                                 "Local interface from non-default vrf is not supported in "
                                 "ROVA")}));
}

// The address belongs to no interface, which is why the expected text has a gap after "intf". Even
// with no source mapping to consult, the address has to be added or deleted first and the missing
// mapping reported second.
TEST(Pairing, WithoutSourcesInTheDefaultVrfAnAddressIsTakenInOrLetGoBeforeTheGroupSaysSo) {
  Site site;
  site.startTwoGroups();
  site.state().rovaDb()->srcToIntfMappingDel(L3::kDefaultVrf);
  const TraceCapture traces("RovaPathSm");
  const std::string said =
      "RovaPathSm 8 void Rova::RovaPathGroupSm::handleLocalIp(const Kerno::IpGenAddr&): Source "
      "address to interface mapping does not exist for default vrf";
  const std::string dir = "RovaPathSm 8 void Rova::RovaPathGroupDirSm::";
  const std::string added = dir +
                            "addIpToPathGroup(const Kerno::IpGenAddr&, const Kerno::IntfId&, const "
                            "Fenna::String&): IP 10.9.9.9 intf  pathGroup inet";
  const std::string deleted = dir +
                              "delIpFromPathGroup(const Fenna::String&, const Kerno::IpGenAddr&, "
                              "const Kerno::IntfId&): delIpFromPathGroup: Deleting IP 10.9.9.9, "
                              "wanId 0 from pathGroup inet";
  site.group("inet")->localIpIs(ip("10.9.9.9"), {});
  site.group("inet")->localIpDel(ip("10.9.9.9"));
  std::vector<std::string> story;
  // Other handlers write to the same trace, so only the three lines of interest are kept, in the
  // order in which they came.
  for (const std::string& line : traces.lines) {
    if (line == said || line == added || line == deleted) story.push_back(line);
  }
  EXPECT_THAT(story, ElementsAre(added, said, deleted, said));
}

TEST(Pairing, ABurstOfChangesCostsOnePairing) {
  Site site;
  site.startTwoGroups();
  // All five changes have the same key, peer and WAN id 1, so each replaces the one queued before
  // it. Only the address ending in 5 is left to pair, and the work count is 1 instead of 5.
  for (int n = 1; n <= 5; ++n) site.bgpViaIs("inet", kPeer, 1, fmt::format("198.51.100.{}", n));
  EXPECT_THAT(site.settledPaths(), ElementsAre("inet 10.0.1.2>198.51.100.5"));
  EXPECT_EQ(site.groupSm("inet").pgTask()->taskWorkCount(), 1U);
}

TEST(Pairing, AnUpdatePassesOverWhatIsAboutToBeDeleted) {
  Site site;
  site.startTwoGroups();
  site.bgpViaIs("inet", kPeer, 1, "198.51.100.1");
  site.run();

  // The via's deletion and the new endpoint wait in different queues when the task runs. Pairing
  // the endpoint with the dying via would use up a second index. The store still has one entry
  // although no path is left, because a withdrawn path's index stays recorded.
  site.bgpPeerDel("inet", kPeer);
  site.localIntfIs("inet", "Ethernet3");
  EXPECT_THAT(site.settledPaths(), IsEmpty());
  EXPECT_THAT(site.state().rovaPathIdStore()->pathEndpointToIndex(), SizeIs(1))
      << "no index was spent on the new interface";
}

// The low limit makes the two pairings compete for an index. Removing their common endpoint, or
// their common peer, ends both, and an index given up by one must not pass to the other on its way
// out. The loop tries both because the two removals go through different queues.
TEST(Pairing, WhatWaitsForAnIndexIsNotServedByItsOwnWithdrawal) {
  for (const bool local : {true, false}) {
    Site site({.maxPathIndex = 2});
    site.startTwoGroups();
    site.bgpViaIs("inet", kPeer, 1, "198.51.100.1");
    site.bgpViaIs("inet", kPeer, 2, "198.51.100.2");
    site.run();
    const auto stored = site.state().rovaPathIdStore()->pathEndpointToIndex();

    if (local) site.group("inet")->localIntfDel(intf("Ethernet1"));
    if (!local) site.bgpPeerDel("inet", kPeer);
    EXPECT_THAT(site.settledPaths(), IsEmpty());
    EXPECT_EQ(site.state().rovaPathIdStore()->pathEndpointToIndex(), stored);
  }
}

// With a limit of 3 the endpoints on Ethernet1 and Ethernet2 use up the WAN ids. Losing its
// address does not cost Ethernet1 its id, so Ethernet4 gets none; removing the endpoint frees the
// id, and Ethernet3 can then form a path.
TEST(Pairing, ARemovedEndpointGivesUpItsWanIdAndOneWithoutAnAddressDoesNot) {
  Site site({.maxWanId = 3});
  site.startTwoGroups();
  site.staticViaIs("inet", kPeer, "198.51.100.1");
  site.run();

  site.intfIs("Ethernet1", "");
  site.run();
  site.localIntfIs("mpls", "Ethernet4");
  EXPECT_FALSE(site.wanIdOf("mpls", "Ethernet4"));

  site.intfIs("Ethernet1", "10.0.1.2/24");
  site.run();
  site.group("inet")->localIntfDel(intf("Ethernet1"));
  site.run();
  site.localIntfIs("inet", "Ethernet3");
  EXPECT_THAT(site.settledPaths(), ElementsAre("inet 10.0.3.2>198.51.100.1"));
}

TEST(Pairing, AQueuedDeleteSparesTheNextOwnerOfItsWanId) {
  Site site({.maxWanId = 3});
  site.startTwoGroups();
  site.group("inet")->localIntfDel(intf("Ethernet1"));
  // No run comes between the deletion and this line. The new address takes over the freed WAN id
  // while the old owner's delete is still queued under that same id, and working off the delete
  // must not take the id from mpls.
  site.group("mpls")->localIpIs(ip("10.0.3.2"), {});
  site.run();
  site.staticViaIs("mpls", kPeer, "198.51.100.1");
  EXPECT_THAT(site.settledPaths(),
              ElementsAre("mpls 10.0.2.2>198.51.100.1", "mpls 10.0.3.2>198.51.100.1"));
}

// The local endpoints are heard even while the machines are switched off, and are paired at the
// next run of the group's task.
TEST(Pairing, LocalEndpointsThatChangeWhileTheGroupIsSwitchedOffAreFollowed) {
  Site site;
  site.startTwoGroups();
  site.bgpViaIs("inet", kPeer, 1, "198.51.100.1");
  site.run();

  RovaPathGroupSm& group = site.groupSm("inet");
  group.hasNotificationActiveIs(false);
  site.intfIs("Ethernet1", "10.0.1.3/24");
  site.localIntfIs("inet", "Ethernet3");
  // Switching the group off switches its pair off too.
  EXPECT_FALSE(site.ownPair("inet").hasNotificationActive());
  group.hasNotificationActiveIs(true);
  // This via gives the group's task a reason to run. The run then also pairs the endpoint changes
  // heard meanwhile: two endpoints and two vias make four paths, with the moved address in place
  // of the old one.
  site.bgpViaIs("inet", kPeer, 2, "198.51.100.2");
  EXPECT_THAT(site.settledPaths(),
              ElementsAre("inet 10.0.1.3>198.51.100.1", "inet 10.0.1.3>198.51.100.2",
                          "inet 10.0.3.2>198.51.100.1", "inet 10.0.3.2>198.51.100.2"));
}

TEST(ImportPair, TakesNoStaticViasAndStunViasOnlyWithTheToggle) {
  // Every call builds a new site, so the second call starts with the toggle already off.
  const auto importedPaths = [] {
    Site site;
    site.startTwoGroups();
    site.group("inet")->pathViaPairSetIs(kMplsPeersOverInet);
    site.staticViaIs("mpls", kPeer, "198.51.100.1");
    site.bgpViaIs("mpls", kOtherPeer, 1, "198.51.100.2");
    site.stunViaIs("mpls", "192.0.2.3", 1, "198.51.100.3");
    site.group("inet")->pathViaPairSetIs({"mpls", "lte"});
    site.localIntfIs("lte", "Ethernet3");
    auto paths = site.settledPaths();
    // Keeps what inet makes from the lte endpoint. Other pairs also produce paths here, such as
    // the mpls group's own, which may use the static via.
    std::erase_if(paths, [](const auto& path) { return !path.starts_with("inet 10.0.3.2"); });
    return paths;
  };
  EXPECT_THAT(importedPaths(),
              ElementsAre("inet 10.0.3.2>198.51.100.2", "inet 10.0.3.2>198.51.100.3"));
  const ToggleOff off("RovaStunPathGroupMatch", "Rova.json");
  EXPECT_THAT(importedPaths(), ElementsAre("inet 10.0.3.2>198.51.100.2"));
}

TEST(ImportPair, RecordsForeignWanIdsAndCountsThoseThatServeOwnPeers) {
  // WAN ids are imported when the pair's endpoints belong to another group, and are counted only
  // if its peers are also the running group's own. Three mpls endpoints less the deleted Ethernet2
  // give two imports, and with inet's own endpoint a counter of 3. The address change on Ethernet3
  // must not count it twice.
  const struct {
    RovaPathViaPair pair;
    bool imports;
    bool counts;
  } cases[] = {{kInetPeersOverMpls, true, true},
               {{"lte", "mpls"}, true, false},
               {kMplsPeersOverInet, false, false}};
  for (const auto& [pair, imports, counts] : cases) {
    SCOPED_TRACE(Qor::toText(pair));
    Site site;
    site.group("lte");
    site.startTwoGroups();
    const auto inet = site.info("inet");
    site.group("inet")->pathViaPairSetIs(pair);
    site.localIntfIs("mpls", "Ethernet3");
    site.localIntfIs("mpls", "Ethernet4");
    site.intfIs("Ethernet3", "10.0.3.3/24");
    site.group("mpls")->localIntfDel(intf("Ethernet2"));
    EXPECT_THAT(inet->importedLocalWanInfo(), SizeIs(imports ? 2 : 0));
    EXPECT_EQ(inet->importedLocalWanInfo(site.wanIdOf("mpls", "Ethernet3")).sourcePathGroup,
              imports ? "mpls" : "");
    EXPECT_EQ(inet->rovaPgIntfCounter(), counts ? 3U : 1U);

    site.group("inet")->pathViaPairSetDel(pair);
    site.run();
    EXPECT_THAT(inet->importedLocalWanInfo(), IsEmpty());
    EXPECT_EQ(inet->rovaPgIntfCounter(), 1U);
  }
}

// Both pairs use the endpoints of mpls, so its one WAN id has to stay recorded until the last of
// them is gone.
TEST(ImportPair, ForeignWanIdsStayWhileAnotherPairUsesThem) {
  Site site;
  site.group("lte");
  site.group("inet")->pathViaPairSetIs(kInetPeersOverMpls);
  site.group("inet")->pathViaPairSetIs({"lte", "mpls"});
  site.startTwoGroups();
  site.group("inet")->pathViaPairSetDel(kInetPeersOverMpls);
  site.run();
  EXPECT_THAT(site.info("inet")->importedLocalWanInfo(), SizeIs(1));
}

TEST(ImportPair, ItsDeletionLeavesTheOtherGroupItsAddress) {
  Site site;
  site.group("mpls")->localIpIs(ip("10.0.3.2"), {});
  site.group("inet")->pathViaPairSetIs(kInetPeersOverMpls);
  site.startTwoGroups();
  site.bgpViaIs("inet", kPeer, 1, "198.51.100.1");
  // The inet peer is reached from inet's one endpoint and from both of mpls.
  EXPECT_THAT(site.settledPaths(), SizeIs(3));

  site.group("inet")->pathViaPairSetDel(kInetPeersOverMpls);
  EXPECT_THAT(site.settledPaths(), ElementsAre("inet 10.0.1.2>198.51.100.1"));
  // A new via in mpls shows that its second address still has a working WAN id after the pair that
  // borrowed it has gone.
  site.staticViaIs("mpls", kOtherPeer, "198.51.100.2");
  EXPECT_THAT(site.settledPaths(), Contains("mpls 10.0.3.2>198.51.100.2"));
}

TEST(ImportPair, TakesBgpPeersOnlyWhileItsGroupIsDynamic) {
  Site site;
  site.startTwoGroups();
  site.bgpViaIs("mpls", kPeer, 1, "198.51.100.1");
  const auto inet = site.group("inet");
  const auto ownPathOnly = ElementsAre("mpls 10.0.2.2>198.51.100.1");

  inet->remoteDynamicIs(false);
  inet->pathViaPairSetIs(kMplsPeersOverInet);
  EXPECT_THAT(site.settledPaths(), ownPathOnly);
  // A new profile concerns the vias of the pair as well, but must not let BGP peers in while the
  // group is not dynamic.
  inet->ipsecProfileIs("aes");
  EXPECT_THAT(site.settledPaths(), ownPathOnly);

  inet->remoteDynamicIs(true);
  EXPECT_THAT(site.settledPaths(), Contains("inet 10.0.1.2>198.51.100.1"));
  inet->remoteDynamicIs(false);
  // The setting for dynamic peers is changed right after the group stops being dynamic, before any
  // run, and must not bring the path back.
  inet->dynamicPeerNoIpsecIs(true);
  EXPECT_THAT(site.settledPaths(), ownPathOnly);
}

TEST(ImportPair, IsMadeAgainOnceItsPredecessorHasGone) {
  for (const std::string heir : {"inet", "mpls"}) {
    Site site;
    site.group("inet")->pathViaPairSetIs(kMplsPeersOverInet);
    site.startTwoGroups();
    site.bgpViaIs("mpls", kPeer, 1, "198.51.100.1");
    site.peerNameIs("mpls", kOtherPeer, "hub");
    site.run();

    site.group("inet")->pathViaPairSetDel(kMplsPeersOverInet);
    // The pair is asked for again before any run, while its predecessor is still being deleted.
    // The heir may be the same group or the other one, and the new path must carry the heir's
    // name.
    site.group(heir)->pathViaPairSetIs(kMplsPeersOverInet);
    EXPECT_THAT(site.settledPaths(),
                ElementsAre(heir + " 10.0.1.2>198.51.100.1", "mpls 10.0.2.2>198.51.100.1"));
    // This peer has a name but no via, so its entry depends only on the pairs that joined it. With
    // mpls as heir, inet must have left the entry.
    EXPECT_EQ(site.settledPeers().at(1), "192.0.2.2 staticVia mpls/inet mpls/mpls 'hub'" +
                                             std::string(heir == "inet" ? " by inet" : "") +
                                             " by mpls");
  }
}

TEST(GroupDeletion, WaitsForThePairsOfOtherGroups) {
  Site site;
  site.group("inet")->pathViaPairSetIs(kInetPeersOverMpls);
  site.startTwoGroups();
  for (U32 n = 1; n <= 9; ++n) site.bgpViaIs("inet", kPeer, n, fmt::format("198.51.100.{}", n));
  site.run();

  // Yielding at every chance stretches the withdrawal of the nine paths over many task runs. After
  // each one the mpls group must still refuse to be ready for deletion, as inet's pair uses its
  // endpoints until it is gone. The nine paths left at the end come from inet's own endpoint.
  site.alwaysYield();
  site.groupDel("mpls");
  while (site.groupSm("inet").rovaPathMgmtSm(kInetPeersOverMpls)) {
    ASSERT_FALSE(site.groupSm("mpls").pgLifecycleInfo()->pathGroupSmReadyForDeleteStatus());
    ASSERT_TRUE(site.scheduler().runOne());
  }
  EXPECT_THAT(site.settledPaths(), SizeIs(9));
  EXPECT_EQ(site.info("mpls"), nullptr);
}

TEST(GroupDeletion, TakesOnNothingNew) {
  Site site;
  site.startTwoGroups();
  site.staticViaIs("inet", kPeer, "198.51.100.1");
  site.run();
  const auto config = site.group("inet");
  // Configuration and status are fetched beforehand, so that they can still be used after the
  // deletion. The changes below come before any run, when the group exists but is on its way out;
  // the status must stay untouched and the new pair must not be made.
  const auto status = site.statusOf("10.0.1.2", "198.51.100.1");

  site.groupDel("inet");
  site.state().cliConfig()->udpPortIs(5000);
  config->mssIs(1200);
  EXPECT_EQ(status->mssEgress(), 0);
  site.groupSm("inet").handlePathViaPairCreate(kInetPeersOverMpls);
  EXPECT_EQ(site.groupSm("inet").rovaPathMgmtSm(kInetPeersOverMpls), nullptr);

  EXPECT_THAT(site.settledPaths(), IsEmpty());
  EXPECT_EQ(site.info("inet"), nullptr);
}

}  // namespace
}  // namespace Rova
