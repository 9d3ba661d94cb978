/// Copies each path's measured MTU into its status, and publishes the least one per remote VTEP.
#pragma once

#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"
#include "platform/pomo/Pomo.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaDirectPathMtuSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaDirectPathMtuSm);
  RovaDirectPathMtuSm(Ptr<const HwPathStatus> hwPathStatus, Ptr<PathStatusDir> pathStatusDir,
                      Ptr<const PomoTessel::PomoSessStatus> pomoSessStatus,
                      Ptr<Brumo::TaskScheduler> scheduler,
                      Ptr<Halvo::DirectPathRemoteVtepMtuStatus> directPathRemoteVtepMtuStatus,
                      Ptr<RovaDb> rovaDb);
};

Ptr<RovaDirectPathMtuSm> rovaDirectPathMtuSmFactory(
    const Ptr<const HwPathStatus>& hwPathStatus, const Ptr<PathStatusDir>& pathStatusDir,
    const Ptr<const PomoTessel::PomoSessStatus>& pomoSessStatus,
    const Ptr<Brumo::TaskScheduler>& scheduler,
    const Ptr<Halvo::DirectPathRemoteVtepMtuStatus>& directPathRemoteVtepMtuStatus,
    const Ptr<RovaDb>& rovaDb);

}  // namespace Rova
