// The pool of local WAN ids.
//
// Ids are sticky, because the persisted path indexes hang on them. An id is free, active, or
// inactive: its endpoint has gone, but gets it back unless the free ones run out first.

#include "pathgroup/RovaPathGroupDirSm.h"
#include "pathid/RovaPathIdAllocatorSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {

void RovaPathGroupDirSm::buildWanIdPool() {
  const auto& stored = in_.rovaDb->wanIdToLocalIntfInfo()->wanId();
  for (U32 number = 1; number < in_.maxWanId; ++number) {
    const RovaWanId wanId(number);
    if (stored.contains(wanId)) {
      localInactiveWanId_.insert(wanId);
    } else {
      freeLocalWanId_.push_back(wanId);
    }
  }
  in_.rovaDb->localIntfInfoToWanIdDelAll();
  for (const auto& [wanId, endpoint] : stored) in_.rovaDb->localIntfInfoToWanIdIs(endpoint, wanId);
}

RovaWanId RovaPathGroupDirSm::findWanId(const Kerno::IntfId& intf, const Kerno::IpGenAddr& ip,
                                        const String& pgName) const {
  return in_.rovaDb->localIntfInfoToWanId({ip, intf, pgName});
}

LocalIntfInfo RovaPathGroupDirSm::endpointOfWanId(RovaWanId wanId) const {
  return in_.rovaDb->wanIdToLocalIntfInfo()->wanId(wanId);
}

RovaWanId RovaPathGroupDirSm::allocateWanId(const Kerno::IntfId& intf, const Kerno::IpGenAddr& ip,
                                            const String& pgName) {
  QOR_TRACE(8, "intf {} IP {} pgName {}", intf, ip, pgName);
  const LocalIntfInfo endpoint{ip, intf, pgName};
  RovaWanId wanId = in_.rovaDb->localIntfInfoToWanId(endpoint);
  if (wanId) {
    QOR_TRACE(8, "Found wanId {}", wanId);
    localInactiveWanId_.erase(wanId);
  } else {
    if (freeLocalWanId_.empty()) cleanupWanId();
    if (freeLocalWanId_.empty()) {
      QOR_TRACE(3, "No wanId left for intf {} IP {} pgName {}", intf, ip, pgName);
      return {};
    }
    wanId = freeLocalWanId_.front();
    freeLocalWanId_.pop_front();
    in_.rovaDb->localIntfInfoToWanIdIs(endpoint, wanId);
    QOR_TRACE(8, "Allocated wanId {}", wanId);
  }
  in_.rovaDb->wanIdToLocalIntfInfo()->wanIdIs(wanId, endpoint);
  return wanId;
}

/// Frees one inactive id, if there is one, and the path indexes that were stored for it.
void RovaPathGroupDirSm::cleanupWanId() {
  QOR_TRACE_FUNCTION("void Rova::RovaPathGroupDirSm::cleanupWanId()");
  QOR_TRACE(8, "Re-using one of the wanId from set of unused wanIds");
  for (const RovaWanId wanId : localInactiveWanId_) {
    if (in_.rovaDb->wanIdRefCntrHas(wanId)) continue;
    rovaPathIdAllocatorSm_->cleanupStalePathId(wanId);
    in_.rovaDb->localIntfInfoToWanIdDel(in_.rovaDb->wanIdToLocalIntfInfo()->wanIdDel(wanId));
    localInactiveWanId_.erase(wanId);
    freeLocalWanId_.push_back(wanId);
    return;
  }
}

/// An interface uses its id for as long as it is a member, an address only while it is held.
bool RovaPathGroupDirSm::isWanIdInUse(RovaWanId wanId) const {
  const LocalIntfInfo endpoint = endpointOfWanId(wanId);
  if (!endpoint.localIp) return isIntfPartofPathGroup(endpoint.localIntf, endpoint.pgName);
  const auto info = in_.rovaDb->pathGroupInfo(endpoint.pgName);
  return info && info->localPgInfoHas(wanId);
}

void RovaPathGroupDirSm::delWanId(RovaWanId wanId) {
  if (!in_.rovaDb->wanIdToLocalIntfInfo()->wanIdHas(wanId)) return;
  if (in_.rovaDb->wanIdRefCntrHas(wanId) || isWanIdInUse(wanId)) return;
  QOR_TRACE(8, "Marking wanId {} as inactive", wanId);
  localInactiveWanId_.insert(wanId);
}

void RovaPathGroupDirSm::incrementWanIdRefCntr(RovaWanId wanId) {
  QOR_TRACE(8, "WanId: {}", wanId);
  in_.rovaDb->wanIdRefCntrIs(wanId)->valueInc(1);
}

void RovaPathGroupDirSm::decrementWanIdRefCntr(RovaWanId wanId) {
  QOR_TRACE(8, "WanId: {}", wanId);
  const auto counter = in_.rovaDb->wanIdRefCntr(wanId);
  QOR_ASSERT(counter && counter->value() > 0);
  if (counter->valueDec(1) > 0) return;
  QOR_TRACE(8, "The wanId: {} is no longer referenced anywhere", wanId);
  in_.rovaDb->wanIdRefCntrDel(wanId);
  delWanId(wanId);  // Its endpoint may have left before its paths.
}

/// An interface and its subinterfaces share one tag.
U32 RovaPathGroupDirSm::getInterfaceTag(RovaWanId wanId) const {
  const Kerno::IntfId intf = endpointOfWanId(wanId).localIntf;
  return (Kerno::SubIntfId::isSubIntfId(intf) ? Kerno::SubIntfId::parentIntfId(intf) : intf).hash();
}

}  // namespace Rova
