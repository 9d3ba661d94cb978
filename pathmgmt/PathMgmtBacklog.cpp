// How elements enter a pair's queues, and how those that are held back are let go.
#include "pathmgmt/PathMgmtBacklog.h"

#include "pathmgmt/RovaPathMgmtSm.h"
#include "platform/qor/Trace.h"

// Queues work for one path-via pair and keeps count of the elements that are held back. A queue
// has one element per key, so a new element replaces the old one, and the count has to be
// corrected for both before the new one is stored. Each addition ends by asking for a review.
// Comparing the count with the queue size shows whether only held-back elements are left, and
// activation then clears their flags and the count together.
QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {

Ptr<PathMgmtBacklog> pathMgmtBacklogFactory(const RovaPathViaPair& rovaPathViaPair) {
  return PathMgmtBacklog::PathMgmtBacklogIs(rovaPathViaPair);
}

void RovaPathMgmtSm::addLocalIntfBacklogElem(const LocalIntfBacklogElem& elem,
                                             bool allowWhilePairDeleting) {
  // A pair that is being deleted takes no new local work unless the caller insists. The remote
  // counterpart has no such exception and drops the element without a trace.
  if (isDeletePending() && !allowWhilePairDeleting) {
    return QOR_TRACE(8,
                     " pgName {} localWanId {} localIp {} skip adding the localIntfBackLog, "
                     "pgState is deletePending",
                     pgName_, elem.localWanId, elem.localIp);
  }
  QOR_TRACE(8, "pathViaPair {} localWanId {} localIp {} localIntfId {} delOp {} inactiveBacklog {}",
            pairText(), elem.localWanId, elem.localIp,
            rovaDb_->wanIdToLocalIntfInfo()->wanId(elem.localWanId).localIntf,
            elem.operation == BacklogOperation::BacklogDelete, elem.inactiveStatus);
  PathMgmtBacklog& backlog = *pathMgmtBacklog_;
  // The old element's flag has to be read before the store below overwrites it. If a held-back
  // element is replaced by an active one, the count goes from 1 to 0; if it is replaced by another
  // held-back one, it goes from 1 to 0 and back to 1. Without the decrement it would end at 2 for
  // a single element.
  if (isInactiveLocalIntfBacklogElem(elem.localWanId)) backlog.inactiveLocalIntfBacklogCountDec(1);
  if (elem.inactiveStatus) backlog.inactiveLocalIntfBacklogCountInc(1);
  backlog.localIntfBacklogIs(elem);
  requestReview();
}

void RovaPathMgmtSm::addRemoteViaBacklogElem(const RemoteViaBacklogElem& elem) {
  if (isDeletePending()) return;
  const auto& [remoteAddr, remoteWanId] = elem.key;
  const auto& [remoteEncap, viaType, ipsecProfile] = elem.viaInfo;
  QOR_TRACE(8,
            "pathViaPair {} remoteAddr {} remoteWanId {} fromRemotePeer {} remoteEndpointIp {} "
            "Udpport {} remoteViaType {} ipsecProf {} ipsecProfChanged {} delOp {} "
            "inactiveBacklog {}",
            pairText(), remoteAddr, remoteWanId.wanId, remoteWanId.fromRemotePeer,
            remoteEncap.ipAddr, remoteEncap.udpPort, viaType, ipsecProfile,
            elem.ipsecProfileChanged, elem.operation == BacklogOperation::BacklogDelete,
            elem.inactiveStatus);
  PathMgmtBacklog& backlog = *pathMgmtBacklog_;
  // Same correction as for local interfaces, with the remote address and remote WAN id together as
  // the key. Two WAN ids of one peer are therefore two elements and are counted apart.
  if (isInactiveRemoteViaBacklogElem(elem.key)) backlog.inactiveRemoteViaBacklogCountDec(1);
  if (elem.inactiveStatus) backlog.inactiveRemoteViaBacklogCountInc(1);
  backlog.remoteViaBacklogIs(elem);
  requestReview();
}

// The flag is cleared before the counter is raised. The counter changes on each call, so a request
// made while the flag is already false still registers as a change.
void RovaPathMgmtSm::requestReview() {
  pathMgmtBacklog_->allTaskDoneIs(false);
  pathMgmtBacklog_->scheduleReviewInc(1);
}

bool RovaPathMgmtSm::isInactiveLocalIntfBacklogElem(RovaWanId localWanId) const {
  // The count is tested first, so the queue is not looked up when nothing is held back.
  return pathMgmtBacklog_->inactiveLocalIntfBacklogCount() > 0 &&
         pathMgmtBacklog_->localIntfBacklog(localWanId).inactiveStatus;
}

bool RovaPathMgmtSm::isInactiveRemoteViaBacklogElem(const RemoteViaInfoKey& key) const {
  return pathMgmtBacklog_->inactiveRemoteViaBacklogCount() > 0 &&
         pathMgmtBacklog_->remoteViaBacklog(key).inactiveStatus;
}

/// False for an empty queue.
bool RovaPathMgmtSm::isAllBacklogInactive(BacklogType type) const {
  const auto allOf = [](const auto& queue, U32 count) {
    // Sizes alone would call an empty queue held back, since 0 equals 0; hence the first test.
    // With three elements queued, a count of 3 gives true and a count of 2 gives false.
    return count > 0 && count == queue.size();
  };
  const PathMgmtBacklog& backlog = *pathMgmtBacklog_;
  return type == BacklogType::BacklogLocalIntf
             ? allOf(backlog.localIntfBacklog(), backlog.inactiveLocalIntfBacklogCount())
             : allOf(backlog.remoteViaBacklog(), backlog.inactiveRemoteViaBacklogCount());
}

void RovaPathMgmtSm::activateInactiveBacklogs(BacklogType type) {
  PathMgmtBacklog& backlog = *pathMgmtBacklog_;
  if (type == BacklogType::BacklogLocalIntf) {
    QOR_TRACE(8, "Activating inactive local intf backlogs");
    QOR_TRACE(8, "Num inactive backlogs: {}", backlog.inactiveLocalIntfBacklogCount());
    for (auto [wanId, elem] : backlog.localIntfBacklog()) {
      QOR_TRACE(8, "Setting backlog key [ localWanId {} ] to active", wanId);
      elem.inactiveStatus = false;
      // The element is stored again under its unchanged key, so it replaces itself and the queue
      // keeps its size.
      backlog.localIntfBacklogIs(elem);
    }
    // Flags and count must change together: a count left above zero would make
    // isAllBacklogInactive report elements as held back that no longer are.
    backlog.inactiveLocalIntfBacklogCountIs(0);
  } else {
    QOR_TRACE(8, "Activating inactive remote via backlogs");
    QOR_TRACE(8, "Num inactive backlogs: {}", backlog.inactiveRemoteViaBacklogCount());
    for (auto [key, elem] : backlog.remoteViaBacklog()) {
      QOR_TRACE(8,
                "Setting backlog key [ remoteAddr {} remoteWanId {} fromRemotePeer {} ] to active",
                key.remoteAddr, key.remoteWanId.wanId, key.remoteWanId.fromRemotePeer);
      elem.inactiveStatus = false;
      backlog.remoteViaBacklogIs(elem);
    }
    backlog.inactiveRemoteViaBacklogCountIs(0);
  }
}

}  // namespace Rova
