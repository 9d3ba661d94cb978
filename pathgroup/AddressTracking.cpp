// The addresses of every interface: `srcToIntfMapping` and `intfToIpMapping` of `RovaDb`, and the
// local endpoints that come and go with them.

#include "pathgroup/NestedReactors.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {

RovaPathGroupDirSm::QorIpIntfStatus::QorIpIntfStatus(const Ptr<const Ip::IpIntfStatus>& status,
                                                     RovaPathGroupDirSm& dirSm)
    : NotifieeConst(status, dirSm), activeAddrWithMask_(status->activeAddrWithMask()) {
  watch(status, Ip::IpIntfStatus::activeAddrWithMaskId,
        [this] { activeAddrWithMaskIs(notifier()->activeAddrWithMask()); });
  watch(status, Ip::IpIntfStatus::secondaryAddrId, &QorIpIntfStatus::handleIntfSecondaryAddr);
  handleIntfSecondaryAddr();
  handleInitialized();
}

void RovaPathGroupDirSm::QorIpIntfStatus::onNotifierReplaced(const Ip::IpIntfStatus& /*old*/) {
  activeAddrWithMaskIs(notifier()->activeAddrWithMask());
}

void RovaPathGroupDirSm::QorIpIntfStatus::handleInitialized() {
  QOR_TRACE_ENTRY(8);
  if (!activeAddrWithMask_) return;
  handleIntfPrimaryAddr({}, activeAddrWithMask_);
  handleIntfSecondaryAddr();
}

void RovaPathGroupDirSm::QorIpIntfStatus::activeAddrWithMaskIs(const Kerno::IpAddrWithMask& addr) {
  if (addr == activeAddrWithMask_) return;
  handleIntfPrimaryAddr(std::exchange(activeAddrWithMask_, addr), addr);
}

bool RovaPathGroupDirSm::QorIpIntfStatus::isVrfUsable(const L3::VrfName& vrfName) const {
  if (isVrfSupported(vrfName)) return true;
  QOR_TRACE(7, "Skip intf {} vrf {}", intfId(), vrfName);
  return false;
}

void RovaPathGroupDirSm::QorIpIntfStatus::handleIntfPrimaryAddr(
    const Kerno::IpAddrWithMask& prevAddr, const Kerno::IpAddrWithMask& addr) {
  QOR_TRACE(7, "Primary address, prevAddr {} addr {} intf {}", prevAddr, addr, intfId());
  const L3::VrfName vrfName = notifier()->vrf();
  const bool usable = isVrfUsable(vrfName);
  if (usable) {
    RovaDb& db = *owner().in_.rovaDb;
    if (prevAddr) db.intfToIpMappingDel(intfId());
    if (addr) db.intfToIpMappingIs(intfId(), addr.address);
  }
  recordAddress(prevAddr.address);
  recordAddress(addr.address);
  if (usable) owner().reviewLocalIntf(intfId(), prevAddr, addr);
}

void RovaPathGroupDirSm::QorIpIntfStatus::handleIntfSecondaryAddr() {
  for (const auto& [addr, active] : notifier()->secondaryAddr()) handleIntfSecondaryAddr(addr);
}

void RovaPathGroupDirSm::QorIpIntfStatus::handleIntfSecondaryAddr(
    const Kerno::IpAddrWithMask& addr) {
  QOR_TRACE(7, "Secondary Addr {} intf {}", addr, intfId());
  const bool active = notifier()->secondaryAddr(addr);
  if (active) {
    secondaries_.insert(addr.address);
  } else {
    secondaries_.erase(addr.address);
  }
  if (isVrfUsable(notifier()->vrf())) {
    RovaDb& db = *owner().in_.rovaDb;
    if (active) {
      db.intfToIpMappingIs(intfId(), addr.address);
    } else {
      db.intfToIpMappingDel(intfId());
    }
  }
  recordAddress(addr.address);
}

/// A member interface stays a member of its group, and keeps its WAN id. Its endpoint goes, also
/// where it is on an address whose loss waited for the VRF.
void RovaPathGroupDirSm::QorIpIntfStatus::handleIntfDelete() {
  QOR_TRACE_ENTRY(8);
  const auto waited = owner().primaryWaitsForVrf_.take(intfId());
  if (const String pgName = owner().intfToPgName_.get(intfId()); !pgName.empty()) {
    QOR_TRACE(7, "Intf: {}, pathGroup: {}", intfId(), pgName);
    const Kerno::IpAddrWithMask held =
        activeAddrWithMask_ || !waited ? activeAddrWithMask_ : *waited;
    owner().handleLocalIntfUpdate(pgName, intfId(), held, {});
  }
  const Kerno::IpGenAddr primary = activeAddrWithMask_.address;
  if (const String pgName = owner().ipToPgName_.get(primary); !pgName.empty()) {
    QOR_TRACE(7, "Intf: {}, primary IP: {}, pathGroup: {}", intfId(), primary, pgName);
  }
  for (const auto& [secondary, active] : notifier()->secondaryAddr()) {
    QOR_TRACE(7, "Intf: {}, Secondarry IP: {}", intfId(), secondary.address);
  }
  owner().in_.rovaDb->intfToIpMappingDel(intfId());
  for (const auto& [ip, recorded] : std::exchange(addresses_, {})) {
    owner().delAddressHolder(recorded.vrfName, ip, intfId());
  }
}

/// An address that the interface keeps is known in the VRF where it was when it last changed: an
/// interface that moves to another VRF takes each address along as it changes.
void RovaPathGroupDirSm::QorIpIntfStatus::recordAddress(const Kerno::IpGenAddr& ip) {
  if (!ip) return;
  const L3::VrfName vrfName = notifier()->vrf();
  const bool secondary = secondaries_.contains(ip);
  const bool held = isVrfSupported(vrfName) &&
                    (secondary || (activeAddrWithMask_ && activeAddrWithMask_.address == ip));
  if (Recorded* known = addresses_.find(ip); held && known && known->vrfName == vrfName) {
    const bool wasPrimaryOnly = std::exchange(known->asPrimaryOnly, !secondary);
    // The primary is an active secondary too.
    if (wasPrimaryOnly && secondary) owner().takeUpListedAddress(vrfName, ip, intfId(), false);
    return;
  }
  if (const auto before = addresses_.take(ip)) {
    owner().delAddressHolder(before->vrfName, ip, intfId());
  }
  if (held) {
    addresses_[ip] = {vrfName, !secondary};
    owner().addAddressHolder(vrfName, ip, intfId(), !secondary);
  }
}

/// Every interface that holds an address listed by a group is a local endpoint of that group, so
/// that one which takes the address over stands ready while the other still has it. A member's
/// primary address is the exception.
void RovaPathGroupDirSm::addAddressHolder(const L3::VrfName& vrfName, const Kerno::IpGenAddr& ip,
                                          const Kerno::IntfId& intf, bool asPrimaryOnly) {
  addressHolders_.insert({vrfName, ip, intf});
  mapSourceToIntf(vrfName, ip, intf);
  takeUpListedAddress(vrfName, ip, intf, asPrimaryOnly);
}

/// Not before the interface's VRF is fully created: the holder is held back, and the VRF's arrival
/// takes the address up.
void RovaPathGroupDirSm::takeUpListedAddress(const L3::VrfName& vrfName, const Kerno::IpGenAddr& ip,
                                             const Kerno::IntfId& intf, bool asPrimaryOnly) {
  const String pgName = listingGroup(vrfName, ip);
  if (pgName.empty()) return;
  if (!isSrcIntfVrfPresent(intf)) {
    const auto status = in_.ipStatus->ipIntfStatus(intf);
    heldBackForVrf_[{vrfName, ip, intf}] = status ? status->vrf() : L3::VrfName();
    return;
  }
  if (takesListedAddress(pgName, intf, ip, asPrimaryOnly)) {
    handleIntfIpUpdate(pgName, intf, ip, /*removal=*/false);
  }
}

/// The holders that waited for this VRF to be fully created, and only those: one that got no WAN
/// id has to wait for its address or the group's configuration to change. The interface may have
/// moved to another VRF meanwhile, and then waits for that one if it is not there either.
void RovaPathGroupDirSm::takeUpHeldBackHolders(const L3::VrfName& vrfName) {
  for (const auto& [holder, awaited] : heldBackForVrf_) {
    if (awaited != vrfName) continue;
    heldBackForVrf_.erase(holder);
    const auto& [vrf, ip, intf] = holder;
    takeUpListedAddress(vrf, ip, intf, holdsOnlyAsPrimary(intf, ip));
  }
}

/// While an address moves, two interfaces hold it, and either may be the first to let go.
void RovaPathGroupDirSm::delAddressHolder(const L3::VrfName& vrfName, const Kerno::IpGenAddr& ip,
                                          const Kerno::IntfId& intf) {
  addressHolders_.erase({vrfName, ip, intf});
  heldBackForVrf_.erase({vrfName, ip, intf});
  const String pgName = listingGroup(vrfName, ip);
  if (!pgName.empty()) handleIntfIpUpdate(pgName, intf, ip, /*removal=*/true);
  if (in_.rovaDb->intfOfSource(vrfName, ip) != intf) return;
  Kerno::IntfId successor;
  if (const auto next = addressHolders_.keyFrom({vrfName, ip, Kerno::IntfId()})) {
    const auto& [nextVrf, nextIp, nextIntf] = *next;
    if (nextVrf == vrfName && nextIp == ip) successor = nextIntf;
  }
  mapSourceToIntf(vrfName, ip, successor);
  // It stands ready with a WAN id of its own, unless the pool had none for it.
  if (successor && !pgName.empty() && findWanId(successor, ip, pgName)) {
    takeUpListedAddress(vrfName, ip, successor, holdsOnlyAsPrimary(successor, ip));
  }
}

/// The empty interface id stands for none.
void RovaPathGroupDirSm::mapSourceToIntf(const L3::VrfName& vrfName, const Kerno::IpGenAddr& ip,
                                         const Kerno::IntfId& intf) {
  const auto mapping = in_.rovaDb->srcToIntfMappingIs(vrfName);
  if (intf) {
    mapping->srcToIntfIs(ip, intf);
  } else {
    mapping->srcToIntfDel(ip);
  }
}

/// The primary address of a member interface is that interface's own endpoint. It stays a listed
/// address's endpoint only if it was one already, as the secondary that has become the primary.
bool RovaPathGroupDirSm::takesListedAddress(const String& pgName, const Kerno::IntfId& intf,
                                            const Kerno::IpGenAddr& ip, bool asPrimaryOnly) const {
  if (!asPrimaryOnly || !intfToPgName_.contains(intf)) return true;
  const auto info = in_.rovaDb->pathGroupInfo(pgName);
  return info && info->localPgInfoHas(findWanId(intf, ip, pgName));
}

bool RovaPathGroupDirSm::holdsOnlyAsPrimary(const Kerno::IntfId& intf,
                                            const Kerno::IpGenAddr& ip) const {
  const auto reactor = qorIpIntfStatus_.get(intf);
  return reactor && reactor->holdsOnlyAsPrimary(ip);
}

/// The addresses that a group lists are those of the default VRF.
String RovaPathGroupDirSm::listingGroup(const L3::VrfName& vrfName,
                                        const Kerno::IpGenAddr& ip) const {
  return vrfName == L3::kDefaultVrf ? ipToPgName_.get(ip) : String();
}

}  // namespace Rova
