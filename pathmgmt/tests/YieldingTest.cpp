/*
 * Interrupts the tasks of path management between their steps and checks that the result does not
 * depend on where they stopped. The parametrised suite applies a list of changes after 0, 1, 2 and
 * more runs of a loaded site, and compares the outcome with that of a site left to settle before
 * each change. The PairTask tests go through a group's task run by run and look at its backlogs,
 * bookmarks, counters and dump. In both, alwaysYield() comes after the state that should already
 * be settled.
 */
#include "pathmgmt/tests/Site.h"

namespace Rova {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

const RovaPathViaPair kImport{"mpls", "inet"};

/// Without neighbours, so that nearly every run is one of a group's task.
HostOptions alone() {
  return {
      .without = {Neighbour::routing, Neighbour::ipsec, Neighbour::hardware, Neighbour::probes}};
}

std::string dumpOf(const auto& machine, U32 indent = 0) {
  Brumo::DumpContext context;
  machine.dumpState(context, indent);
  return context.text;
}

/// All that path management causes, without the path indexes, which go by the order of asking.
std::vector<std::string> outcomeOf(Site& site) {
  // Has to come first: settledPeers() runs the tasks, and everything below reads what they left.
  std::vector<std::string> lines = site.settledPeers();
  for (const auto& path : site.paths()) lines.push_back(path);
  const RovaDb& db = *site.state().rovaDb();
  for (const auto& [endpoint, request] : site.directory().pathIdConfig()->pathIdConfigEntry()) {
    const RovaPathInfo& path = *request.pathInfo;
    lines.push_back(fmt::format("{} {} {} {} '{}'", endpoint, path.pathViaPair(), path.pathKey(),
                                path.remoteViaType(), path.ipsecProfile()));
  }
  for (const auto& [name, group] : db.pathGroupInfo()) {
    lines.push_back(fmt::format("{}: {} own, {} imported, {} counted", name,
                                group->localPgInfo().size(), group->importedLocalWanInfo().size(),
                                group->rovaPgIntfCounter()));
  }
  // Paths left waiting would not show in the lines above, so their number is compared too.
  lines.push_back(fmt::format("{} parked", db.pendingPathInfo().size()));
  return lines;
}

using Change = void (*)(Site&);

// A named list of changes, applied in order. The name also becomes the name of the test.
struct Disturbance {
  const char* name;
  std::vector<Change> changes;

  // GoogleTest finds this by argument-dependent lookup and prints the name instead of the bytes of
  // the struct.
  friend void PrintTo(const Disturbance& disturbance, std::ostream* out) {
    *out << disturbance.name;
  }
};

class YieldingEverywhere : public testing::TestWithParam<Disturbance> {
 protected:
  /// Leaves work in both queues of both pairs of "inet", with something in every shadow.
  static void load(Site& site) {
    site.group("inet")->pathViaPairSetIs(kImport);
    site.startTwoGroups();
    site.staticViaIs("inet", kOtherPeer, "198.51.100.8");
    site.bgpViaIs("mpls", kPeer, 1, "198.51.100.1");
    site.bgpViaIs("mpls", kPeer, 2, "198.51.100.2");
    // Settles one endpoint, the static via and two BGP vias. What follows stays queued, so callers
    // must not run the tasks before they want the work to begin.
    site.run();
    site.localIntfIs("inet", "Ethernet3");
    site.staticViaIs("inet", kOtherPeer, "198.51.100.9");
    site.bgpViaIs("mpls", kPeer, 3, "198.51.100.3");
    site.bgpViaIs("mpls", kPeer, 4, "198.51.100.4");
  }
};

TEST_P(YieldingEverywhere, EndsLikeAnUndisturbedRun) {
  Site undisturbed(alone());
  load(undisturbed);
  // Here the tasks finish before each change, so every change meets a settled state.
  for (const Change change : GetParam().changes) {
    undisturbed.run();
    change(undisturbed);
  }
  const auto expected = outcomeOf(undisturbed);

  bool busy = true;
  // Goes on until runOne() finds nothing more to do. If the load took 7 runs, the round with 7
  // would still end busy, the round with 8 would not, and that one is the last. With 0 the inner
  // loop is skipped and busy stays true.
  for (int runsBefore = 0; busy; ++runsBefore) {
    // Each round needs a fresh site, since the changes of the one before have altered it.
    Site site(alone());
    load(site);
    site.alwaysYield();
    for (int run = 0; run < runsBefore; ++run) busy = site.scheduler().runOne();
    for (const Change change : GetParam().changes) {
      change(site);
      // Two runs let the work begin on a change without finishing it, so the next change can meet
      // it half done. It does not matter if there is nothing left to run.
      site.scheduler().runOne();
      site.scheduler().runOne();
    }
    // outcomeOf() lets the remaining work finish, still yielding at each chance.
    ASSERT_EQ(outcomeOf(site), expected) << "disturbed after " << runsBefore << " runs";
  }
}

void addEndpoint(Site& site) { site.localIntfIs("inet", "Ethernet4"); }
// Ethernet3 is the endpoint that load() leaves queued, so this can hit it before, during or after
// its pairing.
void removeEndpoint(Site& site) { site.group("inet")->localIntfDel(intf("Ethernet3")); }
void restoreEndpoint(Site& site) { site.localIntfIs("inet", "Ethernet3"); }
void moveEndpoint(Site& site) { site.intfIs("Ethernet3", "10.0.3.3/24"); }
void moveVia(Site& site) { site.bgpViaIs("mpls", kPeer, 3, "198.51.100.33"); }
void removePeer(Site& site) { site.bgpPeerDel("mpls", kPeer); }
// Same wan id and address as the BGP via from load(); the source is all that differs.
void learnOverStun(Site& site) { site.stunViaIs("mpls", kPeer, 3, "198.51.100.3"); }
void secure(Site& site) { site.group("inet")->ipsecProfileIs("aes"); }
void unsecure(Site& site) { site.group("inet")->ipsecProfileIs(""); }
void refuseBgp(Site& site) { site.group("inet")->remoteDynamicIs(false); }
void removeImport(Site& site) { site.group("inet")->pathViaPairSetDel(kImport); }
void restoreImport(Site& site) { site.group("inet")->pathViaPairSetIs(kImport); }
void deleteInet(Site& site) { site.groupDel("inet"); }
void deleteMpls(Site& site) { site.groupDel("mpls"); }
void nameHub(Site& site) { site.peerNameIs("mpls", kPeer, "hub"); }
void unname(Site& site) { site.peerNameIs("mpls", kPeer, ""); }
void nameOther(Site& site) { site.peerNameIs("inet", kOtherPeer, "core"); }

// The order within a list counts: a restore undoes the removal ahead of it, and a change placed
// between the two falls into the gap.
const Disturbance kDisturbances[] = {
    {"EndpointAddedAndAnotherMoved", {addEndpoint, moveEndpoint}},
    {"EndpointMovedAndRemoved", {moveEndpoint, removeEndpoint}},
    {"EndpointFlaps", {removeEndpoint, restoreEndpoint}},
    {"ViaAndEndpointRemoved", {removePeer, removeEndpoint}},
    {"ViaMovedAndImportRemoved", {moveVia, removeImport}},
    {"PeerChangesItsSource", {learnOverStun, moveEndpoint}},
    {"IpsecComesAndGoes", {secure, unsecure, moveVia}},
    {"BgpRefused", {refuseBgp, secure}},
    {"ImportFlaps", {removeImport, addEndpoint, restoreImport}},
    {"GroupDeleted", {deleteInet, removePeer}},
    {"ImportedGroupDeleted", {deleteMpls, moveEndpoint}},
    {"NameComesAndGoes", {nameHub, moveVia, unname}},
    {"NamedGroupDeleted", {nameHub, nameOther, deleteInet}},
};

// The names become parts of test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Disturbances, YieldingEverywhere, testing::ValuesIn(kDisturbances),
                         [](const auto& each) { return each.param.name; });

class PairTask : public testing::Test {
 protected:
  PairTask() { site.startTwoGroups(); }

  // Two elements with the same wanId have equal keys and stand for the same via, whatever their
  // inactive flag.
  static RemoteViaBacklogElem via(U32 wanId, bool inactive) {
    return {.key = {ip(kPeer), {RovaWanId(wanId), true}},
            .viaInfo = {{{}, ip(fmt::format("198.51.100.{}", wanId)), kDefaultUdpPort}},
            .inactiveStatus = inactive};
  }

  Site site{alone()};
};

TEST_F(PairTask, AResumedPassRepeatsNoPairing) {
  // One endpoint and three vias give the first 3 paths. The two endpoints and two vias queued
  // below are the 4 pending elements.
  for (U32 n = 1; n <= 3; ++n) site.bgpViaIs("inet", kPeer, n, fmt::format("198.51.100.{}", n));
  site.run();
  site.localIntfIs("inet", "Ethernet3");
  site.localIntfIs("inet", "Ethernet4");
  for (U32 n = 4; n <= 5; ++n) site.bgpViaIs("inet", kPeer, n, fmt::format("198.51.100.{}", n));
  site.alwaysYield();

  const auto task = site.groupSm("inet").pgTask();
  std::vector<U32> pending;
  while (task->taskScheduled()) {
    site.runGroupTask("inet");
    pending.push_back(task->taskWorkPending());
    // A pairing done twice would raise the work count above the number of paths.
    ASSERT_EQ(task->taskWorkCount(), site.paths().size());
  }
  EXPECT_THAT(site.paths(), SizeIs(15));
  // Two endpoints with 3 vias each make 6 paths, two vias with 3 endpoints each make 6 more, and
  // with the first 3 that is 15. Each element has three pairings, so the count holds for three
  // runs before it falls.
  EXPECT_THAT(pending, ElementsAre(4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0));
}

TEST_F(PairTask, ABusyPairHoldsBackTheNext) {
  site.group("inet")->pathViaPairSetIs(kImport);
  site.run();
  site.alwaysYield();
  site.bgpViaIs("mpls", kPeer, 1, "198.51.100.1");
  site.staticViaIs("inet", kOtherPeer, "198.51.100.2");
  // Both pairs of "inet" have one via queued. This run stops within the other pair, so the
  // import's via must still be in its backlog.
  site.runGroupTask("inet");
  const auto import = site.groupSm("inet").rovaPathMgmtSm(kImport);
  EXPECT_THAT(import->pathMgmtBacklog().remoteViaBacklog(), SizeIs(1));
}

TEST_F(PairTask, DeletingThePairWithdrawsAViaThatWasSupersededHalfWay) {
  site.localIntfIs("inet", "Ethernet3");
  site.run();
  site.alwaysYield();
  site.bgpViaIs("inet", kPeer, 1, "198.51.100.1");
  site.bgpViaIs("inet", kPeer, 2, "198.51.100.2");
  while (site.paths().empty()) site.runGroupTask("inet");
  // The same wan id with a new address arrives while the via has met one of the two endpoints and
  // not the other.
  site.bgpViaIs("inet", kPeer, 1, "198.51.100.11");
  site.runGroupTask("inet");

  site.groupDel("inet");
  site.run();
  EXPECT_THAT(site.directory().pathIdConfig()->pathIdConfigEntry(), IsEmpty());
}

TEST_F(PairTask, HeldBackViasWaitForTheOthers) {
  // Each round uses a group of its own, so the second starts with empty backlogs.
  for (const bool resumed : {false, true}) {
    RovaPathMgmtSm& pair = site.ownPair(resumed ? "inet" : "mpls");
    const std::string group = pair.pathMgmtBacklog().rovaPathViaPair().localPgName;
    pair.addRemoteViaBacklogElem(via(1, true));
    pair.addRemoteViaBacklogElem(via(1, true));
    pair.addRemoteViaBacklogElem(via(2, true));
    pair.addRemoteViaBacklogElem(via(2, false));
    pair.addRemoteViaBacklogElem(via(3, false));
    // The count goes 1, 1, 2, 1, 1: adding via 1 again does not count twice, and via 2 stops
    // counting once it is queued as active.
    EXPECT_EQ(pair.pathMgmtBacklog().inactiveRemoteViaBacklogCount(), 1U);

    if (resumed) {
      // Makes the pass stop once and resume. With the script gone, the next run can finish it.
      site.alwaysYield();
      site.runGroupTask(group);
      site.scheduler().yieldScriptIs(nullptr);
    }
    site.runGroupTask(group);
    // Vias 2 and 3 are done, while via 1 waits for a run of its own although it was queued first.
    EXPECT_THAT(keysOf(pair.pathMgmtBacklog().remoteViaBacklog()), ElementsAre(via(1, true).key));
    site.runGroupTask(group);
    EXPECT_THAT(site.info(group)->pathKeySet(), SizeIs(3));
    EXPECT_TRUE(pair.pathMgmtBacklog().allTaskDone());
  }
}

TEST_F(PairTask, HeldBackEndpointsWaitForTheOthers) {
  site.staticViaIs("inet", kPeer, "198.51.100.1");
  site.run();
  site.localIntfIs("inet", "Ethernet3");
  site.localIntfIs("inet", "Ethernet4");
  // Queues Ethernet3 again, now as inactive, so that Ethernet4 goes ahead of it. With one via, the
  // first run gives the paths of Ethernet1 and Ethernet4, and the second adds the third.
  site.ownPair("inet").addLocalIntfBacklogElem(
      {.localWanId = site.wanIdOf("inet", "Ethernet3"), .inactiveStatus = true});
  site.runGroupTask("inet");
  EXPECT_THAT(site.paths(),
              ElementsAre("inet 10.0.1.2>198.51.100.1", "inet 10.0.4.2>198.51.100.1"));
  site.runGroupTask("inet");
  EXPECT_THAT(site.paths(), SizeIs(3));
}

TEST_F(PairTask, TheDumpShowsWhereTheWorkStands) {
  site.bgpViaIs("inet", kPeer, 1, "198.51.100.1");
  site.bgpViaIs("inet", kPeer, 2, "198.51.100.2");
  site.run();
  site.localIntfIs("inet", "Ethernet3");
  site.localIntfIs("inet", "Ethernet4");
  site.bgpViaIs("inet", kPeer, 3, "198.51.100.3");
  site.alwaysYield();
  site.runGroupTask("inet");
  site.runGroupTask("inet");

  // Without indentation, because the same text is expected in the backlog and later, less deeply
  // indented, as the bookmark.
  const std::string thirdVia =
      "inactiveStatus:0 RemoteAddr:192.0.2.1 RemoteWanId: 3 FromRemotePeer: 1 RemoteEndpointIp: "
      "198.51.100.3 UpdPort: 4793 RemoteViaType:1 IpsecProf:  IpsecProfChanged: 0 "
      "BacklogOp: BacklogUpdate \n";
  // After two runs Ethernet3 is still in work: it has moved from the backlog to the bookmark but
  // is not yet among the processed endpoints. Ethernet4 and the third via are still queued.
  EXPECT_EQ(
      dumpOf(site.groupSm("inet"), 1),
      " RovaPathGroupSm \n"
      " ----------------- \n"
      "   pgName:inet \n"
      "   RovaPathMgmtSm \n"
      "   ------------- \n"
      "     pathViaPair:<inet> \n"
      "     Allowed remote vias: \n"
      "       static via\n"
      "       BGP via\n"
      "       STUN via\n"
      "     LocalIntf Backlog: \n"
      "       inactiveStatus:0 LocalWanId: 4 LocalIp: 10.0.4.2 BacklogOp: BacklogUpdate \n"
      "     RemoteVia Backlog: \n"
      "       " +
          thirdVia +
          "     Backlog scheduleReview: 6\n"
          "     LocalIntf Backlog Bookmark: \n"
          "       inactiveStatus:0 LocalWanId: 3 LocalIp: 10.0.3.2 BacklogOp: BacklogUpdate \n"
          "     Backlog In Process: BacklogLocalIntf \n"
          "     Processed LocalIntfInfo: \n"
          "       LocalWanId: 1\n"
          "     Processed RemoteViaInfo: \n"
          "       RemoteAddr: 192.0.2.1 RemoteWanId: 1 FromRemote: 1 \n"
          "       RemoteAddr: 192.0.2.1 RemoteWanId: 2 FromRemote: 1 \n"
          "     RemoteViaInfo Bookmark:\n"
          "       RemoteAddr: 192.0.2.1 RemoteWanId: 2 FromRemote: 1 \n");

  while (!site.indexOf("10.0.1.2", "198.51.100.3")) site.runGroupTask("inet");
  // The endpoints are done and the third via is in work. It has met wan id 1, so the endpoint
  // bookmark stands at 3.
  const std::string dump = dumpOf(site.ownPair("inet"));
  EXPECT_THAT(dump, HasSubstr("\n  RemoteVia Backlog Bookmark: \n    " + thirdVia));
  EXPECT_THAT(dump, HasSubstr("\n  LocalIntfInfo Bookmark: 3\n"));
}

TEST_F(PairTask, TheDumpPrintsNumbersSigned) {
  site.bgpViaIs("inet", kPeer, 3325256706U, "198.51.100.1");
  // 3325256706 - 4294967296 = -969710590. Ids from 2147483648 up therefore print as negative, both
  // in the backlog here and among the processed vias below.
  EXPECT_THAT(dumpOf(site.ownPair("inet")),
              HasSubstr("RemoteAddr:192.0.2.1 RemoteWanId: -969710590 FromRemotePeer: 1 "));
  site.run();
  EXPECT_THAT(dumpOf(site.ownPair("inet")),
              HasSubstr("\n    RemoteAddr: 192.0.2.1 RemoteWanId: -969710590 FromRemote: 1 \n"));
}

}  // namespace
}  // namespace Rova
