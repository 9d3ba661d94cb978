/// Copies the live load-balance counters into their snapshots, on request and in yielding slices.
/// Reads the request and the live table; updates the snapshot entries that exist, and makes none.
#pragma once

#include "platform/brumo/WalkSm.h"
#include "platform/fenna/Reactor.h"
#include "types/RovaCounters.h"

namespace Rova {

/// The next path counter that a walk is to copy. Index 0 is the profile's first.
struct SnapShotBookmarkKey {
  RovaLbProfileCounterKey lbkey;
  RovaPathIndex pathIndex;
  QOR_VALUE(SnapShotBookmarkKey, lbkey, pathIndex);
};

class RovaCounterSnapShotSm : public Brumo::WalkSmBase {
 public:
  FENNA_CREATOR(RovaCounterSnapShotSm);
  RovaCounterSnapShotSm(Ptr<Brumo::TaskScheduler> scheduler,
                        Ptr<RovaDorvo::RovaCounters> rovaCounter,
                        Ptr<const RovaCounterSnapShotRequest> snapShotRequest);

 private:
  void handleInitialized();
  void handleLbProfileSnapShotRequest();

  bool allowWalkRestarts() const override { return true; }
  bool walkStartedNotification() override;
  Brumo::WalkRet walk() override;
  void walkFinishedNotification() override;
  void traceEvent(TraceEvent event) const override;

  using PathCounters = Mempa::Map<RovaPathIndex, RovaPathCounterEntry>::Walk;
  // A damaged table of path counters reads as if it held no counter, or not the one it damages.
  static PathCounters pathCountersFrom(const RovaLbProfileCounterEntry& live, RovaPathIndex first);
  static RovaPathCounterEntry pathCounterAt(const RovaLbProfileCounterEntry& live,
                                            const PathCounters& at);

  void takeSnapShot(const RovaLbProfileCounterEntry& live, RovaLbProfileCounterEntry& snapShot,
                    const RovaPathCounterEntry& pathCounter) const;
  /// None after the last path counter of the last profile.
  Qor::Optional<SnapShotBookmarkKey> placeAfter(const RovaLbProfileCounterEntry& live,
                                                RovaPathIndex pathIndex) const;

  const Ptr<RovaDorvo::RovaCounters> rovaCounter_;
  const Ptr<const RovaCounterSnapShotRequest> snapShotRequest_;
  Qor::Seconds lastRequestTimestamp_ = 0;
  SnapShotBookmarkKey snapShotBookmark_;  ///< Zero sorts before every counter: the start.
};

Ptr<RovaCounterSnapShotSm> rovaCounterSnapShotSmFactory(
    const Ptr<Brumo::TaskScheduler>& scheduler, const Ptr<RovaDorvo::RovaCounters>& rovaCounter,
    const Ptr<const RovaCounterSnapShotRequest>& snapShotRequest);

}  // namespace Rova
