/*
 * Tracks which hardware paths lead to each remote VTEP and publishes the smallest measured MTU
 * among them. Key changes in hardware and endpoint changes in `RovaDb` pass through `recordPath`,
 * which keeps the path-to-VTEP map and the per-VTEP sets in step; `updateMtuForRemoteVtep` then
 * recomputes a VTEP from its set. A measurement is first written to the path's own status, then
 * queues its VTEP for the update task. Paths and sessions whose VRF id has no name yet are held,
 * and replayed through the same handlers once the name arrives.
 */
#include "telemetry/RovaDirectPathMtuSm.h"

#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathMtuSm");

namespace Rova {
namespace {

constexpr Brumo::TaskPriority kMtuUpdatePriority = 3;
// The search for the least MTU starts here, at the largest U16, so a smaller measurement replaces
// it. If it is still there at the end, it is read as no measurement.
constexpr U16 kNoMtu = UINT16_MAX;

/// A VTEP is known by its IPv4 address, so any other peer gets the zero index.
Halvo::HalvoRemoteVtepIndex vtepOf(const PathStatusEntry& entry) {
  return {.vtep = entry.rovaHop().remotePeerIp.v4Addr()};
}

}  // namespace

RovaDirectPathMtuSm::RovaDirectPathMtuSm(
    Ptr<const HwPathStatus> hwPathStatus, Ptr<PathStatusDir> pathStatusDir,
    Ptr<const PomoTessel::PomoSessStatus> pomoSessStatus, Ptr<Brumo::TaskScheduler> scheduler,
    Ptr<Halvo::DirectPathRemoteVtepMtuStatus> directPathRemoteVtepMtuStatus, Ptr<RovaDb> rovaDb)
    : hwPathStatus_(std::move(hwPathStatus)),
      pathStatusDir_(std::move(pathStatusDir)),
      pomoSessStatus_(std::move(pomoSessStatus)),
      directPathRemoteVtepMtuStatus_(std::move(directPathRemoteVtepMtuStatus)),
      rovaDb_(std::move(rovaDb)),
      mtuUpdateTask_(Brumo::Task::TaskIs(std::move(scheduler), kMtuUpdatePriority,
                                         "RemoteVtepMtuUpdateTask")) {
  // The watches are set before `handleInitialized` reads the tables, so a change that follows the
  // read still reaches a handler.
  watch(pomoSessStatus_, PomoTessel::PomoSessStatus::pmtuStatusId,
        &RovaDirectPathMtuSm::handleDirectPathMtu);
  watch(rovaDb_, RovaDb::activePathInfoId, &RovaDirectPathMtuSm::handleActivePath);
  watch(rovaDb_->vrfIdMapStatus(), Vrf::VrfIdMap::Status::vrfIdToNameId,
        &RovaDirectPathMtuSm::handleVrfIdToName);
  watch(mtuUpdateTask_, Brumo::Task::runId, &RovaDirectPathMtuSm::handleMtuUpdateTaskRun);
  hwPathKeys_.follow(hwPathStatus_, HwPathStatus::hwPathStatusListId,
                     HwPathStatusEntry::hwPathKeyId, &RovaDirectPathMtuSm::handleDirectPath);
  handleInitialized();
}

void RovaDirectPathMtuSm::handleInitialized() {
  // The hardware keeps its paths across a restart, and will not announce them again.
  for (const auto& [pathIndex, entry] : hwPathStatus_->hwPathStatusList()) {
    if (!entry->hwPathKey()) continue;
    // A path that yields no VTEP here is not lost: one without a VRF name is held for it, and one
    // without a status can be recorded by `handleDirectPathMtu` when its measurement comes.
    if (const auto vtep = vtepOfHwPath(pathIndex, entry->hwPathKey())) recordPath(pathIndex, *vtep);
  }
  // Runs only after all paths are recorded, so that each minimum covers the whole set. Publishing
  // inside the first loop could show 1500 for a VTEP whose next path measured 1400.
  for (const auto& [vtep, info] : remoteVtepInfoEntry_) updateMtuForRemoteVtep(vtep);
  QOR_TRACE(3, "Initialized");
}

// Withdraws what was published to the MTU table. The path sets and the `pathMtu` of the status
// entries stay as they are.
void RovaDirectPathMtuSm::doCleanup() {
  directPathRemoteVtepMtuStatus_->dpRemoteVtepMtuTableEntryDelAll();
  QOR_TRACE(3, "Cleanup done");
}

void RovaDirectPathMtuSm::handleDirectPath(RovaPathIndex pathIndex, const HwPathKey* oldKey,
                                           const HwPathKey* /*newKey*/) {
  if (!oldKey) return;  // A new entry counts once its key changes.
  QOR_TRACE(8, "pathIndex {} ", pathIndex);

  // The entry is read afresh instead of trusting the new key, because a missing entry is what
  // tells a deletion from a change.
  const auto entry = hwPathStatus_->hwPathStatusList(pathIndex);
  if (!entry) {
    QOR_TRACE(3, "Del Hw Path {}", pathIndex);
    // The zero index takes the path out of its set, and the returned VTEP is the one to recompute.
    // If this was its last path, the set is gone and the update deletes the published entry.
    return updateMtuForRemoteVtep(recordPath(pathIndex, VtepIndex()));
  }
  const auto vtep = vtepOfHwPath(pathIndex, entry->hwPathKey());
  // With no answer yet, the path stays in the set where it was last recorded.
  if (!vtep) return;
  const VtepIndex previous = recordPath(pathIndex, *vtep);
  // A move affects both ends. If path 5 (1400) leaves a VTEP that also has path 6 (1500), that
  // VTEP rises to 1500, while the new one may drop to 1400.
  if (previous && previous != *vtep) updateMtuForRemoteVtep(previous);
  if (*vtep) updateMtuForRemoteVtep(*vtep);
}

/// The hardware sees no change when an index passes to another peer behind the same address.
void RovaDirectPathMtuSm::handleActivePath(RovaPathIndex pathIndex) {
  // Only paths already recorded as in hardware are moved here; the others are recorded by the
  // hardware or measurement handlers.
  if (!pathIndexToRemoteVtep_.contains(pathIndex)) return;
  const auto info = rovaDb_->activePathInfo(pathIndex);
  // A path that has left `RovaDb` keeps its record until the hardware entry goes.
  if (!info) return;
  const VtepIndex vtep{.vtep = info->pathEndpoint().remotePeerIp.v4Addr()};
  const VtepIndex previous = recordPath(pathIndex, vtep);
  if (previous == vtep) return;
  queueMtuUpdate(previous);
  queueMtuUpdate(vtep);
}

// The two empty-looking results differ for the callers: none means unknown, and the old record is
// kept, while the zero index is an answer, and `recordPath` then takes the path out of its set.
Qor::Optional<RovaDirectPathMtuSm::VtepIndex> RovaDirectPathMtuSm::vtepOfHwPath(
    RovaPathIndex pathIndex, const HwPathKey& key) {
  const L3::VrfName vrfName = getVrfName(rovaDb_->vrfIdMapStatus(), key.vrfId);
  if (vrfName.empty()) {
    QOR_TRACE(3, "VRF name not found for vrfId {}", key.vrfId);
    // `handleVrfIdToName` replays the path from here when the name appears.
    hwPathsHeldForVrfName_.hold(key.vrfId, pathIndex);
    return std::nullopt;
  }
  const auto pathStatus = pathStatusOf(vrfName);
  if (!pathStatus) return std::nullopt;
  const auto entry = pathStatus->pathStatusEntry(pathIndex);
  if (!entry) {
    QOR_TRACE(3, "pathStatusEntry not found for vrf {} pathIndex {}", vrfName, pathIndex);
    return std::nullopt;
  }
  QOR_TRACE(3, "Add Hw Path {}", pathIndex);
  return vtepOf(*entry);
}

// The one place that changes the two maps, which must mirror each other: a path maps to a VTEP
// exactly when that VTEP's set holds it. Moving path 5 from A, where it is alone, to B erases A,
// makes B with {5} and returns A. Nothing is published here; the caller must recompute the VTEPs
// concerned.
RovaDirectPathMtuSm::VtepIndex RovaDirectPathMtuSm::recordPath(RovaPathIndex pathIndex,
                                                               VtepIndex vtep) {
  const VtepIndex previous = pathIndexToRemoteVtep_.get(pathIndex);
  if (previous == vtep) return previous;

  // The zero index is never a key of this map, so a path that was not recorded skips the removal.
  if (const auto info = remoteVtepInfoEntry_.get(previous)) {
    pathIndexToRemoteVtep_.erase(pathIndex);
    info->pathIndexListDel(pathIndex);
    if (info->pathIndexList().empty()) {
      QOR_TRACE(3, "All Paths deleted, deleting vtep {}", previous);
      // `updateMtuForRemoteVtep` takes a missing set to mean that no path is left, so an empty one
      // must not remain.
      remoteVtepInfoEntry_.erase(previous);
    }
  }
  if (vtep) {
    pathIndexToRemoteVtep_[pathIndex] = vtep;
    Ptr<RemoteVtepInfo>& info = remoteVtepInfoEntry_[vtep];
    // Indexing the map has just made a null pointer for a new VTEP; it must be filled before use.
    if (!info) info = remoteVtepInfoFactory(vtep);
    info->pathIndexListIs(pathIndex);
  }
  return previous;
}

void RovaDirectPathMtuSm::handleVrfIdToName(Vrf::VrfId vrfId, const L3::VrfName* /*was*/,
                                            const L3::VrfName* now) {
  // Losing a name moves no path; only a name that appears releases what was held.
  if (!now) return;
  const U32 id = vrfId.value();
  hwPathsHeldForVrfName_.takeUp(id, [&](RovaPathIndex pathIndex) {
    const auto entry = hwPathStatus_->hwPathStatusList(pathIndex);
    if (!entry || entry->hwPathKey().vrfId != id) return;  // Its going or move was heard.
    const HwPathKey key = entry->hwPathKey();
    // The key is passed as the old one too, since `handleDirectPath` ignores a call without an old
    // key.
    handleDirectPath(pathIndex, &key, &key);
  });
  sessionsHeldForVrfName_.takeUp(id,
                                 [&](const Pomo::PomoSessKey& key) { handleDirectPathMtu(key); });
}

void RovaDirectPathMtuSm::handleDirectPathMtu(const Pomo::PomoSessKey& key) {
  const auto entry = statusOfProbedPath(key);
  if (!entry) return;

  const auto characData = sessionRecord(pomoSessStatus_->characData(), key);
  const U16 pmtu = sessionRecord(pomoSessStatus_->pmtuStatus(), key).pmtu;
  // Zero stands for no measurement, so neither the path status nor the VTEP is touched.
  if (pmtu == 0) {
    if (characData.valid) QOR_TRACE(3, "PomoSessPmtuStatus for path {} not valid", key.pathIndex);
    return;
  }
  Qor::Optional<Sorn::PathMtu> pathMtu;
  try {
    // The constructor throws on a value outside its range; returning then leaves the earlier
    // `pathMtu` in place.
    pathMtu = Sorn::PathMtu(pmtu);
  } catch (const Qor::RangeException& error) {
    QOR_TRACE(3, "MTU {} of path {} dropped: {}", pmtu, key.pathIndex, error.what());
    return;
  }
  entry->pathMtuIs(*pathMtu);

  // The hardware may have keyed the path before it had a status to tell its peer.
  const VtepIndex vtep = vtepOf(*entry);
  const RovaPathIndex pathIndex = entry->pathIndex();
  if (!pathIndexToRemoteVtep_.contains(pathIndex)) {
    const auto hwEntry = hwPathStatus_->hwPathStatusList(pathIndex);
    // The returned VTEP can be ignored, as the path was in no set before.
    if (hwEntry && hwEntry->hwPathKey()) recordPath(pathIndex, vtep);
  }
  queueMtuUpdate(vtep);
}

template <class Record>
Record RovaDirectPathMtuSm::sessionRecord(const Mempa::Map<Pomo::PomoSessKey, Record>& records,
                                          const Pomo::PomoSessKey& key) const {
  // The lookup is handed over as a function so that it runs inside `readOr`, which can answer with
  // the empty record instead.
  return pomoSessStatus_->readOr(Record(), [&] { return records.get(key); });
}

Ptr<PathStatusEntry> RovaDirectPathMtuSm::statusOfProbedPath(const Pomo::PomoSessKey& key) {
  const L3::VrfName vrfName = getVrfName(rovaDb_->vrfIdMapStatus(), key.vrfId);
  if (vrfName.empty()) sessionsHeldForVrfName_.hold(key.vrfId, key);
  const auto pathStatus = vrfName.empty() ? nullptr : pathStatusOf(vrfName);
  if (!pathStatus) return nullptr;
  // The range is checked before a `RovaPathIndex` is built; an index beyond it is treated like a
  // path that is not present.
  auto entry = key.pathIndex <= RovaPathIndex::max
                   ? pathStatus->pathStatusEntry(RovaPathIndex(key.pathIndex))
                   : nullptr;
  if (!entry) QOR_TRACE(3, "Path {} not present", key.pathIndex);
  return entry;
}

Ptr<PathStatus> RovaDirectPathMtuSm::pathStatusOf(const L3::VrfName& vrfName) const {
  auto pathStatus = pathStatusDir_->pathStatus(vrfName);
  if (!pathStatus) QOR_TRACE(3, "pathStatus not found for vrf {}", vrfName);
  return pathStatus;
}

// Adds the VTEP to the backlog before scheduling the task that drains it. The minimum is worked
// out when the task runs, from the set as it is then.
void RovaDirectPathMtuSm::queueMtuUpdate(VtepIndex vtep) {
  if (!vtep) return;
  mtuUpdateBacklog_.add(vtep);
  mtuUpdateTask_->scheduleTask();
}

void RovaDirectPathMtuSm::handleMtuUpdateTaskRun() {
  mtuUpdateBacklog_.drain(*mtuUpdateTask_,
                          [this](VtepIndex vtep) { mtuUpdateBacklogProcessElem(vtep); });
}

void RovaDirectPathMtuSm::mtuUpdateBacklogProcessElem(VtepIndex vtep) {
  updateMtuForRemoteVtep(vtep);
}

// Has three outcomes: without a set the published entry is deleted, with a set but no measurement
// it is left alone, and otherwise it gets the minimum.
void RovaDirectPathMtuSm::updateMtuForRemoteVtep(VtepIndex vtep) {
  const auto info = remoteVtepInfoEntry_.get(vtep);
  if (!info) {
    QOR_TRACE(3, "Deleting RemoteVtep Mtu Entry for {}", vtep);
    directPathRemoteVtepMtuStatus_->dpRemoteVtepMtuTableEntryDel(vtep);
    return;
  }
  U16 least = kNoMtu;
  for (const RovaPathIndex pathIndex : info->pathIndexList()) {
    // Only this session of a path counts, whatever VRF the path is in.
    const Pomo::PomoSessKey session{.vrfId = 0, .pathIndex = pathIndex.value(), .trafficClass = 0};
    const U16 pmtu = sessionRecord(pomoSessStatus_->pmtuStatus(), session).pmtu;
    // Unmeasured paths are passed over, or their zero would win: 1500, 0 and 1400 give 1400.
    if (pmtu != 0) least = std::min(least, pmtu);
  }
  if (least == kNoMtu) return;  // What was measured last is still the best guess.
  directPathRemoteVtepMtuStatus_->dpRemoteVtepMtuTableEntryIs(vtep)->mtuIs(least);
}

Ptr<RemoteVtepInfo> remoteVtepInfoFactory(const Halvo::HalvoRemoteVtepIndex& vtepIndex) {
  return RemoteVtepInfo::RemoteVtepInfoIs(vtepIndex);
}

Ptr<RovaDirectPathMtuSm> rovaDirectPathMtuSmFactory(
    const Ptr<const HwPathStatus>& hwPathStatus, const Ptr<PathStatusDir>& pathStatusDir,
    const Ptr<const PomoTessel::PomoSessStatus>& pomoSessStatus,
    const Ptr<Brumo::TaskScheduler>& scheduler,
    const Ptr<Halvo::DirectPathRemoteVtepMtuStatus>& directPathRemoteVtepMtuStatus,
    const Ptr<RovaDb>& rovaDb) {
  return RovaDirectPathMtuSm::RovaDirectPathMtuSmIs(hwPathStatus, pathStatusDir, pomoSessStatus,
                                                    scheduler, directPathRemoteVtepMtuStatus,
                                                    rovaDb);
}

}  // namespace Rova
