// Vias that peers show to our STUN server. They displace every other source, being the only ones
// known to get through the peer's NAT.
#include "peers/ViaSources.h"
#include "platform/qor/Trace.h"
#include "platform/toggle/Toggle.h"

namespace Rova {
namespace {

QOR_TRACE_FACILITY("RovaRemoteViaConfigSm");

bool toggleRovaStunPathGroupMatchEnabled() {
  static const Toggles::Toggle toggle("RovaStunPathGroupMatch", "Rova.json", true);
  return toggle.enabled();
}

}  // namespace

RovaRemoteViaConfigSm::NestedSm_RemoteStunClient::NestedSm_RemoteStunClient(
    Ptr<const RovaStunViaConfig> client, RovaRemoteViaConfigSm& owner)
    : NotifieeConst(std::move(client), owner) {
  watch(notifier(), RovaStunViaConfig::viaId, &NestedSm_RemoteStunClient::handleRemoteViaStun);
  handleRemoteViaStun();
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStunClient::onNotifierReplaced(
    const RovaStunViaConfig& old) {
  handleRemoteViaStun();
  for (const auto& [wanId, via] : old.via()) {
    if (!notifier()->viaHas(wanId)) handleRemoteViaStun(wanId);
  }
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStunClient::handleRemoteViaStun() {
  QOR_TRACE(8, "RovaRemoteViaConfigSm::{} peer: {}", "handleRemoteViaStun", peer());
  for (const auto& [wanId, via] : notifier()->via()) handleRemoteViaStun(wanId);
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStunClient::handleRemoteViaStun(RovaWanId wanId) {
  QOR_TRACE(8, "RovaRemoteViaConfigSm::{} peer: {}, wanId {}", "handleRemoteViaStun", peer(),
            wanId);
  const RovaStunEndpoint* via = notifier()->via().find(wanId);
  if (via && owner().acceptsStunVia(*via)) {
    takeVia(wanId, via->endpoint);
  } else {
    withdrawVia(wanId);
  }
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStunClient::handleRemoteViaStunDelete() {
  QOR_TRACE(8, "RovaRemoteViaConfigSm::{} peer: {}", "handleRemoteViaStunDelete", peer());
  owner().handleRemoteViaDelete(peer(), RemoteViaType::stunVia);
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStunClient::takeVia(RovaWanId wanId,
                                                               RovaWanEndpoint endpoint) {
  QOR_TRACE_FUNCTION(
      "void Rova::RovaRemoteViaConfigSm::NestedSm_RemoteStunClient::handleRemoteViaStun("
      "Rova::RovaWanId)");
  auto record = owner().getRemotePeer(peer());
  if (record && record->remoteViaType() != RemoteViaType::stunVia) {
    QOR_TRACE(8, "Deleting existing {} for peer {} since STUN input overrides",
              viaTypeToStr(record->remoteViaType()), peer());
    owner().removeRemotePeer(peer());
    record = nullptr;
  }
  if (!record) record = owner().createRemotePeerFor(peer(), RemoteViaType::stunVia);
  QOR_TRACE(8, "wanId: {} viaAddr: {} dstPort: {}", wanId, endpoint.ipAddr, endpoint.udpPort);
  record->remoteEncapIs(learntWanId(wanId), endpoint);
}

void RovaRemoteViaConfigSm::NestedSm_RemoteStunClient::withdrawVia(RovaWanId wanId) {
  const auto record = owner().getRemotePeer(peer());
  if (!record || record->remoteViaType() != RemoteViaType::stunVia) return;
  record->remoteEncapDel(learntWanId(wanId));
  // Even a named record goes: left empty, it would keep the other sources out.
  if (record->remoteEncap().empty()) owner().handleRemoteViaDelete(peer(), RemoteViaType::stunVia);
}

/// A via is for the group that it names; for every group when that one has no local endpoint here.
bool RovaRemoteViaConfigSm::acceptsStunVia(const RovaStunEndpoint& via) const {
  if (!toggleRovaStunPathGroupMatchEnabled()) return via != RovaStunEndpoint();
  if (via.pgName == pgName_) return true;
  const auto namedGroup = rovaDb_->pathGroupInfo(via.pgName);
  return !namedGroup || namedGroup->rovaPgIntfCounter() == 0;
}

/// A null counter is that of a group that has just come, or gone.
void RovaRemoteViaConfigSm::handlePgIntfCounter(const String& name, const U32* was,
                                                const U32* now) {
  if (!toggleRovaStunPathGroupMatchEnabled()) return;
  QOR_TRACE(8, "pgName: {}, PG with counter update: {}, ", pgName_, name);
  if (name == pgName_) return;

  const bool hadIntf = was && *was > 0;
  const bool hasIntf = now && *now > 0;
  QOR_TRACE(8, "First interface added: {}, Last interface deleted: {}", hasIntf && !hadIntf,
            hadIntf && !hasIntf);
  if (hadIntf == hasIntf) return;
  for (const auto& [peer, reactor] : remoteStunClient_) reactor->handleRemoteViaStun();
}

}  // namespace Rova
