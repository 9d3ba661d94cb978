/*
 * Drives one state machine that merges what three sources know about a peer, STUN, static
 * configuration and BGP, into a single record in a RovaRemote. STUN beats static and static beats
 * BGP; a source without vias makes way for the next, and a configured name goes into the record
 * whichever source holds it. Tests change the inputs through entry(), router() and client(), then
 * compare the text from record(), or the log that noteWrites() starts where the order of writes
 * matters. restart() builds the machine anew on the same inputs, to check that a start gives what
 * the live changes gave.
 */
#include <random>

#include "peers/RovaRemoteViaConfigSm.h"
#include "testing/Testing.h"

namespace Rova {
namespace {

using testing::ElementsAre;
using Testing::ip;
using testing::IsEmpty;
using testing::IsSupersetOf;

const Kerno::IpGenAddr kPeer = ip("192.0.2.1");

// Each source has a subnet of its own, so that a record shows where its vias are from.

Kerno::IpGenAddr staticAddr(U32 number) { return ip(fmt::format("10.0.0.{}", number)); }

RovaPathGroupExportInfo bgpVia(U32 number, U16 port = 1000) {
  return {RovaWanId(number), {RovaWanId(number), ip(fmt::format("10.1.0.{}", number)), port}};
}

RovaStunEndpoint stunVia(U32 number, const String& pgName = "mpls") {
  return {.wanId = RovaWanId(number),
          .endpoint = {RovaWanId(number), ip(fmt::format("10.2.0.{}", number)), 2000},
          .pgName = pgName};
}

std::string describe(const Ptr<RemoteViaConfig>& record) {
  if (!record) return "none";
  std::string text = stringValue(record->remoteViaType());
  if (!record->peerName().empty()) text += fmt::format(" '{}'", record->peerName());
  for (const auto& [id, via] : record->remoteEncap()) {
    text += fmt::format(" {}:{}", via.ipAddr, via.udpPort);
  }
  return text;
}

/// The path group "mpls", with BGP attached and on.
class RemoteVias : public testing::Test {
 protected:
  RemoteVias() {
    config->remoteDynamicIs(true);
    restart();
  }

  // Shares its inputs with `sm` but writes to `output`, so that a second machine can run beside
  // the first without touching its records. BGP routers come in by the filtered list, which is
  // attached once the machine exists.
  Ptr<RovaRemoteViaConfigSm> start(const Ptr<RovaRemote>& output) {
    auto started = rovaRemoteViaConfigSmFactory("mpls", cli, nullptr, db, config,
                                                db->pathGroupInfoIs("mpls"), output, stun, handles);
    started->rovaBgpFilteredPeerIs(admitted);
    return started;
  }

  void restart() {
    // The old machine has to go first. In a plain assignment the new one would be built while the
    // old still lives, and the old one's teardown would then withdraw records from the `remote`
    // that both write to.
    sm = nullptr;
    sm = start(remote);
  }

  // Repeated calls return the same entry, so vias add up over several calls; after
  // remoteViaConfigDel() the next call makes a new, empty one.
  Ptr<RovaStaticViaConfig> entry(const Kerno::IpGenAddr& peer = kPeer) {
    return config->remoteViaConfigIs(peer);
  }
  // The machine sees just the routers in `admitted`. routerDel() there leaves the router and its
  // vias in `bgpGroup`, so the next call here admits them again.
  Ptr<RovaDynamicViaConfig> router(const Kerno::IpGenAddr& peer = kPeer) {
    auto learnt = bgpGroup->routerIs(peer);
    admitted->routerIs(learnt);
    return learnt;
  }
  Ptr<RovaStunViaConfig> client(const Kerno::IpGenAddr& peer = kPeer) {
    return stun->stunClientIs(peer);
  }

  std::string record() const { return describe(sm->getRemotePeer(kPeer)); }

  /// Notes in `writes` what path management would see from now on.
  void noteWrites() {
    for (const auto& [handle, present] : remote->remoteVia()) noteWritesTo(present);
    // A change of source makes a new record, so watching the present ones is not enough: each
    // record created later is watched from its creation, before its type, name and vias are
    // written.
    observer->watch(
        remote, RovaRemote::remoteViaId,
        [this](const auto&, const Ptr<RemoteViaConfig>*, const Ptr<RemoteViaConfig>* now) {
          writes.emplace_back(now ? "created" : "removed");
          if (now) noteWritesTo(*now);
        });
  }

  void noteWritesTo(const Ptr<RemoteViaConfig>& watched) {
    const auto note = [this](const auto&, const auto& now) {
      writes.push_back(fmt::format("{}", now));
    };
    observer->watch(watched, RemoteViaConfig::remoteViaTypeId, note);
    observer->watch(watched, RemoteViaConfig::peerNameId, note);
    observer->watch(watched, RemoteViaConfig::ipsecProfileChangedId, note);
    observer->watch(
        watched, RemoteViaConfig::remoteEncapId,
        [this](const RemoteWanId&, const RovaWanEndpoint* was, const RovaWanEndpoint* now) {
          // A '+' stands for a new via as well as for a changed one. On removal `now` is null, and
          // the address comes from `was`.
          writes.push_back(fmt::format("{}{}", now ? '+' : '-', (now ? now : was)->ipAddr));
        });
  }

  Ptr<RovaCliConfig> cli = RovaCliConfig::RovaCliConfigIs();
  Ptr<PathGroupConfig> config = cli->pathGroupConfigIs("mpls");
  Ptr<RovaDb> db = rovaDbFactory("db");
  Ptr<RovaRemote> remote = db->rovaRemoteIs("mpls");
  Ptr<RovaStunInput> stun = rovaStunInputFactory();
  Ptr<RovaBgpPathGroup> bgpGroup = RovaBgpPathGroup::RovaBgpPathGroupIs("mpls");
  Ptr<RovaBgpFilteredPeer> admitted = rovaBgpFilteredPeerFactory();
  Ptr<Halvo::HalvoEndpointDedupTable> handles = Fenna::make<Halvo::HalvoEndpointDedupTable>();
  Ptr<RovaRemoteViaConfigSm> sm;
  std::vector<String> writes;
  // Declared last and so released first: the machine's teardown still writes records, and
  // callbacks at that point would push into `writes`, which is already gone.
  Ptr<Fenna::Observer> observer = Fenna::make<Fenna::Observer>();
};

// Precedence and fallback.

TEST_F(RemoteVias, StaticViasAreKeyedByTheirAddressAndLearntOnesByThePeersId) {
  const auto vias = [&] { return sm->getRemotePeer(kPeer)->remoteEncap(); };
  using Vias = Qor::Map<RemoteWanId, RovaWanEndpoint>;

  router()->viaIs(bgpVia(7));
  EXPECT_TRUE(vias() == Vias({{{RovaWanId(7), true}, bgpVia(7).endpoint}}));

  const RovaWanId fromAddress(0x0a000001);
  entry()->remoteEncapIs(staticAddr(1), false);
  EXPECT_TRUE(vias() == Vias({{{fromAddress, false}, {fromAddress, staticAddr(1), 4793}}}));

  client()->viaIs(stunVia(8));
  EXPECT_TRUE(vias() == Vias({{{RovaWanId(8), true}, stunVia(8).endpoint}}));
}

TEST_F(RemoteVias, WeakerSourcesWaitUntilTheStrongerOnesEntriesGo) {
  client()->viaIs(stunVia(1));
  client()->viaIs(stunVia(2));
  // While STUN holds the record, the weaker sources change underneath: static ends with via 2
  // alone, BGP loses via 1 and its router and comes back with 3 and 4. None of it may show yet,
  // and the fallbacks below must find the final state.
  entry()->remoteEncapIs(staticAddr(1), true);
  entry()->remoteEncapIs(staticAddr(2), true);
  entry()->remoteEncapDel(staticAddr(1));
  router()->viaIs(bgpVia(1));
  router()->viaDel(RovaWanId(1));
  admitted->routerDel(kPeer);
  router()->viaIs(bgpVia(3));
  router()->viaIs(bgpVia(4));
  EXPECT_EQ(record(), "stunVia 10.2.0.1:2000 10.2.0.2:2000");

  stun->stunClientDel(kPeer);
  EXPECT_EQ(record(), "staticVia 10.0.0.2:4793");
  config->remoteViaConfigDel(kPeer);
  EXPECT_EQ(record(), "bgpVia 10.1.0.3:1000 10.1.0.4:1000");
  admitted->routerDel(kPeer);
  EXPECT_EQ(record(), "none");
  EXPECT_EQ(handles->size(), 0);
}

TEST_F(RemoteVias, LosingItsLastViaASourceMakesWayForTheNext) {
  router()->viaIs(bgpVia(1));
  entry()->remoteEncapIs(staticAddr(1), true);
  client()->viaIs(stunVia(1));

  client()->viaDel(RovaWanId(1));
  EXPECT_EQ(record(), "staticVia 10.0.0.1:4793");
  entry()->remoteEncapDel(staticAddr(1));
  EXPECT_EQ(record(), "bgpVia 10.1.0.1:1000");
  router()->viaDel(RovaWanId(1));
  EXPECT_EQ(record(), "none");
}

TEST_F(RemoteVias, FallbackSkipsSourcesWithoutVias) {
  router()->viaIs(bgpVia(1));
  entry()->peerNameIs("hub");
  client()->viaIs(stunVia(1));
  client()->viaDel(RovaWanId(1));
  EXPECT_EQ(record(), "bgpVia 'hub' 10.1.0.1:1000");

  client()->viaIs(stunVia(1));
  // BGP loses its vias while STUN still holds the record, so no source has one when STUN goes, and
  // the name alone keeps a static record.
  router()->viaDelAll();
  stun->stunClientDel(kPeer);
  EXPECT_EQ(record(), "staticVia 'hub'");
  config->remoteViaConfigDel(kPeer);
  EXPECT_EQ(record(), "none");
}

TEST_F(RemoteVias, ChangeOfSourceIsANewRecordWithTypeThenNameThenVias) {
  entry()->peerNameIs("hub");
  entry()->remoteEncapIs(staticAddr(1), true);
  router()->viaIs(bgpVia(1));
  noteWrites();

  // The old record is removed before the new one appears, and the vias come last, so whoever acts
  // on a via can already read the right type and name.
  client()->viaIs(stunVia(1));
  EXPECT_THAT(std::exchange(writes, {}),
              ElementsAre("removed", "created", "stunVia", "hub", "+10.2.0.1"));
  stun->stunClientDel(kPeer);
  // No type is logged, since a new record already reads staticVia. The BGP record below has no
  // name, because the name went with the entry.
  EXPECT_THAT(std::exchange(writes, {}), ElementsAre("removed", "created", "hub", "+10.0.0.1"));
  config->remoteViaConfigDel(kPeer);
  EXPECT_THAT(writes, ElementsAre("removed", "created", "bgpVia", "+10.1.0.1"));
}

TEST_F(RemoteVias, ReplacedEntityTakesItsViasAlongWithoutAGap) {
  router()->viaIs(bgpVia(1));
  noteWrites();
  // The new router has its via before it is admitted. That via goes in before the old one goes
  // out, so the record is at no moment without a via.
  const auto newRouter = RovaDynamicViaConfig::RovaDynamicViaConfigIs(kPeer);
  newRouter->viaIs(bgpVia(2));
  admitted->routerIs(newRouter);
  bgpGroup->router(kPeer)->viaIs(bgpVia(9));
  newRouter->viaIs(bgpVia(3));
  EXPECT_THAT(writes, ElementsAre("+10.1.0.2", "-10.1.0.1", "+10.1.0.3"));

  entry()->remoteEncapIs(staticAddr(1), true);
  writes.clear();
  const auto newEntry = RovaStaticViaConfig::RovaStaticViaConfigIs(kPeer);
  newEntry->remoteEncapIs(staticAddr(2), true);
  newEntry->peerNameIs("hub");
  PathGroupConfig::remoteViaConfigId.set(*config, kPeer, newEntry);
  EXPECT_THAT(writes, ElementsAre("+10.0.0.2", "-10.0.0.1", "hub"));

  client()->viaIs(stunVia(1));
  writes.clear();
  const auto newClient = RovaStunViaConfig::RovaStunViaConfigIs(kPeer);
  newClient->viaIs(stunVia(2));
  RovaStunInput::stunClientId.set(*stun, kPeer, newClient);
  EXPECT_THAT(writes, ElementsAre("+10.2.0.2", "-10.2.0.1"));
}

TEST_F(RemoteVias, PeerWithoutAnAddressGetsNoRecord) {
  entry({})->remoteEncapIs(staticAddr(1), true);
  entry({})->peerNameIs("hub");
  router({})->viaIs(bgpVia(1));
  config->ipsecProfileIs("gold");
  EXPECT_TRUE(remote->remoteVia().empty());
}

// The configured name.

TEST_F(RemoteVias, NameIsThereFromTheStart) {
  entry()->peerNameIs("hub");
  entry()->remoteEncapIs(staticAddr(1), true);
  restart();
  EXPECT_EQ(record(), "staticVia 'hub' 10.0.0.1:4793");
}

// A name alone holds a record only while no source has vias for the peer, whichever order the name,
// BGP and the static via come and go in; and a start gives the same.
TEST_F(RemoteVias, ANameAloneGivesWayToAnySourceWithVias) {
  const struct {
    const char* story;
    std::vector<std::function<void()>> steps;
    const char* record;
  } histories[] = {
      {"the static via goes, the name stays",
       {[&] { entry()->peerNameIs("hub"); }, [&] { entry()->remoteEncapIs(staticAddr(1), true); },
        [&] { router()->viaIs(bgpVia(5)); }, [&] { entry()->remoteEncapDel(staticAddr(1)); }},
       "bgpVia 'hub' 10.1.0.5:1000"},
      {"the name comes first, BGP after",
       {[&] { entry()->peerNameIs("hub"); }, [&] { router()->viaIs(bgpVia(5)); }},
       "bgpVia 'hub' 10.1.0.5:1000"},
      {"the last BGP via of a named record goes",
       {[&] { router()->viaIs(bgpVia(5)); }, [&] { entry()->peerNameIs("hub"); },
        [&] { router()->viaDelAll(); }},
       "staticVia 'hub'"},
  };
  for (const auto& [story, steps, wanted] : histories) {
    SCOPED_TRACE(story);
    for (const auto& step : steps) step();
    EXPECT_EQ(record(), wanted);
    restart();
    EXPECT_EQ(record(), wanted);

    config->remoteViaConfigDel(kPeer);
    admitted->routerDel(kPeer);
    ASSERT_EQ(record(), "none");
  }
}

TEST_F(RemoteVias, NameComesAndGoesWithItsEntryInTheRecordOfAnotherSource) {
  router()->viaIs(bgpVia(1));
  const auto named = RovaStaticViaConfig::RovaStaticViaConfigIs(kPeer);
  named->peerNameIs("hub");
  PathGroupConfig::remoteViaConfigId.set(*config, kPeer, named);
  EXPECT_EQ(record(), "bgpVia 'hub' 10.1.0.1:1000");
  config->remoteViaConfigDel(kPeer);
  EXPECT_EQ(record(), "bgpVia 10.1.0.1:1000");

  entry()->peerNameIs("hub");
  router()->viaDelAll();
  EXPECT_EQ(record(), "staticVia 'hub'");
  config->remoteViaConfigDel(kPeer);
  EXPECT_EQ(record(), "none");
}

// Each IPv6 via is known by its last 32 bits. Where two share them, the one that comes last in
// address order has the entry, as at a start, and the other's going leaves it.
TEST_F(RemoteVias, IPv6ViasKeepEntriesOfTheirOwn) {
  const struct {
    const char* story;
    const char* kept;
    const char* gone;
    const char* both;
  } pairs[] = {
      {"two vias", "2001:db8::2", "2001:db8::9", "staticVia 2001:db8::2:4793 2001:db8::9:4793"},
      {"two vias whose last 32 bits agree, the first going", "2001:db9::2", "2001:db8::2",
       "staticVia 2001:db9::2:4793"},
      {"two vias whose last 32 bits agree, the last going", "2001:db8::2", "2001:db9::2",
       "staticVia 2001:db9::2:4793"}};
  for (const auto& [story, kept, gone, both] : pairs) {
    SCOPED_TRACE(story);
    // The via that will go is added first. In the last pair 2001:db9::2 has the shared entry and
    // must keep it when 2001:db8::2 is added, so address order decides and not the time of adding.
    entry()->remoteEncapIs(ip(gone), true);
    entry()->remoteEncapIs(ip(kept), true);
    EXPECT_EQ(record(), both);
    restart();
    EXPECT_EQ(record(), both);
    // In the last pair this frees the entry, and 2001:db8::2, configured all along but without an
    // entry, must now get it.
    entry()->remoteEncapDel(ip(gone));
    EXPECT_EQ(record(), fmt::format("staticVia {}:4793", kept));
    restart();
    EXPECT_EQ(record(), fmt::format("staticVia {}:4793", kept));
    config->remoteViaConfigDel(kPeer);
  }
}

// Settings.

TEST_F(RemoteVias, StaticViasUseTheConfiguredPortUnlessThereIsIpsec) {
  entry()->remoteEncapIs(staticAddr(1), true);
  cli->udpPortIs(5000);
  EXPECT_EQ(record(), "staticVia 10.0.0.1:5000");
  // With a profile the port is 4500 whatever udpPort says. The 6000 set meanwhile is not lost: it
  // shows once the profile is cleared.
  config->ipsecProfileIs("gold");
  cli->udpPortIs(6000);
  EXPECT_EQ(record(), "staticVia 10.0.0.1:4500");
  config->ipsecProfileIs("");
  EXPECT_EQ(record(), "staticVia 10.0.0.1:6000");
}

TEST_F(RemoteVias, IpsecProfileChangePulsesTheFlagOfStaticRecordsOnly) {
  const auto natted = ip("192.0.2.2");
  entry()->remoteEncapIs(staticAddr(1), true);
  entry()->remoteEncapIs(staticAddr(2), true);
  entry(natted)->remoteEncapIs(staticAddr(3), true);
  client(natted)->viaIs(stunVia(1));
  noteWrites();

  // The first profile moves the vias from port 4793 to 4500, so both are written. The flag goes up
  // after the first via and comes down after the second.
  config->ipsecProfileIs("gold");
  EXPECT_THAT(std::exchange(writes, {}), ElementsAre("+10.0.0.1", "true", "+10.0.0.2", "false"));
  // Both profiles use port 4500, so the vias stay equal and are not written again. The flag is
  // then the sole sign of the change.
  config->ipsecProfileIs("silver");
  EXPECT_THAT(writes, ElementsAre("true", "false"));
}

TEST_F(RemoteVias, RemoteDynamicSwitchesTheBgpViasAlone) {
  const auto configured = ip("192.0.2.2");
  entry(configured)->remoteEncapIs(staticAddr(1), true);
  router(configured)->viaIs(bgpVia(1));
  router()->viaIs(bgpVia(1));

  config->remoteDynamicIs(false);
  // This update is ignored for now, but switching back on must give port 1001, not the 1000 known
  // before.
  router()->viaIs(bgpVia(1, 1001));
  EXPECT_EQ(record(), "none");
  EXPECT_EQ(describe(sm->getRemotePeer(configured)), "staticVia 10.0.0.1:4793");
  config->remoteViaConfigDel(configured);
  restart();
  EXPECT_TRUE(remote->remoteVia().empty());

  config->remoteDynamicIs(true);
  EXPECT_EQ(record(), "bgpVia 10.1.0.1:1001");
}

// Which groups take a STUN via.

TEST_F(RemoteVias, StunViaOfAnotherGroupIsTakenWhileThatHasNoLocalEndpoint) {
  const String taken = "stunVia 10.2.0.1:2000";
  const String left = "staticVia 10.0.0.1:4793";
  entry()->remoteEncapIs(staticAddr(1), true);
  client()->viaIs(stunVia(1, "inet"));
  EXPECT_EQ(record(), taken);

  // Group info alone does not count as a local endpoint: the interface counter has to be above
  // zero. At 0, or with the info deleted, "mpls" takes the via that names "inet".
  const auto inet = db->pathGroupInfoIs("inet");
  EXPECT_EQ(record(), taken);
  inet->rovaPgIntfCounterInc(1);
  EXPECT_EQ(record(), left);
  inet->rovaPgIntfCounterDec(1);
  EXPECT_EQ(record(), taken);
  inet->rovaPgIntfCounterInc(2);
  restart();
  EXPECT_EQ(record(), left);
  db->pathGroupInfoDel("inet");
  EXPECT_EQ(record(), taken);
}

TEST_F(RemoteVias, OtherGroupsInterfacesCountWhileTheMachineIsSwitchedOff) {
  entry()->remoteEncapIs(staticAddr(1), true);
  client()->viaIs(stunVia(1, "inet"));
  const auto whileOff = [&](const std::function<void()>& change) {
    sm->hasNotificationActiveIs(false);
    change();
    sm->hasNotificationActiveIs(true);
    return record();
  };
  const auto inet = db->pathGroupInfoIs("inet");
  EXPECT_EQ(whileOff([&] { inet->rovaPgIntfCounterInc(1); }), "staticVia 10.0.0.1:4793");
  EXPECT_EQ(whileOff([&] { inet->rovaPgIntfCounterDec(1); }), "stunVia 10.2.0.1:2000");
  // `inet` has count 0 here and is replaced by a new object with count 1. The name is the same
  // before and after, so comparing names alone would miss the change.
  EXPECT_EQ(whileOff([&] {
              db->pathGroupInfoDel("inet");
              db->pathGroupInfoIs("inet")->rovaPgIntfCounterInc(1);
            }),
            "staticVia 10.0.0.1:4793");
}

TEST_F(RemoteVias, StunViaIsTakenByTheGroupThatItNames) {
  db->pathGroupInfoIs("mpls")->rovaPgIntfCounterInc(1);
  db->pathGroupInfoIs("inet")->rovaPgIntfCounterInc(1);
  client()->viaIs(stunVia(1, "mpls"));
  client()->viaIs(stunVia(2, "inet"));
  client()->viaIs(stunVia(3, ""));
  EXPECT_EQ(record(), "stunVia 10.2.0.1:2000 10.2.0.3:2000");
  // An update can also take a via away: via 1 now names a group with an interface of its own, so
  // it leaves the record.
  client()->viaIs(stunVia(1, "inet"));
  EXPECT_EQ(record(), "stunVia 10.2.0.3:2000");
}

TEST_F(RemoteVias, WithoutGroupMatchEveryStunViaIsTaken) {
  // The fixture has already started the machine, so the switch has to work on one that is running.
  const Testing::ToggleOff off("RovaStunPathGroupMatch", "Rova.json");
  db->pathGroupInfoIs("inet")->rovaPgIntfCounterInc(1);
  // A default endpoint gets no entry in the record. Left alone in the client after viaDel(), it
  // must not hold the record either.
  client()->viaIs(RovaStunEndpoint());
  client()->viaIs(stunVia(1, "inet"));
  EXPECT_EQ(record(), "stunVia 10.2.0.1:2000");
  client()->viaDel(RovaWanId(1));
  EXPECT_EQ(record(), "none");
}

TEST_F(RemoteVias, EachTraceNamesTheHandlerThatItComesFrom) {
  const Testing::TraceCapture traces("RovaRemoteViaConfigSm");
  router()->viaIs(bgpVia(1));
  entry()->remoteEncapIs(staticAddr(1), true);
  client()->viaIs(stunVia(1));
  entry()->remoteEncapIs(staticAddr(2), true);
  entry()->remoteEncapDel(staticAddr(2));
  config->remoteDynamicIs(false);
  stun->stunClientDel(kPeer);
  config->remoteViaConfigDel(kPeer);
  router(ip("192.0.2.2"));

  // From here on `sm` is this text, which hides the fixture's machine. The prefixes contain full
  // function signatures, so a renamed handler or a changed parameter list fails the test.
  const std::string sm = "RovaRemoteViaConfigSm 8 void Rova::RovaRemoteViaConfigSm::";
  const std::string stunVia =
      sm + "NestedSm_RemoteStunClient::handleRemoteViaStun(Rova::RovaWanId): ";
  const std::string bgpFallback =
      "RovaRemoteViaConfigSm 8 bool Rova::RovaRemoteViaConfigSm::maybeDoRemoteViaBgp("
      "const Kerno::IpGenAddr&): ";
  const std::string staticVia =
      sm + "NestedSm_RemoteStatic::updateRemoteViaStatic(const Kerno::IpGenAddr&, bool, bool): ";
  EXPECT_THAT(
      traces.lines,
      IsSupersetOf({
          staticVia + "Deleting existing BGP via for peer 192.0.2.1 since config overrides",
          staticVia + "Adding via 10.0.0.1 with wanId 167772161",
          staticVia + "Ignore static via for peer 192.0.2.1 since Stun via exists",
          staticVia + "Peer entry has STUN via. Not deleting static via 10.0.0.2",
          stunVia + "RovaRemoteViaConfigSm::handleRemoteViaStun peer: 192.0.2.1, wanId 1",
          stunVia + "Deleting existing static via for peer 192.0.2.1 since STUN input overrides",
          stunVia + "wanId: 1 viaAddr: 10.2.0.1 dstPort: 2000",
          sm + "NestedSm_RemoteStunClient::handleRemoteViaStunDelete(): "
               "RovaRemoteViaConfigSm::handleRemoteViaStunDelete peer: 192.0.2.1",
          bgpFallback + "remoteDynamic is disabled, Ignoring BGP vias",
          sm + "NestedSm_RemoteBgp::handleRemoteViaBgp(): remoteDynamic is disabled, Ignoring BGP "
               "vias",
      }));
}

// Life cycle.

TEST_F(RemoteVias, AnotherFilteredListReplacesTheAttachedOne) {
  router()->viaIs(bgpVia(1));
  const auto other = bgpGroup->routerIs(ip("192.0.2.2"));
  other->viaIs(bgpVia(2));
  const auto list = rovaBgpFilteredPeerFactory();
  list->routerIs(other);

  sm->rovaBgpFilteredPeerIs(list);
  // `admitted` is no longer attached, so this router gets no record, and kPeer, which is not in
  // the new list, loses its own.
  router(ip("192.0.2.3"))->viaIs(bgpVia(3));
  EXPECT_EQ(remote->remoteVia().size(), 1);
  EXPECT_EQ(describe(sm->getRemotePeer(other->peer())), "bgpVia 10.1.0.2:1000");
}

TEST_F(RemoteVias, DroppingTheFilterWithdrawsItsRouters) {
  const auto input = RovaBgpInput::RovaBgpInputIs();
  input->remoteNodeInfoIs(kPeer, {});
  bgpGroup->routerIs(kPeer)->viaIs(bgpVia(1));
  sm->rovaBgpPeerFilterSmIs(rovaBgpPeerFilterSmFactory("mpls", nullptr, input, bgpGroup, admitted));
  EXPECT_EQ(record(), "bgpVia 10.1.0.1:1000");

  sm->rovaBgpPeerFilterSmIs(nullptr);
  sm->rovaBgpFilteredPeerIs(nullptr);
  client()->viaIs(stunVia(1));
  stun->stunClientDel(kPeer);
  EXPECT_EQ(record(), "none");
}

TEST_F(RemoteVias, RepeatedInitialPassWritesNothing) {
  entry()->remoteEncapIs(staticAddr(1), true);
  noteWrites();
  sm->handleInitialized();
  EXPECT_THAT(writes, IsEmpty());
}

TEST_F(RemoteVias, TeardownWithdrawsEachSourceAndLetsTheNextTakeOver) {
  router()->viaIs(bgpVia(1));
  entry()->remoteEncapIs(staticAddr(1), true);
  client()->viaIs(stunVia(1));
  noteWrites();
  sm = nullptr;
  // What the last source leaves goes with the group's RovaRemote.
  EXPECT_THAT(writes, ElementsAre("removed", "created", "+10.0.0.1"));
}

TEST_F(RemoteVias, RecordsOfAnEarlierRunAreLeftToTheDirectory) {
  const auto other = ip("192.0.2.9");
  sm = nullptr;
  // Made by hand while no machine runs, to stand for a leftover. None of the sources knows this
  // peer, so the new machine must not touch it.
  remote->remoteViaIs(handles->dedup(other))->remoteViaTypeIs(RemoteViaType::stunVia);
  entry()->remoteEncapIs(staticAddr(1), true);
  restart();
  EXPECT_EQ(record(), "staticVia 10.0.0.1:4793");
  EXPECT_EQ(describe(sm->getRemotePeer(other)), "stunVia");
}

TEST_F(RemoteVias, AnyHistoryEndsWhereAFreshStartDoes) {
  // The fixed seed gives the same events in each run, and the modulus avoids the standard
  // distributions, whose results may differ between libraries.
  std::mt19937 random(1);
  const auto pick = [&](U32 count) { return static_cast<U32>(random() % count); };
  const std::vector<std::function<void()>> events{
      [&] { entry()->remoteEncapIs(staticAddr(pick(2)), true); },
      [&] { entry()->remoteEncapDel(staticAddr(pick(2))); },
      [&] { entry()->peerNameIs(pick(2) ? "hub" : ""); },
      [&] { config->remoteViaConfigDel(kPeer); },
      [&] { router()->viaIs(bgpVia(pick(2))); },
      [&] { router()->viaDel(RovaWanId(pick(2))); },
      [&] { admitted->routerDel(kPeer); },
      [&] { client()->viaIs(stunVia(pick(2), "inet")); },
      [&] { client()->viaDel(RovaWanId(pick(2))); },
      [&] { stun->stunClientDel(kPeer); },
      [&] { db->pathGroupInfoIs("inet")->rovaPgIntfCounterIs(pick(3)); },
      [&] { db->pathGroupInfoDel("inet"); },
      [&] { config->remoteDynamicIs(pick(3) != 0); },
      [&] { config->ipsecProfileIs(pick(2) ? "gold" : ""); },
      [&] { cli->udpPortIs(5000 + pick(2)); },
  };

  for (int step = 0; step < 3000; ++step) {
    events[pick(events.size())]();
    // Only a record that holds nothing but a name depends on how it came about.
    if (record().ends_with("'hub'")) continue;
    // The fresh machine gets a RovaRemote of its own and is gone after the comparison, so it
    // leaves the records of `sm` as they are.
    ASSERT_EQ(record(), describe(start(rovaRemoteFactory("mpls"))->getRemotePeer(kPeer))) << step;
  }
}

}  // namespace
}  // namespace Rova
