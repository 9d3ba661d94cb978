// The status entry of each path, which is what other agents and the forwarding plane know of it.
// It joins the path's identity, its group's parameters and what path resolution has found.

#include "pathgroup/NestedReactors.h"
#include "platform/ipsec/Ipsec.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {
namespace {

constexpr const char* kRovaIntfName = "Rova1";
constexpr U16 kMaxInitialMtu = 1500;

RovaWanEndpoint withPort(RovaWanEndpoint endpoint, U16 udpPort) {
  endpoint.udpPort = udpPort;
  return endpoint;
}

}  // namespace

RovaPathGroupDirSm::NestedSm_PathResVrfStatus::NestedSm_PathResVrfStatus(
    const Ptr<const PathResolutionVrfStatus>& status, RovaPathGroupDirSm& dirSm)
    : NotifieeConst(status, dirSm), vrfName_(status->vrfName()) {
  watch(status, PathResolutionVrfStatus::statusEntryId,
        &NestedSm_PathResVrfStatus::handlePathResolutionStatus);
  for (const auto& [index, resolved] : status->statusEntry()) handlePathResolutionStatus(index);
}

/// What the new status holds already is taken up only as it changes.
void RovaPathGroupDirSm::NestedSm_PathResVrfStatus::onNotifierReplaced(
    const PathResolutionVrfStatus& /*old*/) {}

void RovaPathGroupDirSm::NestedSm_PathResVrfStatus::handlePathResolutionStatus(
    RovaPathIndex index) {
  if (notifier()->statusEntryHas(index)) {
    owner().updatePathStatusEntry(index, vrfName_);
  } else {
    owner().deletePathStatusEntry(index, vrfName_);
  }
}

Ptr<PathStatusEntry> RovaPathGroupDirSm::pathStatusEntry(RovaPathIndex index,
                                                         const L3::VrfName& vrfName) const {
  const auto status = in_.pathStatusDir->pathStatus(vrfName);
  return status ? status->pathStatusEntry(index) : nullptr;
}

void RovaPathGroupDirSm::updatePathStatusEntry(RovaPathIndex index, const L3::VrfName& vrfName) {
  QOR_TRACE(8, "pathIndex {} vrfName {}", index, vrfName);
  const L3::VrfName* vrfOfPath = vrfOfPath_.find(index);
  if (!vrfOfPath || *vrfOfPath != vrfName) {
    return QOR_TRACE(7, "No path {} in vrf {}, skipping its resolution status", index, vrfName);
  }
  const auto resolution = resolutionOfVrf(vrfName);
  if (!resolution) return;
  const auto info = in_.rovaDb->activePathInfo(index);
  QOR_ASSERT_TEXT(info, "!!pathInfo");
  const PathResolutionStatusEntry resolved = resolution->statusEntry(index);
  const PathState state = pathStateOf(*info, resolved);
  const auto entry = findOrCreatePathStatusEntry(*info, vrfName, state);
  if (!entry) return QOR_TRACE(8, "PathStatusEntry for path {} not found", index);

  QOR_TRACE(8, "Updating pathStatusEntry for pathIndex {}", index);
  updateEndPoints(*entry, *info);
  const auto config = in_.cliConfig->pathGroupConfig(info->pgName());
  if (config && pgState(info->pgName()) != LifecycleState::deletePending) {
    updatePathParams(*entry, *config);
  } else {
    QOR_TRACE(7, "Path group {} is in delete pending state. No update required.", info->pgName());
  }
  updatePathRouteState(*entry, *info, resolved);
  entry->pathInfoIs({pathTypeOf(*info), state, resolved.pathVia, resolved.ipsecEncapId});
  entry->programmedIs(resolved.programmed);
  updateSiteGroupStatus(*info, entry->programmed());
}

/// Null for a path learnt through STUN that is not resolved, which has no entry.
Ptr<PathStatusEntry> RovaPathGroupDirSm::findOrCreatePathStatusEntry(const RovaPathInfo& info,
                                                                     const L3::VrfName& vrfName,
                                                                     PathState state) {
  const RovaPathIndex index = info.pathIndex();
  QOR_TRACE(8, "PathIndex {}", index);
  const auto status = in_.pathStatusDir->pathStatus(vrfName);
  if (!status) {
    QOR_TRACE(8, "pathStatus not found for vrf {}", vrfName);
    return nullptr;
  }
  auto entry = status->pathStatusEntry(index);
  if (info.remoteViaType() != RemoteViaType::stunVia || state == PathState::up) {
    if (entry) return entry;
    QOR_TRACE(8, "Adding pathStatusEntry for pathIndex {}", index);
    return createPathStatusEntry(info, *status);
  }
  if (entry) {
    QOR_TRACE(8, "Deleting pathStatusEntry for unresolved Stun path {}", index);
    deletePathStatusEntry(index, vrfName);
  } else {
    QOR_TRACE(8, "Not creating pathStatusEntry for unresolved Stun path {}", index);
  }
  return nullptr;
}

Ptr<PathStatusEntry> RovaPathGroupDirSm::createPathStatusEntry(const RovaPathInfo& info,
                                                               PathStatus& status) {
  QOR_TRACE(8, "PathIndex {}", info.pathIndex());
  QOR_TRACE(8, "Adding pathStatusEntry for pathIndex {}", info.pathIndex());
  const PathEndpoint& endpoint = info.pathEndpoint();
  auto entry = status.pathStatusEntryIs(info.pathIndex());
  entry->labelIs(info.pathIndex().value());
  entry->pathKeyIs(info.pathKey());
  entry->localIntfIs(endpointOfWanId(endpoint.localWanId).localIntf);
  entry->rovaHopIs({endpoint.localWanId, endpoint.remoteWanId, endpoint.remotePeerIp});
  entry->viaTypeIs(info.remoteViaType());
  entry->pgNameIs(info.pgName());
  entry->pathViaPairIs(info.pathViaPair());
  entry->pathMtuIs(Sorn::PathMtu(getPathInitialMtu()));
  entry->interfaceTagIs(getInterfaceTag(endpoint.localWanId));
  return entry;
}

/// Has an existing entry follow a new key or via type.
void RovaPathGroupDirSm::refreshPathStatusEntry(const RovaPathInfo& info,
                                                const L3::VrfName& vrfName) {
  const auto entry = pathStatusEntry(info.pathIndex(), vrfName);
  if (!entry) return;
  updateEndPoints(*entry, info);
  entry->pathKeyIs(info.pathKey());
  entry->viaTypeIs(info.remoteViaType());
  entry->exportToWayseerIs(getExportToWayseer(entry->viaType(), entry->lanPathGroup()));
}

void RovaPathGroupDirSm::deletePathStatusEntry(RovaPathIndex index, const L3::VrfName& vrfName) {
  QOR_TRACE(8, "Deleting pathStatusEntry for path {} vrfName {}", index, vrfName);
  const auto status = in_.pathStatusDir->pathStatus(vrfName);
  if (!status) return QOR_TRACE(7, "pathStatus not found for vrf {}", vrfName);
  const auto entry = status->pathStatusEntry(index);
  if (!entry) return QOR_TRACE(8, "pathStatusEntry for path {} not found", index);
  QOR_TRACE(8, "Path group {}, peer IP {}, path src {}, dst {}", entry->pgName(),
            entry->rovaHop().remotePeerIp, entry->pathKey().srcAddr, entry->pathKey().dstAddr);
  if (const auto info = in_.rovaDb->activePathInfo(index)) updateSiteGroupStatus(*info, false);
  status->pathStatusEntryDel(index);
}

void RovaPathGroupDirSm::updateEndPoints(PathStatusEntry& entry, const RovaPathInfo& info) const {
  const PathEndpoint& endpoint = info.pathEndpoint();
  const PathKey& key = info.pathKey();
  const U16 localPort =
      pathTypeOf(info) == PathType::ipsec ? Ipsec::kNatTraversalPort : in_.cliConfig->udpPort();
  // A static via names no port: its router is taken to listen where we do.
  const bool isStatic = info.remoteViaType() == RemoteViaType::staticVia;
  entry.localEndPointIs({endpoint.localWanId, key.srcAddr, localPort});
  if (isStatic) entry.useDefaultDstPortIs(true);
  entry.remoteEndPointIs(
      {endpoint.remoteWanId.wanId, key.dstAddr, isStatic ? localPort : key.dstPort});
}

void RovaPathGroupDirSm::updatePathParams(PathStatusEntry& entry, const PathGroupConfig& config) {
  const U16 mtuDiscInterval = getMtuDiscIntervalConfig(entry.pgName());
  QOR_TRACE(7, "Setting path parameters for path index {} (src: {}, dst {}) ", entry.pathIndex(),
            entry.pathKey().srcAddr, entry.pathKey().dstAddr);
  QOR_TRACE(7, "   mss {}", config.mss());
  entry.mssEgressIs(config.mss());
  QOR_TRACE(7, "   POMO idlePathProbe {}", config.idlePathProbe());
  entry.idlePathProbeIs(config.idlePathProbe());
  QOR_TRACE(7, "   POMO keepaaliveInterval {}, feedback scale {}", config.keepaliveInterval(),
            config.feedbackScale());
  entry.keepaliveIntervalIs(config.keepaliveInterval());
  entry.feedbackScaleIs(config.feedbackScale());
  QOR_TRACE(7, "   mtu {}", config.mtu());
  entry.mtuConfigIs(config.mtu());
  QOR_TRACE(7, "   mtuDiscInterval {}", mtuDiscInterval);
  entry.mtuDiscIntervalConfigIs(mtuDiscInterval);
  QOR_TRACE(7, "   pathGroupId {}", config.pathGroupId());
  entry.pathGroupIdIs(config.pathGroupId());

  const auto info = in_.rovaDb->activePathInfo(entry.pathIndex());
  QOR_ASSERT_TEXT(info, "pathInfo != nullptr");
  if (pathTypeOf(*info) != PathType::ipsec) {
    const U16 udpPort = in_.cliConfig->udpPort();
    entry.localEndPointIs(withPort(entry.localEndPoint(), udpPort));
    if (entry.useDefaultDstPort()) {
      entry.remoteEndPointIs(withPort(entry.remoteEndPoint(), udpPort));
    }
  }

  QOR_TRACE(7, "   flowAssignmentLan {}", config.flowAssignmentLan());
  entry.lanPathGroupIs(config.flowAssignmentLan());
  entry.exportToWayseerIs(getExportToWayseer(entry.viaType(), config.flowAssignmentLan()));
}

U16 RovaPathGroupDirSm::getMtuDiscIntervalConfig(const String& pgName) const {
  const auto config = in_.cliConfig->pathGroupConfig(pgName);
  const U16 interval = config ? config->mtuDiscInterval() : 0;
  return interval != 0 ? interval : in_.cliConfig->mtuDiscInterval();
}

bool RovaPathGroupDirSm::getExportToWayseer(RemoteViaType viaType, bool flowAssignmentLan) {
  return viaType == RemoteViaType::staticVia ? flowAssignmentLan : viaType == RemoteViaType::bgpVia;
}

U16 RovaPathGroupDirSm::getPathInitialMtu() const {
  const auto status = in_.allIntfStatusDir->intfStatus(Kerno::IntfId(kRovaIntfName));
  if (!status) {
    QOR_TRACE(8, "RovaIntf Interface status not found, using 1500 as MTU");
    return kMaxInitialMtu;
  }
  if (status->mtu() > kMaxInitialMtu) {
    QOR_TRACE(8, "RovaIntf Interface MTU > 1500, setting PathMtu: 1500");
    return kMaxInitialMtu;
  }
  QOR_TRACE(8, "RovaIntf Interface MTU: {}", status->mtu());
  return status->mtu();
}

}  // namespace Rova
