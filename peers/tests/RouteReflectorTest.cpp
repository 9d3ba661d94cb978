/*
 * Checks a status flag that tells the controller whether a reflector is connected, which holds
 * while at least one peer is staticVia in PeerStatus and has an established session in the table
 * of the "default" VRF. The directory machine follows that table and keeps a child machine for it;
 * the child works out the flag in a scheduler task. A change to sessions or peers therefore
 * reaches the flag when the scheduler runs, and tests let it go idle before they read the flag.
 */
#include "peers/WayseerStatusSm.h"
#include "testing/Testing.h"

namespace Rova {
namespace {

using Routing::Bgp::BgpPeerState;
using Table = Routing::Bgp::BgpPeerAfiSafiStateTable;

Kerno::IpGenAddr peer(U32 number) { return Testing::ip(fmt::format("192.0.2.{}", number)); }

/// The default VRF has a table, still empty.
class RouteReflectors : public testing::Test {
 protected:
  RouteReflectors() {
    tables->entryIs("default", table);
    start();
  }

  // For a restart, set `sm` to null first, or the old machine would clear the status after the new
  // one had set it.
  void start() {
    sm = vrfBgpPeerAfiSafiStateTableDirSmFactory(scheduler, tables, peers, controller);
  }

  void session(U32 number, BgpPeerState state) {
    table->bgpPeerAfiSafiStateIs(peer(number))->bgpPeerStateIs(state);
  }

  void addReflector(U32 number) {
    peers->peerStatusEntryIs(peer(number))->viaTypeIs(RemoteViaType::staticVia);
    session(number, BgpPeerState::established);
  }

  bool settlesConnected() {
    scheduler->runUntilIdle();
    return controller->connectionStatus();
  }

  Ptr<Brumo::TaskScheduler> scheduler = Brumo::TaskScheduler::TaskSchedulerIs();
  Ptr<Qor::Dir> tables = Qor::Dir::DirIs();
  Ptr<Table> table = Fenna::make<Table>();
  Ptr<PeerStatus> peers = PeerStatus::PeerStatusIs();
  Ptr<Ipsec::Controller::Status> controller = Ipsec::Controller::Status::StatusIs();
  Ptr<VrfBgpPeerAfiSafiStateTableDirSm> sm;
};

TEST_F(RouteReflectors, ReflectorIsAStaticPeerWithAnEstablishedSession) {
  const std::pair<const char*, std::function<void()>> losses[] = {
      {"session down", [&] { session(1, BgpPeerState::openConfirm); }},
      {"session gone", [&] { table->bgpPeerAfiSafiStateDel(peer(1)); }},
      {"BGP peer", [&] { peers->peerStatusEntry(peer(1))->viaTypeIs(RemoteViaType::bgpVia); }},
      {"STUN peer", [&] { peers->peerStatusEntry(peer(1))->viaTypeIs(RemoteViaType::stunVia); }},
      {"peer gone", [&] { peers->peerStatusEntryDel(peer(1)); }},
  };
  addReflector(1);
  for (const auto& [name, lose] : losses) {
    EXPECT_TRUE(settlesConnected()) << name;
    lose();
    EXPECT_FALSE(settlesConnected()) << name;
    // Puts back whichever half the loss took, so that the next loss begins from a connected state.
    addReflector(1);
  }
  EXPECT_TRUE(settlesConnected());
}

TEST_F(RouteReflectors, OneReflectorIsEnoughHoweverTheTaskYields) {
  scheduler->yieldScriptIs([] { return true; });
  session(1, BgpPeerState::idle);
  addReflector(2);
  addReflector(3);
  // The task yields whenever it may, so after one slice there is no result yet and the status must
  // still be false.
  scheduler->runOne();
  EXPECT_FALSE(controller->connectionStatus());
  EXPECT_TRUE(settlesConnected());

  session(2, BgpPeerState::idle);
  EXPECT_TRUE(settlesConnected());
  session(3, BgpPeerState::idle);
  EXPECT_FALSE(settlesConnected());
}

TEST_F(RouteReflectors, ControllerSeesNeitherAShortFlapNorARepeatedTable) {
  addReflector(1);
  ASSERT_TRUE(settlesConnected());
  const auto observer = Fenna::make<Fenna::Observer>();
  observer->watch(controller, Ipsec::Controller::Status::connectionStatusId,
                  [] { ADD_FAILURE() << "the status has changed"; });

  // Both changes come before the scheduler runs, so the task finds the session established again.
  // The publish below repeats the entry with the same table, which must not count as a new one.
  session(1, BgpPeerState::idle);
  session(1, BgpPeerState::established);
  const String name = "default";
  tables->publisher().publishChangeRecursive(Qor::Dir::entryId.id, {&name});
  scheduler->runUntilIdle();
}

TEST_F(RouteReflectors, StatusIsRightAsSoonAsTheMachineExists) {
  addReflector(1);
  ASSERT_TRUE(settlesConnected());
  sm = nullptr;
  EXPECT_FALSE(controller->connectionStatus());
  start();
  // Read directly, since settlesConnected() would run the scheduler and hide a status that is set
  // too late.
  EXPECT_TRUE(controller->connectionStatus());
  session(1, BgpPeerState::idle);
  EXPECT_FALSE(settlesConnected());
}

TEST_F(RouteReflectors, StatusLeftByAnEarlierRunIsCleared) {
  sm = nullptr;
  controller->connectionStatusIs(true);
  const auto alone = wayseerStatusSmFactory(scheduler, table, peers, controller);
  EXPECT_FALSE(controller->connectionStatus());

  // With no table to follow, the directory machine has to clear the flag itself. The scheduler
  // does not run here, so `alone` cannot do it instead.
  tables->entryDel("default");
  controller->connectionStatusIs(true);
  start();
  EXPECT_FALSE(controller->connectionStatus());
}

TEST_F(RouteReflectors, OnlyTheCurrentTableOfTheDefaultVrfCounts) {
  addReflector(1);
  ASSERT_TRUE(settlesConnected());

  table = Fenna::make<Table>();
  addReflector(1);
  tables->entryIs("default", table);
  EXPECT_TRUE(settlesConnected());

  tables->entryDel("default");
  tables->entryIs("red", table);
  EXPECT_FALSE(settlesConnected());
  tables->entryIs("default", table);
  EXPECT_TRUE(settlesConnected());
  // A PeerStatus is not a session table, so this entry must count as none.
  tables->entryIs("default", peers);
  EXPECT_FALSE(settlesConnected());
}

TEST_F(RouteReflectors, TheSwitchReachesTheMachineWhichMissesNothingMeanwhile) {
  const auto& child = sm->wayseerStatusSm();
  sm->hasNotificationActiveIs(false);
  EXPECT_FALSE(child->hasNotificationActive());
  addReflector(1);
  EXPECT_TRUE(settlesConnected());
  sm->hasNotificationActiveIs(true);
  EXPECT_TRUE(child->hasNotificationActive());

  child->hasNotificationActiveIs(false);
  // Changed while the child is off; turning it on has to catch up.
  session(1, BgpPeerState::idle);
  child->hasNotificationActiveIs(true);
  EXPECT_FALSE(settlesConnected());
}

TEST_F(RouteReflectors, DumpCutsListsThatExceedTheLimitUnlessVerbose) {
  addReflector(1);
  session(2, BgpPeerState::idle);
  peers->peerStatusEntryIs(peer(2))->viaTypeIs(RemoteViaType::bgpVia);
  peers->peerStatusEntryIs(peer(3));
  scheduler->runUntilIdle();

  // A list of two fits the limit and is shown whole; the three peers are cut to two, between two
  // notes, and `truncated` is set. Peer 3 is given no type and reads staticVia, but it has no
  // session and so is not listed under wayseer.
  Brumo::DumpContext brief{.listLimit = 2};
  sm->dumpState(brief, 0);
  EXPECT_TRUE(brief.truncated);
  EXPECT_EQ(brief.text, R"(VrfBgpPeerAfiSafiStateTableDirSm
  WayseerStatusSm
    Ipsec::Controller::Status
    wayseer: #1
      192.0.2.1
    BgpPeerAfiSafiStateTable: #2
      192.0.2.1: established
      192.0.2.2: idle
    RovaPeerStatus: #3
      -- The following list will be truncated, use verbose option to display all 3 entries --
      192.0.2.1: staticVia
      192.0.2.2: bgpVia
      -- This list has been truncated, use verbose option to display all 3 entries --
)");

  Brumo::DumpContext verbose{.verbose = true, .listLimit = 2};
  sm->dumpState(verbose, 0);
  EXPECT_FALSE(verbose.truncated);
  EXPECT_THAT(verbose.text, testing::EndsWith("      192.0.2.3: staticVia\n"));

  tables->entryDel("default");
  Brumo::DumpContext childless;
  sm->dumpState(childless, 1);
  EXPECT_EQ(childless.text, " VrfBgpPeerAfiSafiStateTableDirSm\n   Rova::WayseerStatusSm: NULL\n");
}

}  // namespace
}  // namespace Rova
