/// Follows the probe sessions: logs paths that turn active or inactive, and keeps in `RovaDb` the
/// active paths of each STUN binding. Reads the session states, the active paths with their
/// status, and the peers' STUN vias.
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

  void handleInitialized();
  /// Empties the sets; sessions are then ignored until `handleInitialized`.
  void doCleanup() override;

 private:
  void handlePathPomoState();
  void handlePathPomoState(const Pomo::PomoSessKey& key);

  void logPathState(const Pomo::PomoSessKey& key, bool active) const;
  /// The binding over which the path runs now, if it has one.
  Qor::Optional<Stun::StunResponseKey> bindingOf(RovaPathIndex pathIndex) const;
  void updateStunState(const Stun::StunResponseKey& brkey, RovaPathIndex pathIndex, bool active);
  void clearActivePathSets();

  const Ptr<const Stun::ServerStatus> stunServerStatus_;
  const Ptr<RovaStunInput> rovaStunInput_;
  const Ptr<RovaDb> rovaDb_;
  const Ptr<const PomoTessel::PomoSessStateStatus> pomoSessStateStatus_;
  const Ptr<const RovaStatusDir> rovaStatusDir_;

  bool initialized_ = false;
  /// The set that each path was put in. By the time it must leave, the path or its via may be gone.
  Qor::Map<RovaPathIndex, Stun::StunResponseKey> activePathToBrkey_;
};

Ptr<RovaPomoSessionStateSm> rovaPomoSessionStateSmFactory(
    const Ptr<const Stun::ServerStatus>& stunServerStatus, const Ptr<RovaStunInput>& rovaStunInput,
    const Ptr<RovaDb>& rovaDb,
    const Ptr<const PomoTessel::PomoSessStateStatus>& pomoSessStateStatus,
    const Ptr<const RovaStatusDir>& rovaStatusDir);

}  // namespace Rova
