// When a member of a path group is a local endpoint, from which paths start.
//
// Configuration, interface status and the VRF tables change in any order. Every change leads to the
// same review of what they hold now, so the outcome does not depend on that order.

#include "pathgroup/RovaPathGroupDirSm.h"
#include "pathmgmt/RovaPathGroupSm.h"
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
  QOR_TRACE_FUNCTION("U32 Rova::RovaPathGroupDirSm::getSrcIntfVrfId(Kerno::IntfId)");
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

RovaPathGroupDirSm::VrfFit RovaPathGroupDirSm::fitOfVrfIds(U32 vrfId,
                                                           const L3::VrfName& configuredVrf) const {
  const Vrf::VrfId* known = in_.rovaDb->vrfNameStatus()->vrfNameToId().find(configuredVrf);
  const U32 configuredVrfId = known ? known->value() : kUnknownVrfId;
  VrfFit fit{VrfFit::fits, vrfId, configuredVrfId};
  if (vrfId != kDefaultVrfId || configuredVrfId != kDefaultVrfId) {
    if (!kUnderlayIntfInNonDefaultVrf.enabled()) {
      fit.verdict = VrfFit::notSupported;
    } else if (vrfId != configuredVrfId) {
      fit.verdict = VrfFit::mismatch;
    }
  }
  return fit;
}

RovaPathGroupDirSm::VrfFit RovaPathGroupDirSm::fitOfIntfVrf(const Kerno::IntfId& intf,
                                                            const L3::VrfName& configuredVrf) {
  return fitOfVrfIds(getSrcIntfVrfId(intf), configuredVrf);
}

bool RovaPathGroupDirSm::isDeletePending(const String& pgName) const {
  if (pgState(pgName) != LifecycleState::deletePending) return false;
  QOR_TRACE(7, "The path group {} is in delete pending state. Thus, no update required.", pgName);
  return true;
}

void RovaPathGroupDirSm::leaveNexthopVrf(const String& pgName, const Kerno::IntfId& intf,
                                         const String& prevVrf, const L3::VrfName& configuredVrf) {
  if (!prevVrf.empty() && prevVrf != configuredVrf.stringValue()) {
    releaseNexthopVrf(L3::VrfName(prevVrf), intf, pgName);
  }
}

/// An address change that waited for the VRF is taken up with it, as the interface holds its
/// address now: one that it has lost takes the endpoint away.
void RovaPathGroupDirSm::admitLocalIntf(const String& pgName, const Kerno::IntfId& intf,
                                        RovaWanId wanId, const L3::VrfName& configuredVrf,
                                        const Kerno::IpGenAddr& ip) {
  registerNexthopVrf(configuredVrf);
  const auto info = in_.rovaDb->pathGroupInfo(pgName);
  if (ip && info) info->localPgInfoIs(wanId, {ip, intf, configuredVrf});
  takeUpWaitingPrimaryAddress(intf);
}

void RovaPathGroupDirSm::admitLocalIp(const String& pgName, const Kerno::IpGenAddr& ip,
                                      const Kerno::IntfId& intf) {
  registerNexthopVrf(L3::kDefaultVrf);
  const RovaWanId wanId = allocateWanId(intf, ip, pgName);
  const auto info = in_.rovaDb->pathGroupInfo(pgName);
  if (!wanId || !info) return;
  info->localPgInfoIs(wanId, {ip, intf, L3::kDefaultVrf});
}

/// A new primary address of a member interface. One that comes while the interface's VRF is out of
/// the hardware waits for it, and with it the address that the member had before. One that comes
/// in a VRF that is there is taken as it comes, and ends the wait.
void RovaPathGroupDirSm::reviewLocalIntf(const Kerno::IntfId& intf,
                                         const Kerno::IpAddrWithMask& prevAddr,
                                         const Kerno::IpAddrWithMask& addr) {
  const String pgName = intfToPgName_.get(intf);
  if (!isSrcIntfVrfPresent(intf)) {
    if (pgName.empty()) return;
    const auto [before, isNew] = primaryWaitsForVrf_.findOrInsert(intf);
    if (isNew) before = prevAddr;
    return;
  }
  primaryWaitsForVrf_.erase(intf);
  if (pgName.empty()) return;
  if (!in_.cliConfig->pathGroupConfigHas(pgName)) {
    return QOR_TRACE(7, "path-group {} deleted", pgName);
  }
  const L3::VrfName configuredVrf = getLocalIntfVrfName(pgName, intf);
  const L3::VrfName vrfName = in_.ipStatus->ipIntfStatus(intf)->vrf();
  if (configuredVrf != vrfName) {
    QOR_TRACE(
        7,
        "Configured vrf {} for the intf is different from the vrf {} in which the intf is present",
        configuredVrf, vrfName);
    return deleteLocalPgInfoNexthopVrf(intf, {}, findWanId(intf, {}, pgName), configuredVrf);
  }
  handleLocalIntfUpdate(pgName, intf, prevAddr, addr);
}

void RovaPathGroupDirSm::handleLocalIntfUpdate(const String& pgName, const Kerno::IntfId& intf,
                                               const Kerno::IpAddrWithMask& prevAddr,
                                               const Kerno::IpAddrWithMask& addr) {
  QOR_TRACE(7, "");
  if (!prevAddr && !addr) return;
  if (isDeletePending(pgName)) return;
  const auto info = in_.rovaDb->pathGroupInfo(pgName);
  const RovaWanId wanId = findWanId(intf, {}, pgName);
  if (!info || !wanId) return;
  const L3::VrfName vrfName = getLocalIntfVrfName(pgName, intf);
  if (addr) {
    QOR_TRACE(7, "Adding pgInfo for intf {} wanId {}. New IP {}", intf.shortName(), wanId, addr);
    registerNexthopVrf(vrfName);
    info->localPgInfoIs(wanId, {addr.address, intf, vrfName});
  } else {
    QOR_TRACE(7, "Deleting old pgInfo for intf {} wanId {}. Prev IP {}", intf.shortName(), wanId,
              prevAddr);
    deleteLocalPgInfoNexthopVrf(intf, {}, wanId, vrfName);
  }
}

void RovaPathGroupDirSm::handleIntfIpUpdate(const String& pgName, const Kerno::IntfId& intf,
                                            const Kerno::IpGenAddr& ip, bool removal) {
  QOR_TRACE_ENTRY(7);
  if (isDeletePending(pgName)) return;
  const auto info = in_.rovaDb->pathGroupInfo(pgName);
  if (removal) {
    const RovaWanId wanId = findWanId(intf, ip, pgName);
    if (!info) return;
    QOR_TRACE(7, "Deleting pgInfo and localEndPoint for wanId {} IP {}", wanId, ip);
    return deleteLocalPgInfoNexthopVrf({}, ip, wanId, L3::kDefaultVrf);
  }
  const RovaWanId wanId = allocateWanId(intf, ip, pgName);
  if (!wanId || !info) return;
  QOR_TRACE(7, "Adding pgInfo for wanId {} IP {}", wanId, ip);
  const auto config = in_.cliConfig->pathGroupConfig(pgName);
  if (!config || !config->localIpHas(ip)) return;
  registerNexthopVrf(L3::kDefaultVrf);
  info->localPgInfoIs(wanId, {ip, intf, L3::kDefaultVrf});
}

/// Whether the VRF's hardware entry, its name's id and its id's name agree. Until they do, a path
/// that is keyed with its id goes wherever the id's name says, or waits for one.
bool RovaPathGroupDirSm::isVrfWhole(const L3::VrfName& vrfName) const {
  const auto hardware = in_.routingHwRouteStatus->vrfStatus(vrfName);
  if (!hardware) return false;
  const U32 vrfId = hardware->vrfId();
  if (vrfId == kDefaultVrfId && vrfName != L3::kDefaultVrf) return false;
  const Vrf::VrfId* named = in_.rovaDb->vrfNameStatus()->vrfNameToId().find(vrfName);
  return named && named->value() == vrfId &&
         getVrfName(in_.rovaDb->vrfIdMapStatus(), vrfId) == vrfName;
}

/// A VRF table has changed. A VRF that comes back one table at a time leaves its members and their
/// paths as they are meanwhile, and whichever table makes it whole takes up what waited for it.
void RovaPathGroupDirSm::reviewVrf(const L3::VrfName& vrfName) {
  if (vrfName.empty()) return;
  if (!isVrfWhole(vrfName)) {
    wholeVrfs_.erase(vrfName);
    return;
  }
  if (!wholeVrfs_.insert(vrfName)) return;
  handleVrf(vrfName);
  takeUpPrimaryAddressesOfOthers(vrfName);
  rekeyPathsMissingVrfId(vrfName, in_.routingHwRouteStatus->vrfStatus(vrfName)->vrfId());
}

/// The members that a VRF which is whole again concerns are taken up again, each as its
/// configuration would have it: those configured for it, and those whose interface is in it. One
/// that no longer fits loses its endpoint. One whose interface is in a VRF that is out of the
/// hardware waits for that VRF.
void RovaPathGroupDirSm::handleVrf(const L3::VrfName& vrfName) {
  for (const auto& [intf, pgName] : intfToPgName_) {
    const auto status = in_.ipStatus->ipIntfStatus(intf);
    if (!status || !in_.routingHwRouteStatus->vrfStatusHas(status->vrf())) continue;
    if (getLocalIntfVrfName(pgName, intf) != vrfName && status->vrf() != vrfName) continue;
    if (isDeletePending(pgName) || !in_.cliConfig->pathGroupConfigHas(pgName)) continue;
    if (const auto groupSm = rovaPathGroupSm_.get(pgName)) groupSm->readmitLocalIntf(intf);
    takeUpWaitingPrimaryAddress(intf);
  }
  takeUpHeldBackHolders(vrfName);
}

/// The VRF is in the hardware again. What waited for that alone is taken up as if it came now,
/// whatever its names say: the primary addresses of the interfaces in it, and the holders of listed
/// addresses that were held back for it.
void RovaPathGroupDirSm::takeUpWhatWaitedForTheHardware(const L3::VrfName& vrfName) {
  for (const auto& [intf, prevAddr] : primaryWaitsForVrf_) {
    const auto status = in_.ipStatus->ipIntfStatus(intf);
    if (status && status->vrf() == vrfName) takeUpWaitingPrimaryAddress(intf);
  }
  takeUpHeldBackHolders(vrfName);
}

/// As the interface holds it now.
void RovaPathGroupDirSm::takeUpWaitingPrimaryAddress(const Kerno::IntfId& intf) {
  const auto prevAddr = primaryWaitsForVrf_.take(intf);
  const auto status = in_.ipStatus->ipIntfStatus(intf);
  if (prevAddr && status) reviewLocalIntf(intf, *prevAddr, status->activeAddrWithMask());
}

/// The interfaces that have come into the VRF, whose primary address waited for it, and that are
/// members for another VRF: they are no local endpoints there. A member for this one waits until it
/// fits it.
void RovaPathGroupDirSm::takeUpPrimaryAddressesOfOthers(const L3::VrfName& vrfName) {
  for (const auto& [intf, prevAddr] : primaryWaitsForVrf_) {
    const auto status = in_.ipStatus->ipIntfStatus(intf);
    const String pgName = intfToPgName_.get(intf);
    if (!status || status->vrf() != vrfName) continue;
    if (!pgName.empty() && getLocalIntfVrfName(pgName, intf) == vrfName) continue;
    takeUpWaitingPrimaryAddress(intf);
  }
}

/// A VRF that goes leaves its members and their paths as they are, and they wait for it to come
/// back. What was paired meanwhile took the default VRF's id, and it may come back under another.
void RovaPathGroupDirSm::handleHwVrfId(const L3::VrfName& vrfName, const U32* /*was*/,
                                       const U32* now) {
  if (now) takeUpWhatWaitedForTheHardware(vrfName);
  reviewVrf(vrfName);
}

/// A name that goes leaves the paths where they are, as a hardware entry that goes does.
void RovaPathGroupDirSm::handleVrfNameToId(const L3::VrfName& vrfName, const Vrf::VrfId* /*was*/,
                                           const Vrf::VrfId* /*now*/) {
  reviewVrf(vrfName);
}

/// The requests that waited for the id's name are offered where it names now. The VRF that the id
/// named may no longer be whole, and the one that it names may be whole again.
void RovaPathGroupDirSm::handleVrfIdToName(Vrf::VrfId vrfId, const L3::VrfName* was,
                                           const L3::VrfName* now) {
  if (now) takeUpHeldForVrfName(vrfId.value());
  if (was && (!now || *was != *now)) reviewVrf(*was);
  if (now) reviewVrf(*now);
}

}  // namespace Rova
