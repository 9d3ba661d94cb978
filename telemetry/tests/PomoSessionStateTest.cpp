/*
 * Feeds probe session states to the machine and checks its two results: the log lines for paths
 * that turn active or inactive, and the sets of active paths kept for each STUN binding. The log
 * takes its text from the path status, found by VRF name. The sets need the path's info in the
 * database and the peer's via in the STUN input, which names the binding. The two results rest on
 * different tables, so a test can take away the source of one and watch the other.
 */
#include "telemetry/RovaPomoSessionStateSm.h"
#include "testing/Testing.h"

namespace Rova {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Testing::ip;
using testing::IsEmpty;
using ActivePaths = std::map<std::string, std::vector<U16>>;

constexpr U32 kVrfId = 1;

class PomoSessionState : public testing::Test {
 protected:
  PomoSessionState() {
    statusDir->rovaPathStatusDirIs(Fenna::make<PathStatusDir>());
    statusDir->rovaVrfStatusIs(Fenna::make<VrfStatus>());
    statusDir->rovaVrfStatus()->vrfIdToNameIs(kVrfId, "default");
    // Path and binding exist before the machine starts, so a test can probe path 9 at once.
    addPath(9);
    bind("first");
    start();
  }

  void start() {
    sm = rovaPomoSessionStateSmFactory(Fenna::make<Stun::ServerStatus>(), stunInput, db, probes,
                                       statusDir);
  }

  void addPath(U16 path) {
    const RovaPathIndex index(path);
    // The database entry leads to the peer and WAN, and so to the binding; the status entry below
    // supplies the group, addresses and peer for the log.
    db->activePathInfoIs(index, rovaPathInfoFactory("inet", {RovaWanId(1), peer, {wanId, true}}));
    const auto entry =
        statusDir->rovaPathStatusDir()->pathStatusIs("default")->pathStatusEntryIs(index);
    entry->pgNameIs("inet");
    entry->rovaHopIs({.remotePeerIp = peer});
    entry->localEndPointIs({.ipAddr = ip("10.0.0.1")});
    entry->remoteEndPointIs({.ipAddr = ip("20.0.0.1")});
  }

  /// Names the binding of the peer's one via.
  void bind(const char* name) {
    // Peer and WAN are the same in each call, so a later name takes the place of the earlier one.
    stunInput->stunClientIs(peer)->viaIs({.wanId = wanId, .brkey = {name}});
  }

  void probe(U16 path, bool active, U8 trafficClass = 0) {
    // The rising time makes a repeated state differ from the one before it.
    probes->sessionStateIs({{kVrfId, path, trafficClass}, active, ++clock});
  }

  ActivePaths activePaths() const {
    ActivePaths all;
    for (const auto& [brkey, paths] : db->rovaStunBrkeyToActivePathSet()) {
      // A set without paths would still appear here as a name with an empty list. A test that
      // expects an empty map therefore also proves that the set itself was removed.
      auto& indexes = all[brkey.name];
      for (const RovaPathIndex index : paths->pathIndexSet()) indexes.push_back(index.value());
    }
    return all;
  }

  const Kerno::IpGenAddr peer = ip("2.2.2.2");
  const RovaWanId wanId{7};
  U64 clock = 0;
  Testing::SyslogCapture syslog;
  Ptr<RovaStunInput> stunInput = rovaStunInputFactory();
  Ptr<RovaDb> db = rovaDbFactory("db");
  Ptr<PomoTessel::PomoSessStateStatus> probes = Fenna::make<PomoTessel::PomoSessStateStatus>();
  Ptr<RovaStatusDir> statusDir = rovaStatusDirFactory("status");
  Ptr<RovaPomoSessionStateSm> sm;
};

TEST_F(PomoSessionState, LogsEachChangeButNotTheEndOfASession) {
  probe(9, true);
  probe(9, false, 3);
  // The end of the sessions adds no third line to the log.
  probes->sessionStateDelAll();
  EXPECT_THAT(syslog.lines,
              ElementsAre("VEXO_PATH_ACTIVE: Group inet path 10.0.0.1 to 20.0.0.1 (ID:9) to peer "
                          "2.2.2.2 is active for traffic class 0.",
                          "VEXO_PATH_INACTIVE: Group inet path 10.0.0.1 to 20.0.0.1 (ID:9) to peer "
                          "2.2.2.2 is inactive for traffic class 3."));
}

TEST_F(PomoSessionState, ABindingHasASetWhileAnyOfItsPathsIsActive) {
  addPath(10);
  probe(9, true);
  probe(9, true);
  probe(10, true);
  EXPECT_EQ(activePaths(), (ActivePaths{{"first", {9, 10}}}));

  probe(9, false, 3);  // The latest change counts, of whichever traffic class.
  EXPECT_EQ(activePaths(), (ActivePaths{{"first", {10}}}));
  // Path 10 is the last active one, so the binding's whole set goes with its session.
  probes->sessionStateDel({kVrfId, 10});
  EXPECT_THAT(activePaths(), IsEmpty());
}

TEST_F(PomoSessionState, ASessionThatWasNeverActiveSaysNothing) {
  probe(9, true);
  syslog.lines.clear();
  // This state is inactive and was never active. Unlike a session that turns inactive, it must not
  // take path 9 out of the set.
  probes->sessionStateIs({.key = {kVrfId, 9, 3}});
  EXPECT_THAT(syslog.lines, IsEmpty());
  EXPECT_EQ(activePaths(), (ActivePaths{{"first", {9}}}));
}

TEST_F(PomoSessionState, TheLogAndTheSetsDoNotDependOnEachOther) {
  // The second VRF ID has no name, so no log text can be found, yet path 9 still enters its set.
  // Path 10 and the highest index are unknown to both sides and leave no trace.
  probes->sessionStateIs({{kVrfId + 1, 9}, true, 1});
  probe(10, true);
  probe(UINT16_MAX, true);
  EXPECT_THAT(syslog.lines, IsEmpty());
  EXPECT_EQ(activePaths(), (ActivePaths{{"first", {9}}}));

  addPath(10);
  // Without a via there is no binding for path 10, but its status is enough for the log line.
  stunInput->stunClient(peer)->viaDelAll();
  probe(10, true);
  EXPECT_EQ(syslog.lines.size(), 1);
  EXPECT_EQ(activePaths(), (ActivePaths{{"first", {9}}}));
}

TEST_F(PomoSessionState, APathThatWasDeletedReleasesItsBinding) {
  probe(9, true);
  // The info that leads from the path to its binding goes before the session does. The release
  // must rest on the binding that the machine remembers.
  db->activePathInfoDel(RovaPathIndex(9));
  probes->sessionStateDelAll();
  EXPECT_THAT(activePaths(), IsEmpty());
}

TEST_F(PomoSessionState, APathWhoseViaHasChangedReleasesTheOldBinding) {
  probe(9, true);
  bind("second");
  probe(9, true);
  EXPECT_EQ(activePaths(), (ActivePaths{{"second", {9}}}));

  bind("third");
  // The path was counted under "second" while its via now says "third". Looking up the current
  // name would release the wrong binding.
  probe(9, false);
  EXPECT_THAT(activePaths(), IsEmpty());

  probe(9, true);
  stunInput->stunClientDel(peer);
  // The state is active, but no binding can be found any more, so the old one is released and none
  // takes its place.
  probe(9, true);
  EXPECT_THAT(activePaths(), IsEmpty());
}

TEST_F(PomoSessionState, ASetThatWentWithItsBindingComesBackOnlyForAnActivePath) {
  probe(9, true);
  db->rovaStunBrkeyToActivePathSetDelAll();
  probe(9, true);
  EXPECT_EQ(activePaths(), (ActivePaths{{"first", {9}}}));

  db->rovaStunBrkeyToActivePathSetDelAll();
  // An inactive state must not create the missing set just to take the path out of it.
  probe(9, false);
  EXPECT_THAT(activePaths(), IsEmpty());
}

TEST_F(PomoSessionState, TheSetsGoWithTheMachineAndAreRebuiltAtItsStart) {
  probe(9, true);
  sm = nullptr;
  EXPECT_THAT(activePaths(), IsEmpty());

  // A set left from before the start must not survive it. Path 9 comes back because its session is
  // still in the probe's table as active.
  db->rovaStunBrkeyToActivePathSetIs({"stale"})->pathIndexSetIs(RovaPathIndex(1));
  start();
  EXPECT_EQ(activePaths(), (ActivePaths{{"first", {9}}}));

  sm->doCleanup();
  // After the cleanup the machine no longer follows the sessions, even though the object still
  // exists.
  probe(9, true);
  EXPECT_THAT(activePaths(), IsEmpty());
}

TEST_F(PomoSessionState, ASessionThatCannotBeReadCountsAsNoneUntilTheTableIsMended) {
  const Pomo::PomoSessKey key{kVrfId, 9, 0};
  probe(9, true);
  syslog.lines.clear();
  probes->corruptionOfKeyIs(key);
  // The write makes the machine read the session, which fails. It is treated as gone: its path
  // leaves the set and nothing is logged.
  probe(9, true);
  EXPECT_EQ(probes->corruptionReports(), 1U);
  EXPECT_THAT(probes->lastCorruptionReport(), HasSubstr("is damaged"));
  EXPECT_THAT(syslog.lines, IsEmpty());
  EXPECT_THAT(activePaths(), IsEmpty());

  probes->corruptionDel();  // Written anew, the table tells of the session again.
  EXPECT_EQ(syslog.lines.size(), 1);
  EXPECT_EQ(activePaths(), (ActivePaths{{"first", {9}}}));

  // A session that goes meanwhile leaves no binding in use behind.
  probes->corruptionOfKeyIs(key);
  // The session is deleted while it cannot be read, so the mended table no longer mentions it. The
  // binding must be free all the same.
  probes->sessionStateDel(key);
  probes->corruptionDel();
  EXPECT_THAT(activePaths(), IsEmpty());
}

TEST_F(PomoSessionState, ARebuildEndsWhereTheTableReportsDamage) {
  addPath(10);
  addPath(11);
  // With the whole table damaged nothing is rebuilt. With only session 10 damaged, path 9 is
  // rebuilt but path 11 is not: the walk ends at the damage and does not step over it.
  const std::pair<Qor::Optional<U16>, std::vector<U16>> cases[] = {{std::nullopt, {}}, {10, {9}}};
  for (const auto& [damaged, rebuilt] : cases) {
    SCOPED_TRACE(damaged ? "one session" : "the whole table");
    for (const U16 path : {9, 10, 11}) probe(path, true);
    sm->doCleanup();
    // The count runs on from case to case, so each one compares with its own starting value.
    const std::size_t reports = probes->corruptionReports();
    if (damaged) {
      probes->corruptionOfKeyIs(Pomo::PomoSessKey{kVrfId, *damaged, 0});
    } else {
      probes->corruptionIs();
    }
    sm->handleInitialized();
    EXPECT_EQ(probes->corruptionReports(), reports + 1);
    EXPECT_EQ(activePaths()["first"], rebuilt);

    probes->corruptionDel();
    // Path 11 was left out of the rebuild, but a new state after the repair brings it in.
    probe(11, true);
    EXPECT_THAT(activePaths()["first"], testing::Contains(11));
  }
}

}  // namespace
}  // namespace Rova
