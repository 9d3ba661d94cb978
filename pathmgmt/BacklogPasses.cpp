// A pair's share of a task run: passes over its two queues, which may yield before any pairing and
// resume there. Only one pass is ever under way, so a shadow does not change while it is walked.
#include "pathmgmt/RovaPathMgmtSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {

// The two structs hold all in which the passes differ.

struct RovaPathMgmtSm::LocalPass {
  using Elem = LocalIntfBacklogElem;
  static constexpr BacklogType kType = BacklogType::BacklogLocalIntf;

  static RovaWanId keyOf(const Elem& elem) { return elem.localWanId; }
  const auto& queue() const { return sm.pathMgmtBacklog_->localIntfBacklog(); }
  auto& bookmark() const { return sm.localIntfBacklogBookmark_; }
  void resetBookmark() const { sm.resetLocalIntfBacklogBookmark(); }
  Elem take(RovaWanId wanId) const { return sm.pathMgmtBacklog_->localIntfBacklogDel(wanId); }
  Result process(const Elem& elem) const { return sm.processOneLocalIntf(elem); }

  bool skips(RovaWanId wanId) const {
    if (!sm.isInactiveLocalIntfBacklogElem(wanId)) return false;
    QOR_TRACE(8, " skipping inactive backlog key [{}]", wanId);
    return true;
  }

  /// Its successor is sure to be worked, and meets every via that it has met.
  void abandon(const Elem& /*elem*/) const {}

  RovaPathMgmtSm& sm;
};

struct RovaPathMgmtSm::RemotePass {
  using Elem = RemoteViaBacklogElem;
  static constexpr BacklogType kType = BacklogType::BacklogRemoteVia;
  using Key = RemoteViaInfoKey;

  static Key keyOf(const Elem& elem) { return elem.key; }
  const auto& queue() const { return sm.pathMgmtBacklog_->remoteViaBacklog(); }
  auto& bookmark() const { return sm.remoteViaBacklogBookmark_; }
  void resetBookmark() const { sm.resetRemoteViaBacklogBookmark(); }
  Elem take(const Key& key) const { return sm.pathMgmtBacklog_->remoteViaBacklogDel(key); }
  Result process(const Elem& elem) const { return sm.processOneRemoteVia(elem); }

  bool skips(const Key& key) const {
    if (!sm.isInactiveRemoteViaBacklogElem(key)) return false;
    QOR_TRACE(8, " skipping inactive backlog key [ {} {} {}]", key.remoteAddr,
              key.remoteWanId.wanId, key.remoteWanId.fromRemotePeer);
    return true;
  }

  /// The pair's deletion discards its successor, and finds the paths made so far by the shadow.
  void abandon(const Elem& elem) const {
    if (elem.operation != BacklogOperation::BacklogUpdate) return;
    sm.remoteViaInfoShadow_[elem.key] = {elem.key, elem.viaInfo};
  }

  RovaPathMgmtSm& sm;
};

void RovaPathMgmtSm::handlePathMgmtTaskRun() {
  QOR_TRACE(8, "Task {}", pathMgmtTask_->taskName());
  pathMgmtTask_->taskWorkCountInc(runPasses());

  const bool inFlight = localIntfBacklogBookmark_ || remoteViaBacklogBookmark_;
  std::size_t pending = pathMgmtBacklog_->localIntfBacklog().size() +
                        pathMgmtBacklog_->remoteViaBacklog().size() + (inFlight ? 1 : 0);
  if (pending == 0 && isDeletePending() && !leaveAllPeers()) pending = 1;

  pathMgmtTask_->taskWorkPendingIs(static_cast<U32>(pending));
  pathMgmtBacklog_->allTaskDoneIs(pending == 0);
  if (pending > 0) return pathMgmtTask_->scheduleTask();
  QOR_TRACE(3, " setting all task done for pathViaPair: {}", pairText());
}

/// Alternates between the queues, and returns the number of pairings made.
U32 RovaPathMgmtSm::runPasses() {
  using enum BacklogType;
  const auto ifQueued = [](const auto& queue, BacklogType type) {
    return queue.empty() ? BacklogNone : type;
  };
  const auto local = [&] {
    return ifQueued(pathMgmtBacklog_->localIntfBacklog(), BacklogLocalIntf);
  };
  const auto remote = [&] {
    return ifQueued(pathMgmtBacklog_->remoteViaBacklog(), BacklogRemoteVia);
  };

  if (backlogInProcess_ == BacklogNone) backlogInProcess_ = local();
  if (backlogInProcess_ == BacklogNone) backlogInProcess_ = remote();
  U32 pairings = 0;
  while (backlogInProcess_ != BacklogNone) {
    const bool isLocal = backlogInProcess_ == BacklogLocalIntf;
    const Result result = isLocal ? processLocalIntfBacklog() : processRemoteViaBacklog();
    pairings += result.numElementsProcessed;
    if (result.yield) break;
    backlogInProcess_ = isLocal ? remote() : local();
  }
  return pairings;
}

template <class Pass>
Result RovaPathMgmtSm::processBacklog(Pass pass) {
  const auto& queue = pass.queue();
  auto& inFlight = pass.bookmark();
  U32 pairings = 0;
  const auto finishInFlight = [&] {
    const Result result = pass.process(*inFlight);
    pairings += result.numElementsProcessed;
    if (!result.yield) pass.resetBookmark();
    return !result.yield;
  };

  // A resumed pass began somewhere in the middle, so it goes round until nothing is left.
  const bool resumed = inFlight.has_value();
  const auto keyAfter = [&](const auto& key) {
    const auto next = queue.keyAfter(key);
    return next || !resumed || isAllBacklogInactive(Pass::kType) ? next : queue.firstKey();
  };

  const auto resumedAt = resumed ? std::optional(Pass::keyOf(*inFlight)) : std::nullopt;
  if (resumed && queue.contains(*resumedAt)) {
    pass.abandon(*inFlight);
    pass.resetBookmark();
  } else if (resumed && !finishInFlight()) {
    return {true, pairings};
  }

  if (isAllBacklogInactive(Pass::kType)) activateInactiveBacklogs(Pass::kType);
  for (auto key = resumed ? keyAfter(*resumedAt) : queue.firstKey(); key; key = keyAfter(*key)) {
    if (pass.skips(*key)) continue;
    inFlight = pass.take(*key);
    if (pathMgmtTask_->taskShouldYield()) {
      QOR_TRACE(8, " yielding");
      return {true, pairings};
    }
    if (!finishInFlight()) return {true, pairings};
  }

  const bool heldBack = isAllBacklogInactive(Pass::kType);
  if (heldBack) QOR_TRACE(8, " yielding, allBacklogInactive is true");
  return {heldBack, pairings};
}

Result RovaPathMgmtSm::processLocalIntfBacklog() { return processBacklog(LocalPass{*this}); }

Result RovaPathMgmtSm::processRemoteViaBacklog() { return processBacklog(RemotePass{*this}); }

void RovaPathMgmtSm::resetLocalIntfBacklogBookmark() {
  localIntfBacklogBookmark_.reset();
  remoteViaInfoShadowBookmark_.reset();
}

void RovaPathMgmtSm::resetRemoteViaBacklogBookmark() {
  remoteViaBacklogBookmark_.reset();
  localIntfInfoShadowBookmark_.reset();
}

/// The last work of a pair that is being deleted. False when it had to yield.
bool RovaPathMgmtSm::leaveAllPeers() {
  if (pgLifecycleInfo_->pgState() == LifecycleState::deletePending) {
    QOR_TRACE(3, " path group {} pgState is deletePending ", pgName_);
  }
  QOR_ASSERT(localIntfInfoShadow_.empty());
  while (const auto peer = remoteViaWanIdInfo_.firstKey()) {
    deletePeerStatus(*peer);
    pathMgmtTask_->taskWorkCountInc(1);
    if (pathMgmtTask_->taskShouldYield()) return false;
  }
  return true;
}

}  // namespace Rova
