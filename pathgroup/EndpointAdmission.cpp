// When a member of a path group is a local endpoint, from which paths start.
//
// Configuration, interface status and the VRF tables change in any order. Every change leads to the
// same review of what they hold now, so the outcome does not depend on that order.

#include "pathgroup/RovaPathGroupDirSm.h"
#include "platform/qor/Trace.h"
#include "platform/toggle/Toggle.h"

QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {
namespace {

constexpr U32 kDefaultVrfId = 0;
constexpr U32 kUnknownVrfId = Vrf::VrfId::max;

const Toggles::Toggle kUnderlayIntfInNonDefaultVrf("RovaUnderlayIntfInNonDefaultVrf", "Rova.json",
                                                   true);

}  // namespace

bool RovaPathGroupDirSm::isVrfSupported(const L3::VrfName& vrfName) {
  return vrfName == L3::kDefaultVrf || kUnderlayIntfInNonDefaultVrf.enabled();
}

bool RovaPathGroupDirSm::isSrcIntfVrfPresent(const Kerno::IntfId& intf) const {
  const auto status = in_.ipStatus->ipIntfStatus(intf);
  if (!status) {
    QOR_TRACE(7, "IpIntfStatus for {} not created yet", intf.shortName());
    return false;
  }
  if (!in_.routingHwRouteStatus->vrfStatusHas(status->vrf())) {
    QOR_TRACE(7, "VRF {} not fully created yet", status->vrf());
    return false;
  }
  return true;
}

U32 RovaPathGroupDirSm::getSrcIntfVrfId(const Kerno::IntfId& intf) {
  const auto status = in_.ipStatus->ipIntfStatus(intf);
  const auto vrf = status ? in_.routingHwRouteStatus->vrfStatus(status->vrf()) : nullptr;
  if (!vrf) return kDefaultVrfId;
  const U32 vrfId = vrf->vrfId();
  QOR_TRACE(7, "vrfName: {} vrfId: {}", vrf->vrfName(), vrfId);
  // A VRF that is listed before it has its id must not take the name of id 0.
  if (vrfId != kDefaultVrfId || vrf->vrfName() == L3::kDefaultVrf) {
    in_.rovaDb->vrfNameToIdIs(vrf->vrfName(), vrfId);
    in_.rovaStatusDir->rovaVrfStatus()->vrfIdToNameIs(vrfId, vrf->vrfName());
  }
  return vrfId;
}

Kerno::IpGenAddr RovaPathGroupDirSm::getSrcIntfIp(const Kerno::IntfId& intf) const {
  const auto status = in_.ipStatus->ipIntfStatus(intf);
  if (status && status->activeAddrWithMask()) return status->activeAddrWithMask().address;
  QOR_TRACE(7, "Intf {} doesnt have ip address yet", intf.shortName());
  return {};
}

/// Whether the interface is in the VRF that its group expects, and all tables agree on that VRF.
bool RovaPathGroupDirSm::isIntfUsableInVrf(const Kerno::IntfId& intf,
                                           const L3::VrfName& configuredVrf) {
  if (!isSrcIntfVrfPresent(intf)) {
    QOR_TRACE(8, "Src intf vrf not found");
    return false;
  }
  const L3::VrfName vrfName = in_.ipStatus->ipIntfStatus(intf)->vrf();
  const U32 vrfId = getSrcIntfVrfId(intf);
  const Vrf::VrfId* known = in_.rovaDb->vrfNameStatus()->vrfNameToId().find(configuredVrf);
  const U32 configuredVrfId = known ? known->value() : kUnknownVrfId;

  if (!isVrfSupported(vrfName) || !isVrfSupported(configuredVrf)) {
    QOR_TRACE(7, "Local interface from non-default vrf is not supported in ROVA");
  } else if (vrfId != configuredVrfId) {
    QOR_TRACE(7, "Interface is present in VRF {}. Configred VRF is {}. Mismatch.", vrfId,
              configuredVrfId);
  } else if (vrfName != configuredVrf) {
    QOR_TRACE(
        7,
        "Configured vrf {} for the intf is different from the vrf {} in which the intf is present",
        configuredVrf, vrfName);
  } else if (getVrfName(in_.rovaDb->vrfIdMapStatus(), vrfId) != vrfName) {
    QOR_TRACE(7, "Cannot find vrf name for vrf id {}", vrfId);
  } else {
    return true;
  }
  return false;
}

bool RovaPathGroupDirSm::acceptsEndpointUpdates(const String& pgName) const {
  if (pgState(pgName) == LifecycleState::deletePending) {
    QOR_TRACE(7, "The path group {} is in delete pending state. Thus, no update required.", pgName);
    return false;
  }
  if (!in_.cliConfig->pathGroupConfigHas(pgName)) {
    QOR_TRACE(7, "path-group {} deleted", pgName);
    return false;
  }
  return true;
}

void RovaPathGroupDirSm::handleLocalIntfUpdate(const String& pgName, const Kerno::IntfId& intf,
                                               const String& prevVrf) {
  QOR_TRACE_ENTRY(7);
  const L3::VrfName vrfName = getLocalIntfVrfName(pgName, intf);
  if (!prevVrf.empty() && prevVrf != vrfName.stringValue()) releaseNexthopVrf(L3::VrfName(prevVrf));
  const RovaWanId wanId = findWanId(intf, {}, pgName);
  if (!wanId || !acceptsEndpointUpdates(pgName)) return;

  if (!isIntfUsableInVrf(intf, vrfName)) {
    return deleteLocalPgInfoNexthopVrf(intf, {}, wanId, prevVrf);
  }

  const auto info = in_.rovaDb->pathGroupInfo(pgName);
  const Kerno::IpGenAddr ip = getSrcIntfIp(intf);
  if (!ip && info->localPgInfoHas(wanId)) {
    QOR_TRACE(7, "Deleting old pgInfo for intf {} wanId {}. Prev IP {}", intf.shortName(), wanId,
              info->localPgInfo(wanId).localIp);
    return deleteLocalPgInfoNexthopVrf(intf, {}, wanId, vrfName);
  }
  registerNexthopVrf(vrfName);
  if (!ip) return;
  QOR_TRACE(7, "Adding pgInfo for intf {} wanId {}. New IP {}", intf.shortName(), wanId, ip);
  info->localPgInfoIs(wanId, {ip, intf, vrfName});
}

void RovaPathGroupDirSm::handleIntfIpUpdate(const String& pgName, const Kerno::IntfId& intf,
                                            const Kerno::IpGenAddr& ip, bool removal) {
  QOR_TRACE_ENTRY(7);
  if (!acceptsEndpointUpdates(pgName)) return;
  if (removal || getVrfName(in_.rovaDb->vrfIdMapStatus(), kDefaultVrfId).empty()) {
    const RovaWanId wanId = findWanId(intf, ip, pgName);
    QOR_TRACE(7, "Deleting pgInfo and localEndPoint for wanId {} IP {}", wanId, ip);
    return deleteLocalPgInfoNexthopVrf({}, ip, wanId, L3::kDefaultVrf);
  }
  const RovaWanId wanId = allocateWanId(intf, ip, pgName);
  if (!wanId) return;
  QOR_TRACE(7, "Adding pgInfo for wanId {} IP {}", wanId, ip);
  registerNexthopVrf(L3::kDefaultVrf);
  in_.rovaDb->pathGroupInfo(pgName)->localPgInfoIs(wanId, {ip, intf, L3::kDefaultVrf});
}

void RovaPathGroupDirSm::reviewLocalIntf(const Kerno::IntfId& intf) {
  const String pgName = intfToPgName_.get(intf);
  if (!pgName.empty()) handleLocalIntfUpdate(pgName, intf, getLocalIntfVrfName(pgName, intf));
}

/// The interface stays a member, and keeps its WAN id.
void RovaPathGroupDirSm::withdrawLocalIntf(const Kerno::IntfId& intf) {
  const String pgName = intfToPgName_.get(intf);
  if (pgName.empty() || !acceptsEndpointUpdates(pgName)) return;
  QOR_TRACE(7, "Intf: {}, pathGroup: {}", intf, pgName);
  deleteLocalPgInfoNexthopVrf(intf, {}, findWanId(intf, {}, pgName),
                              getLocalIntfVrfName(pgName, intf));
}

void RovaPathGroupDirSm::handleVrf(const L3::VrfName& vrfName) {
  for (const auto& [intf, pgName] : intfToPgName_) {
    if (getLocalIntfVrfName(pgName, intf) == vrfName) handleLocalIntfUpdate(pgName, intf, vrfName);
  }
  if (vrfName != L3::kDefaultVrf) return;
  for (const auto& [ip, pgName] : ipToPgName_) {
    const Kerno::IntfId intf = in_.rovaDb->intfOfSource(vrfName, ip);
    if (intf) handleIntfIpUpdate(pgName, intf, ip, /*removal=*/false);
  }
}

void RovaPathGroupDirSm::handleHwVrfId(const L3::VrfName& vrfName, const U32* /*was*/,
                                       const U32* /*now*/) {
  handleVrf(vrfName);
}

void RovaPathGroupDirSm::handleVrfIdToName(Vrf::VrfId /*vrfId*/, const L3::VrfName* was,
                                           const L3::VrfName* now) {
  if (was) handleVrf(*was);
  if (now) handleVrf(*now);
}

}  // namespace Rova
