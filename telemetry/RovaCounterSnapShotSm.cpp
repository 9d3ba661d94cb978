/*
 * Copies live counters into their snapshot entries when the request time changes. The request
 * handler notes the time and schedules a walk, which runs in slices on the task scheduler. walk()
 * copies one path counter after the other and, when it has to yield, leaves a bookmark from which
 * the next slice goes on. Tables that may be damaged are read through fallbacks, so that one bad
 * counter does not end the walk.
 */
#include "telemetry/RovaCounterSnapShotSm.h"

#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaCounterSnapShotSm");

namespace Rova {
namespace {

constexpr Brumo::TaskPriority kWalkPriority = 3;

}  // namespace

RovaCounterSnapShotSm::RovaCounterSnapShotSm(Ptr<Brumo::TaskScheduler> scheduler,
                                             Ptr<RovaDorvo::RovaCounters> rovaCounter,
                                             Ptr<const RovaCounterSnapShotRequest> snapShotRequest)
    : WalkSmBase(std::move(scheduler), kWalkPriority, "RovaCounterSnapShotTask"),
      rovaCounter_(std::move(rovaCounter)),
      snapShotRequest_(std::move(snapShotRequest)) {
  watch(snapShotRequest_, RovaCounterSnapShotRequest::requestTimeId,
        &RovaCounterSnapShotSm::handleLbProfileSnapShotRequest);
  handleInitialized();
}

void RovaCounterSnapShotSm::handleInitialized() { QOR_TRACE(0, "Initialized"); }

void RovaCounterSnapShotSm::handleLbProfileSnapShotRequest() {
  // The walk runs later and reads the time from this member, so whatever is copied from now on
  // carries the new time.
  lastRequestTimestamp_ = snapShotRequest_->requestTime();
  QOR_TRACE(3, "Scheduling walk");
  scheduleWalk();
}

bool RovaCounterSnapShotSm::walkStartedNotification() {
  // A new walk begins at the start of the table and not where an earlier one yielded.
  snapShotBookmark_ = {};
  QOR_TRACE_ENTRY(3);
  return true;
}

Brumo::WalkRet RovaCounterSnapShotSm::walk() {
  QOR_TRACE_ENTRY(3);
  U32 processed = 0;
  for (const auto& [lbkey, live] : rovaCounter_->lbProfileCounter().from(snapShotBookmark_.lbkey)) {
    const auto snapShot = rovaCounter_->lbProfileCounterSnapShot(lbkey);
    // Only profiles that already have a snapshot entry are copied; the walk creates none.
    if (!snapShot) continue;

    // The bookmarked profile may be gone, and its index says nothing about the next one.
    const auto first =
        lbkey == snapShotBookmark_.lbkey ? snapShotBookmark_.pathIndex : RovaPathIndex();
    const PathCounters pathCounters = pathCountersFrom(*live, first);
    for (auto at = pathCounters.begin(); at != pathCounters.end(); ++at) {
      const RovaPathCounterEntry pathCounter = pathCounterAt(*live, at);
      // An unreadable counter comes back empty. It is skipped and not counted as processed.
      if (!pathCounter) continue;
      takeSnapShot(*live, *snapShot, pathCounter);
      ++processed;
      if (!mustYield()) continue;
      // Yields only if something is left to visit. After the last counter the loops run out and
      // the walk reports its end, without another slice.
      if (const auto next = placeAfter(*live, pathCounter.pathIndex)) {
        snapShotBookmark_ = *next;
        QOR_TRACE(3, "yielding processed {}", processed);
        return {.workRemains = true, .processed = processed};
      }
    }
  }
  QOR_TRACE(3, "walk done processed {}", processed);
  return {.workRemains = false, .processed = processed};
}

RovaCounterSnapShotSm::PathCounters RovaCounterSnapShotSm::pathCountersFrom(
    const RovaLbProfileCounterEntry& live, RovaPathIndex first) {
  // If the table cannot be read, the result is an empty range and the walk moves on to the next
  // profile.
  return live.readOr(PathCounters(), [&] { return live.pathCounter().from(first); });
}

RovaPathCounterEntry RovaCounterSnapShotSm::pathCounterAt(const RovaLbProfileCounterEntry& live,
                                                          const PathCounters& at) {
  // The iterator is dereferenced inside the callback, so that a damaged entry fails within
  // readOr() and gives the empty counter.
  return live.readOr(RovaPathCounterEntry(), [&] { return at->second; });
}

// Finds where the next slice starts: at the next path of this profile, or else at the beginning of
// the next profile, or nowhere if both are exhausted. After path 7 with a damaged successor, for
// example, the place is path 8 of the same profile.
Qor::Optional<SnapShotBookmarkKey> RovaCounterSnapShotSm::placeAfter(
    const RovaLbProfileCounterEntry& live, RovaPathIndex pathIndex) const {
  Qor::Optional<RovaPathIndex> nextPath;
  try {
    nextPath = live.pathCounter().keyAfter(pathIndex);
  } catch (const Mempa::CorruptionDetected&) {
    // The next counter is damaged; the next slice starts there, and reports it as it reads it.
    nextPath = RovaPathIndex(pathIndex.value() + 1);
  }
  if (nextPath) return SnapShotBookmarkKey{live.key(), *nextPath};
  if (const auto nextProfile = rovaCounter_->lbProfileCounter().keyAfter(live.key())) {
    return SnapShotBookmarkKey{*nextProfile};
  }
  return std::nullopt;
}

// The profile's totals are written again with each path, so they end up as read with the last one
// copied. A profile without a readable path counter leaves its snapshot as it was.
void RovaCounterSnapShotSm::takeSnapShot(const RovaLbProfileCounterEntry& live,
                                         RovaLbProfileCounterEntry& snapShot,
                                         const RovaPathCounterEntry& pathCounter) const {
  snapShot.outBytesIs(live.outBytes());
  snapShot.outPktsIs(live.outPkts());
  snapShot.timestampIs(lastRequestTimestamp_);
  snapShot.pathCounterIs({.pathIndex = pathCounter.pathIndex,
                          .outBytes = pathCounter.outBytes,
                          .outPkts = pathCounter.outPkts,
                          .timestamp = lastRequestTimestamp_});
}

void RovaCounterSnapShotSm::walkFinishedNotification() { QOR_TRACE_ENTRY(3); }

void RovaCounterSnapShotSm::traceEvent(TraceEvent event) const {
  QOR_TRACE(3, "traceEvent {}", static_cast<int>(event));
}

Ptr<RovaCounterSnapShotSm> rovaCounterSnapShotSmFactory(
    const Ptr<Brumo::TaskScheduler>& scheduler, const Ptr<RovaDorvo::RovaCounters>& rovaCounter,
    const Ptr<const RovaCounterSnapShotRequest>& snapShotRequest) {
  return RovaCounterSnapShotSm::RovaCounterSnapShotSmIs(scheduler, rovaCounter, snapShotRequest);
}

}  // namespace Rova
