// Vias of the routers that BGP carries and the filter admits. They yield to every other source.
#include "peers/ViaSources.h"
#include "platform/qor/Trace.h"

namespace Rova {

QOR_TRACE_FACILITY("RovaRemoteViaConfigSm");

RovaRemoteViaConfigSm::NestedSm_RemoteBgp::NestedSm_RemoteBgp(
    Ptr<const RovaDynamicViaConfig> router, RovaRemoteViaConfigSm& owner)
    : NotifieeConst(std::move(router), owner) {
  watch(notifier(), RovaDynamicViaConfig::viaId, &NestedSm_RemoteBgp::handleRemoteViaBgp);
  // Takes in the vias that the router already has; the watch serves the later changes.
  handleRemoteViaBgp();
}

void RovaRemoteViaConfigSm::NestedSm_RemoteBgp::onNotifierReplaced(
    const RovaDynamicViaConfig& old) {
  // The new vias are written before the old ones are withdrawn. With old ids 1 and 2 and new ids 3
  // and 4, the other order would empty the record and remove it in between.
  handleRemoteViaBgp();
  for (const auto& [wanId, via] : old.via()) {
    // The new router lacks this id, so the lookup further down finds no via and withdraws it.
    if (!notifier()->viaHas(wanId)) handleRemoteViaBgp(wanId);
  }
}

void RovaRemoteViaConfigSm::NestedSm_RemoteBgp::handleRemoteViaBgp() {
  if (!peer()) return;
  QOR_TRACE(8, "pathGroup {}, peer {}", owner().pgName_, peer());
  if (!owner().pathGroupConfig_->remoteDynamic()) {
    QOR_TRACE(8, "remoteDynamic is disabled, Ignoring BGP vias");
    return;
  }
  for (const auto& [wanId, via] : notifier()->via()) owner().handleRemoteViaBgp(wanId, *notifier());
}

void RovaRemoteViaConfigSm::NestedSm_RemoteBgp::handleRemoteViaBgp(RovaWanId wanId) {
  QOR_TRACE(8, "pathGroup: {}, peer {}, wanId {}", owner().pgName_, peer(), wanId);
  if (!owner().pathGroupConfig_->remoteDynamic()) {
    QOR_TRACE(8, "remoteDynamic is disabled, Ignoring BGP via");
    return;
  }
  // Serves both additions and removals: the owner looks the id up in the router and withdraws the
  // via if it is not there.
  owner().handleRemoteViaBgp(wanId, *notifier());
}

void RovaRemoteViaConfigSm::NestedSm_RemoteBgp::handleRemoteViaBgpDelete() {
  QOR_TRACE_ENTRY(8);
  if (peer()) owner().handleRemoteViaDelete(peer(), RemoteViaType::bgpVia);
}

/// Writes or withdraws one via. The caller has seen that `remoteDynamic` is on.
void RovaRemoteViaConfigSm::handleRemoteViaBgp(RovaWanId wanId,
                                               const RovaDynamicViaConfig& router) {
  const Kerno::IpGenAddr peer = router.peer();
  QOR_TRACE(8, "pathGroup: {}, peer {}, wanId: {}", pgName_, peer, wanId);
  if (!peer) return;
  auto record = getRemotePeer(peer);
  // Null means that the router no longer has this via, which selects the withdrawal below.
  const auto* via = router.via().find(wanId);
  // A configured name alone gives way, and comes along.
  if (via && record && record->remoteViaType() == RemoteViaType::staticVia &&
      record->remoteEncap().empty()) {
    QOR_TRACE(8, "Deleting the record of peer {} that holds only its name", peer);
    removeRemotePeer(peer);
    // The record was static, so the next check would turn BGP away. Cleared, it is created anew as
    // bgpVia.
    record = nullptr;
  }
  // Holds for withdrawals too, so a via that BGP loses does not touch a record of another source.
  if (record && record->remoteViaType() != RemoteViaType::bgpVia) {
    QOR_TRACE(8, "ignore BGP via since {} exists", viaTypeToStr(record->remoteViaType()));
    return;
  }

  if (via) {
    const RovaWanEndpoint endpoint = via->endpoint;
    QOR_TRACE(8, "wanId: {} viaAddr: {} dstPort: {}", wanId, endpoint.ipAddr, endpoint.udpPort);
    if (!record) record = createRemotePeerFor(peer, RemoteViaType::bgpVia);
    record->remoteEncapIs(learntWanId(wanId), endpoint);
  } else if (record) {
    // Uses the same learntWanId() as the write above, so that the keys match. The record goes with
    // its last via.
    record->remoteEncapDel(learntWanId(wanId));
    removeRemotePeerIfNoVias(peer);
  }
}

/// Returns whether BGP has a via for the peer.
bool RovaRemoteViaConfigSm::maybeDoRemoteViaBgp(const Kerno::IpGenAddr& peer) {
  QOR_TRACE(8, "pathGroup: {},  peer: {}", pgName_, peer);
  if (!pathGroupConfig_->remoteDynamic()) {
    QOR_TRACE(8, "remoteDynamic is disabled, Ignoring BGP vias");
    return false;
  }
  if (!rovaBgpFilteredPeer_) return false;
  const auto router = rovaBgpFilteredPeer_->router(peer);
  if (!router) return false;
  for (const auto& [wanId, via] : router->via()) {
    QOR_TRACE(8, "add BGP via {}", via.endpoint.ipAddr);
    handleRemoteViaBgp(wanId, *router);
  }
  // Tells what BGP has, not what was written: it is also true when the record stayed with another
  // source.
  return !router->via().empty();
}

// Answers the same question as maybeDoRemoteViaBgp() but writes nothing.
bool RovaRemoteViaConfigSm::bgpHasVias(const Kerno::IpGenAddr& peer) const {
  if (!pathGroupConfig_->remoteDynamic() || !rovaBgpFilteredPeer_) return false;
  const auto router = rovaBgpFilteredPeer_->router(peer);
  return router && !router->via().empty();
}

void RovaRemoteViaConfigSm::handleRemoteDynamic() {
  QOR_TRACE(8, "remoteDynamic enabled: {}", pathGroupConfig_->remoteDynamic() ? "Y" : "N");
  // The reactors exist even while remoteDynamic is off, since their handlers merely return early.
  // That is why switching it on can take in the vias that were passed over, with no new message
  // from BGP.
  for (const auto& [peer, reactor] : remoteBgp_) {
    if (pathGroupConfig_->remoteDynamic()) {
      reactor->handleRemoteViaBgp();
    } else {
      handleRemoteViaDelete(peer, RemoteViaType::bgpVia);
    }
  }
}

void RovaRemoteViaConfigSm::rovaBgpFilteredPeerIs(Ptr<RovaBgpFilteredPeer> filteredPeer) {
  // Setting the same object again must not drop and rebuild the watch.
  if (filteredPeer == rovaBgpFilteredPeer_) return;
  if (rovaBgpFilteredPeer_) unwatch(rovaBgpFilteredPeer_);
  rovaBgpFilteredPeer_ = std::move(filteredPeer);
  if (rovaBgpFilteredPeer_) remoteBgp_.follow(rovaBgpFilteredPeer_, RovaBgpFilteredPeer::routerId);
}

void RovaRemoteViaConfigSm::rovaBgpPeerFilterSmIs(Ptr<RovaBgpPeerFilterSm> filterSm) {
  rovaBgpPeerFilterSm_ = std::move(filterSm);
}

}  // namespace Rova
