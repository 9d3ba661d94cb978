/// Copies each path's measured MTU into its status, and publishes the least one per remote VTEP.
/// Reads the probe sessions' measurements and the paths in hardware; writes `pathMtu` of the path
/// status entries and the table of remote VTEP MTUs.
#pragma once

#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"
#include "platform/pomo/Pomo.h"
#include "platform/qorfenna/Backlog.h"
#include "platform/qorfenna/EntryWatch.h"
#include "types/RovaTypes.h"

namespace Rova {

/// The paths in hardware that lead to one remote VTEP.
class RemoteVtepInfo : public Qor::PlainEntity {
 public:
  QOR_ENTITY(RemoteVtepInfo);
  QOR_KEY(130, vtepIndex, Halvo::HalvoRemoteVtepIndex);
  QOR_SET(131, pathIndexList, RovaPathIndex);
};

class RovaDirectPathMtuSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaDirectPathMtuSm);
  RovaDirectPathMtuSm(Ptr<const HwPathStatus> hwPathStatus, Ptr<PathStatusDir> pathStatusDir,
                      Ptr<const PomoTessel::PomoSessStatus> pomoSessStatus,
                      Ptr<Brumo::TaskScheduler> scheduler,
                      Ptr<Halvo::DirectPathRemoteVtepMtuStatus> directPathRemoteVtepMtuStatus,
                      Ptr<RovaDb> rovaDb);

 private:
  using VtepIndex = Halvo::HalvoRemoteVtepIndex;

  void handleInitialized();
  void doCleanup() override;

  // The paths in hardware.
  void handleDirectPath(RovaPathIndex pathIndex, const HwPathKey* oldKey, const HwPathKey* newKey);
  void handleActivePath(RovaPathIndex pathIndex);
  /// None when the path has no status yet; the zero index when its peer is no VTEP.
  /// A path whose VRF id has no name is held for that name.
  Qor::Optional<VtepIndex> vtepOfHwPath(RovaPathIndex pathIndex, const HwPathKey& key);
  /// Moves the path to the set of `vtep`, or to none for the zero index. Returns where it was.
  VtepIndex recordPath(RovaPathIndex pathIndex, VtepIndex vtep);

  // Measurements.
  void handleDirectPathMtu(const Pomo::PomoSessKey& key);
  /// Null when there is none; a session whose VRF id has no name is held for that name.
  Ptr<PathStatusEntry> statusOfProbedPath(const Pomo::PomoSessKey& key);
  /// The VRF id map names `vrfId` again, as it does once it recovers from damage: what was held
  /// for that name is taken up.
  void handleVrfIdToName(Vrf::VrfId vrfId, const L3::VrfName* was, const L3::VrfName* now);
  /// A session's record; the empty one when the table reports damage.
  template <class Record>
  Record sessionRecord(const Mempa::Map<Pomo::PomoSessKey, Record>& records,
                       const Pomo::PomoSessKey& key) const;
  void queueMtuUpdate(VtepIndex vtep);
  void handleMtuUpdateTaskRun();
  void mtuUpdateBacklogProcessElem(VtepIndex vtep);
  void updateMtuForRemoteVtep(VtepIndex vtep);

  Ptr<PathStatus> pathStatusOf(const L3::VrfName& vrfName) const;

  const Ptr<const HwPathStatus> hwPathStatus_;
  const Ptr<PathStatusDir> pathStatusDir_;
  const Ptr<const PomoTessel::PomoSessStatus> pomoSessStatus_;
  const Ptr<Halvo::DirectPathRemoteVtepMtuStatus> directPathRemoteVtepMtuStatus_;
  const Ptr<RovaDb> rovaDb_;

  const Ptr<Brumo::Task> mtuUpdateTask_;
  QorFenna::Backlog<VtepIndex> mtuUpdateBacklog_;
  Qor::Map<RovaPathIndex, VtepIndex> pathIndexToRemoteVtep_;
  Qor::Map<VtepIndex, Ptr<RemoteVtepInfo>> remoteVtepInfoEntry_;  ///< None has an empty set.
  Vrf::VrfIdMap::WaitingForName<RovaPathIndex> hwPathsHeldForVrfName_;
  Vrf::VrfIdMap::WaitingForName<Pomo::PomoSessKey> sessionsHeldForVrfName_;
  QorFenna::EntryWatch<HwPathStatusEntry, HwPathKey> hwPathKeys_{*this};
};

Ptr<RemoteVtepInfo> remoteVtepInfoFactory(const Halvo::HalvoRemoteVtepIndex& vtepIndex);

Ptr<RovaDirectPathMtuSm> rovaDirectPathMtuSmFactory(
    const Ptr<const HwPathStatus>& hwPathStatus, const Ptr<PathStatusDir>& pathStatusDir,
    const Ptr<const PomoTessel::PomoSessStatus>& pomoSessStatus,
    const Ptr<Brumo::TaskScheduler>& scheduler,
    const Ptr<Halvo::DirectPathRemoteVtepMtuStatus>& directPathRemoteVtepMtuStatus,
    const Ptr<RovaDb>& rovaDb);

}  // namespace Rova
