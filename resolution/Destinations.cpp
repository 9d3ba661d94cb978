/// Which destinations are registered with the routing library, and which paths are looked at again
/// when it reports one.
#include "platform/qor/Trace.h"
#include "resolution/RovaPathResolutionSm.h"

namespace Rova {

QOR_TRACE_FACILITY("RovaPathResolutionSm");

namespace {

constexpr const char* kHandlePathConfig =
    "void Rova::RovaPathResolutionSm::handlePathConfig(Rova::RovaPathIndex, const Rova::PathKey&)";

}  // namespace

void RovaPathResolutionSm::handlePathConfig(RovaPathIndex pathIndex, const PathKey& pathKey) {
  QOR_TRACE_FUNCTION(kHandlePathConfig);
  QOR_TRACE_ENTRY(8);
  if (isZombie()) return;  // The paths are still configured, but no longer ours to resolve.
  if (!findPathConfigEntry(pathIndex)) {
    releaseDestinationOf(pathIndex);
    if (vrfStatus_) vrfStatus_->statusEntryDel(pathIndex);
    return;
  }
  // The new destination is counted before the old one is released: they may be the same.
  const auto [destination, isFirst] = destinationOfPath_.findOrInsert(pathIndex);
  const Kerno::IpGenAddr previous = std::exchange(destination, pathKey.dstAddr);
  ++pathsToDestination_[pathKey.dstAddr];
  resolveDestination(pathKey, !isFirst);
  if (!isFirst) releaseDestination(previous);
}

void RovaPathResolutionSm::resolveDestination(const PathKey& pathKey, bool rekeyed) {
  QOR_TRACE_FUNCTION(kHandlePathConfig);
  const Kerno::IpGenAddr& dst = pathKey.dstAddr;
  const bool resolved = in_.nexthopVrfStatus->isNexthopResolved(dst);
  if (resolved && in_.nexthopVrfConfig->nexthopHas(dst)) {
    QOR_TRACE(3, "Reviewing path ( Src: {} Dst: {} ) for resolved addr {}", pathKey.srcAddr, dst,
              dst);
    reviewPath(pathKey, dst);
    return;
  }
  QOR_TRACE(3, "Adding {} to nexthopVrfConfig", dst);
  in_.nexthopVrfConfig->nexthopIs({dst});
  if (resolved) {
    QOR_TRACE(3, "Resolving {} from nexthopVrfStatus", dst);
    reviewNexthop(dst);
  } else if (rekeyed) {
    reviewPath(pathKey, dst);  // It must not keep the next hop of its old destination.
  }
}

void RovaPathResolutionSm::releaseDestinationOf(RovaPathIndex pathIndex) {
  if (const auto addr = destinationOfPath_.take(pathIndex)) releaseDestination(*addr);
}

void RovaPathResolutionSm::releaseDestination(const Kerno::IpGenAddr& addr) {
  QOR_TRACE_FUNCTION(kHandlePathConfig);
  if (--pathsToDestination_[addr] != 0) return;
  pathsToDestination_.erase(addr);
  QOR_TRACE(3, "Deleting {} from nexthopVrfConfig", addr);
  in_.nexthopVrfConfig->nexthopDel(addr);
}

void RovaPathResolutionSm::handleNexthopBacklog() {
  QOR_TRACE(7, "vrfName: {}", vrfName_);
  if (!initialized_) {
    QOR_TRACE(7, "RovaPathResolutionSm not initialized");
    return;
  }
  // What a review adds to the backlog is left to the loop that is running.
  if (std::exchange(drainingBacklog_, true)) return;
  while (const auto addr = nexthopBacklog_ ? nexthopBacklog_->backlog().firstKey() : std::nullopt) {
    QOR_TRACE(3, "Backlog nexthopResolver addr: {}", *addr);
    nexthopBacklog_->backlogDel(*addr);
    reviewNexthop(*addr);
  }
  drainingBacklog_ = false;
}

void RovaPathResolutionSm::reviewNexthop(const Kerno::IpGenAddr& addr) {
  const auto paths = in_.rovaDb->addrToPathKeySet(addr);
  if (!paths) {
    QOR_TRACE(7, "No paths for dstAddr {}", addr);
    // A path that is being re-keyed is in no set for a moment, but still needs its destination.
    if (!pathsToDestination_.contains(addr)) in_.nexthopVrfConfig->nexthopDel(addr);
    return;
  }
  for (const PathKey& pathKey : paths->pathKey()) reviewPath(pathKey, addr);
  if (paths->pathKey().empty()) in_.rovaDb->addrToPathKeySetDel(addr);
}

}  // namespace Rova
