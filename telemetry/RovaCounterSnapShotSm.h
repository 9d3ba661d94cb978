/// Copies the live load-balance counters into their snapshots, on request and in yielding slices.
#pragma once

#include "platform/brumo/WalkSm.h"
#include "platform/fenna/Reactor.h"
#include "types/RovaCounters.h"

namespace Rova {

class RovaCounterSnapShotSm : public Brumo::WalkSmBase {
 public:
  FENNA_CREATOR(RovaCounterSnapShotSm);
  RovaCounterSnapShotSm(Ptr<Brumo::TaskScheduler> scheduler,
                        Ptr<RovaDorvo::RovaCounters> rovaCounter,
                        Ptr<const RovaCounterSnapShotRequest> snapShotRequest);
};

Ptr<RovaCounterSnapShotSm> rovaCounterSnapShotSmFactory(
    const Ptr<Brumo::TaskScheduler>& scheduler, const Ptr<RovaDorvo::RovaCounters>& rovaCounter,
    const Ptr<const RovaCounterSnapShotRequest>& snapShotRequest);

}  // namespace Rova
