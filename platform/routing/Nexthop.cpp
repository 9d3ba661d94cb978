/*
 * Keeps a two-way index between next-hop addresses and their FECs, and turns a change on either
 * side into backlog entries. A next-hop notification moves its address through `refile`; a FEC
 * notification looks up the addresses filed under it. Both indexes must change together, or a
 * FEC's change would miss an address.
 */
#include "platform/routing/Nexthop.h"

namespace Routing {

Fenna::Ptr<NexthopVrfConfig> NexthopConfig::vrfIs(const L3::VrfName& name,
                                                  NexthopStatusFecIdType fecIdType) {
  if (auto registered = vrf(name)) return registered;
  auto config = NexthopVrfConfig::NexthopVrfConfigIs(name);
  // Set before the VRF joins the collection, so whoever finds it there finds its type too.
  config->fecIdTypeIs(fecIdType);
  vrfId.set(*this, name, config);
  return config;
}

bool NexthopVrfStatus::isNexthopResolved(const Kerno::IpGenAddr& addr) const {
  return static_cast<bool>(nexthop(addr).fecId);
}

FibMonitorHelperSm::FibMonitorHelperSm(
    Fenna::String name, Fenna::Ptr<const NexthopVrfStatus> nexthopVrfStatus,
    Fenna::Ptr<NexthopBacklog> backlog,
    const Fenna::Ptr<const Tessel::FibGen::ForwardingStatus>& forwardingStatus,
    const Fenna::Ptr<Brumo::TaskScheduler>& /*scheduler*/)
    : name_(std::move(name)),
      nexthopVrfStatus_(std::move(nexthopVrfStatus)),
      backlog_(std::move(backlog)) {
  watch(nexthopVrfStatus_, NexthopVrfStatus::nexthopId, &FibMonitorHelperSm::handleNexthop);
  watch(forwardingStatus, Tessel::FibGen::ForwardingStatus::fecId, &FibMonitorHelperSm::handleFec);
  for (const auto& [addr, entry] : nexthopVrfStatus_->nexthop()) refile(addr);
}

void FibMonitorHelperSm::handleNexthop(const Kerno::IpGenAddr& addr) {
  if (refile(addr)) backlog_->backlogIs(addr);
}

void FibMonitorHelperSm::handleFec(Tessel::Fib::FecId fecId) {
  // Pairs sort by FEC first, so the first pair of another FEC ends the walk.
  for (const auto& [fecOfAddr, addr] : addrsByFec_.from({fecId, {}})) {
    if (fecOfAddr != fecId) break;
    backlog_->backlogIs(addr);
  }
}

bool FibMonitorHelperSm::refile(const Kerno::IpGenAddr& addr) {
  const Tessel::Fib::FecId was = fecOfAddr_.get(addr);
  const Tessel::Fib::FecId now = nexthopVrfStatus_->nexthop(addr).fecId;
  if (was == now) return false;
  // For a move from FEC 5 to 7, {5, addr} goes and {7, addr} comes. An address that had no FEC has
  // no pair to erase.
  addrsByFec_.erase({was, addr});
  if (now) {
    fecOfAddr_[addr] = now;
    addrsByFec_.insert({now, addr});
  } else {
    fecOfAddr_.erase(addr);
  }
  return true;
}

}  // namespace Routing
