#include "peers/RovaBgpPeerFilterSm.h"

#include "platform/qor/Trace.h"
#include "platform/toggle/Toggle.h"

namespace Rova {
namespace {

using Sorn::NodeScope;
using Sorn::SornNodeInfo;
using Sorn::SornRole;

QOR_TRACE_FACILITY("RovaBgpSm");

/// The handler in whose name its two outcomes trace.
constexpr const char* kHandleBgpPeerInfo =
    "void Rova::RovaBgpPeerFilterSm::handleBgpPeerInfo(const Kerno::IpGenAddr&)";

const Toggles::Toggle kWanFabric("SornWanFabric", "HalvoCommon.json", true);

/// Only two nodes whose places are fully set can be kept apart.
bool isPlaced(const SornNodeInfo& node) {
  return node.role != SornRole::unset && node.region != 0 && node.zone != 0 && node.site != 0;
}

}  // namespace

void RovaBgpFilteredPeer::routerIs(const Ptr<const RovaDynamicViaConfig>& router) {
  if (!router) Qor::throwMutatorArgNullPointerException(typeid(RovaBgpFilteredPeer), routerId.id);
  routerIs(router->peer(), router);
}

RovaBgpPeerFilterSm::RovaBgpPeerFilterSm(String pgName,
                                         Ptr<const Sorn::SornNodeStatus> sornNodeStatus,
                                         Ptr<const RovaBgpInput> rovaBgpInput,
                                         Ptr<const RovaBgpPathGroup> remotePathGroup,
                                         Ptr<RovaBgpFilteredPeer> rovaBgpFilteredPeer)
    : pgName_(std::move(pgName)),
      sornNodeStatus_(std::move(sornNodeStatus)),
      rovaBgpInput_(std::move(rovaBgpInput)),
      remotePathGroup_(std::move(remotePathGroup)),
      rovaBgpFilteredPeer_(std::move(rovaBgpFilteredPeer)) {
  const auto reviewAll = [this] { handleBgpPeerInfo(); };
  watch(sornNodeStatus_, Sorn::SornNodeStatus::nodeInfoId, reviewAll);
  watch(sornNodeStatus_, Sorn::SornNodeStatus::wanFabricRuleStatusId, reviewAll);
  watch(rovaBgpInput_, RovaBgpInput::remoteNodeInfoId, &RovaBgpPeerFilterSm::handleBgpPeerInfo);
  watch(remotePathGroup_, RovaBgpPathGroup::routerId, &RovaBgpPeerFilterSm::handleBgpPeerInfo);
  handleBgpPeerInfo();
}

void RovaBgpPeerFilterSm::handleBgpPeerInfo() {
  if (!remotePathGroup_) return;
  QOR_TRACE(8, "Path group {}", pgName_);
  for (const auto& [peer, router] : remotePathGroup_->router()) handleBgpPeerInfo(peer);
}

void RovaBgpPeerFilterSm::handleBgpPeerInfo(const Kerno::IpGenAddr& peer) {
  QOR_TRACE(8, "peer vtep {}", peer);
  const auto router = remotePathGroup_->router(peer);
  const SornNodeInfo* nodeInfo = rovaBgpInput_->remoteNodeInfo().find(peer);
  if (router && nodeInfo && isPeerAllowed(*nodeInfo)) {
    admit(router);
  } else {
    withdraw(peer);
  }
}

void RovaBgpPeerFilterSm::handleDestroy() {
  if (rovaBgpFilteredPeer_) rovaBgpFilteredPeer_->routerDelAll();
}

void RovaBgpPeerFilterSm::admit(const Ptr<const RovaDynamicViaConfig>& router) {
  QOR_TRACE_FUNCTION(kHandleBgpPeerInfo);
  QOR_TRACE(8, "peer {} is allowed. ", router->peer());
  if (rovaBgpFilteredPeer_->router(router->peer()) == router) return;
  QOR_TRACE(8, "adding vtep {} to filtered list", router->peer());
  rovaBgpFilteredPeer_->routerIs(router);
}

void RovaBgpPeerFilterSm::withdraw(const Kerno::IpGenAddr& peer) {
  QOR_TRACE_FUNCTION(kHandleBgpPeerInfo);
  QOR_TRACE(8, "peer {} is either not allowed or being withdrawn.", peer);
  if (!rovaBgpFilteredPeer_->routerHas(peer)) return;
  QOR_TRACE(8, "deleting vtep from filtered list{}", peer);
  rovaBgpFilteredPeer_->routerDel(peer);
}

bool RovaBgpPeerFilterSm::isPeerAllowed(const SornNodeInfo& peer) const {
  return kWanFabric.enabled() ? isPeerAllowedInWanFabric(peer) : isPeerAllowedLegacy(peer);
}

bool RovaBgpPeerFilterSm::isPeerAllowedInWanFabric(const SornNodeInfo& peer) const {
  QOR_TRACE(8, "peerNode {}", peer);
  if (!sornNodeStatus_) return true;
  const SornNodeInfo& self = sornNodeStatus_->nodeInfo();
  if (!isPlaced(self) || !isPlaced(peer)) return true;

  // A role without a rule gets the default one: our own region and zone.
  const Sorn::SornWanFabricRuleStatus rule = sornNodeStatus_->wanFabricRuleStatus(peer.role);
  return (self.region == peer.region || rule.interRegion) &&
         (self.zone == peer.zone || rule.interZone) && !rule.refused;
}

bool RovaBgpPeerFilterSm::isPeerAllowedLegacy(const SornNodeInfo& peer) const {
  if (!sornNodeStatus_) return true;
  const SornNodeInfo& self = sornNodeStatus_->nodeInfo();
  QOR_TRACE(8, "self {}, peerNode {}", self, peer);
  if (!isPlaced(self) || !isPlaced(peer)) return true;

  const auto either = [&](SornRole role) { return self.role == role || peer.role == role; };
  const auto both = [&](SornRole role) { return self.role == role && peer.role == role; };
  const NodeScope scope = selfToPeerScope(peer);
  QOR_TRACE(8, "scope {}", scope);
  switch (scope) {
    case NodeScope::intraSite: return false;
    case NodeScope::interSite: return true;
    case NodeScope::interZone: return either(SornRole::zoneHub) || !either(SornRole::spoke);
    case NodeScope::interRegion: return both(SornRole::zoneHub) || both(SornRole::regionHub);
  }
  return false;
}

NodeScope RovaBgpPeerFilterSm::selfToPeerScope(const SornNodeInfo& peer) const {
  const SornNodeInfo& self = sornNodeStatus_->nodeInfo();
  if (self.region != peer.region) return NodeScope::interRegion;
  if (self.zone != peer.zone) return NodeScope::interZone;
  return self.site != peer.site ? NodeScope::interSite : NodeScope::intraSite;
}

Ptr<RovaBgpFilteredPeer> rovaBgpFilteredPeerFactory() {
  return RovaBgpFilteredPeer::RovaBgpFilteredPeerIs();
}

Ptr<RovaBgpPeerFilterSm> rovaBgpPeerFilterSmFactory(
    const String& pgName, const Ptr<const Sorn::SornNodeStatus>& sornNodeStatus,
    const Ptr<const RovaBgpInput>& rovaBgpInput, const Ptr<const RovaBgpPathGroup>& remotePathGroup,
    const Ptr<RovaBgpFilteredPeer>& rovaBgpFilteredPeer) {
  return RovaBgpPeerFilterSm::RovaBgpPeerFilterSmIs(pgName, sornNodeStatus, rovaBgpInput,
                                                    remotePathGroup, rovaBgpFilteredPeer);
}

}  // namespace Rova
