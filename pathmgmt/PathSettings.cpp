// What a group passes on to its paths: their public address, their parameters and their IPsec.
#include "pathgroup/RovaPathGroupDirSm.h"
#include "pathmgmt/RovaPathGroupSm.h"
#include "platform/qor/Trace.h"

// Carries a group's settings over to its paths: an exported public address, path parameters and
// the IPsec state per via type. Paths are known by index and VRF id, while the tables to be
// written are found by VRF name. When the id cannot be resolved, the path is held under that id,
// and takeUpHeldForVrfName later repeats the work from the current state.
QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {

void RovaPathGroupSm::handlePathGroupExport(RovaWanId wanId) {
  const auto* exported = pathGroupInfo_->pathGroupExportInfo().find(wanId);
  QOR_TRACE(7, "pgName {}, wanId {}, added {}", pgName_, wanId, exported != nullptr);
  if (!exported) return;  // The paths keep the last address that was exported.

  const Kerno::IpGenAddr publicIp = exported->endpoint.ipAddr;
  // One WAN id can serve several paths, so the walk goes on after a match.
  for (const auto& [pathIndex, pathKey] : pathGroupInfo_->pathKeySet()) {
    const auto pathInfo = rovaDb_->activePathInfo(pathIndex);
    if (!pathInfo) {
      QOR_TRACE(7, "No active path info for pathIndex {}", pathIndex);
    } else if (pathInfo->pathEndpoint().localWanId == wanId) {
      QOR_TRACE(7, "Found pathIndex {} for wanId {}", pathIndex, wanId);
      // Stored on the active path before the VRF is looked up. If updatePublicIp has to hold the
      // path, takeUpHeldForVrfName reads the address back from here, as only the path index is
      // held.
      pathInfo->publicIpIs(publicIp);
      updatePublicIp(pathIndex, pathKey.vrfId, publicIp);
    }
  }
}

/// Where the id names no VRF, or one that does not have the path, the path's VRF may have lent its
/// id: the address waits until the id names a VRF again.
void RovaPathGroupSm::updatePublicIp(RovaPathIndex pathIndex, U32 vrfId,
                                     const Kerno::IpGenAddr& publicIp) {
  const L3::VrfName vrfName = getVrfName(rovaDb_->vrfIdMapStatus(), vrfId);
  if (vrfName.empty()) {
    heldForVrfName_.hold(vrfId, pathIndex);
    return QOR_TRACE(7, "Vrf name is empty for vrf id {}", vrfId);
  }
  const auto pathConfig = pgDirSm_.inputs().pathConfigDir->pathConfig(vrfName);
  const auto entry = pathConfig ? pathConfig->pathConfigEntry(pathIndex) : nullptr;
  // The entry is null both when the VRF has no path config and when that config lacks the path, so
  // this one line holds the path in both cases. It has to come before the returns below.
  if (!entry) heldForVrfName_.hold(vrfId, pathIndex);
  if (!pathConfig) return QOR_TRACE(7, "pathConfig is empty for vrf {}", vrfName);
  if (!entry) return;
  QOR_TRACE(7, "Updating public IP to {} in pathConfigEntry", publicIp);
  entry->publicIpIs(publicIp);
}

void RovaPathGroupSm::updatePathParams() {
  QOR_TRACE(7, "pgName: {}", pgName_);
  if (isDeletePending()) return;  // Its configuration is gone, and its paths are about to be.
  for (const auto& [pathIndex, pathKey] : pathGroupInfo_->pathKeySet()) {
    const auto entry = findPathStatusEntry(pathIndex, pathKey.vrfId);
    if (!entry) continue;
    QOR_TRACE(7, "Setting path parameters for path index {} (src: {}, dst {}) ", pathIndex,
              entry->pathKey().srcAddr, entry->pathKey().dstAddr);
    pgDirSm_.updatePathParams(*entry, *pathGroupConfig_);
  }
}

// Null has three causes, and only a missing VRF name holds the path for later. A missing VRF
// status or path entry is just traced, and the caller skips the path.
Ptr<PathStatusEntry> RovaPathGroupSm::findPathStatusEntry(RovaPathIndex pathIndex, U32 vrfId) {
  const L3::VrfName vrfName = getVrfName(rovaDb_->vrfIdMapStatus(), vrfId);
  if (vrfName.empty()) {
    QOR_TRACE(7, "Cannot find vrf name for vrf id {}", vrfId);
    heldForVrfName_.hold(vrfId, pathIndex);
    return nullptr;
  }
  const auto pathStatus = pgDirSm_.inputs().pathStatusDir->pathStatus(vrfName);
  if (!pathStatus) {
    QOR_TRACE(7, "pathStatus not found for vrf {}", vrfName);
    return nullptr;
  }
  auto entry = pathStatus->pathStatusEntry(pathIndex);
  if (!entry) QOR_TRACE(7, "pathStatusEntry not found for path index {}", pathIndex);
  return entry;
}

void RovaPathGroupSm::takeUpHeldForVrfName(U32 vrfId) {
  heldForVrfName_.takeUp(vrfId, [&](RovaPathIndex pathIndex) {
    const PathKey* key = pathGroupInfo_->pathKeySet().find(pathIndex);
    const auto pathInfo = rovaDb_->activePathInfo(pathIndex);
    // The path is checked against the present state, not that of when it was held. One held under
    // VRF id 5 whose key now says 7 is skipped. Either helper below may hold the path again if the
    // id still has no name.
    if (!key || key->vrfId != vrfId || !pathInfo) return;  // It has gone or moved since.
    updatePublicIp(pathIndex, vrfId, pathInfo->publicIp());
    // As in updatePathParams, a group that is being deleted passes on no parameters; the public
    // address above is still written.
    if (isDeletePending()) return;
    if (const auto entry = findPathStatusEntry(pathIndex, vrfId)) {
      pgDirSm_.updatePathParams(*entry, *pathGroupConfig_);
    }
  });
}

void RovaPathGroupSm::handlePathGroupIpsecConfig() {
  QOR_TRACE(7, "pgName: {}", pgName_);
  // Static and BGP vias get separate states, because one group configuration can give a different
  // answer for each type.
  pathGroupInfo_->ipsecStateIs(ipsecStateOf(*pathGroupConfig_, RemoteViaType::staticVia));
  pathGroupInfo_->dynamicIpsecStateIs(ipsecStateOf(*pathGroupConfig_, RemoteViaType::bgpVia));
}

String RovaPathGroupSm::getRemoteViaIpsecProfile(RemoteViaType viaType) const {
  QOR_TRACE(8, "   Remote Via Type: {}", viaTypeToStr(viaType));
  QOR_TRACE(8, "   PathGroupIpsec: {}", pathGroupConfig_->ipsecProfile());
  const bool secured = ipsecStateOf(*pathGroupConfig_, viaType) == IpsecConfigState::ipsec;
  // An empty string means that vias of this type run without IPsec. It is decided by the same
  // ipsecStateOf that sets the group's states, so the two agree for the same configuration.
  String profile = secured ? pathGroupConfig_->ipsecProfile() : "";
  QOR_TRACE(8, "   Final Ipsec Profile: {}", profile);
  return profile;
}

}  // namespace Rova
