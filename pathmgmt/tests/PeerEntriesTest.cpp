/*
 * Checks which peers get a status entry and what the entry says as vias, names, pairs and groups
 * come and go. The fixture starts the groups "inet" and "mpls"; a test then changes either the
 * configuration or a record in the database, and compares the line that settledPeers() builds for
 * each entry. That line gives the address, the via type, the pairs as remote/local, the name in
 * quotes and the groups that show it. settledPeers() runs the tasks itself, so a separate
 * site.run() marks a state that must be taken up before the next change.
 */
#include "pathmgmt/tests/Site.h"

namespace Rova {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::IsEmpty;

class PeerEntries : public testing::Test {
 protected:
  PeerEntries() { site.startTwoGroups(); }

  /// A peer's record, written by hand in orders that its usual writer does not take.
  Ptr<RemoteViaConfig> record(const std::string& group) {
    // Tests call this more than once for the same group and count on getting the same record, so
    // that a name and a via written through two calls end up together.
    return site.state().rovaDb()->rovaRemote(group)->remoteViaIs(handle());
  }
  Ptr<const Halvo::HalvoEndpoint> handle() {
    return site.directory().inputs().halvoEndpointDedupTable->dedup(ip(kPeer));
  }
  static void viaIs(RemoteViaConfig& record, U32 wanId) {
    // The wanId is also the last number of the address, so 1 gives 198.51.100.1. It has to stay
    // within 255.
    record.remoteEncapIs({RovaWanId(wanId), true}, {{}, ip(fmt::format("198.51.100.{}", wanId))});
  }
  /// With a static via, the peer is a route reflector.
  void sessionIs(const std::string& peer) {
    site.state()
        .bgpPeerStateDir()
        ->entityPtr<Routing::Bgp::BgpPeerAfiSafiStateTable>(L3::kDefaultVrf)
        ->bgpPeerAfiSafiStateIs(ip(peer))
        ->bgpPeerStateIs(Routing::Bgp::BgpPeerState::established);
  }
  bool reflectorReachable() const {
    return site.state().ipsecControllerStatus()->connectionStatus();
  }

  Site site;
  const Ptr<PathGroupConfig> inet = site.group("inet");
  // The remote group comes first: "inet" takes over peers of "mpls", which the lines show as
  // mpls/inet.
  const RovaPathViaPair import{"mpls", "inet"};
};

TEST_F(PeerEntries, ShowHowThePeerIsKnown) {
  site.bgpViaIs("inet", kPeer, 1, "198.51.100.1");
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 bgpVia inet/inet"));
  site.staticViaIs("inet", kPeer, "198.51.100.2");
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 staticVia inet/inet"));
  // Nothing is withdrawn between the steps, so static takes over from a BGP via that is still
  // configured, and STUN from a static one.
  site.stunViaIs("inet", kPeer, 1, "198.51.100.3");
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 stunVia inet/inet"));
}

// Of two groups that know a peer differently the last to speak says how, but not once it has gone:
// a route reflector would stay lost.
TEST_F(PeerEntries, APairTakesItsViaTypeAlongWhenItLeaves) {
  sessionIs(kPeer);
  site.staticViaIs("inet", kPeer, "198.51.100.1");
  // reflectorReachable() does not run the tasks, so this has to happen before it is asked.
  site.run();
  EXPECT_TRUE(reflectorReachable());
  // The session stays up and "inet" still has its static via. The entry's type alone makes the
  // reflector unreachable here.
  site.bgpViaIs("mpls", kPeer, 1, "198.51.100.2");
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 bgpVia inet/inet mpls/mpls"));
  EXPECT_FALSE(reflectorReachable());
  site.bgpPeerDel("mpls", kPeer);
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 staticVia inet/inet"));
  EXPECT_TRUE(reflectorReachable());
}

TEST_F(PeerEntries, OneThatIsMissingDoesNotHoldUpTheRemovalOfItsPeer) {
  const auto peer = record("inet");
  peer->peerNameIs("hub");
  viaIs(*peer, 1);
  site.run();
  // Without a path at this point, the last expectation would hold even if the removal did nothing.
  ASSERT_THAT(site.state().rovaDb()->activePathInfo(), testing::Not(IsEmpty()));

  // Takes the entry away behind the back of path management, so that the removal below finds none
  // for its peer.
  site.state().peerStatus()->peerStatusEntryDel(ip(kPeer));
  peer->peerNameIs("");
  site.state().rovaDb()->rovaRemote("inet")->remoteViaDel(handle());
  EXPECT_THAT(site.settledPeers(), IsEmpty());
  EXPECT_THAT(site.state().rovaDb()->activePathInfo(), IsEmpty());
}

TEST_F(PeerEntries, LastUntilTheLastViaOfTheLastPair) {
  site.staticViaIs("inet", kPeer, "198.51.100.1");
  site.staticViaIs("inet", kPeer, "198.51.100.2");
  site.staticViaIs("mpls", kPeer, "198.51.100.3");
  site.run();
  inet->remoteViaConfig(ip(kPeer))->remoteEncapDel(ip("198.51.100.1"));
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 staticVia inet/inet mpls/mpls"));
  site.staticPeerDel("inet", kPeer);
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 staticVia mpls/mpls"));
  site.groupDel("mpls");
  EXPECT_THAT(site.settledPeers(), IsEmpty());
}

TEST_F(PeerEntries, ANameAloneKeepsThePeer) {
  site.staticViaIs("inet", kPeer, "198.51.100.1");
  site.peerNameIs("inet", kPeer, "hub");
  site.run();
  // Removes the vias but not the peer's configuration, which still holds the name.
  inet->remoteViaConfig(ip(kPeer))->remoteEncapDelAll();
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 staticVia inet/inet 'hub' by inet"));
  site.peerNameIs("inet", kPeer, "");
  EXPECT_THAT(site.settledPeers(), IsEmpty());
}

TEST_F(PeerEntries, ADeletedPairLeavesThem) {
  inet->pathViaPairSetIs(import);
  site.bgpViaIs("mpls", kPeer, 1, "198.51.100.1");
  // This peer has a name and no via at all, yet both pairs show it, with staticVia as the type.
  site.peerNameIs("mpls", kOtherPeer, "hub");
  EXPECT_THAT(site.settledPeers(),
              ElementsAre("192.0.2.1 bgpVia mpls/inet mpls/mpls",
                          "192.0.2.2 staticVia mpls/inet mpls/mpls 'hub' by inet by mpls"));
  // "by inet" goes together with mpls/inet although the name was set in "mpls": the groups listed
  // are the local groups of the pairs that show the name.
  inet->pathViaPairSetDel(import);
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 bgpVia mpls/mpls",
                                               "192.0.2.2 staticVia mpls/mpls 'hub' by mpls"));
}

TEST_F(PeerEntries, APairThatOnlyShowedTheNameLeavesWithTheRecord) {
  inet->pathViaPairSetIs(import);
  record("mpls")->peerNameIs("hub");
  // The record's type was not set, and such a record counts as static. An import takes no static
  // vias, so mpls/inet is in the entry for the name alone and no withdrawn via would take it out.
  viaIs(*record("mpls"), 1);
  site.run();
  site.state().rovaDb()->rovaRemote("mpls")->remoteViaDelAll();
  EXPECT_THAT(site.settledPeers(), IsEmpty());
}

TEST_F(PeerEntries, ADeleteForAnUnknownPeerDoesNotKeepThePairOutLater) {
  inet->remoteDynamicIs(false);
  inet->pathViaPairSetIs(import);
  // Set before the via is written, because a record left at static would not reach the import even
  // with BGP allowed.
  record("mpls")->remoteViaTypeIs(RemoteViaType::bgpVia);
  viaIs(*record("mpls"), 1);
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 bgpVia mpls/mpls"));
  // The via itself does not change here. The import has to pick up what it passed over while
  // "inet" refused BGP.
  inet->remoteDynamicIs(true);
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 bgpVia mpls/inet mpls/mpls"));
}

TEST_F(PeerEntries, ANewPairShowsTheNameThatItFinds) {
  site.staticViaIs("mpls", kPeer, "198.51.100.1");
  site.peerNameIs("mpls", kPeer, "hub");
  // The static via would not bring the import in, so mpls/inet appears in the result because of
  // the name.
  inet->pathViaPairSetIs(import);
  EXPECT_THAT(site.settledPeers(),
              ElementsAre("192.0.2.1 staticVia mpls/inet mpls/mpls 'hub' by inet by mpls"));
}

TEST_F(PeerEntries, APairThatJoinsForTheNameLeavesTheViaTypeAsItIs) {
  site.staticViaIs("mpls", kPeer, "198.51.100.1");
  site.bgpViaIs("inet", kPeer, 1, "198.51.100.2");
  // The name sits on a static record while the entry says bgpVia, since "inet" spoke last. When
  // "lte" joins through that record, the type must not turn back to staticVia.
  site.peerNameIs("mpls", kPeer, "hub");
  site.group("lte")->pathViaPairSetIs({"mpls", "lte"});  // An import takes no static vias.
  EXPECT_THAT(site.settledPeers(),
              ElementsAre("192.0.2.1 bgpVia inet/inet mpls/lte mpls/mpls 'hub' by lte by mpls"));
}

TEST_F(PeerEntries, TheNameStaysWhileAnyPairHasIt) {
  const RovaPathViaPair ownPeers{"inet", "mpls"};
  site.staticViaIs("inet", kPeer, "198.51.100.1");
  inet->pathViaPairSetIs(ownPeers);
  site.peerNameIs("inet", kPeer, "hub");
  site.run();
  inet->pathViaPairSetDel(ownPeers);
  const auto namedByInet = ElementsAre("192.0.2.1 staticVia inet/inet 'hub' by inet");
  EXPECT_THAT(site.settledPeers(), namedByInet);

  // Nor does a name outlive the last group that gives it.
  site.peerNameIs("mpls", kPeer, "core");
  site.peerNameIs("mpls", kPeer, "");
  EXPECT_THAT(site.settledPeers(), namedByInet);
  site.staticViaIs("mpls", kPeer, "198.51.100.3");
  // Now "mpls" has a via as well, so clearing the name removes "by mpls" and leaves mpls/mpls in
  // place.
  site.peerNameIs("mpls", kPeer, "core");
  site.peerNameIs("mpls", kPeer, "");
  EXPECT_THAT(site.settledPeers(),
              ElementsAre("192.0.2.1 staticVia inet/inet mpls/mpls 'hub' by inet"));
  site.peerNameIs("mpls", kPeer, "core");
  // Here the name is not cleared but goes with the peer's configuration.
  site.staticPeerDel("mpls", kPeer);
  EXPECT_THAT(site.settledPeers(), namedByInet);
  site.peerNameIs("inet", kPeer, "");
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 staticVia inet/inet"));
}

// Pairs of several groups follow one record, and all lose its name at once.
TEST_F(PeerEntries, EveryPairThatShowedANameAloneLeavesWithIt) {
  site.group("lte");
  site.staticViaIs("inet", kPeer, "198.51.100.1");
  site.group("mpls")->pathViaPairSetIs({"inet", "mpls"});
  site.group("lte")->pathViaPairSetIs({"inet", "lte"});
  site.peerNameIs("inet", kPeer, "hub");
  EXPECT_THAT(site.settledPeers(),
              ElementsAre("192.0.2.1 staticVia inet/inet inet/lte inet/mpls 'hub' by inet by lte "
                          "by mpls"));
  // The two imports were there for the name and leave. The pair inet/inet stays because of its own
  // via.
  site.peerNameIs("inet", kPeer, "");
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 staticVia inet/inet"));
}

TEST_F(PeerEntries, TheNameGoesWithItsRecord) {
  record("inet")->peerNameIs("hub");
  viaIs(*record("inet"), 1);
  site.run();
  site.state().rovaDb()->rovaRemote("inet")->remoteViaDelAll();
  // A new record under the same key, written with no run in between. The old name must not carry
  // over to it.
  viaIs(*record("inet"), 1);
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 staticVia inet/inet"));
}

TEST_F(PeerEntries, ARecordThatTakesAnothersPlaceIsFollowed) {
  record("inet")->peerNameIs("hub");
  const auto successor = remoteViaConfigFactory(handle());
  successor->peerNameIs("core");
  // Puts the successor under the same key without deleting the old record first. Its name was set
  // beforehand and has to be read at the exchange; its via comes afterwards and is seen only if
  // the successor is being followed.
  RovaRemote::remoteViaId.set(*site.state().rovaDb()->rovaRemote("inet"), handle(), successor);
  viaIs(*successor, 1);
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 staticVia inet/inet 'core' by inet"));
  EXPECT_THAT(site.paths(), ElementsAre("inet 10.0.1.2>198.51.100.1"));
}

// A peer with vias joins its entry when its first via is taken up, so that after a restart a route
// reflector is back together with the paths.
TEST_F(PeerEntries, ARestartKeepsOnlyThoseWithACause) {
  sessionIs(kPeer);
  site.staticViaIs("inet", kPeer, "198.51.100.1");
  site.staticViaIs("inet", kOtherPeer, "198.51.100.2");
  site.staticViaIs("mpls", kPeer, "198.51.100.3");
  site.run();
  site.halt();
  // Both removals happen while path management is down, so nothing reports them. The start has to
  // drop what no longer has a cause.
  site.staticPeerDel("inet", kOtherPeer);
  site.groupDel("mpls");
  site.start();
  // These three checks read the state before any task has run, so they must stay ahead of
  // settledPeers().
  EXPECT_THAT(site.state().peerStatus()->peerStatusEntry(), IsEmpty());
  EXPECT_THAT(site.paths(), IsEmpty());
  EXPECT_FALSE(reflectorReachable());
  EXPECT_THAT(site.settledPeers(), ElementsAre("192.0.2.1 staticVia inet/inet"));
  EXPECT_THAT(site.paths(), ElementsAre("inet 10.0.1.2>198.51.100.1"));
  EXPECT_TRUE(reflectorReachable());
}

}  // namespace
}  // namespace Rova
