/// Follows the probe sessions: logs paths that turn active or inactive, and keeps in `RovaDb` the
/// active paths of each STUN binding.
#pragma once

#include "platform/fenna/Reactor.h"
#include "platform/pomo/Pomo.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaPomoSessionStateSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaPomoSessionStateSm);
  RovaPomoSessionStateSm(Ptr<const Stun::ServerStatus> stunServerStatus,
                         Ptr<RovaStunInput> rovaStunInput, Ptr<RovaDb> rovaDb,
                         Ptr<const PomoTessel::PomoSessStateStatus> pomoSessStateStatus,
                         Ptr<const RovaStatusDir> rovaStatusDir);
};

Ptr<RovaPomoSessionStateSm> rovaPomoSessionStateSmFactory(
    const Ptr<const Stun::ServerStatus>& stunServerStatus, const Ptr<RovaStunInput>& rovaStunInput,
    const Ptr<RovaDb>& rovaDb,
    const Ptr<const PomoTessel::PomoSessStateStatus>& pomoSessStateStatus,
    const Ptr<const RovaStatusDir>& rovaStatusDir);

}  // namespace Rova
