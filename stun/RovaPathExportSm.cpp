// The life cycle of the path export machine, and where it finds what it knows of a WAN id.
#include "stun/RovaPathExportSm.h"

#include "platform/ipsec/Ipsec.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathExportSm");

namespace Rova {

RovaPathExportSm::RovaPathExportSm(String pgName, Ptr<const RovaCliConfig> rovaCliConfig,
                                   Ptr<const PathGroupConfig> pathGroupConfig,
                                   Ptr<PathGroupInfo> pathGroupInfo,
                                   Ptr<Stun::ClientAppConfig> rovaStunClientConfig,
                                   Ptr<const Stun::StunClientStatus> stunClientStatus,
                                   Ptr<RovaDb> rovaDb, Ptr<PathStatusDir> pathStatusDir,
                                   Ptr<const PomoTessel::PomoSessStateStatus> pomoSessStateStatus)
    : pgName_(std::move(pgName)),
      rovaCliConfig_(std::move(rovaCliConfig)),
      pathGroupConfig_(std::move(pathGroupConfig)),
      pathGroupInfo_(std::move(pathGroupInfo)),
      rovaStunClientConfig_(std::move(rovaStunClientConfig)),
      stunClientStatus_(std::move(stunClientStatus)),
      rovaDb_(std::move(rovaDb)),
      pathStatusDir_(std::move(pathStatusDir)),
      pomoSessStateStatus_(std::move(pomoSessStateStatus)) {
  using Sm = RovaPathExportSm;
  watch(rovaCliConfig_, RovaCliConfig::udpPortId, &Sm::handleUdpPort);
  watch(pathGroupConfig_, PathGroupConfig::localIntfId, &Sm::handleLocalIntf);
  watch(pathGroupConfig_, PathGroupConfig::localIpId, &Sm::handleLocalIp);
  watch(pathGroupConfig_, PathGroupConfig::preferLocalIpId, &Sm::handlePreferLocalIp);
  watch(pathGroupInfo_, PathGroupInfo::ipsecStateId, &Sm::handleIpsecState);
  watch(pathGroupInfo_, PathGroupInfo::dynamicIpsecStateId, &Sm::handleDynamicIpsecState);
  watch(pathGroupInfo_, PathGroupInfo::localPgInfoId, &Sm::handleLocalPgInfo);
  watch(pathGroupInfo_, PathGroupInfo::importedLocalWanInfoId, &Sm::handleImportedLocalWanInfo);
  watch(stunClientStatus_, Stun::StunClientStatus::enabledId, &Sm::handleLocalPgInfo);
  watch(rovaDb_, RovaDb::routerIdId, &Sm::handleRouterId);
  watch(pomoSessStateStatus_, PomoTessel::PomoSessStateStatus::sessionStateId,
        &Sm::handlePathPomoState);
  intfStunConfig_.follow(pathGroupConfig_, PathGroupConfig::intfStunConfigId);
  ipStunConfig_.follow(pathGroupConfig_, PathGroupConfig::ipStunConfigId);
  handleInitialized();
}

void RovaPathExportSm::handleInitialized() {
  QOR_TRACE(7, "pathGroup {}", pgName_);
  initialized_ = true;
  handleLocalPgInfo();
}

void RovaPathExportSm::doCleanup() {
  QOR_TRACE(7, "pathGroup {}", pgName_);
  pathGroupInfo_->pathGroupExportInfoDelAll();
  QOR_TRACE(7, "Deleting all STUN requests");
  deleteAllStunRequests();
}

/// The group that owns a WAN id which is not ours; empty if we do not import it either.
String RovaPathExportSm::sourcePathGroup(RovaWanId wanId) const {
  return pathGroupInfo_->importedLocalWanInfo(wanId).sourcePathGroup;
}

PathGroupLocalInfo RovaPathExportSm::getSourceLocalPgInfo(RovaWanId wanId) const {
  QOR_TRACE(7, "wanId {}", wanId);
  if (pathGroupInfo_->localPgInfoHas(wanId)) return pathGroupInfo_->localPgInfo(wanId);
  const String source = sourcePathGroup(wanId);
  QOR_TRACE(7, "wanId imported from pathGroup {}", source);
  const auto info = rovaDb_->pathGroupInfo(source);
  return info ? info->localPgInfo(wanId) : PathGroupLocalInfo();
}

Ptr<const PathGroupInfo> RovaPathExportSm::getSourcePgInfo(RovaWanId wanId) const {
  QOR_TRACE(7, "wanId {}", wanId);
  if (pathGroupInfo_->localPgInfoHas(wanId)) return pathGroupInfo_;
  const String source = sourcePathGroup(wanId);
  QOR_TRACE(7, "wanId imported from pathGroup {}", source);
  return rovaDb_->pathGroupInfo(source);
}

Ptr<const PathGroupConfig> RovaPathExportSm::getSourcePgConfig(RovaWanId wanId) const {
  QOR_TRACE(7, "wanId {}", wanId);
  if (pathGroupInfo_->localPgInfoHas(wanId)) return pathGroupConfig_;
  const String source = sourcePathGroup(wanId);
  QOR_TRACE(7, "wanId imported from pathGroup {}", source);
  return rovaCliConfig_->pathGroupConfig(source);
}

RovaWanId RovaPathExportSm::wanIdOf(const Kerno::IntfId& intf) const {
  return rovaDb_->localIntfInfoToWanId({.localIntf = intf, .pgName = pgName_});
}

/// None while the VRF "default" has no map from its addresses to their interfaces.
Qor::Optional<RovaWanId> RovaPathExportSm::wanIdOf(const Kerno::IpGenAddr& ip) const {
  const auto mapping = rovaDb_->srcToIntfMapping(L3::kDefaultVrf);
  if (!mapping) return std::nullopt;
  return rovaDb_->localIntfInfoToWanId({ip, mapping->srcToIntf(ip), pgName_});
}

U16 RovaPathExportSm::udpPortFor(IpsecConfigState state) const {
  return state == IpsecConfigState::ipsec ? Ipsec::kNatTraversalPort : rovaCliConfig_->udpPort();
}

U16 RovaPathExportSm::getDynPeerUdpPort() const {
  return udpPortFor(pathGroupInfo_->dynamicIpsecState());
}

IpsecConfigState RovaPathExportSm::getPathGroupIpsecState() const {
  return pathGroupInfo_->ipsecState() == IpsecConfigState::ipsec ? IpsecConfigState::ipsec
                                                                 : IpsecConfigState::noIpsec;
}

Ptr<RovaPathExportSm> rovaPathExportSmFactory(
    const String& pgName, const Ptr<const RovaCliConfig>& rovaCliConfig,
    const Ptr<const PathGroupConfig>& pathGroupConfig, const Ptr<PathGroupInfo>& pathGroupInfo,
    const Ptr<Stun::ClientAppConfig>& rovaStunClientConfig,
    const Ptr<const Stun::StunClientStatus>& stunClientStatus, const Ptr<RovaDb>& rovaDb,
    const Ptr<PathStatusDir>& pathStatusDir,
    const Ptr<const PomoTessel::PomoSessStateStatus>& pomoSessStateStatus) {
  return RovaPathExportSm::RovaPathExportSmIs(pgName, rovaCliConfig, pathGroupConfig, pathGroupInfo,
                                              rovaStunClientConfig, stunClientStatus, rovaDb,
                                              pathStatusDir, pomoSessStateStatus);
}

}  // namespace Rova
