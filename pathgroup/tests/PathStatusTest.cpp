/*
 * Checks what the directory writes into the status entry of a path: identity, ports, MTU, group
 * parameters and route state. Tests change configuration, link state or resolution results, run
 * the router and read the entry by its via. Several hold on to an entry to tell an update in place
 * from a replacement. The probe tests at the end report the sessions themselves, because a path
 * learnt from BGP with IPsec counts as established only once its probe session is active.
 */
#include "pathgroup/tests/DirectoryTest.h"

namespace Rova {
namespace {

class DirectoryStatus : public DirectoryTest {
 protected:
  using DirectoryTest::DirectoryTest;

  // Gives null when the path has no status entry, as happens to a STUN path without a route.
  // ports() dereferences the result and so needs an existing entry.
  Ptr<PathStatusEntry> status(Text via = kVia) const { return router.statusOf("10.0.1.2", via); }
  // The local port comes first, the remote one second.
  std::pair<U16, U16> ports(Text via) const {
    return {status(via)->localEndPoint().udpPort, status(via)->remoteEndPoint().udpPort};
  }
  // Takes the link of Ethernet1 up or down and works it off, which makes the directory settle the
  // route state of its paths again.
  void linkIs(Interface::OperStatus operStatus) {
    state().allIntfStatusDir()->intfStatusIs(intf("Ethernet1"))->operStatusIs(operStatus);
    router.run();
  }
};

TEST_F(DirectoryStatus, EntryHoldsThePathsIdentityAndItsGroupsParameters) {
  // The address moves to a subinterface, so that the local interface and the interface tag can be
  // told apart: the entry names Ethernet1.100, but its tag is the hash of Ethernet1.
  router.intfIs("Ethernet1", "");
  router.intfIs("Ethernet1.100", "10.0.1.2/24");
  router.localIntfIs("inet", "Ethernet1.100");
  const auto config = router.group("inet");
  config->mssIs(1300);
  config->idlePathProbeIs(true);
  config->keepaliveIntervalIs(250);
  config->feedbackScaleIs(7);
  config->mtuIs(1400);
  config->pathGroupIdIs(42);
  config->remoteDynamicIs(true);
  // WAN id 9 for the peer differs from our own id 1, so a mix-up of the two ends would show in the
  // checks below.
  router.bgpViaIs("inet", kPeer, 9, kVia, 5000);
  router.run();

  const auto entry = status();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->pgName(), "inet");
  EXPECT_EQ(entry->pathViaPair(), (RovaPathViaPair{"inet", "inet"}));
  EXPECT_EQ(entry->label(), entry->pathIndex().value());
  EXPECT_EQ(entry->rovaHop(), (RovaHop{RovaWanId(1), {RovaWanId(9), true}, ip(kPeer)}));
  EXPECT_EQ(entry->localIntf(), intf("Ethernet1.100"));
  EXPECT_EQ(entry->interfaceTag(), intf("Ethernet1").hash());
  EXPECT_EQ(entry->localEndPoint(), (RovaWanEndpoint{RovaWanId(1), ip("10.0.1.2"), 4793}));
  EXPECT_EQ(entry->remoteEndPoint(), (RovaWanEndpoint{RovaWanId(9), ip(kVia), 5000}));
  EXPECT_EQ(entry->pathInfo(), (HwPathInfo{PathType::unsecured,
                                           PathState::up,
                                           {ip("10.0.1.1").v4Addr(), intf("Ethernet1.100")},
                                           ipsecEncapIdNone}));
  EXPECT_EQ(std::tuple(entry->mssEgress(), entry->idlePathProbe(), entry->keepaliveInterval(),
                       entry->feedbackScale(), entry->mtuConfig(), entry->pathGroupId()),
            std::tuple(1300, true, 250, 7, 1400, 42U));
  // The group has set no interval yet, so the entry shows 600. Setting 60 on the group reaches the
  // entry without a run().
  EXPECT_EQ(entry->mtuDiscIntervalConfig(), 600);
  config->mtuDiscIntervalIs(60);
  EXPECT_EQ(entry->mtuDiscIntervalConfig(), 60);

  router.groupDel("inet");
  // Called directly, with an entry and a configuration that the test still holds. The group no
  // longer exists in the directory's input, so the interval falls back to 600 although the
  // configuration object was set to 60.
  router.directory().updatePathParams(*entry, *config);
  EXPECT_EQ(entry->mtuDiscIntervalConfig(), 600);
}

TEST_F(DirectoryStatus, InitialMtuIsThatOfOurInterfaceUpTo1500) {
  onePath();
  EXPECT_EQ(status()->pathMtu().value(), 1500);
  // An interface MTU of 100000 is cut to 1500, while 1400 is below the limit and taken as it is.
  for (const auto& [intfMtu, pathMtu] : {std::pair{100000, 1500}, {1400, 1400}}) {
    state().allIntfStatusDir()->intfStatusIs(intf("Rova1"))->mtuIs(intfMtu);
    // The value is an initial one, so the test restarts the router after changing the interface.
    router.restart();
    router.run();
    EXPECT_EQ(status()->pathMtu().value(), pathMtu);
  }
}

TEST_F(DirectoryStatus, PortsAndExportFollowTheViaType) {
  onePath();
  bgpViaIs("inet", kOtherPeer, kOtherVia, 5000);
  // Our port becomes 6000 for both paths. The static via has no port of its own and takes 6000 for
  // the far end too, while the BGP via keeps the 5000 it was announced with.
  state().cliConfig()->udpPortIs(6000);
  router.run();
  EXPECT_EQ(ports(kVia), (std::pair<U16, U16>(6000, 6000)));
  EXPECT_EQ(ports(kOtherVia), (std::pair<U16, U16>(6000, 5000)));
  EXPECT_FALSE(status(kVia)->exportToWayseer());
  EXPECT_TRUE(status(kOtherVia)->exportToWayseer());

  router.group("inet")->ipsecProfileIs("aes");
  router.run();
  router.group("inet")->flowAssignmentLanIs(true);
  // With IPsec the local port is 4500 whatever the configured 6000 says. The far end follows for
  // the static via, but the announced 5000 still stands for BGP.
  EXPECT_EQ(ports(kVia), (std::pair<U16, U16>(4500, 4500)));
  EXPECT_EQ(ports(kOtherVia), (std::pair<U16, U16>(4500, 5000)));
  // A static path is not exported by default; the group's flow assignment setting turns that on.
  EXPECT_TRUE(status(kVia)->exportToWayseer());
}

TEST_F(DirectoryStatus, EntryFollowsANewKeyAndANewViaType) {
  router.localIntfIs("inet", "Ethernet1");
  bgpViaIs("inet", kPeer, kVia);
  // Held across the changes: the new port has to appear in this very object.
  const auto entry = status();
  bgpViaIs("inet", kPeer, kVia, 5000);
  EXPECT_EQ(entry->pathKey().dstPort, 5000);
  EXPECT_EQ(entry->remoteEndPoint().udpPort, 5000);

  // The key is the same as before and only the kind of via changes, so the entry is kept. The
  // change also ends the export that a BGP path has.
  router.stunViaIs("inet", kPeer, 1, kVia, 5000);
  router.run();
  EXPECT_EQ(status(), entry);
  EXPECT_EQ(entry->viaType(), RemoteViaType::stunVia);
  EXPECT_FALSE(entry->exportToWayseer());
}

/// Its path type changes while path resolution says nothing new of it.
TEST_F(DirectoryStatus, APathThatLosesItsIpsecWhileItsConnectionIsDownIsUp) {
  onePath();
  router.group("inet")->ipsecProfileIs("strong");
  router.run();
  ASSERT_EQ(status()->pathInfo().pathState, PathState::up);
  // The port changes, the connections go down, the profile is removed and the port is set back,
  // all before the next run().
  state().cliConfig()->udpPortIs(5000);
  for (const auto& [key, connection] : state().ipsecPathStatusDir()->ipsecPathStatus()) {
    connection->connectionStateIs(Ipsec::Path::ConnectionState::down);
  }
  router.group("inet")->ipsecProfileIs("");
  state().cliConfig()->udpPortIs(kDefaultUdpPort);
  router.run();
  EXPECT_EQ(status()->pathInfo().pathType, PathType::unsecured);
  // The down state belonged to the IPsec connection. It must not stick to the path once that is
  // unsecured.
  EXPECT_EQ(status()->pathInfo().pathState, PathState::up);
  EXPECT_TRUE(status()->programmed());
}

TEST_F(DirectoryStatus, AViaThatChangesNothingOfItsPathLeavesItsEntryAlone) {
  router.localIntfIs("inet", "Ethernet1");
  bgpViaIs("inet", kPeer, kVia, 4500);
  // Serves as a marker: any update of the path would bring 300 into its entry. As long as 600 is
  // read, the path has not been updated.
  state().cliConfig()->mtuDiscIntervalIs(300);
  router.run();
  ASSERT_EQ(status()->mtuDiscIntervalConfig(), 600);  // It reaches a path at its next update.

  // Only the WAN id that the peer gives its end changes.
  state().rovaBgpInput()->remotePathGroup("inet")->router(ip(kPeer))->viaIs(
      {.wanId = RovaWanId(1), .endpoint = {RovaWanId(2), ip(kVia), 4500}});
  router.run();
  EXPECT_EQ(status()->mtuDiscIntervalConfig(), 600);
}

TEST_F(DirectoryStatus, PathWithoutARouteLeavesItsSiteAndAStunPathItsEntryToo) {
  onePath();
  router.staticViaIs("inet", kPeer, "198.51.100.3");
  router.stunViaIs("inet", kOtherPeer, 1, kOtherVia);
  router.run();
  const auto site = state().siteGroupStatus()->siteGroupStatusEntry({"inet", ip(kPeer)});
  // Both static vias lead to the same peer and share one site. The STUN path goes to another peer
  // and makes the second site.
  EXPECT_EQ(site->pathIndexEntry().size(), 2);
  EXPECT_EQ(siteCount(), 2);

  linkIs(Interface::OperStatus::down);
  EXPECT_EQ(status()->pathRouteState(), PathRouteState::routePending);
  // Without a route the static path keeps its entry as pending, whereas the STUN path loses its
  // entry altogether. Neither counts for a site any more.
  EXPECT_FALSE(status(kOtherVia));
  EXPECT_EQ(siteCount(), 0);

  linkIs(Interface::OperStatus::up);
  EXPECT_EQ(status(kOtherVia)->pathRouteState(), PathRouteState::resolved);
  EXPECT_EQ(siteCount(), 2);
}

TEST_F(DirectoryStatus, ResolutionStatusWithoutAPathInThatVrfIsSkipped) {
  onePath();
  const auto stray = state().pathResolutionStatus()->vrfStatusIs("red");
  // The VRF has a status table but no path in it, so the lookup of the path is what has to fail.
  state().pathStatusDir()->pathStatusIs("red");
  // The first index exists, though only in VRF default; 99 belongs to no path. Creating and
  // deleting the resolution entry must both be without effect.
  for (const RovaPathIndex index : {status()->pathIndex(), RovaPathIndex(99)}) {
    stray->statusEntryIs({.pathIndex = index});
    EXPECT_TRUE(state().pathStatusDir()->pathStatus("red")->pathStatusEntry().empty());
    stray->statusEntryDel(index);
  }
  EXPECT_EQ(siteCount(), 1);
}

TEST_F(DirectoryStatus, AnotherResolutionStatusOfAVrfIsTakenUpOnlyAsItChanges) {
  onePath();
  const auto entry = status();
  ASSERT_TRUE(entry->programmed());
  const RovaPathIndex index = entry->pathIndex();
  const auto successor = pathResolutionVrfStatusFactory("default");
  // Names the index only, so it says less about the path than the status it replaces.
  successor->statusEntryIs({.pathIndex = index});
  PathResolutionStatus::vrfStatusId.set(*state().pathResolutionStatus(), "default", successor);
  // Putting another status object in place does not make the directory read it again, so the path
  // still counts as programmed.
  EXPECT_TRUE(entry->programmed());
  // The change of an entry is what counts: it arrives without the programmed mark, and the path
  // loses its own.
  successor->statusEntryIs({.pathIndex = index, .pathVia = entry->pathInfo().pathVia});
  EXPECT_FALSE(entry->programmed());
}

TEST_F(DirectoryStatus, RouteStateTable) {
  struct Case {
    PathType type;
    PathState state;
    bool programmed;
    RemoteViaType viaType;
    PathRouteState expected;
  };
  constexpr auto kStatic = RemoteViaType::staticVia;
  // An unsecured path that is programmed is resolved even if its state is down. With IPsec a down
  // state comes first, programmed or not. Once up and programmed, static and STUN vias are
  // established, while a BGP via stops at programmed, as no probe session is active for it here.
  const Case cases[] = {
      {PathType::unsecured, PathState::down, false, kStatic, PathRouteState::routePending},
      {PathType::unsecured, PathState::up, false, kStatic, PathRouteState::arpPending},
      {PathType::unsecured, PathState::down, true, kStatic, PathRouteState::resolved},
      {PathType::ipsec, PathState::down, true, kStatic, PathRouteState::ipsecPending},
      {PathType::ipsec, PathState::up, false, kStatic, PathRouteState::arpPending},
      {PathType::ipsec, PathState::up, true, kStatic, PathRouteState::ipsecEstablished},
      {PathType::ipsec, PathState::up, true, RemoteViaType::stunVia,
       PathRouteState::ipsecEstablished},
      {PathType::ipsec, PathState::up, true, RemoteViaType::bgpVia,
       PathRouteState::ipsecProgrammed},
  };
  // One object serves all rows; only its via type is changed from row to row.
  const auto info = rovaPathInfoFactory("inet", {});
  for (const Case& each : cases) {
    info->remoteViaTypeIs(each.viaType);
    EXPECT_EQ(router.directory().getPathRouteState(each.type, each.state, each.programmed, *info),
              each.expected);
  }
}

class DirectoryProbes : public DirectoryStatus {
 protected:
  // Leaves the simulated probes out, so that no session is active until a test reports one.
  DirectoryProbes() : DirectoryStatus({.without = {Neighbour::probes}}) {}

  void probeIs(U16 pathIndex, U8 trafficClass, bool active) {
    state().pomoSessStateStatus()->sessionStateIs({{0, pathIndex, trafficClass}, active});
  }
};

TEST_F(DirectoryProbes, BgpIpsecPathIsEstablishedByItsProbeAndLogsEachIpsecState) {
  const SyslogCapture syslog;
  router.localIntfIs("inet", "Ethernet1");
  router.group("inet")->ipsecProfileIs("aes");
  bgpViaIs("inet", kPeer, kVia);
  // None of these three may count: the first has traffic class 3, and the other two have indexes
  // that belong to no path here.
  probeIs(1, 3, true);
  probeIs(2, 0, true);
  probeIs(60000, 0, true);
  EXPECT_EQ(status()->pathRouteState(), PathRouteState::ipsecProgrammed);
  // Path 1 with traffic class 0 is the session that matters. Its end takes the path back to
  // programmed.
  probeIs(1, 0, true);
  probeIs(1, 0, false);

  const std::string lead =
      "VEXO_ROVA_PATH_STATE: The state of ROVA path index 1 from 10.0.1.2 to 198.51.100.1 (path "
      "group inet, peer 192.0.2.1) has changed to ";
  Texts states;
  // Keeps only the state changes of path 1 and cuts them down to the new state. The probes that do
  // not count leave no line, so exactly four remain.
  for (Text line : syslog.lines) {
    if (line.starts_with(lead)) states.push_back(line.substr(lead.size()));
  }
  EXPECT_THAT(states, ElementsAre("IPsec pending.", "IPsec programmed.", "IPsec established.",
                                  "IPsec programmed."));
}

TEST_F(DirectoryProbes, ProbeTableThatReportsCorruptionCountsAsHavingNoSession) {
  router.localIntfIs("inet", "Ethernet1");
  router.group("inet")->ipsecProfileIs("aes");
  bgpViaIs("inet", kPeer, kVia);
  probeIs(1, 0, true);
  ASSERT_EQ(status()->pathRouteState(), PathRouteState::ipsecEstablished);
  const auto& probes = state().pomoSessStateStatus();
  // Damage to the table is not reported to the directory as a change. The link going down and up
  // makes it look the session up again.
  const auto flap = [&] {
    linkIs(Interface::OperStatus::down);
    linkIs(Interface::OperStatus::up);
  };

  // The key is that of the session reported above: path index 1, traffic class 0.
  probes->corruptionOfKeyIs(Pomo::PomoSessKey{0, 1, 0});
  flap();
  // The path still comes up, but as if no probe had answered: programmed and not established.
  EXPECT_EQ(status()->pathRouteState(), PathRouteState::ipsecProgrammed);
  EXPECT_GT(probes->corruptionReports(), 0U);
  EXPECT_THAT(probes->lastCorruptionReport(), testing::HasSubstr("damaged"));

  probes->corruptionDel();
  flap();
  EXPECT_EQ(status()->pathRouteState(), PathRouteState::ipsecEstablished);
}

TEST_F(DirectoryProbes, AProbeThatReportsWhileTheVrfIdMapIsDamagedCountsAtOnce) {
  router.localIntfIs("inet", "Ethernet1");
  router.group("inet")->ipsecProfileIs("aes");
  bgpViaIs("inet", kPeer, kVia);
  ASSERT_EQ(status()->pathRouteState(), PathRouteState::ipsecProgrammed);

  const auto& names = state().vrfIdMapStatus();
  names->corruptionIs();
  probeIs(1, 0, true);
  // There is no run() and no recovery before this check: the session report needs no VRF name to
  // take effect.
  EXPECT_EQ(status()->pathRouteState(), PathRouteState::ipsecEstablished);
  names->corruptionDel();
  router.run();
  // Recovery of the map must not undo what the probe has established.
  EXPECT_EQ(status()->pathRouteState(), PathRouteState::ipsecEstablished);
}

}  // namespace
}  // namespace Rova
