/*
 * Checks how measured path MTUs become one MTU for each remote VTEP. The path status names the
 * peer of a path, the hardware status tells whether the path is in use, and the probe's sessions
 * carry the measured value. The machine writes the value to the path status, and the least one of
 * a peer's programmed paths to the VTEP table. Hardware changes show in the table at once, while
 * measurements wait for a scheduler task, which is why measure() runs the scheduler.
 */
#include "telemetry/RovaDirectPathMtuSm.h"
#include "testing/Testing.h"

namespace Rova {
namespace {

using testing::HasSubstr;
using Testing::ip;
using VtepMtus = std::map<std::string, U16>;

constexpr const char* kPeerA = "1.1.1.1";
constexpr const char* kPeerB = "2.2.2.2";
constexpr U32 kRedVrfId = 7;

class DirectPathMtu : public testing::Test {
 protected:
  // Path statuses are filed by VRF name but sessions carry a VRF ID, so the machine needs this map
  // to bring them together. It is set before the machine starts.
  DirectPathMtu() {
    const auto vrfs = Fenna::make<Vrf::VrfIdMap::Status>();
    vrfs->vrfIdToNameIs(Vrf::VrfId(0), "default");
    vrfs->vrfIdToNameIs(Vrf::VrfId(kRedVrfId), "red");
    db->vrfIdMapStatusIs(vrfs);
    start();
  }

  void start() { sm = rovaDirectPathMtuSmFactory(hw, statusDir, probes, scheduler, table, db); }

  Ptr<PathStatusEntry> addStatus(U16 path, const char* peer, const char* vrf = "default") {
    // A second call for the same path with another peer moves the path to that peer, without
    // touching hardware or probe.
    auto entry = statusDir->pathStatusIs(vrf)->pathStatusEntryIs(RovaPathIndex(path));
    entry->rovaHopIs({.remotePeerIp = ip(peer)});
    return entry;
  }

  void program(U16 path, U16 port = kDefaultUdpPort, U32 vrfId = 0) {
    // The entry is created first and gets its key afterwards, so the machine sees the key arrive.
    // Calling this again with another port changes the key and makes the machine look at the path
    // anew.
    hw->hwPathStatusListIs(RovaPathIndex(path))->hwPathKeyIs({.vrfId = vrfId, .dstPort = port});
  }

  void unprogram(U16 path) { hw->hwPathStatusListDel(RovaPathIndex(path)); }

  /// An entry that the hardware writes whole, with its key in place.
  void programAtOnce(U16 path) {
    // Here the key is set before the entry joins the list, so no later key change points the
    // machine to the path.
    const auto entry = Fenna::make<HwPathStatusEntry>(RovaPathIndex(path));
    entry->hwPathKeyIs({.dstPort = kDefaultUdpPort});
    HwPathStatus::hwPathStatusListId.set(*hw, RovaPathIndex(path), entry);
  }

  Ptr<PathStatusEntry> addPath(U16 path, const char* peer) {
    auto entry = addStatus(path, peer);
    program(path);
    return entry;
  }

  void measure(U16 path, U16 mtu) {
    // The key names only the path, which leaves VRF 0 and traffic class 0.
    probes->pmtuStatusIs({{.pathIndex = path}, mtu});
    scheduler->runUntilIdle();
  }

  VtepMtus vtepMtus() const {
    VtepMtus mtus;
    for (const auto& [index, entry] : table->dpRemoteVtepMtuTableEntry()) {
      mtus[index.vtep.stringValue()] = entry->mtu();
    }
    return mtus;
  }

  Ptr<Brumo::TaskScheduler> scheduler = Fenna::make<Brumo::TaskScheduler>();
  Ptr<HwPathStatus> hw = hwPathStatusFactory("hw");
  Ptr<PathStatusDir> statusDir = Fenna::make<PathStatusDir>();
  Ptr<PomoTessel::PomoSessStatus> probes = Fenna::make<PomoTessel::PomoSessStatus>();
  Ptr<Halvo::DirectPathRemoteVtepMtuStatus> table =
      Fenna::make<Halvo::DirectPathRemoteVtepMtuStatus>();
  Ptr<RovaDb> db = rovaDbFactory("db");
  // Made by start() and not here, because the VRF names have to be in the database first.
  Ptr<RovaDirectPathMtuSm> sm;
};

TEST_F(DirectPathMtu, AVtepHasTheLeastMtuOfItsMeasuredPaths) {
  const auto first = addPath(1, kPeerA);
  addPath(2, kPeerA);
  addPath(3, kPeerB);
  EXPECT_EQ(vtepMtus(), VtepMtus());

  measure(1, 1400);
  EXPECT_EQ(first->pathMtu().value(), 1400);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1400}}));

  measure(2, 1300);
  measure(3, 9000);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1300}, {kPeerB, 9000}}));

  // The least value leaves with its path, so the row must be worked out again from the rest: 1300
  // goes and 1400 comes back.
  unprogram(2);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1400}, {kPeerB, 9000}}));
  unprogram(1);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerB, 9000}}));

  // The machine takes its VTEP rows with it, but the MTU in the path status outlives it.
  sm = nullptr;
  EXPECT_EQ(vtepMtus(), VtepMtus());
  EXPECT_EQ(first->pathMtu().value(), 1400);
}

TEST_F(DirectPathMtu, APathCountsOnlyWhileItIsInHardware) {
  const auto entry = addStatus(1, kPeerA);
  measure(1, 1400);
  EXPECT_EQ(entry->pathMtu().value(), 1400);
  EXPECT_EQ(vtepMtus(), VtepMtus());

  // The earlier measurement counts as soon as the path is programmed; no scheduler run is needed.
  program(1);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1400}}));

  // The status goes first, when a path is deleted.
  statusDir->pathStatusDelAll();
  // The status that names the peer is gone by now, so the row can only be withdrawn by what the
  // machine remembers of the path.
  unprogram(1);
  EXPECT_EQ(vtepMtus(), VtepMtus());
}

TEST_F(DirectPathMtu, NoMeasurementOrAnImpossibleOneChangesNothing) {
  const auto entry = addPath(1, kPeerA);
  measure(1, 9194);
  // 9194 is still taken and 9195 is refused. The 0 stands for no measurement.
  measure(1, 9195);
  measure(1, 0);
  // The new key makes the machine read the session again, which now holds 0. The row must keep
  // 9194.
  program(1, 5000);

  EXPECT_EQ(entry->pathMtu().value(), 9194);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 9194}}));
}

TEST_F(DirectPathMtu, SessionsOfUnknownPathsAreIgnored) {
  const auto entry = addPath(1, kPeerA);
  // Path 2 and the highest index have no status, path 1 is not in the VRF "red", and the VRF IDs 8
  // and UINT32_MAX have no name. None of them may even schedule a task.
  for (const Pomo::PomoSessKey key : std::initializer_list<Pomo::PomoSessKey>{
           {0, 2}, {0, UINT16_MAX}, {kRedVrfId, 1}, {8, 1}, {UINT32_MAX, 1}}) {
    probes->pmtuStatusIs({key, 1400});
    EXPECT_FALSE(scheduler->runOne()) << key;
  }
  EXPECT_FALSE(entry->pathMtu());
}

TEST_F(DirectPathMtu, EverySessionSetsThePathMtuButOnlyOneCountsForTheVtep) {
  const auto entry = addStatus(1, kPeerA, "red");
  measure(1, 1500);
  program(1, kDefaultUdpPort, kRedVrfId);

  // This session, of the path's own VRF and of traffic class 2, sets the path MTU to 1450. The
  // VTEP row still shows the 1500 of the session with VRF 0 and traffic class 0, although 1450 is
  // less.
  probes->pmtuStatusIs({{kRedVrfId, 1, 2}, 1450});
  scheduler->runUntilIdle();
  EXPECT_EQ(entry->pathMtu().value(), 1450);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1500}}));
}

TEST_F(DirectPathMtu, AnIpv6PeerIsNoVtep) {
  const auto entry = addPath(1, "2001:db8::1");
  // The path status takes the MTU whatever the address family; only the VTEP table leaves the peer
  // out, also after the key change below.
  measure(1, 1400);
  program(1, 5000);
  EXPECT_EQ(entry->pathMtu().value(), 1400);
  EXPECT_EQ(vtepMtus(), VtepMtus());
}

TEST_F(DirectPathMtu, ARestartFindsThePathsThatAreInHardware) {
  addPath(1, kPeerA);
  addPath(2, kPeerA);
  measure(1, 1400);

  // The old machine must go first. With start() alone the new one would be built before the old
  // one is released, and the old one removes its rows as it goes.
  sm = nullptr;
  start();
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1400}}));
  measure(2, 1500);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1400}}));
}

TEST_F(DirectPathMtu, APathProgrammedBeforeItHadAStatusCountsOnceMeasured) {
  program(1);
  addStatus(1, kPeerA);
  // When the path was programmed its peer was unknown. The measurement is the next occasion to
  // look the peer up.
  measure(1, 1400);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1400}}));

  unprogram(1);
  EXPECT_EQ(vtepMtus(), VtepMtus());
}

TEST_F(DirectPathMtu, APathThatLeadsToAnotherPeerLeavesItsOldVtep) {
  addPath(1, kPeerA);
  addPath(2, kPeerA);
  measure(1, 1300);
  measure(2, 1400);

  addStatus(1, kPeerB);
  // The changed key makes the machine read the new peer. Path 1 takes its 1300 along to the second
  // VTEP, and the first one rises to the 1400 of path 2.
  program(1, 5000);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1400}, {kPeerB, 1300}}));
}

TEST_F(DirectPathMtu, AnEntryThatArrivesWithItsKeyCountsOnceMeasuredOrRekeyed) {
  addStatus(1, kPeerA);
  addStatus(2, kPeerA);
  measure(1, 1400);
  measure(2, 1300);
  programAtOnce(1);
  programAtOnce(2);
  EXPECT_EQ(vtepMtus(), VtepMtus());

  // Only path 1 joins here. Had path 2 been counted too, the row would show its 1300 and not 1450.
  measure(1, 1450);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1450}}));
  program(2, 5000);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1300}}));
}

TEST_F(DirectPathMtu, MeasurementsWaitForTheTaskWhichTakesEachVtepOnce) {
  addPath(1, kPeerA);
  addPath(2, kPeerA);
  addPath(3, kPeerB);
  scheduler->yieldScriptIs([] { return true; });
  // Three measurements concern two VTEPs. The first slice handles both paths of the first VTEP,
  // the second slice the other VTEP, and a third finds nothing to do.
  for (const U16 path : {1, 2, 3}) probes->pmtuStatusIs({{.pathIndex = path}, 1400});
  EXPECT_EQ(vtepMtus(), VtepMtus());

  scheduler->runOne();
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1400}}));
  scheduler->runOne();
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1400}, {kPeerB, 1400}}));
  EXPECT_FALSE(scheduler->runOne());
}

TEST_F(DirectPathMtu, AnIndexThatPassesToAnotherPeerUnderTheSameKeyTakesItsMtuAlong) {
  // Two peers behind one address: the hardware keeps the entry when the index passes from one
  // to the other, and the probe reports nothing new.
  addPath(1, kPeerA);
  measure(1, 1400);
  // Neither the hardware key nor the session is written in this step, so the machine has to learn
  // of the move from the path's info and status.
  db->activePathInfoIs(RovaPathIndex(1), rovaPathInfoFactory("inet", {.remotePeerIp = ip(kPeerB)}));
  addStatus(1, kPeerB);
  scheduler->runUntilIdle();
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerB, 1400}}));

  // The path must be taken from its new peer here, or that peer's row would stay behind.
  unprogram(1);
  EXPECT_EQ(vtepMtus(), VtepMtus());
}

TEST_F(DirectPathMtu, AnIndexThatComesBackToItsPeerLeavesTheVtepAlone) {
  addPath(1, kPeerA);
  addPath(2, kPeerA);
  const auto path = rovaPathInfoFactory("inet", {.remotePeerIp = ip(kPeerA)});
  db->activePathInfoIs(RovaPathIndex(1), path);
  measure(1, 1400);
  measure(2, 1300);
  // Deleting the session leaves the row at 1300, although the one session left says 1400. So if
  // the return of path 1 made the machine work out the row again, the check at the end would see
  // 1400.
  probes->pmtuStatusDel({.pathIndex = 2});
  scheduler->runUntilIdle();
  ASSERT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1300}}));

  db->activePathInfoDel(RovaPathIndex(1));
  db->activePathInfoIs(RovaPathIndex(1), path);
  scheduler->runUntilIdle();
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1300}}));
}

TEST_F(DirectPathMtu, WhatCameWhileTheVrfIdMapWasDamagedCountsOnceItRecovers) {
  const auto& names = db->vrfIdMapStatus();
  const auto entry = addStatus(1, kPeerA);
  // VRF ID 0 can no longer be turned into "default", so neither the new hardware key nor the
  // measurement finds its path status.
  names->corruptionOfKeyIs(Vrf::VrfId(0));
  program(1, 4500);
  measure(1, 1400);
  EXPECT_EQ(entry->pathMtu().value(), 0);
  EXPECT_EQ(vtepMtus(), VtepMtus());
  EXPECT_GT(names->corruptionReports(), 0U);

  // Nothing is programmed or measured after this, so the machine must catch up on both by itself.
  names->corruptionDel();
  scheduler->runUntilIdle();
  EXPECT_EQ(entry->pathMtu().value(), 1400);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1400}}));

  // A path that leaves meanwhile stays gone.
  names->corruptionOfKeyIs(Vrf::VrfId(0));
  addStatus(2, kPeerB);
  program(2, 4500);
  // Path 2 came and went while the names could not be read. Had the machine only noted its
  // arrival, the measurement below would make a row for a path that is not in hardware.
  unprogram(2);
  names->corruptionDel();
  measure(2, 1300);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1400}}));
}

TEST_F(DirectPathMtu, ASessionTableThatReportsDamageReadsAsUnmeasured) {
  const auto first = addPath(1, kPeerA);
  addPath(2, kPeerA);
  measure(1, 1400);
  measure(2, 1300);

  probes->corruptionIs();
  probes->pmtuStatusIs({{.pathIndex = 1}, 1200});
  // The unreadable session counts as unmeasured, so no task is scheduled and the path keeps its
  // 1400.
  EXPECT_FALSE(scheduler->runOne());
  EXPECT_EQ(first->pathMtu().value(), 1400);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1300}}));
  EXPECT_EQ(probes->corruptionReports(), 2U);  // Its characteristics, and its MTU.
  EXPECT_THAT(probes->lastCorruptionReport(), HasSubstr("pathIndex=1, trafficClass=0) is damaged"));

  // Of the sessions of a VTEP, one that cannot be read does not count.
  probes->corruptionOfKeyIs(Pomo::PomoSessKey{.pathIndex = 2});
  // The row becomes 1350 because path 2 cannot be read; with its 1300 counted it would have stayed
  // at 1300.
  measure(1, 1350);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1350}}));
  EXPECT_EQ(probes->corruptionReports(), 3U);

  probes->corruptionDel();
  // Path 2 is readable again and its 1300 is less than the new 1360, so the row returns to 1300
  // without a new measurement of path 2.
  measure(1, 1360);
  EXPECT_EQ(first->pathMtu().value(), 1360);
  EXPECT_EQ(vtepMtus(), (VtepMtus{{kPeerA, 1300}}));
  EXPECT_EQ(probes->corruptionReports(), 3U);
}

}  // namespace
}  // namespace Rova
