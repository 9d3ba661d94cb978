/*
 * Checks the IPsec side of path resolution: the connection that a secured path asks for and the
 * encap id that its status gets in return. A test writes a path, looks at the connection
 * configuration that results, then answers as IPsec would through `establish` or the status
 * directory. Question and answer are matched by a generation id, which a rewrite raises while the
 * encap id goes back to pending. Further tests let several paths share one connection, and vary
 * the STUN server profiles and source interfaces that the configuration is derived from.
 */
#include <arpa/inet.h>

#include <functional>

#include "resolution/tests/ResolutionFixture.h"

namespace Rova {
namespace {

using Ipsec::Path::ConnectionState;

// The local identifier expected where the path's public address is used instead of its WAN id 11.
// The first octet is the highest byte: cb is 203, 00 is 0, 71 is 113 and 09 is 9.
constexpr U32 kPublicId = 0xcb007109;  // 203.0.113.9

class IpsecResolution : public ResolutionFixture {
 protected:
  IpsecResolution() { start(); }

  U32 encapIdOf(const Path& path) const { return statusOf(path).ipsecEncapId; }

  // The profile name is what makes a path secured. A test that empties it turns the path
  // unsecured.
  Path path{.profile = "strong"};
};

TEST_F(IpsecResolution, ASecuredPathAsksForItsConnection) {
  path.index = 12;
  path.port = 5000;
  path.viaType = RemoteViaType::bgpVia;
  pathIs(path);
  // The name comes from the index, so 12 gives path12, and the two UDP ports are in network byte
  // order while 4789 is not. The generation is 1 because this is the first connection written.
  const Ipsec::Path::PathConfig expected{.key = path.connection(),
                                         .connectionType = Ipsec::Path::ConnectionType{3},
                                         .profileName = "strong",
                                         .localIntf = intf("Ethernet1"),
                                         .protocol = 17,
                                         .port = 4789,
                                         .name = "path12",
                                         .remotePeerIp = ip("192.0.2.1"),
                                         .publicIp = ip("203.0.113.9"),
                                         .fromBgp = true,
                                         .genId = 1,
                                         .localUdpPort = htons(4500),
                                         .remoteUdpPort = htons(5000),
                                         .remoteId = 22,
                                         .localId = 11,
                                         .multiIntf = true};
  EXPECT_EQ(ipsecOf(path), expected);

  resolve(kDst, 1);
  EXPECT_EQ(viaOf(path), "10.0.1.1 Ethernet1");
  // The via does not wait for the connection: it is set while the encap id is still pending.
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdPending);

  pathDel(path);
  EXPECT_THAT(connections(), IsEmpty());
  EXPECT_FALSE(dirSm->ipsecKeyToPathKey(path.connection()));
}

TEST_F(IpsecResolution, TheEncapIdFollowsAUsableConnection) {
  pathIs(path);
  const auto status = s->ipsecPathStatusDir()->ipsecPathStatusIs(path.connection());
  // A connection that is still being set up is no failure, so the path stays pending. Only `down`
  // turns the encap id to none.
  status->connectionStateIs(ConnectionState::connecting);
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdPending);

  establish(path.connection(), 77);
  EXPECT_EQ(encapIdOf(path), 77);
  status->connectionStateIs(ConnectionState::down);
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdNone);
  // The status entry still holds encap id 77 and the current generation, so the state alone brings
  // the id back.
  status->connectionStateIs(ConnectionState::established);
  EXPECT_EQ(encapIdOf(path), 77);
  s->ipsecPathStatusDir()->ipsecPathStatusDel(path.connection());
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdNone);
}

TEST_F(IpsecResolution, AVrfIdThatADamagedMapCannotGiveIsUnknownUntilTheMapRecovers) {
  pathIs(path);
  const auto& names = s->vrfIdMapStatus();
  names->corruptionIs();
  const auto status = establish(path.connection(), 77);
  // The answer names VRF id 0, which has no readable name now, so it cannot be brought to a path
  // and the encap id stays pending.
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdPending);
  EXPECT_GT(names->corruptionReports(), 0U);
  EXPECT_THAT(names->lastCorruptionReport(), testing::HasSubstr("the entry 0 is damaged"));

  names->corruptionDel();  // What came meanwhile is taken up.
  EXPECT_EQ(encapIdOf(path), 77);
  status->connectionStateIs(ConnectionState::down);
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdNone);
  status->connectionStateIs(ConnectionState::established);
  EXPECT_EQ(encapIdOf(path), 77);

  // A connection that goes meanwhile leaves its path without an encap id once the map recovers.
  names->corruptionIs();
  s->ipsecPathStatusDir()->ipsecPathStatusDel(path.connection());
  EXPECT_EQ(encapIdOf(path), 77);
  names->corruptionDel();
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdNone);
}

TEST_F(IpsecResolution, AConnectionThatGoesWhileItsVrfIdHasNoNameGivesItsPathNoEncapIdOnceItHas) {
  pathIs(path);
  s->ipsecPathStatusDir()->ipsecPathStatusIs(path.connection());  // Not usable yet.
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdPending);

  // Without a name for id 0 the removal reaches no path. Once the name is back, the path must
  // learn that its connection status is gone, or it would stay pending with no answer to come.
  s->vrfIdMapStatus()->vrfIdToNameDel(Vrf::VrfId(0));
  s->ipsecPathStatusDir()->ipsecPathStatusDel(path.connection());
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdPending);
  s->vrfIdMapStatus()->vrfIdToNameIs(Vrf::VrfId(0), "default");
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdNone);
}

TEST_F(IpsecResolution, AVrfIdThatNamesItsVrfAgainHasItsPathsHearWhatTheyMissed) {
  path.vrfId = kRed;
  pathIs(path);
  const Vrf::VrfId id(kRed);
  s->vrfIdMapStatus()->vrfIdToNameIs(id, "blue");
  s->vrfIdMapStatus()->vrfIdToNameIs(id, "red");
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdPending);  // It has had no answer to miss.

  const auto status = establish(path.connection(), 77);
  // While another VRF has the id, what IPsec says of the path reaches no path of red.
  const std::pair<std::function<void()>, U32> meanwhile[] = {
      {[&] { status->connectionStateIs(ConnectionState::down); }, ipsecEncapIdNone},
      {[&] { status->connectionStateIs(ConnectionState::established); }, 77},
      {[&] { s->ipsecPathStatusDir()->ipsecPathStatusDel(path.connection()); }, ipsecEncapIdNone},
      {[&] { establish(path.connection(), 78); }, 78},
      {[] {}, 78}};
  // The rows build on each other: the fourth establishes anew, with 78, what the third deleted,
  // and the last expects that 78 still stands when nothing happened meanwhile.
  for (const auto& [change, encapId] : meanwhile) {
    const U32 before = encapIdOf(path);
    s->vrfIdMapStatus()->vrfIdToNameIs(id, "blue");
    change();
    EXPECT_EQ(encapIdOf(path), before);
    s->vrfIdMapStatus()->vrfIdToNameIs(id, "red");
    EXPECT_EQ(encapIdOf(path), encapId);
  }
}

TEST_F(IpsecResolution, AVrfIdThatNamesItsVrfAgainLeavesAPathWithTheAnswerToAnOlderGeneration) {
  path.vrfId = kRed;
  pathIs(path);
  const auto status = establish(path.connection(), 77);
  const Vrf::VrfId id(kRed);
  // The name goes before the rewrite, so the path moves to generation 2 while the status still
  // answers generation 1. When the name returns, the status is looked at again, and its 77 must
  // not be taken until it carries generation 2.
  s->vrfIdMapStatus()->vrfIdToNameDel(id);
  path.profile = "stronger";
  pathIs(path);
  ASSERT_EQ(ipsecOf(path).genId, 2);
  s->vrfIdMapStatus()->vrfIdToNameIs(id, "red");
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdPending);
  status->genIdIs(2);
  EXPECT_EQ(encapIdOf(path), 77);
}

TEST_F(IpsecResolution, EveryRewriteWaitsForTheAnswerToItsOwnGeneration) {
  pathIs(path);
  const auto status = establish(path.connection(), 77);
  path.publicIp = "203.0.113.10";
  pathIs(path);
  path.profile = "stronger";
  pathIs(path);
  path.port = 5000;
  pathIs(path);
  // None of the three changes touches the connection key, so the one connection is rewritten in
  // place, from generation 1 to 4.
  EXPECT_EQ(connections().size(), 1);
  EXPECT_EQ(ipsecOf(path).publicIp, ip("203.0.113.10"));
  EXPECT_EQ(ipsecOf(path).profileName, "stronger");
  EXPECT_EQ(ipsecOf(path).remoteUdpPort, htons(5000));
  EXPECT_EQ(ipsecOf(path).genId, 4);

  // Generation 3 answers the profile change, which the port change has overtaken, so the path goes
  // on waiting.
  status->genIdIs(3);
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdPending);
  status->genIdIs(4);
  EXPECT_EQ(encapIdOf(path), 77);
}

TEST_F(IpsecResolution, ARekeyedPathMovesToANewConnection) {
  pathIs(path);
  const Ipsec::ConnectionKey old = path.connection();
  establish(old, 77);
  // The source address is part of the connection key, so the old connection has to go and a new
  // one is written, now on the interface of 10.0.2.2.
  path.src = "10.0.2.2";
  pathIs(path);
  EXPECT_THAT(keysOf(connections()), ElementsAre(path.connection()));
  EXPECT_EQ(ipsecOf(path).localIntf, intf("Ethernet2"));
  EXPECT_FALSE(dirSm->ipsecKeyToPathKey(old));

  establish(path.connection(), 78);
  // The old status goes after the new connection has answered. It must not clear the 78 that
  // belongs to the new key.
  s->ipsecPathStatusDir()->ipsecPathStatusDel(old);
  EXPECT_EQ(encapIdOf(path), 78);
}

TEST_F(IpsecResolution, ALateAnswerDoesNotReachAPathThatHasTurnedUnsecured) {
  pathIs(path);
  path.profile = "";
  pathIs(path);
  EXPECT_THAT(connections(), IsEmpty());
  // The key is still the one the path had while secured, but its connection is gone, so this
  // answer must not put 77 into the status.
  establish(path.connection(), 77);
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdNone);
}

TEST_F(IpsecResolution, APathThatLosesItsKeyGivesUpConnectionAndDestination) {
  pathIs(path);
  // The configuration entry stays and only its key is emptied. That has to release as much as a
  // deleted path does.
  configOf(path)->pathKeyIs({});
  EXPECT_THAT(connections(), IsEmpty());
  EXPECT_THAT(registered(), IsEmpty());
}

TEST_F(IpsecResolution, AVrfWithoutSourceAddressesLeavesThePathPending) {
  s->rovaDb()->srcToIntfMappingDel("default");
  pathIs(path);
  // The via is reported, but without the mapping no interface can be matched to the source
  // address. The status therefore keeps its first values: no via and a pending encap id.
  resolve(kDst, 1);
  EXPECT_THAT(connections(), IsEmpty());
  EXPECT_EQ(statusOf(path), (PathResolutionStatusEntry{RovaPathIndex(1), {}, ipsecEncapIdPending}));
}

TEST_F(IpsecResolution, APathThatHasLostItsInfoIsLeftAlone) {
  pathIs(path);
  const Ipsec::Path::PathConfig before = ipsecOf(path);
  // The configuration entry is still there but its info is gone. A new profile, a new STUN server
  // and an answer from IPsec then each have to leave connection and status as they were.
  s->rovaDb()->activePathInfoDel(RovaPathIndex(1));
  configOf(path)->ipsecProfileIs("stronger");
  stunProfilesOf("internet", 11)->serverProfileIs("a");
  establish(path.connection(), 77);
  EXPECT_EQ(ipsecOf(path), before);
  EXPECT_EQ(encapIdOf(path), ipsecEncapIdPending);
}

TEST_F(IpsecResolution, AnAnswerForAPathThatIsNoLongerConfiguredClearsItsStatus) {
  pathIs(path);
  // The machine is kept from hearing that the configuration goes, so a status entry without a path
  // is left behind. The answer that follows finds no configuration, and the entry is removed then.
  dirSm->rovaPathResolutionSm("default")->hasNotificationActiveIs(false);
  s->pathConfigDir()->pathConfig("default")->pathConfigEntryDelAll();
  establish(path.connection(), 77);
  EXPECT_THAT(vrfStatus()->statusEntry(), IsEmpty());
}

TEST_F(IpsecResolution, WithoutConnectionsPerPathTheLastWriterOwnsTheSharedOne) {
  const Testing::ToggleOff off("IpsecPat", "Ipsec.json");
  // With the toggle off the key has only VRF id, source and destination. Paths 1, 2 and 3 differ
  // in their ports, so all of them map to this one connection.
  const Ipsec::ConnectionKey shared{0, ip(path.src), ip(path.dst)};
  Path moving{.index = 2, .port = 5002, .profile = "strong"};
  const Path last{.index = 3, .port = 5003, .profile = "strong"};
  for (const Path& each : {path, moving, last}) pathIs(each);
  EXPECT_THAT(keysOf(connections()), ElementsAre(shared));
  EXPECT_FALSE(connections().get(shared).multiIntf);

  // Path 3 wrote last and is the owner. Path 1 may go and path 2 may move to another destination
  // without taking the connection with them.
  pathDel(path);
  moving.dst = kOtherDst;
  pathIs(moving);
  EXPECT_EQ(connections().get(shared).name, "path3");
  establish(shared, 77);
  EXPECT_EQ(encapIdOf(last), 77);

  // An unsecured path takes the connection down, and the secured one that is left writes it
  // again. Paths that never owned the connection leave it alone.
  const Path unsecured{.index = 4, .port = 5004};
  pathIs(unsecured);
  EXPECT_EQ(connections().get(shared).name, "path3");
  // The rewrite has a new generation, so the 77 given before no longer counts.
  EXPECT_EQ(encapIdOf(last), ipsecEncapIdPending);
  pathIs({.index = 5, .port = 5005});
  pathIs({.index = 5, .dst = kOtherDst, .port = 5005});
  pathDel(unsecured);
  // Path 3 hears of this removal and turns from pending to none, so it is still bound to the
  // shared key after all that the unsecured paths did.
  s->ipsecPathStatusDir()->ipsecPathStatusDel(shared);
  EXPECT_EQ(encapIdOf(last), ipsecEncapIdNone);
}

// Paths share a connection, and its configuration goes: a secured path that still has the key
// writes it again, and so has no encap id of a connection that is gone.
TEST_F(IpsecResolution, WithoutConnectionsPerPathASecuredPathKeepsTheConnectionThatItShares) {
  const Testing::ToggleOff off("IpsecPat", "Ipsec.json");
  const Ipsec::ConnectionKey shared{0, ip(path.src), ip(path.dst)};
  const Path kept{.index = 1, .port = 4500, .profile = "strong", .viaType = RemoteViaType::bgpVia};
  Path owner{.index = 2, .port = 4600, .profile = "strong", .viaType = RemoteViaType::bgpVia};
  // Each story takes the connection from `owner` in another way. They capture it by reference and
  // change it, so every round sets it up again first.
  const struct {
    const char* story;
    std::function<void()> change;
  } stories[] = {
      {"the owner goes", [&] { pathDel(owner); }},
      {"the owner turns unsecured",
       [&] {
         owner.profile = "";
         pathIs(owner);
       }},
      {"the owner moves to another key",
       [&] {
         owner.dst = kOtherDst;
         pathIs(owner);
       }},
  };
  for (const auto& [story, change] : stories) {
    SCOPED_TRACE(story);
    owner = {.index = 2, .port = 4600, .profile = "strong", .viaType = RemoteViaType::bgpVia};
    pathIs(kept);
    establish(shared, 77);
    ASSERT_EQ(encapIdOf(kept), 77);
    // The later write takes the connection over from `kept`, which is seen by its name turning
    // from path1 to path2.
    pathIs(owner);
    ASSERT_EQ(connections().get(shared).name, "path2");

    change();
    EXPECT_EQ(connections().get(shared).name, "path1");
    // `kept` has written the connection again under a new generation, so its earlier 77 is void
    // until IPsec answers once more.
    EXPECT_EQ(encapIdOf(kept), ipsecEncapIdPending);
    establish(shared, 78);
    EXPECT_EQ(encapIdOf(kept), 78);

    pathDel(kept);
    pathDel(owner);
    // The answers belong to IPsec and do not go with the paths, so they are cleared by hand before
    // the next round.
    s->ipsecPathStatusDir()->ipsecPathStatusDelAll();
    ASSERT_THAT(connections(), IsEmpty());
  }

  // A path that does not own the connection leaves it as it is: no rewrite, no generation.
  owner = {.index = 2, .port = 4600, .profile = "strong", .viaType = RemoteViaType::bgpVia};
  pathIs(kept);
  pathIs(owner);
  const Ipsec::Path::PathConfig owned = connections().get(shared);
  // The generation would rise even if a rewrite produced otherwise equal contents, so it is
  // compared as well.
  const U64 generation = s->pathStatusDir()->ipsecGenId();
  pathDel(kept);
  EXPECT_EQ(connections().get(shared), owned);
  EXPECT_EQ(s->pathStatusDir()->ipsecGenId(), generation);

  // At the teardown the connection goes with its paths, and nobody writes it again.
  pathIs(kept);
  std::vector<bool> writes;
  const auto observer = Fenna::make<Fenna::Observer>();
  // The last argument is null when a configuration is removed, so the list gets false for a
  // removal and true for a write.
  observer->watch(s->ipsecPathConfigDir(), Ipsec::Path::PathConnConfig::ipsecPathConfigId,
                  [&](const auto&, const void*, const void* now) { writes.push_back(now); });
  // Both paths go with the machine, one after the other. If the first handed the connection to the
  // second, a true would show up in the list.
  dirSm = nullptr;
  EXPECT_THAT(writes, testing::Not(testing::Contains(true)));
  EXPECT_THAT(connections(), IsEmpty());
}

TEST_F(IpsecResolution, WithoutMultipleInterfacesAConnectionHasNoIdentifiers) {
  const Testing::ToggleOff off("IpsecPatMultiIntf", "Ipsec.json");
  pathIs(path);
  const Ipsec::Path::PathConfig config = ipsecOf(path);
  EXPECT_EQ(config.name, "path1");
  // The WAN ids of the path are set as before, yet neither 22 nor 11 may appear as an identifier
  // here.
  EXPECT_EQ(std::tuple(config.remoteId, config.localId, config.multiIntf), std::tuple(0, 0, false));
}

TEST_F(IpsecResolution, TheLocalIdentifierDependsOnViaTypeAndStunServers) {
  const struct {
    RemoteViaType viaType;
    U32 withoutServer;
    U32 withServer;
  } cases[] = {{RemoteViaType::staticVia, kPublicId, 11},
               {RemoteViaType::bgpVia, 11, 11},
               {RemoteViaType::stunVia, kPublicId, kPublicId}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.viaType);
    path.viaType = each.viaType;
    pathIs(path);
    EXPECT_EQ(ipsecOf(path).fromStun, each.viaType == RemoteViaType::stunVia);
    EXPECT_EQ(ipsecOf(path).localId, each.withoutServer);
    stunProfilesOf("internet", 11)->serverProfileIs("a");
    EXPECT_EQ(ipsecOf(path).localId, each.withServer);
    // The whole group goes with its profile still in it, and that has to count as the removal of
    // the profile.
    s->rovaDb()->pathGroupInfoDel("internet");
    EXPECT_EQ(ipsecOf(path).localId, each.withoutServer);
    pathDel(path);
  }
}

TEST_F(IpsecResolution, OnlyTheFirstAndLastStunServerRewriteAndOnlyTheirOwnPaths) {
  const Path other{.index = 2, .src = "10.0.2.2", .profile = "strong", .wanId = 12};
  pathIs(other);
  pathIs(path);
  stunProfilesOf("internet", 11)->serverProfileIs("a");
  // The generations are drawn from one counter for all paths: `other` got 1, `path` got 2, and the
  // first STUN server of WAN id 11 makes it 3.
  EXPECT_EQ(ipsecOf(path).genId, 3);

  stunProfilesOf("internet", 11)->serverProfileIs("b");
  stunProfilesOf("importer", 11)->serverProfileIs("a");
  // Three profiles are counted by now, two from one group and one from the other. This takes away
  // two at once and leaves one, so nothing is rewritten.
  s->rovaDb()->pathGroupInfo("internet")->stunServerProfileDel(RovaWanId(11));
  EXPECT_EQ(ipsecOf(path).genId, 3);

  // The count falls from 1 to 0, which rewrites the path of WAN id 11 and leaves that of 12 at its
  // first generation.
  stunProfilesOf("importer", 11)->serverProfileDel("a");
  EXPECT_EQ(ipsecOf(path).genId, 4);
  EXPECT_EQ(ipsecOf(other).genId, 1);
}

TEST_F(IpsecResolution, StunServersFromBeforeTheMachineCountOnceEach) {
  stunProfilesOf("internet", 11)->serverProfileIs("a");
  stunProfilesOf("internet", 11)->serverProfileIs("b");
  pathIs(path);
  // The next machine has to find the profiles by reading what is there, as no notification will
  // announce them.
  dirSm = nullptr;
  start();
  EXPECT_EQ(ipsecOf(path).localId, 11);
  // The counter outlives the machine, so 2 is the one write of the new machine. The two names that
  // it found set off no further rewrite.
  EXPECT_EQ(ipsecOf(path).genId, 2);

  stunProfilesOf("internet", 11)->serverProfileDel("a");
  EXPECT_EQ(ipsecOf(path).localId, 11);
  stunProfilesOf("internet", 11)->serverProfileDel("b");
  EXPECT_EQ(ipsecOf(path).localId, kPublicId);

  // A removal with nothing counted must be ignored. If the unsigned count wrapped below 0, the
  // next added profile would bring it to 0 instead of 1, and the path would keep its public
  // address as identifier.
  dirSm->rovaPathResolutionSm("default")->handleStunServerProfile(RovaWanId(11), false);
  stunProfilesOf("internet", 11)->serverProfileIs("a");
  EXPECT_EQ(ipsecOf(path).localId, 11);
}

TEST_F(IpsecResolution, AConnectionIsWrittenAgainOnlyWhenItsAddressIsBackOnItsOwnInterface) {
  s->rovaWanIdStore()->wanIdIs(RovaWanId(path.wanId), {{}, intf("Ethernet1"), "internet"});
  pathIs(path);
  resolve(kDst, 1);
  const auto sources = s->rovaDb()->srcToIntfMapping("default");
  const U64 generation = ipsecOf(path).genId;

  // Another interface takes a copy of the address, and lets it go.
  sources->srcToIntfIs(ip(path.src), intf("Ethernet2"));
  sources->srcToIntfIs(ip(path.src), intf("Ethernet1"));
  // The connection named Ethernet1 all along, so neither the borrowing nor the return may cost a
  // new generation.
  EXPECT_EQ(ipsecOf(path).genId, generation);
  EXPECT_EQ(ipsecOf(path).localIntf, intf("Ethernet1"));
  EXPECT_EQ(viaOf(path), "10.0.1.1 Ethernet1");

  // The connection is written while the address has no interface, and again once it is back.
  sources->srcToIntfDel(ip(path.src));
  configOf(path)->publicIpIs(ip("203.0.113.10"));
  // The rewrite for the new public address found no interface for the source. This empty one is
  // what the returning address has to replace.
  ASSERT_EQ(ipsecOf(path).localIntf, Kerno::IntfId());
  sources->srcToIntfIs(ip(path.src), intf("Ethernet1"));
  EXPECT_EQ(ipsecOf(path).localIntf, intf("Ethernet1"));
  EXPECT_GT(ipsecOf(path).genId, generation);
}

TEST_F(IpsecResolution, NeighboursMayAnswerInsideTheNotification) {
  const auto neighbours = Fenna::make<Fenna::Observer>();
  // The observer answers from within the write itself, so the encap id or its removal can arrive
  // while the path's own handler is still at work.
  neighbours->watch(s->ipsecPathConfigDir(), Ipsec::Path::PathConnConfig::ipsecPathConfigId,
                    [&](const Ipsec::ConnectionKey& key) {
                      if (!connections().contains(key)) {
                        s->ipsecPathStatusDir()->ipsecPathStatusDel(key);
                        return;
                      }
                      // The generation is worked into the encap id, so the id tells which write
                      // was answered: 71 for the first, 72 after the move to the other
                      // destination.
                      establish(key, 70 + connections().get(key).genId);
                    });
  neighbours->watch(s->nexthopConfig()->vrf("default"), Routing::NexthopVrfConfig::nexthopId,
                    [&](const Kerno::IpGenAddr& addr, const void*, const void* now) {
                      // A registered destination is resolved at once through FEC 1, and one that
                      // is given up gets 0.
                      resolve(addr.stringValue().c_str(), now ? 1 : 0);
                    });
  pathIs(path);
  path.dst = kOtherDst;
  pathIs(path);
  EXPECT_EQ(viaOf(path), "10.0.1.1 Ethernet1");
  EXPECT_EQ(encapIdOf(path), 72);

  pathDel(path);
  // No answer given during the removal may bring back a status entry, a connection status or a
  // registration.
  EXPECT_THAT(vrfStatus()->statusEntry(), IsEmpty());
  EXPECT_THAT(s->ipsecPathStatusDir()->ipsecPathStatus(), IsEmpty());
  EXPECT_THAT(registered(), IsEmpty());
}

}  // namespace
}  // namespace Rova
