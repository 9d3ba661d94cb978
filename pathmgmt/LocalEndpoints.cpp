// The configured interfaces and addresses of a path group. They become its members here; whether a
// member can be a local endpoint is for the directory to say, which follows its status too.

#include "pathgroup/RovaPathGroupDirSm.h"
#include "pathmgmt/RovaPathGroupSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {

void RovaPathGroupSm::handleLocalIntf() {
  QOR_TRACE(8, "");
  for (const auto& [intf, config] : pathGroupConfig_->localIntf()) {
    QOR_TRACE(8, "Intf {}", intf.shortName());
    handleLocalIntf(intf, nullptr, &config);
  }
}

void RovaPathGroupSm::handleLocalIntf(const Kerno::IntfId& intf, const LocalIntfConfig* was,
                                      const LocalIntfConfig* now) {
  QOR_TRACE(8, "");
  if (!initialized_) return QOR_TRACE(8, "PathGroup {}, Sm not yet initialized", pgName_);
  const Kerno::IpGenAddr ip = pgDirSm_.getSrcIntfIp(intf);
  const bool vrfPresent = pgDirSm_.isSrcIntfVrfPresent(intf);
  const String prevVrf = was ? was->vrfName : L3::VrfName();
  if (!now) return pgDirSm_.delIntfFromPathGroup(pgName_, intf, prevVrf);

  pgDirSm_.addIntfToPathGroup(intf, pgName_);
  const RovaWanId wanId = pgDirSm_.allocateWanId(intf, {}, pgName_);
  QOR_TRACE(8, "Allocated wanId {} for intf {} in pathGroup {}", wanId, intf.shortName(), pgName_);
  pgDirSm_.leaveNexthopVrf(pgName_, intf, prevVrf, now->vrfName);
  if (!wanId) return;
  if (!vrfPresent) {
    QOR_TRACE(8, "Src intf vrf not found");
    return pgDirSm_.deleteLocalPgInfoNexthopVrf(intf, {}, wanId, prevVrf);
  }
  using Fit = RovaPathGroupDirSm::VrfFit;
  const Fit fit = pgDirSm_.fitOfIntfVrf(intf, now->vrfName);
  if (fit.verdict == Fit::notSupported) {
    QOR_TRACE(7, "Local interface from non-default vrf is not supported in ROVA");
  } else if (fit.verdict == Fit::mismatch) {
    QOR_TRACE(7, "Interface is present in VRF {}. Configured VRF is {}.  Mismatch.", fit.vrfId,
              fit.configuredVrfId);
  }
  // With the toggle off as well: an endpoint that is not supported has no paths.
  if (fit.verdict != Fit::fits)
    return pgDirSm_.deleteLocalPgInfoNexthopVrf(intf, {}, wanId, prevVrf);
  pgDirSm_.admitLocalIntf(pgName_, intf, wanId, now->vrfName, ip);
}

/// A member that got no WAN id stays without one until its configuration changes.
void RovaPathGroupSm::readmitLocalIntf(const Kerno::IntfId& intf) {
  const LocalIntfConfig* config = pathGroupConfig_->localIntf().find(intf);
  if (config && pgDirSm_.findWanId(intf, {}, pgName_)) handleLocalIntf(intf, config, config);
}

void RovaPathGroupSm::handleLocalIp() {
  QOR_TRACE(8, "");
  for (const auto& [addr, publicIp] : pathGroupConfig_->localIp()) handleLocalIp(addr);
}

void RovaPathGroupSm::handleLocalIp(const Kerno::IpGenAddr& addr) {
  if (!initialized_) return QOR_TRACE(8, "PathGroup {}, Sm not yet initialized", pgName_);
  const bool configured = pathGroupConfig_->localIpHas(addr);
  if (!rovaDb_->srcToIntfMappingHas(L3::kDefaultVrf)) {
    if (configured) {
      pgDirSm_.addIpToPathGroup(addr, {}, pgName_);
    } else {
      pgDirSm_.delIpFromPathGroup(pgName_, addr, {});
    }
    return QOR_TRACE(8, "Source address to interface mapping does not exist for default vrf");
  }
  const Kerno::IntfId intf = rovaDb_->intfOfSource(L3::kDefaultVrf, addr);
  QOR_TRACE(8, "Ip {} Intf {}", addr, intf.shortName());
  if (!configured) return pgDirSm_.delIpFromPathGroup(pgName_, addr, intf);

  pgDirSm_.addIpToPathGroup(addr, intf, pgName_);
  if (intf) pgDirSm_.admitLocalIp(pgName_, addr, intf);
}

}  // namespace Rova
