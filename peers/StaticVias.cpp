// Vias and peer names from the path group's configuration. They yield to STUN and displace BGP.
#include "peers/ViaSources.h"
#include "platform/ipsec/Ipsec.h"
#include "platform/qor/Trace.h"

namespace Rova {
namespace {

QOR_TRACE_FACILITY("RovaRemoteViaConfigSm");

/// The one writer of static vias, in whose name its two halves trace.
constexpr const char* kUpdateRemoteViaStatic =
    "void Rova::RovaRemoteViaConfigSm::NestedSm_RemoteStatic::updateRemoteViaStatic("
    "const Kerno::IpGenAddr&, bool, bool)";

/// The peer has told us no id for a configured via, so its address serves as one: the last 32 bits
/// of it.
RemoteWanId staticWanId(const Kerno::IpGenAddr& via) {
  return {.wanId = RovaWanId(via.low32()), .fromRemotePeer = false};
}

}  // namespace

RovaRemoteViaConfigSm::NestedSm_RemoteStatic::NestedSm_RemoteStatic(
    Ptr<const RovaStaticViaConfig> entry, RovaRemoteViaConfigSm& owner)
    : NotifieeConst(std::move(entry), owner) {
  watch(notifier(), RovaStaticViaConfig::peerNameId, &NestedSm_RemoteStatic::handlePeerName);
  watch(notifier(), RovaStaticViaConfig::remoteEncapId,
        &NestedSm_RemoteStatic::handleRemoteViaStatic);
  handleRemoteViaStatic();
  if (owner.getRemotePeer(peer()) || !notifier()->peerName().empty()) handlePeerName();
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStatic::handleInitialized() {
  QOR_TRACE_ENTRY(8);
  handleRemoteViaStatic();
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStatic::onNotifierReplaced(
    const RovaStaticViaConfig& old) {
  handleRemoteViaStatic();
  for (const auto& [via, unused] : old.remoteEncap()) {
    if (!notifier()->remoteEncapHas(via)) handleRemoteViaStatic(via);
  }
  handlePeerName();
}

/// The name goes into the record whichever source holds it.
void RovaRemoteViaConfigSm::NestedSm_RemoteStatic::handlePeerName() {
  QOR_TRACE_ENTRY(8);
  if (!peer()) return;
  auto record = owner().getRemotePeer(peer());
  if (!record) record = owner().createRemotePeer(peer());
  QOR_TRACE(8, "peerIp: {} curPeerName: {} newPeerName: {}", peer(), record->peerName(),
            notifier()->peerName());
  record->peerNameIs(notifier()->peerName());
  owner().removeRemotePeerIfNoVias(peer());
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStatic::handleRemoteViaStatic() {
  if (!peer()) return;
  QOR_TRACE(8, "peer: {}", peer());
  for (const auto& [via, unused] : notifier()->remoteEncap()) handleRemoteViaStatic(via);
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStatic::handleRemoteViaStatic(
    const Kerno::IpGenAddr& via) {
  QOR_TRACE(8, "peer {}, viaAddr {}", peer(), via);
  updateRemoteViaStatic(via, !notifier()->remoteEncapHas(via), /*ipsecProfileChanged=*/false);
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStatic::handleRemoteViaStaticDelete() {
  QOR_TRACE_ENTRY(8);
  if (!peer()) return;
  owner().handleRemoteViaDelete(peer(), RemoteViaType::staticVia);

  // The record of another source stays, but the name in it was ours.
  if (const auto record = owner().getRemotePeer(peer())) {
    record->peerNameIs({});
    owner().removeRemotePeerIfNoVias(peer());
  }
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStatic::updateAllVias(bool ipsecProfileChanged) {
  for (const auto& [via, unused] : notifier()->remoteEncap()) {
    updateRemoteViaStatic(via, /*isDelete=*/false, ipsecProfileChanged);
  }
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStatic::updateRemoteViaStatic(
    const Kerno::IpGenAddr& via, bool isDelete, bool ipsecProfileChanged) {
  QOR_TRACE(8, "peer {}, viaAddr {}", peer(), via);
  QOR_TRACE(8, "ipsecProfileChanged {}", ipsecProfileChanged);
  if (!peer()) return;
  if (isDelete) {
    deleteVia(via);
  } else {
    addVia(via, ipsecProfileChanged);
  }
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStatic::addVia(const Kerno::IpGenAddr& via,
                                                          bool ipsecProfileChanged) {
  QOR_TRACE_FUNCTION(kUpdateRemoteViaStatic);
  auto record = owner().getRemotePeer(peer());
  if (record && record->remoteViaType() == RemoteViaType::stunVia) {
    QOR_TRACE(8, "Ignore static via for peer {} since Stun via exists", peer());
    return;
  }
  if (record && record->remoteViaType() == RemoteViaType::bgpVia) {
    QOR_TRACE(8, "Deleting existing BGP via for peer {} since config overrides", peer());
    owner().removeRemotePeer(peer());
    record = nullptr;
  }
  if (!record) record = owner().createRemotePeerFor(peer(), RemoteViaType::staticVia);

  const RemoteWanId id = staticWanId(via);
  // Of the configured vias that share an id, the last in address order has it.
  const RovaWanEndpoint* held = record->remoteEncap().find(id);
  if (held && held->ipAddr > via && notifier()->remoteEncapHas(held->ipAddr)) return;
  QOR_TRACE(8, "Adding via {} with wanId {}", via, id.wanId);
  record->remoteEncapIs(id, {id.wanId, via, owner().staticViaUdpPort()});
  record->ipsecProfileChangedIs(ipsecProfileChanged);
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStatic::deleteVia(const Kerno::IpGenAddr& via) {
  QOR_TRACE_FUNCTION(kUpdateRemoteViaStatic);
  const auto record = owner().getRemotePeer(peer());
  if (!record) {
    QOR_TRACE(8, "Peer entry not found");
    return;
  }
  if (record->remoteViaType() != RemoteViaType::staticVia) {
    QOR_TRACE(8, "Peer entry has {}. Not deleting static via {}",
              viaTypeToStr(record->remoteViaType()), via);
    return;
  }
  const RemoteWanId id = staticWanId(via);
  const RovaWanEndpoint* held = record->remoteEncap().find(id);
  if (held && held->ipAddr != via) return;  // Another via that shares the id has the entry.
  QOR_TRACE(8, "Deleting via {}", via);
  record->remoteEncapDel(id);
  for (const auto& [other, unused] : notifier()->remoteEncap()) {
    if (staticWanId(other) == id) addVia(other, /*ipsecProfileChanged=*/false);
  }
  owner().removeRemotePeerIfNoVias(peer());
}

/// Returns whether the configuration has a via for the peer.
bool RovaRemoteViaConfigSm::maybeDoRemoteViaStatic(const Kerno::IpGenAddr& peer) {
  QOR_TRACE(8, "peer {}", peer);
  const auto reactor = remoteStatic_.get(peer);
  if (!reactor || reactor->notifier()->remoteEncap().empty()) return false;
  reactor->updateAllVias(/*ipsecProfileChanged=*/false);
  return true;
}

/// The flag is a pulse, on whose rise path management renews the peer's paths.
void RovaRemoteViaConfigSm::updateAllRemoteViaStatic(bool ipsecProfileChanged) {
  QOR_TRACE(8, "ipsecProfileChanged {}", ipsecProfileChanged);
  for (const auto& [peer, reactor] : remoteStatic_) {
    reactor->updateAllVias(ipsecProfileChanged);
    if (const auto record = getRemotePeer(peer)) record->ipsecProfileChangedIs(false);
  }
}

void RovaRemoteViaConfigSm::handleIpsecProfileChange() {
  QOR_TRACE(8, "ipsecProfile changed to {}", pathGroupConfig_->ipsecProfile());
  updateAllRemoteViaStatic(/*ipsecProfileChanged=*/true);
}

void RovaRemoteViaConfigSm::handleUdpPort() {
  QOR_TRACE(8, "dstPort changed to {}", cliConfig_->udpPort());
  if (!pathGroupConfig_->ipsecProfile().empty()) {
    QOR_TRACE(8, "Ignoring udp port change since ipsec is enabled in pg {}", pgName_);
    return;
  }
  updateAllRemoteViaStatic(/*ipsecProfileChanged=*/false);
}

U16 RovaRemoteViaConfigSm::staticViaUdpPort() const {
  return pathGroupConfig_->ipsecProfile().empty() ? cliConfig_->udpPort()
                                                  : Ipsec::kNatTraversalPort;
}

}  // namespace Rova
