// Which endpoint each own or imported WAN id is exported with, and what makes us choose again.
#include "platform/qor/Trace.h"
#include "stun/RovaPathExportSm.h"

QOR_TRACE_FACILITY("RovaPathExportSm");

namespace Rova {
namespace {

/// The interface's public address, else the local address's; unset when neither has one.
Kerno::IpGenAddr configuredPublicIp(const Ptr<const PathGroupConfig>& config,
                                    const Kerno::IntfId& intf, const Kerno::IpGenAddr& ip) {
  // The interface comes first: when both have a public address, the interface's wins. An interface
  // without one falls through to the local address, and handleLocalIntf() passes none, so the
  // result is then unset.
  if (!config) return {};
  const LocalIntfConfig* member = intf ? config->localIntf().find(intf) : nullptr;
  if (member && member->publicIp) return member->publicIp;
  return ip ? config->localIp(ip) : Kerno::IpGenAddr();
}

}  // namespace

// Chooses the endpoints of the whole group again, own WAN ids first and then imported ones. The
// handlers for the IPsec states call it unconditionally and rely on its check of initialized_.
void RovaPathExportSm::handleLocalPgInfo() {
  if (!initialized_) return;
  for (const auto& [wanId, local] : pathGroupInfo_->localPgInfo()) {
    QOR_TRACE(7, "pathGroup {}, wanId {}", pgName_, wanId);
    handleLocalPgInfo(wanId);
  }
  for (const auto& [wanId, imported] : pathGroupInfo_->importedLocalWanInfo()) {
    QOR_TRACE(7, "pathGroup {}, wanId {}, sourcePathGroup {}", pgName_, wanId,
              imported.sourcePathGroup);
    handleImportedLocalWanInfo(wanId);
  }
}

// Serves additions, changes and removals alike: whether the id is still in localPgInfo tells them
// apart. On removal the export, the STUN profile and the STUN request all go.
void RovaPathExportSm::handleLocalPgInfo(RovaWanId wanId) {
  if (!initialized_) return;
  QOR_TRACE(7, "pathGroup {}, wanId {}", pgName_, wanId);
  if (pathGroupInfo_->localPgInfoHas(wanId)) {
    const PathGroupLocalInfo local = pathGroupInfo_->localPgInfo(wanId);
    // The profile comes first, because updatePathExportInfo() asks whether one exists before it
    // chooses between STUN and a configured address.
    updateStunServerProfile(wanId, local.localIntf, local.localIp);
    updatePathExportInfo(wanId, local.localIntf, local.localIp);
    return;
  }
  QOR_TRACE(7, "Removing wanEndpoint for wanId {}", wanId);
  pathGroupInfo_->pathGroupExportInfoDel(wanId);
  pathGroupInfo_->stunServerProfileDel(wanId);
  const Stun::TransactionId tid = getTransactionId(wanId);
  QOR_TRACE(7, "Deleting stun request with tid `{}`", tid);
  deleteStunRequest(tid);
}

void RovaPathExportSm::handleImportedLocalWanInfo(RovaWanId wanId) {
  if (!initialized_) return;
  QOR_TRACE(7, "pathGroup {}, wanId {}", pgName_, wanId);
  const ImportedLocalWanInfo imported = pathGroupInfo_->importedLocalWanInfo(wanId);
  if (!imported) {
    QOR_TRACE(7, "Removing wanEndpoint for wanId {}", wanId);
    // Only the export is withdrawn. The STUN profile and request are not touched here, unlike for
    // an id of our own.
    pathGroupInfo_->pathGroupExportInfoDel(wanId);
    return;
  }
  // With no local info from the source group nothing is written, and an export made earlier stays.
  if (const PathGroupLocalInfo local = getSourceLocalPgInfo(wanId)) {
    QOR_TRACE(7, "Updating wanEndpoint for wanId {} sourcePathGroup {}", wanId,
              imported.sourcePathGroup);
    updatePathExportInfo(wanId, local.localIntf, local.localIp);
  }
}

// The next two follow the public address of an interface or an address, and look at that alone. A
// member's own coming and going arrives through `localPgInfo`.

void RovaPathExportSm::handleLocalIntf(const Kerno::IntfId& intf) {
  QOR_TRACE(7, "intf {}", intf);
  if (!pathGroupConfig_->localIntfHas(intf)) return;
  QOR_TRACE(7, "Intf {} added", intf);
  const RovaWanId wanId = wanIdOf(intf);
  if (!wanId || !pathGroupInfo_->localPgInfoHas(wanId)) return;
  QOR_TRACE(7, "Found wanId {} for intf {}", wanId, intf);
  // Without an IP only this interface's public address is considered. If it has none, the local
  // address is exported instead, unless STUN decides.
  updatePathExportInfo(wanId, intf, {});
}

void RovaPathExportSm::handleLocalIp(const Kerno::IpGenAddr& ip) {
  QOR_TRACE(7, "IP {}", ip);
  if (!pathGroupConfig_->localIpHas(ip)) return;
  QOR_TRACE(7, "IP {} added", ip);
  const auto wanId = wanIdOf(ip);
  // Two different misses: no value at all means that the address has no interface mapping, while a
  // value that tests false below means that there is a mapping but no WAN id.
  if (!wanId) {
    QOR_TRACE(7, "Source address to interface mapping not found for default vrf. Local ip {}", ip);
    return;
  }
  if (!*wanId || !pathGroupInfo_->localPgInfoHas(*wanId)) return;
  QOR_TRACE(7, "Found wanId {} for IP {}", *wanId, ip);
  updatePathExportInfo(*wanId, {}, ip);
}

// Skipped only when both states are ipsec. With either of them off, the requests or the exports
// still depend on the port, so all are redone.
void RovaPathExportSm::handleUdpPort() {
  if (!initialized_) return;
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

// Leaves the STUN profiles as they are, since the preference changes which address is exported but
// not the servers. Turning it off brings STUN or the configured address back into the choice.
void RovaPathExportSm::handlePreferLocalIp() {
  if (!initialized_) return;
  QOR_TRACE(7, "Setting PreferLocalIp to {}", pathGroupConfig_->preferLocalIp());
  for (const auto& [wanId, local] : pathGroupInfo_->localPgInfo()) {
    updatePathExportInfo(wanId, local.localIntf, local.localIp);
  }
  for (const auto& [wanId, imported] : pathGroupInfo_->importedLocalWanInfo()) {
    if (const PathGroupLocalInfo local = getSourceLocalPgInfo(wanId)) {
      updatePathExportInfo(wanId, local.localIntf, local.localIp);
    }
  }
}

/// `intf` and `ip` select the configured public address.
void RovaPathExportSm::updatePathExportInfo(RovaWanId wanId, const Kerno::IntfId& intf,
                                            const Kerno::IpGenAddr& ip) {
  QOR_TRACE(7, "pathGroup {}, wanId {}, intf {}, IP {}", pgName_, wanId, intf, ip);
  // Addresses and configuration come from the source group, so an imported id follows the group it
  // was taken from. The preference is this group's own, and the two groups may therefore export
  // different endpoints for one id.
  const PathGroupLocalInfo local = getSourceLocalPgInfo(wanId);
  const auto config = getSourcePgConfig(wanId);
  const bool profile = checkServerProfileExists(wanId);
  const bool preferLocal = pathGroupConfig_->preferLocalIp();
  const U16 port = getDynPeerUdpPort();
  if (!local) {
    QOR_TRACE(7, "localPgInfo not found for wanId {}", wanId);
    return;
  }

  if (profile) {
    QOR_TRACE(7, "Stun server profile found for wanId {}", wanId);
    if (!preferLocal) return exportThroughStun(wanId);
    addOrUpdateStunRequest(wanId);  // The server and the importers still have a use for it.
  }

  if (preferLocal) {
    QOR_TRACE(7, "preferLocalIp enabled. Exporting local interface IP {} for wanId {}",
              local.localIp, wanId);
  } else if (const auto publicIp = configuredPublicIp(config, intf, ip)) {
    QOR_TRACE(7, "Exporting configured public IP {} for wanId {}", publicIp, wanId);
    return writePathExportInfo(wanId, publicIp, port, local.localIntf,
                               IpSource::configuredPublicIp);
  } else {
    QOR_TRACE(7, "Exporting local interface IP {} for wanId {}", local.localIp, wanId);
  }
  writePathExportInfo(wanId, local.localIp, port, local.localIntf, IpSource::localIntfIp);
}

/// The endpoint changes only once an answer applies.
void RovaPathExportSm::exportThroughStun(RovaWanId wanId) {
  addOrUpdateStunRequest(wanId);
  maybeReuseStunResponse(wanId);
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

/// Makes the groups that import one of our own WAN ids choose its endpoint again.
void RovaPathExportSm::updateDependentPathGroupExportInfo(RovaWanId wanId) {
  QOR_TRACE(7, "pgName {}, wanId {}", pgName_, wanId);
  // Ends the chain after one step: an importer told below writes its own export and comes through
  // this method too, but returns here when the id is not its own.
  if (!pathGroupInfo_->localPgInfoHas(wanId)) return;
  for (const auto& [name, group] : rovaDb_->pathGroupInfo()) {
    // Telling ourselves would bring us back here, without end.
    if (group == pathGroupInfo_ || !group->importedLocalWanInfoHas(wanId)) continue;
    QOR_TRACE(8, "wanId {} imported in pathGroup {}", wanId, name);
    ImportedLocalWanInfo imported = group->importedLocalWanInfo(wanId);
    // The importer's record does not hold the endpoint, so nothing else in it would differ.
    // Raising the version, say from 4 to 5, makes the write below a change that the group can
    // react to.
    imported.versionInc(1);
    group->importedLocalWanInfoIs(wanId, imported);
  }
}

}  // namespace Rova
