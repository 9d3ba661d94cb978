// Which endpoint each own or imported WAN id is exported with, and what makes us choose again.
#include "platform/qor/Trace.h"
#include "stun/RovaPathExportSm.h"

QOR_TRACE_FACILITY("RovaPathExportSm");

namespace Rova {
namespace {

/// The interface's public address, else the local address's; unset when neither has one.
Kerno::IpGenAddr configuredPublicIp(const Ptr<const PathGroupConfig>& config,
                                    const Kerno::IntfId& intf, const Kerno::IpGenAddr& ip) {
  if (!config) return {};
  const LocalIntfConfig* member = intf ? config->localIntf().find(intf) : nullptr;
  if (member && member->publicIp) return member->publicIp;
  return ip ? config->localIp(ip) : Kerno::IpGenAddr();
}

}  // namespace

void RovaPathExportSm::handleLocalPgInfo() {
  for (const auto& [wanId, local] : pathGroupInfo_->localPgInfo()) handleLocalPgInfo(wanId);
  for (const auto& [wanId, imported] : pathGroupInfo_->importedLocalWanInfo()) {
    QOR_TRACE(7, "pathGroup {}, wanId {}, sourcePathGroup {}", pgName_, wanId,
              imported.sourcePathGroup);
    handleImportedLocalWanInfo(wanId);
  }
}

void RovaPathExportSm::handleLocalPgInfo(RovaWanId wanId) {
  QOR_TRACE(7, "pathGroup {}, wanId {}", pgName_, wanId);
  if (pathGroupInfo_->localPgInfoHas(wanId)) {
    const PathGroupLocalInfo local = pathGroupInfo_->localPgInfo(wanId);
    updateStunServerProfile(wanId, local.localIntf, local.localIp);
    updatePathExportInfo(wanId, local.localIntf, local.localIp);
    return;
  }
  removePathExportInfo(wanId);
  pathGroupInfo_->stunServerProfileDel(wanId);
  const Stun::TransactionId tid = getTransactionId(wanId);
  QOR_TRACE(7, "Deleting stun request with tid `{}`", tid);
  deleteStunRequest(tid);
}

void RovaPathExportSm::handleImportedLocalWanInfo(RovaWanId wanId) {
  QOR_TRACE(7, "pathGroup {}, wanId {}", pgName_, wanId);
  const ImportedLocalWanInfo imported = pathGroupInfo_->importedLocalWanInfo(wanId);
  if (!imported) return removePathExportInfo(wanId);
  if (const PathGroupLocalInfo local = getSourceLocalPgInfo(wanId)) {
    QOR_TRACE(7, "Updating wanEndpoint for wanId {} sourcePathGroup {}", wanId,
              imported.sourcePathGroup);
    updatePathExportInfo(wanId, local.localIntf, local.localIp);
  }
}

// The next two are for a change of a member's public address, which also concerns the members that
// share its interface or address. The member's own coming and going arrives through `localPgInfo`.

void RovaPathExportSm::handleLocalIntf(const Kerno::IntfId& intf) {
  QOR_TRACE(7, "intf {}", intf);
  if (pathGroupConfig_->localIntfHas(intf)) QOR_TRACE(7, "Intf {} added", intf);
  for (const auto& [wanId, local] : pathGroupInfo_->localPgInfo()) {
    if (local.localIntf != intf) continue;
    QOR_TRACE(7, "Found wanId {} for intf {}", wanId, intf);
    updatePathExportInfo(wanId, intf, local.localIp);
  }
}

void RovaPathExportSm::handleLocalIp(const Kerno::IpGenAddr& ip) {
  QOR_TRACE(7, "IP {}", ip);
  reviewIntfsWithAddress(ip);
  if (!pathGroupConfig_->localIpHas(ip)) return;
  QOR_TRACE(7, "IP {} added", ip);
  const RovaWanId wanId = wanIdOf(ip);
  if (!wanId || !pathGroupInfo_->localPgInfoHas(wanId)) return;
  QOR_TRACE(7, "Found wanId {} for IP {}", wanId, ip);
  updatePathExportInfo(wanId, pathGroupInfo_->localPgInfo(wanId).localIntf, ip);
}

/// What is configured for an address also holds for a member interface that has it.
void RovaPathExportSm::reviewIntfsWithAddress(const Kerno::IpGenAddr& ip) {
  for (const auto& [wanId, local] : pathGroupInfo_->localPgInfo()) {
    if (local.localIp == ip && wanIdOf(local.localIntf) == wanId) handleLocalPgInfo(wanId);
  }
}

void RovaPathExportSm::handleUdpPort() {
  // The requests follow the one state and the exports the other.
  if (pathGroupInfo_->ipsecState() == IpsecConfigState::ipsec &&
      pathGroupInfo_->dynamicIpsecState() == IpsecConfigState::ipsec) {
    QOR_TRACE(7, "IPsec enabled in pathGroup {}, not updating UDP source port", pgName_);
    return;
  }
  QOR_TRACE(7, "pathGroup {}, updating UDP source port to {}", pgName_, rovaCliConfig_->udpPort());
  handleLocalPgInfo();
}

void RovaPathExportSm::handleIpsecState() {
  QOR_TRACE_ENTRY(7);
  handleLocalPgInfo();
}

void RovaPathExportSm::handleDynamicIpsecState() {
  QOR_TRACE_ENTRY(7);
  handleLocalPgInfo();
}

void RovaPathExportSm::handlePreferLocalIp() {
  QOR_TRACE(7, "Setting PreferLocalIp to {}", pathGroupConfig_->preferLocalIp());
  handleLocalPgInfo();
}

/// `intf` and `ip` select the configured public address.
void RovaPathExportSm::updatePathExportInfo(RovaWanId wanId, const Kerno::IntfId& intf,
                                            const Kerno::IpGenAddr& ip) {
  QOR_TRACE(7, "pathGroup {}, wanId {}, intf {}, IP {}", pgName_, wanId, intf, ip);
  const PathGroupLocalInfo local = getSourceLocalPgInfo(wanId);
  if (!local) {
    QOR_TRACE(7, "localPgInfo not found for wanId {}", wanId);
    return;
  }

  const bool preferLocal = pathGroupConfig_->preferLocalIp();
  if (checkServerProfileExists(wanId)) {
    QOR_TRACE(7, "Stun server profile found for wanId {}", wanId);
    if (!preferLocal) return exportThroughStun(wanId);
    addOrUpdateStunRequest(wanId);  // The server and the importers still have a use for it.
  }

  const U16 port = getDynPeerUdpPort();
  if (preferLocal) {
    QOR_TRACE(7, "preferLocalIp enabled. Exporting local interface IP {} for wanId {}",
              local.localIp, wanId);
  } else if (const auto publicIp = configuredPublicIp(getSourcePgConfig(wanId), intf, ip)) {
    QOR_TRACE(7, "Exporting configured public IP {} for wanId {}", publicIp, wanId);
    return writePathExportInfo(wanId, publicIp, port, local.localIntf,
                               IpSource::configuredPublicIp);
  } else {
    QOR_TRACE(7, "Exporting local interface IP {} for wanId {}", local.localIp, wanId);
  }
  writePathExportInfo(wanId, local.localIp, port, local.localIntf, IpSource::localIntfIp);
}

void RovaPathExportSm::exportThroughStun(RovaWanId wanId) {
  addOrUpdateStunRequest(wanId);
  maybeReuseStunResponse(wanId);
  // Perhaps we wrote nothing, but an importer goes by its own `preferLocalIp` and may have to.
  updateDependentPathGroupExportInfo(wanId);
}

void RovaPathExportSm::writePathExportInfo(RovaWanId wanId, const Kerno::IpGenAddr& intfIp,
                                           U16 udpPort, const Kerno::IntfId& intfId,
                                           IpSource ipSource) {
  QOR_TRACE(7, "Adding wanEndpoint for wanId {}. IP {} port {}", wanId, intfIp, udpPort);
  const bool imported = pathGroupInfo_->importedLocalWanInfoHas(wanId);
  pathGroupInfo_->pathGroupExportInfoIs(
      wanId, {wanId, {wanId, intfIp, udpPort}, intfId, imported, ipSource});
  updateDependentPathGroupExportInfo(wanId);
}

void RovaPathExportSm::removePathExportInfo(RovaWanId wanId) {
  QOR_TRACE(7, "Removing wanEndpoint for wanId {}", wanId);
  pathGroupInfo_->pathGroupExportInfoDel(wanId);
}

/// Makes the groups that import one of our own WAN ids choose its endpoint again.
void RovaPathExportSm::updateDependentPathGroupExportInfo(RovaWanId wanId) {
  QOR_TRACE(7, "pgName {}, wanId {}", pgName_, wanId);
  if (!pathGroupInfo_->localPgInfoHas(wanId)) return;
  for (const auto& [name, group] : rovaDb_->pathGroupInfo()) {
    // Telling ourselves would bring us back here, without end.
    if (group == pathGroupInfo_ || !group->importedLocalWanInfoHas(wanId)) continue;
    QOR_TRACE(8, "wanId {} imported in pathGroup {}", wanId, name);
    ImportedLocalWanInfo imported = group->importedLocalWanInfo(wanId);
    imported.versionInc(1);
    group->importedLocalWanInfoIs(wanId, imported);
  }
}

}  // namespace Rova
