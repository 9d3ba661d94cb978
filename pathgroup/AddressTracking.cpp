// The addresses of every interface: `srcToIntfMapping` and `intfToIpMapping` of `RovaDb`, and the
// local endpoints that come and go with them.

#include "pathgroup/NestedReactors.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {

RovaPathGroupDirSm::QorIpIntfStatus::QorIpIntfStatus(const Ptr<const Ip::IpIntfStatus>& status,
                                                     RovaPathGroupDirSm& dirSm)
    : NotifieeConst(status, dirSm) {
  watch(status, Ip::IpIntfStatus::activeAddrWithMaskId, &QorIpIntfStatus::handleIntfPrimaryAddr);
  watch(status, Ip::IpIntfStatus::secondaryAddrId, &QorIpIntfStatus::handleIntfSecondaryAddr);
  watch(status, Ip::IpIntfStatus::vrfId, &QorIpIntfStatus::handleIntfVrf);
  handleInitialized();
}

void RovaPathGroupDirSm::QorIpIntfStatus::handleInitialized() {
  QOR_TRACE_ENTRY(8);
  vrfName_ = notifier()->vrf();
  recordAddresses(usableAddresses());
  owner().reviewLocalIntf(intfId());
}

void RovaPathGroupDirSm::QorIpIntfStatus::handleIntfPrimaryAddr(
    const Kerno::IpAddrWithMask& prevAddr, const Kerno::IpAddrWithMask& addr) {
  QOR_TRACE(7, "Primary address, prevAddr {} addr {} intf {}", prevAddr, addr, intfId());
  recordAddresses(usableAddresses());
  owner().reviewLocalIntf(intfId());
}

void RovaPathGroupDirSm::QorIpIntfStatus::handleIntfSecondaryAddr(
    const Kerno::IpAddrWithMask& addr) {
  QOR_TRACE(7, "Secondary Addr {} intf {}", addr, intfId());
  recordAddresses(usableAddresses());
}

void RovaPathGroupDirSm::QorIpIntfStatus::handleIntfVrf() {
  recordAddresses({});
  handleInitialized();
}

void RovaPathGroupDirSm::QorIpIntfStatus::handleIntfDelete() {
  QOR_TRACE_ENTRY(8);
  owner().withdrawLocalIntf(intfId());
  const Kerno::IpGenAddr primary = notifier()->activeAddrWithMask().address;
  if (const String pgName = owner().ipToPgName_.get(primary); !pgName.empty()) {
    QOR_TRACE(7, "Intf: {}, primary IP: {}, pathGroup: {}", intfId(), primary, pgName);
  }
  for (const auto& [secondary, active] : notifier()->secondaryAddr()) {
    QOR_TRACE(7, "Intf: {}, Secondarry IP: {}", intfId(), secondary.address);
  }
  recordAddresses({});
}

auto RovaPathGroupDirSm::QorIpIntfStatus::usableAddresses() const -> Addresses {
  if (!isVrfSupported(vrfName_)) {
    QOR_TRACE(7, "Skip intf {} vrf {}", intfId(), vrfName_);
    return {};
  }
  Addresses addresses;
  if (const auto primary = notifier()->activeAddrWithMask()) addresses.insert(primary.address);
  for (const auto& [secondary, active] : notifier()->secondaryAddr()) {
    if (active) addresses.insert(secondary.address);
  }
  return addresses;
}

void RovaPathGroupDirSm::QorIpIntfStatus::recordAddresses(Addresses addresses) {
  const Addresses before = std::exchange(addresses_, std::move(addresses));
  RovaDb& db = *owner().in_.rovaDb;
  if (const auto lowest = addresses_.firstKey()) {
    const auto primary = notifier()->activeAddrWithMask();
    db.intfToIpMappingIs(intfId(), primary ? primary.address : *lowest);
  } else {
    db.intfToIpMappingDel(intfId());
  }

  for (const auto& ip : before) {
    if (!addresses_.contains(ip)) owner().delAddressHolder(vrfName_, ip, intfId());
  }
  for (const auto& ip : addresses_) {
    if (!before.contains(ip)) owner().addAddressHolder(vrfName_, ip, intfId());
  }
}

void RovaPathGroupDirSm::addAddressHolder(const L3::VrfName& vrfName, const Kerno::IpGenAddr& ip,
                                          const Kerno::IntfId& intf) {
  addressHolders_.insert({vrfName, ip, intf});
  mapSourceToIntf(vrfName, ip, intf);
}

/// While an address moves, two interfaces hold it, and either may be the first to let go.
void RovaPathGroupDirSm::delAddressHolder(const L3::VrfName& vrfName, const Kerno::IpGenAddr& ip,
                                          const Kerno::IntfId& intf) {
  addressHolders_.erase({vrfName, ip, intf});
  if (in_.rovaDb->intfOfSource(vrfName, ip) != intf) return;
  Kerno::IntfId successor;
  if (const auto next = addressHolders_.keyFrom({vrfName, ip, Kerno::IntfId()})) {
    const auto& [nextVrf, nextIp, nextIntf] = *next;
    if (nextVrf == vrfName && nextIp == ip) successor = nextIntf;
  }
  mapSourceToIntf(vrfName, ip, successor);
}

/// The empty interface id stands for none.
void RovaPathGroupDirSm::mapSourceToIntf(const L3::VrfName& vrfName, const Kerno::IpGenAddr& ip,
                                         const Kerno::IntfId& intf) {
  const auto mapping = in_.rovaDb->srcToIntfMappingIs(vrfName);
  const Kerno::IntfId previous = mapping->srcToIntf(ip);
  if (intf) {
    mapping->srcToIntfIs(ip, intf);
  } else {
    mapping->srcToIntfDel(ip);
  }

  // The addresses that a group lists are those of the default VRF.
  const String pgName = ipToPgName_.get(ip);
  if (pgName.empty() || vrfName != L3::kDefaultVrf) return;
  if (previous) handleIntfIpUpdate(pgName, previous, ip, /*removal=*/true);
  if (intf) handleIntfIpUpdate(pgName, intf, ip, /*removal=*/false);
}

}  // namespace Rova
