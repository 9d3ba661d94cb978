/*
 * Feeds static and BGP vias to a directory and checks which endpoint gets a path key, which ones
 * are parked behind it and which index a path keeps. A key is made of the local address, the
 * remote address, the VRF id and the destination port, so two peers reached through one via
 * compete for it. Tests change input through the router, let run() work it off and then compare
 * active(), parked() and router.paths(). Later groups of tests take the VRF's name or id away,
 * damage the VRF id map, or use up the path indexes while requests are under way.
 */
#include "pathgroup/tests/DirectoryTest.h"

namespace Rova {
namespace {

constexpr const char* kThirdPeer = "192.0.2.3";
constexpr const char* kThirdVia = "198.51.100.3";

// Gives inet its local interface up front, so that a test only has to add peers. The paths are
// then expected to start from 10.0.1.2.
class DirectoryPaths : public DirectoryTest {
 protected:
  explicit DirectoryPaths(HostOptions options = {}) : DirectoryTest(std::move(options)) {
    router.localIntfIs("inet", "Ethernet1");
  }

  Ptr<PathConfigEntry> configOf(Text via) const {
    return state().pathConfigDir()->pathConfig("default")->pathConfigEntry(
        router.indexOf("10.0.1.2", via));
  }

  // Withdraws the peer from inet only and works the change off. Any input that was changed before
  // without a run() is handled in the same go, which some tests rely on.
  void bgpPeerDel(Text peer) {
    router.bgpPeerDel("inet", peer);
    router.run();
  }
};

TEST_F(DirectoryPaths, PathIsConfiguredWithItsViaProfileAndPublicAddress) {
  router.group("inet")->ipsecProfileIs("aes");
  // Splits the two peers: the static one keeps the group's profile, while the one learnt from BGP
  // is expected to have an empty profile.
  router.group("inet")->dynamicPeerNoIpsecIs(true);
  router.group("inet")->localIntfIs(intf("Ethernet1"), {"default", ip("203.0.113.1")});
  router.staticViaIs("inet", kPeer, kVia);
  bgpViaIs("inet", kOtherPeer, kOtherVia, 5000);

  EXPECT_FALSE(configOf(kVia)->fromBgp());
  EXPECT_EQ(configOf(kVia)->ipsecProfile(), "aes");
  const auto learnt = configOf(kOtherVia);
  // The third field is the VRF id, 0 for the default VRF, and the fourth is the port announced
  // with the via.
  const PathKey key{ip("10.0.1.2"), ip(kOtherVia), 0, 5000};
  EXPECT_EQ(learnt->pathKey(), key);
  EXPECT_TRUE(learnt->fromBgp());
  EXPECT_EQ(learnt->viaType(), RemoteViaType::bgpVia);
  EXPECT_EQ(learnt->ipsecProfile(), "");
  EXPECT_EQ(learnt->publicIp(), ip("203.0.113.1"));
  // Key and index have to lead to each other: the database maps the key to the index, and the
  // group maps the index back to the key. The set by remote address holds one key, because the
  // static path goes to another address.
  EXPECT_EQ(db().pathKeyToIndex(key), learnt->pathIndex());
  EXPECT_EQ(db().pathGroupInfo("inet")->pathKeySet(learnt->pathIndex()), key);
  EXPECT_THAT(db().addrToPathKeySet(key.dstAddr)->pathKey(), ElementsAre(key));
}

TEST_F(DirectoryPaths, PeerGoesFromStaticToBgpAtOneAddress) {
  router.staticViaIs("inet", kPeer, kVia);
  bgpViaIs("inet", kPeer, kVia);
  // Static and BGP input describe the same peer and via, so there is one path throughout and only
  // its origin changes: BGP once the static peer is gone, static as soon as it is back. The second
  // round shows that the first left nothing behind that blocks the switch.
  for (int round = 0; round < 2; ++round) {
    router.staticPeerDel("inet", kPeer);
    router.run();
    ASSERT_EQ(router.paths().size(), 1);
    EXPECT_TRUE(configOf(kVia)->fromBgp());

    router.staticViaIs("inet", kPeer, kVia);
    router.run();
    ASSERT_EQ(router.paths().size(), 1);
    EXPECT_FALSE(configOf(kVia)->fromBgp());
    // The BGP via that the static one overrides is not parked, since it belongs to the same
    // endpoint and does not compete with it.
    EXPECT_THAT(parked(), IsEmpty());
  }
}

TEST_F(DirectoryPaths, ParkedEndpointGetsTheKeyHoweverItsHolderLetsGo) {
  bgpViaIs("inet", kPeer, kVia);
  bgpViaIs("inet", kOtherPeer, kVia);
  EXPECT_THAT(active(), ElementsAre("inet 192.0.2.1"));
  EXPECT_THAT(parked(), ElementsAre("inet 192.0.2.2"));

  bgpViaIs("inet", kPeer, kOtherVia);  // Takes another key.
  EXPECT_THAT(active(), ElementsAre("inet 192.0.2.1", "inet 192.0.2.2"));

  // The second peer holds this via since the step before, so the third is parked behind it.
  bgpViaIs("inet", kThirdPeer, kVia);
  // The first peer holds the other via, so the second is parked there. It still has to give up its
  // former key, which goes to the third peer.
  bgpViaIs("inet", kOtherPeer, kOtherVia);  // Is parked itself.
  EXPECT_THAT(active(), ElementsAre("inet 192.0.2.1", "inet 192.0.2.3"));

  // Frees the other via, the one the second peer is parked for, so nobody is left waiting.
  bgpPeerDel(kPeer);  // Is withdrawn.
  EXPECT_THAT(active(), ElementsAre("inet 192.0.2.2", "inet 192.0.2.3"));
  EXPECT_THAT(parked(), IsEmpty());
}

TEST_F(DirectoryPaths, WithdrawnEndpointDoesNotComeBackFromParking) {
  bgpViaIs("inet", kPeer, kVia);
  bgpViaIs("inet", kOtherPeer, kOtherVia);
  bgpViaIs("inet", kOtherPeer, kVia);  // Parked, with an index in the store.
  bgpPeerDel(kOtherPeer);
  EXPECT_THAT(parked(), IsEmpty());

  // The holder's delete is worked off first; the other peer is still there, but not with this via.
  bgpViaIs("inet", kOtherPeer, kVia);
  // Gives the peer a second via under WAN id 2, so that it still exists after its first via is
  // deleted below.
  router.bgpViaIs("inet", kOtherPeer, 2, kThirdVia);
  router.run();
  const auto requests = Fenna::make<Fenna::Observer>();
  // From here on a path id request may only be deleted. A new or changed one arrives with a
  // non-null entry and fails the test, which would happen if the parked endpoint were revived for
  // a via it no longer has.
  requests->watch(router.directory().pathIdConfig(), PathIdConfig::pathIdConfigEntryId,
                  [](const PathEndpoint&, const PathIdConfigEntry*, const PathIdConfigEntry* now) {
                    EXPECT_FALSE(now);
                  });
  // Goes directly to the BGP input without a run(), so that this deletion and the holder's
  // withdrawal are both pending when bgpPeerDel() runs the router.
  state().rovaBgpInput()->remotePathGroup("inet")->router(ip(kOtherPeer))->viaDel(RovaWanId(1));
  bgpPeerDel(kPeer);
  EXPECT_THAT(router.paths(), ElementsAre("inet 10.0.1.2>198.51.100.3"));
}

TEST_F(DirectoryPaths, ParkedEndpointWhoseViaHasMovedIsNotRequestedUnderItsOldKey) {
  bgpViaIs("inet", kPeer, kVia);
  bgpViaIs("inet", kOtherPeer, kVia);
  ASSERT_THAT(parked(), ElementsAre("inet 192.0.2.2"));

  // The holder's delete is worked off before the move.
  std::vector<Kerno::IpGenAddr> requested;
  const auto requests = Fenna::make<Fenna::Observer>();
  requests->watch(
      router.directory().pathIdConfig(), PathIdConfig::pathIdConfigEntryId,
      [&](const PathEndpoint& endpoint, const PathIdConfigEntry*, const PathIdConfigEntry* now) {
        // Deletions come with a null entry and are passed over, as are the requests of other
        // peers.
        if (now && endpoint.remotePeerIp == ip(kOtherPeer)) {
          requested.push_back(now->pathInfo->pathKey().dstAddr);
        }
      });
  // No run() follows, so the move to the third via is still pending when the holder is withdrawn
  // and the old key becomes free.
  router.bgpViaIs("inet", kOtherPeer, 1, kThirdVia);
  bgpPeerDel(kPeer);
  EXPECT_THAT(router.paths(), ElementsAre("inet 10.0.1.2>198.51.100.3"));
  // Each also accepts an empty list, so this only rules out a request under the old via. That the
  // move took place is shown by the path check before it.
  EXPECT_THAT(requested, testing::Each(ip(kThirdVia)));
}

TEST_F(DirectoryPaths, VrfIdMapThatReportsCorruptionHoldsChangesBackUntilItRecovers) {
  bgpViaIs("inet", kPeer, kVia);
  bgpViaIs("inet", kThirdPeer, kThirdVia);
  const RovaPathIndex index = router.indexOf("10.0.1.2", kVia);
  const auto& names = state().vrfIdMapStatus();
  // Damages just the entry of VRF id 0, the one that the keys of these paths carry.
  names->corruptionOfKeyIs(Vrf::VrfId(0));
  bgpViaIs("inet", kPeer, kVia, 5000);
  // A new peer is held back as well: it is neither active nor parked until the map recovers.
  bgpViaIs("inet", kOtherPeer, kOtherVia);
  bgpViaIs("inet", kThirdPeer, kThirdVia, 5000);
  bgpPeerDel(kThirdPeer);  // Its held change goes with it.
  EXPECT_GT(names->corruptionReports(), 0U);
  EXPECT_THAT(names->lastCorruptionReport(), testing::HasSubstr("damaged"));
  EXPECT_EQ(configOf(kVia)->pathKey().dstPort, kDefaultUdpPort);  // As with an id without name.
  // A withdrawal does not wait for the map: the third peer's path is gone although the map is
  // still damaged.
  EXPECT_THAT(active(), ElementsAre("inet 192.0.2.1"));

  names->corruptionDel();  // Its writer writes it anew.
  router.run();
  EXPECT_EQ(configOf(kVia)->pathKey().dstPort, 5000);
  // The held port change is applied to the existing path, which keeps its index.
  EXPECT_EQ(router.indexOf("10.0.1.2", kVia), index);
  EXPECT_THAT(active(), ElementsAre("inet 192.0.2.1", "inet 192.0.2.2"));
  EXPECT_THAT(parked(), IsEmpty());

  // With the map intact again, a change takes effect without further delay.
  bgpViaIs("inet", kPeer, kVia, 6000);
  EXPECT_EQ(configOf(kVia)->pathKey().dstPort, 6000);
}

TEST_F(DirectoryPaths,
       AnEndpointThatMovesWhileTheVrfIdMapIsDamagedTakesItsPathAlongOnceItRecovers) {
  router.staticViaIs("inet", kPeer, kVia);
  router.run();
  const RovaPathIndex index = router.indexOf("10.0.1.2", kVia);
  const auto& names = state().vrfIdMapStatus();
  names->corruptionIs();
  router.intfIs("Ethernet1", "10.0.1.3/24");
  router.run();
  EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet1 10.0.1.3"));
  EXPECT_THAT(registeredVrfs(), ElementsAre("default"));
  EXPECT_EQ(router.indexOf("10.0.1.2", kVia), index);  // Its new request waits for the name.

  names->corruptionDel();
  router.run();
  EXPECT_THAT(router.paths(), ElementsAre("inet 10.0.1.3>198.51.100.1"));
  // The index found under the old address now belongs to the new one, so the path was moved and
  // not created a second time.
  EXPECT_EQ(router.indexOf("10.0.1.3", kVia), index);
  EXPECT_TRUE(router.statusOf("10.0.1.3", kVia)->programmed());
}

TEST_F(DirectoryPaths, ParkedPathsGoAtOnceWithTheirLocalEndpointOrGroup) {
  // With two local interfaces and two peers behind one via there are four endpoints. Each local
  // address gives one key, so one peer holds it and the other is parked, which makes two parked in
  // all.
  router.localIntfIs("inet", "Ethernet2");
  bgpViaIs("inet", kPeer, kVia);
  bgpViaIs("inet", kOtherPeer, kVia);
  ASSERT_EQ(parked().size(), 2);
  router.intfIs("Ethernet1", "");
  // There is no run() between the change and this check: the parked entry of Ethernet1 has to go
  // within the call itself. The one of Ethernet2 stays until the group is deleted.
  EXPECT_EQ(parked().size(), 1);
  router.groupDel("inet");
  EXPECT_THAT(parked(), IsEmpty());
  router.run();
  expectNoTraceOfPaths();
}

TEST_F(DirectoryPaths, PathThatLosesItsIpsecIsRebuiltAndKeepsItsKey) {
  router.group("inet")->ipsecProfileIs("aes");
  bgpViaIs("inet", kPeer, kVia);
  bgpViaIs("inet", kOtherPeer, kVia);
  // Kept to compare with later: a different pointer shows that the entry was replaced and not
  // changed in place.
  const auto secured = configOf(kVia);

  router.group("inet")->ipsecProfileIs("");
  router.run();
  EXPECT_NE(configOf(kVia), secured);
  EXPECT_EQ(configOf(kVia)->ipsecProfile(), "");
  // The key must not come free during the rebuild, or the parked second peer would take it.
  EXPECT_THAT(active(), ElementsAre("inet 192.0.2.1"));
  EXPECT_THAT(parked(), ElementsAre("inet 192.0.2.2"));
}

/// Also when the requests of one pair or both wait for a damaged VRF id map to recover.
TEST_F(DirectoryPaths, OwnPairWinsAnEndpointAndTheImporterInheritsIt) {
  // Lets lte use the endpoints of inet's local interface, so that both groups can ask for the same
  // path from 10.0.1.2.
  router.group("lte")->pathViaPairSetIs({"lte", "inet"});
  const auto& names = state().vrfIdMapStatus();
  for (const bool importerFirst : {true, false}) {
    // Counts the requests made while the map is damaged: with 2 the damage comes before both, with
    // 1 between them, with 0 not at all. Together with the two orders this makes six cases, and
    // all must end alike.
    for (const int damagedRequests : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << importerFirst << damagedRequests);
      if (damagedRequests == 2) names->corruptionIs();
      bgpViaIs(importerFirst ? "lte" : "inet", kPeer, kVia);
      if (damagedRequests == 1) names->corruptionIs();
      bgpViaIs(importerFirst ? "inet" : "lte", kPeer, kVia);
      router.group("inet")->ipsecProfileIs(importerFirst ? "aes" : "");  // Refreshes the winner.
      router.run();
      names->corruptionDel();
      router.run();
      EXPECT_THAT(active(), ElementsAre("inet 192.0.2.1"));
      EXPECT_THAT(parked(), ElementsAre("lte 192.0.2.1"));

      // Once inet's own via is withdrawn, the parked pair of lte takes the endpoint over.
      bgpPeerDel(kPeer);
      EXPECT_THAT(active(), ElementsAre("lte 192.0.2.1"));
      router.bgpPeerDel("lte", kPeer);
      router.run();
      // The next round uses the same router, so nothing of this one may remain.
      expectNoTraceOfPaths();
    }
  }
}

TEST_F(DirectoryPaths, APairThatLosesItsEndpointWhileItsChangeWaitsForTheVrfNameParksTheChange) {
  router.group("lte")->pathViaPairSetIs({"lte", "inet"});
  bgpViaIs("lte", kPeer, kVia);
  ASSERT_THAT(active(), ElementsAre("lte 192.0.2.1"));
  const auto& names = state().vrfIdMapStatus();
  names->corruptionIs();
  // The change of port cannot be carried out yet. The active path still has the former key when
  // inet takes the endpoint.
  bgpViaIs("lte", kPeer, kVia, 5000);
  bgpViaIs("inet", kPeer, kVia);  // Takes the endpoint over.
  names->corruptionDel();
  router.run();
  EXPECT_THAT(active(), ElementsAre("inet 192.0.2.1"));
  ASSERT_THAT(parked(), ElementsAre("lte 192.0.2.1"));
  // What is parked is the change that waited, with port 5000, and not the key that lte held
  // before. The check for one parked entry above makes begin() valid.
  EXPECT_EQ(db().pendingPathInfo().begin()->first.dstPort, 5000);
}

TEST_F(DirectoryPaths, ImporterTakesAnEndpointOverOnlyWithAnotherKey) {
  router.group("lte")->pathViaPairSetIs({"lte", "inet"});
  bgpViaIs("inet", kPeer, kVia);
  // This is the key inet already holds, so lte gains nothing, and its withdrawal must leave inet's
  // path in place.
  bgpViaIs("lte", kPeer, kVia);
  router.bgpPeerDel("lte", kPeer);
  router.run();
  EXPECT_THAT(router.paths(), ElementsAre("inet 10.0.1.2>198.51.100.1"));
  EXPECT_THAT(parked(), IsEmpty());

  // With a different via lte does win the endpoint, and inet's path from it disappears.
  bgpViaIs("lte", kPeer, kOtherVia);
  EXPECT_THAT(router.paths(), ElementsAre("lte 10.0.1.2>198.51.100.2"));
}

TEST_F(DirectoryPaths, PairThatLostAnEndpointToAnotherKeyGetsItBack) {
  router.group("lte")->pathViaPairSetIs({"lte", "inet"});
  bgpViaIs("inet", kPeer, kVia);
  bgpViaIs("lte", kPeer, kOtherVia);
  router.bgpPeerDel("lte", kPeer);
  router.run();
  EXPECT_THAT(router.paths(), ElementsAre("inet 10.0.1.2>198.51.100.1"));

  // The same when the winner has to wait for its own key.
  router.staticViaIs("inet", kOtherPeer, kOtherVia);
  router.run();
  bgpViaIs("lte", kPeer, kOtherVia);
  EXPECT_THAT(router.paths(),
              ElementsAre("inet 10.0.1.2>198.51.100.1", "inet 10.0.1.2>198.51.100.2"));
  EXPECT_THAT(parked(), ElementsAre("lte 192.0.2.1"));
}

TEST_F(DirectoryPaths, PathMovesToAnotherVrfUnderItsIndex) {
  onePath();
  const RovaPathIndex index = router.indexOf("10.0.1.2", kVia);
  // The first round moves the path from VRF default to red with id 5. The second keeps the name
  // and changes the id to 7.
  for (const U32 vrfId : {5, 7}) {
    state().vrfIs("red", vrfId);
    router.intfIs("Ethernet1", "10.0.1.2/24", "red");
    router.localIntfIs("inet", "Ethernet1", "red");
    router.run();
    EXPECT_EQ(router.paths().size(), 1);
    EXPECT_TRUE(state().pathStatusDir()->pathStatus("default")->pathStatusEntry().empty());
    const auto status = state().pathStatusDir()->pathStatus("red")->pathStatusEntry(index);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->pathKey().vrfId, vrfId);
    EXPECT_TRUE(status->programmed());
    // Only the key with the new VRF id may be left. An old one would still point to this index.
    EXPECT_THAT(keysOf(db().pathKeyToIndex()), ElementsAre(status->pathKey()));
  }

  // A VRF that leaves its tables leaves its paths waiting for it; they go with their endpoint.
  state().vrfDel("red");
  router.run();
  EXPECT_EQ(router.indexOf("10.0.1.2", kVia), index);
  // Without its VRF the path keeps its index. Removing the local interface from the group is what
  // finally releases it.
  router.group("inet")->localIntfDel(intf("Ethernet1"));
  router.run();
  expectNoTraceOfPaths();
}

/// With three path indexes: two pairs can take inet's path to the peer, and one static peer waits.
class DirectoryTwoPairsAndALimit : public DirectoryPaths {
 protected:
  // Three indexes have to serve four wishes: the peer's path from inet's interface, its path from
  // lte's interface, and two static peers. One static peer is left without an index.
  explicit DirectoryTwoPairsAndALimit(Text vrf = L3::kDefaultVrf)
      : DirectoryPaths({.maxPathIndex = 4}) {
    // A VRF other than the default one has to be created with its id before interfaces are put
    // into it.
    if (vrf != L3::kDefaultVrf) state().vrfIs(L3::VrfName(vrf), 5);
    router.intfIs("Ethernet1", "10.0.1.2/24", vrf);
    router.intfIs("Ethernet2", "10.0.2.2/24", vrf);
    router.localIntfIs("inet", "Ethernet1", vrf);
    router.group("inet")->pathViaPairSetIs({"lte", "inet"});
    router.group("inet")->ipsecProfileIs("strong");
    router.localIntfIs("lte", "Ethernet2", vrf);
    // The BGP vias come before the static ones, so that the shortage falls on the static peers.
    bgpViaIs("inet", kPeer, kVia, 5000);
    bgpViaIs("lte", kPeer, kVia, 5000);
    router.staticViaIs("inet", kOtherPeer, kOtherVia);
    router.staticViaIs("inet", kThirdPeer, kThirdVia);
    router.run();
  }
};

TEST_F(DirectoryTwoPairsAndALimit, AVrfThatComesBackLeavesEveryPathWithItsPairAndIndex) {
  const Texts before = pairs();
  ASSERT_EQ(before.size(), 3);
  // Taken before the VRF goes, since the round trip must not raise it.
  const U64 generation = state().pathStatusDir()->ipsecGenId();
  const SyslogCapture syslog;

  defaultVrfGoesAndReturns();
  EXPECT_EQ(pairs(), before);
  EXPECT_EQ(state().pathStatusDir()->ipsecGenId(), generation);
  EXPECT_THAT(syslog.lines, IsEmpty());
}

/// The same in red, which leaves its three tables and comes back one table at a time.
class DirectoryTwoPairsAndALimitInRed : public DirectoryTwoPairsAndALimit {
 protected:
  DirectoryTwoPairsAndALimitInRed() : DirectoryTwoPairsAndALimit("red") {}

  // Brings red back through the hardware route status, the name-to-id table and the id-to-name
  // table, with a run() after each, so that the directory has to cope with every state in between.
  // The hardware entry comes either first or last.
  void redReturnsUnder(U32 id, bool hardwareFirst) {
    const auto hardware = [&] { state().routingHwRouteStatus()->vrfStatusIs("red")->vrfIdIs(id); };
    if (hardwareFirst) hardware();
    router.run();
    state().vrfNameStatus()->vrfNameToIdIs("red", Vrf::VrfId(id));
    router.run();
    state().vrfIdMapStatus()->vrfIdToNameIs(Vrf::VrfId(id), "red");
    router.run();
    if (!hardwareFirst) hardware();
    router.run();
  }
};

TEST_F(DirectoryTwoPairsAndALimitInRed, AVrfThatComesBackUnderAnotherIdGivesItToEveryPathInPlace) {
  const Texts before = pairs();
  ASSERT_EQ(before.size(), 3);
  const SyslogCapture syslog;
  // Neither id is the 5 that the fixture starts with, and they differ from each other, so each
  // round has to give every key a new VRF id.
  for (const auto& [id, hardwareFirst] : {std::pair(6, false), std::pair(7, true)}) {
    SCOPED_TRACE(id);
    state().vrfDel("red");
    router.run();
    redReturnsUnder(id, hardwareFirst);
    EXPECT_EQ(pairs(), before);
    EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet1 10.0.1.2"));
    EXPECT_THAT(endpoints("lte"), ElementsAre("Ethernet2 10.0.2.2"));
    // Looks at all active paths: each must carry the new id and have its configuration in red
    // under the same index.
    for (const auto& [index, path] : db().activePathInfo()) {
      EXPECT_EQ(path->pathKey().vrfId, id) << index;
      EXPECT_TRUE(state().pathConfigDir()->pathConfig("red")->pathConfigEntryHas(index)) << index;
    }
    // A path must not end up in the default VRF while red is incomplete.
    EXPECT_THAT(keysOf(state().pathConfigDir()->pathConfig("default")->pathConfigEntry()),
                IsEmpty());
  }
  EXPECT_THAT(syslog.lines, Not(Contains(HasSubstr("PATH_LIMIT"))));
}

/// With three path indexes, all of them taken.
class DirectoryPathLimit : public DirectoryPaths {
 protected:
  DirectoryPathLimit() : DirectoryPaths({.maxPathIndex = 4}) {
    // Each filler is its own via, so the three have different keys and none is parked. Each takes
    // one index.
    for (const char* filler : {"192.0.2.11", "192.0.2.12", "192.0.2.13"}) {
      bgpViaIs("inet", filler, filler);
    }
  }
};

TEST_F(DirectoryPathLimit, OfTwoThatWaitedWithOneKeyTheSecondIsParked) {
  bgpViaIs("inet", kPeer, kVia);
  bgpViaIs("inet", kOtherPeer, kVia);
  // The first freed index lets one of the two waiting peers have the key. When the second index
  // comes, the other finds the key taken and is parked, so one index stays unused.
  bgpPeerDel("192.0.2.11");
  bgpPeerDel("192.0.2.12");
  EXPECT_THAT(active(), ElementsAre("inet 192.0.2.1", "inet 192.0.2.13"));
  EXPECT_THAT(parked(), ElementsAre("inet 192.0.2.2"));

  bgpPeerDel(kPeer);
  EXPECT_THAT(active(), ElementsAre("inet 192.0.2.2", "inet 192.0.2.13"));
}

TEST_F(DirectoryPathLimit, ParkedEndpointStopsWaitingForAnIndex) {
  bgpViaIs("inet", kPeer, kVia);
  // This via belongs to the third filler. The peer thus changes from waiting for an index to
  // waiting for a key.
  bgpViaIs("inet", kPeer, "192.0.2.13");
  // The freed index does not help a parked endpoint: the peer stays parked and only two paths are
  // active.
  bgpPeerDel("192.0.2.11");
  EXPECT_THAT(active(), ElementsAre("inet 192.0.2.12", "inet 192.0.2.13"));
  EXPECT_THAT(parked(), ElementsAre("inet 192.0.2.1"));
}

TEST_F(DirectoryPathLimit, IndexThatCameWhileItsVrfHadNoNameIsUsedOnceItHas) {
  state().vrfIs("red", 5);
  router.intfIs("Ethernet2", "10.0.2.2/24", "red");
  router.localIntfIs("lte", "Ethernet2", "red");
  bgpViaIs("lte", kPeer, kVia);

  // Withdrawing the local endpoint takes its waiting request from the allocator, so the name must
  // go and the index come before the directory hears of it.
  router.directory().hasNotificationActiveIs(false);
  // The name disappears while the directory is not listening, so the waiting request of lte stays
  // with the allocator.
  state().vrfIdMapStatus()->vrfIdToNameDel(Vrf::VrfId(5));
  router.directory().hasNotificationActiveIs(true);
  bgpPeerDel("192.0.2.11");
  // Only the two remaining fillers are active: the freed index cannot become a path while its VRF
  // has no name.
  EXPECT_EQ(active().size(), 2);

  state().vrfIdMapStatus()->vrfIdToNameIs(Vrf::VrfId(5), "red");
  bgpViaIs("lte", kPeer, kOtherVia);
  EXPECT_THAT(router.paths(), Contains("lte 10.0.2.2>198.51.100.2"));
}

TEST_F(DirectoryPathLimit, IndexThatCameWhileTheVrfIdMapWasDamagedIsUsedOnceItRecovers) {
  bgpViaIs("inet", kPeer, kVia);  // Waits for an index.
  const auto& names = state().vrfIdMapStatus();
  names->corruptionOfKeyIs(Vrf::VrfId(0));
  // Frees an index while the name of VRF 0 cannot be read, so the waiting peer does not become
  // active yet.
  bgpPeerDel("192.0.2.11");
  EXPECT_THAT(active(), ElementsAre("inet 192.0.2.12", "inet 192.0.2.13"));

  names->corruptionDel();
  router.run();
  // Recovery alone is enough; the peer does not have to be announced again.
  EXPECT_THAT(active(), ElementsAre("inet 192.0.2.1", "inet 192.0.2.12", "inet 192.0.2.13"));
  EXPECT_THAT(router.paths(), Contains("inet 10.0.1.2>198.51.100.1"));
}

}  // namespace
}  // namespace Rova
