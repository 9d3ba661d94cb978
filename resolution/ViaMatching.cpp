/// Which of its destination's vias a path uses: the first that leaves through its own interface.
#include <span>

#include "platform/qor/Trace.h"
#include "resolution/RovaPathResolutionSm.h"

namespace Rova {

QOR_TRACE_FACILITY("RovaPathResolutionSm");

namespace {

/// A FEC that claims more vias than the FIB allows is read up to the limit.
std::span<const Tessel::FibGen::Via> viasOf(const Tessel::FibGen::Fec& fec) {
  return {fec.via.data(), std::min(fec.via.size(), Tessel::FibGen::Fec::kMaxVias)};
}

/// How the traces of `updatePathVia` name it: as it would be declared, taking the machine by its
/// smart pointer.
template <class FibViaType>
constexpr const char* kUpdatePathVia = nullptr;
template <>
constexpr const char* kUpdatePathVia<Tessel::FibGen::Via> =
    "void Rova::updatePathVia(Fenna::Ptr<Rova::RovaPathResolutionSm>, const Rova::PathKey&, const "
    "FibViaType&) [with FibViaType = Tessel::FibGen::Via]";
template <>
constexpr const char* kUpdatePathVia<Tessel::Fib::Via> =
    "void Rova::updatePathVia(Fenna::Ptr<Rova::RovaPathResolutionSm>, const Rova::PathKey&, const "
    "FibViaType&) [with FibViaType = Tessel::Fib::Via]";

/// What a via is matched against and written into.
struct ReviewedPath {
  Kerno::IntfId intf;
  bool secured = false;
  PathResolutionStatusEntry status;
};

/// Nothing for a path that is not, or not yet, one of the machine's. The key sets of `RovaDb` mix
/// the paths of all VRFs.
template <class FibViaType>
Qor::Optional<ReviewedPath> findPath(const RovaPathResolutionSm& machine, const PathKey& pathKey) {
  QOR_TRACE_FUNCTION(kUpdatePathVia<FibViaType>);
  const RovaDb& rovaDb = *machine.inputs().rovaDb;
  const auto mapping = rovaDb.srcToIntfMapping(machine.vrfName());
  if (!mapping) {
    QOR_TRACE(7, "Source address to interface mapping not found for vrf {}.", machine.vrfName());
    return {};
  }
  Kerno::IntfId intf = mapping->srcToIntf(pathKey.srcAddr);
  if (!intf) {
    QOR_TRACE(7, "No intf for path: ( Src: {} Dst: {} )", pathKey.srcAddr, pathKey.dstAddr);
    return {};
  }
  const RovaPathIndex pathIndex = rovaDb.pathKeyToIndex(pathKey);
  if (!pathIndex.valid()) {
    QOR_TRACE(7, "No path index for path: ( Src: {} Dst: {} )", pathKey.srcAddr, pathKey.dstAddr);
    return {};
  }
  const auto config = machine.findPathConfigEntry(pathIndex);
  if (!config) {
    QOR_TRACE(7, "Path config not found for path index {} in vrf {}", pathIndex, machine.vrfName());
    return {};
  }
  if (!machine.vrfStatus()) {
    QOR_TRACE(7, "SM not fully initialized yet for VRF {}", machine.vrfName());
    return {};
  }
  const PathResolutionStatusEntry* status = machine.vrfStatus()->statusEntry().find(pathIndex);
  if (!status) {
    QOR_TRACE(7, "Path config not processed yet for path index {}", pathIndex);
    return {};
  }
  QOR_TRACE(3, "PathKey: ( Src: {} Dst: {} ) intf: {} path index: {}", pathKey.srcAddr,
            pathKey.dstAddr, intf.shortName(), pathIndex);
  return ReviewedPath{std::move(intf), !config->ipsecProfile().empty(), *status};
}

}  // namespace

void RovaPathResolutionSm::reviewPath(const PathKey& pathKey, const Kerno::IpGenAddr& addr) {
  const auto mapping = in_.rovaDb->srcToIntfMapping(vrfName_);
  if (!mapping) {
    QOR_TRACE(3, "Source address to interface mapping not found for vrf {}. dstAddr {}", vrfName_,
              addr);
    return;
  }
  if (!in_.nexthopVrfStatus->isNexthopResolved(addr) || !in_.nexthopVrfConfig->nexthopHas(addr)) {
    QOR_TRACE(3, "Addr unresolved for {}", addr);
    return updatePathVia(*this, pathKey, Tessel::Fib::Via());
  }
  const Tessel::Fib::FecId fecId = in_.nexthopVrfStatus->nexthop(addr).fecId;
  const Tessel::FibGen::Fec* fec = in_.forwardingGenStatus->fec().find(fecId);
  if (!fec) {
    // The FIB lags behind the resolution. The path keeps its via until the FEC is reported.
    QOR_TRACE(3, "Fec {} has no via for addr {}", fecId, addr);
    return;
  }
  QOR_TRACE(3, "Addr resolved for {} fec id: {} number of via: {}", addr, fecId, fec->via.size());
  const Kerno::IntfId pathIntf = mapping->srcToIntf(pathKey.srcAddr);
  for (const Tessel::FibGen::Via& via : viasOf(*fec)) {
    QOR_TRACE(3, "Nexthop: {}, IntfId: {}", via.hop, via.intfId.shortName());
    if (via.intfId == pathIntf) return updatePathVia(*this, pathKey, via);
  }
  updatePathVia(*this, pathKey, Tessel::Fib::Via());
}

template <class FibViaType>
void updatePathVia(const RovaPathResolutionSm& machine, const PathKey& pathKey,
                   const FibViaType& via) {
  QOR_TRACE_FUNCTION(kUpdatePathVia<FibViaType>);
  auto path = findPath<FibViaType>(machine, pathKey);
  if (!path) return;
  PathResolutionStatusEntry& status = path->status;
  if (!path->secured) status.ipsecEncapId = ipsecEncapIdNone;

  if (via == FibViaType()) {
    QOR_TRACE(7, "Unresolved path: ( Src: {} Dst: {} )", pathKey.srcAddr, pathKey.dstAddr);
    status.pathVia = {};
  } else if (via.intfId == path->intf) {
    if (!path->secured || status.ipsecEncapId != ipsecEncapIdNone) {
      QOR_TRACE(3, " Resolved path: ( Src: {} Dst: {} ) via: {} pathType: {} pathState: {}",
                pathKey.srcAddr, pathKey.dstAddr, via.intfId.shortName(),
                path->secured ? PathType::ipsec : PathType::unsecured, PathState::up);
    }
    status.pathVia = {Kerno::IpGenAddr(via.hop).v4Addr(), via.intfId};
  } else {
    QOR_TRACE(3, " Via intfId: {} not for path: ( Src: {} Dst: {} ) Path intf: {}",
              via.intfId.shortName(), pathKey.srcAddr, pathKey.dstAddr, path->intf.shortName());
    return;
  }
  machine.vrfStatus()->statusEntryIs(status);
}

template void updatePathVia(const RovaPathResolutionSm&, const PathKey&, const Tessel::Fib::Via&);
template void updatePathVia(const RovaPathResolutionSm&, const PathKey&,
                            const Tessel::FibGen::Via&);

}  // namespace Rova
