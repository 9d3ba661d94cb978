/*
 * Maintains, for each STUN binding, the set of paths whose probe session is active. Each session
 * notification is read, logged and turned into at most one removal from an old set and one update
 * of the current set in `RovaDb`. `activePathToBrkey_` remembers which set holds a path, because
 * the binding found now may differ from the one used then. Notifications count only between
 * `handleInitialized` and `doCleanup`, and the former replays the whole session table to rebuild
 * the sets.
 */
#include "telemetry/RovaPomoSessionStateSm.h"

#include "platform/qor/Trace.h"
#include "types/LogMessages.h"

QOR_TRACE_FACILITY("RovaPomoSessionStateSm");

namespace Rova {

RovaPomoSessionStateSm::RovaPomoSessionStateSm(
    Ptr<const Stun::ServerStatus> stunServerStatus, Ptr<RovaStunInput> rovaStunInput,
    Ptr<RovaDb> rovaDb, Ptr<const PomoTessel::PomoSessStateStatus> pomoSessStateStatus,
    Ptr<const RovaStatusDir> rovaStatusDir)
    : stunServerStatus_(std::move(stunServerStatus)),
      rovaStunInput_(std::move(rovaStunInput)),
      rovaDb_(std::move(rovaDb)),
      pomoSessStateStatus_(std::move(pomoSessStateStatus)),
      rovaStatusDir_(std::move(rovaStatusDir)) {
  watch(pomoSessStateStatus_, PomoTessel::PomoSessStateStatus::sessionStateId,
        &RovaPomoSessionStateSm::handlePathPomoState);
  handleInitialized();
}

void RovaPomoSessionStateSm::handleInitialized() {
  QOR_TRACE_ENTRY(4);
  // Sets left in `RovaDb` from before must go first, since the replay adds active paths but cannot
  // know of stale ones.
  clearActivePathSets();
  // Must precede the replay, because the handler for a single session returns at once while this
  // is false.
  initialized_ = true;
  handlePathPomoState();
}

void RovaPomoSessionStateSm::doCleanup() {
  QOR_TRACE_ENTRY(4);
  // Lowered before clearing, so that a later notification cannot refill the sets.
  initialized_ = false;
  clearActivePathSets();
}

// Both sides are emptied together: the map says which `RovaDb` set holds a path, so neither is
// right without the other.
void RovaPomoSessionStateSm::clearActivePathSets() {
  activePathToBrkey_.clear();
  rovaDb_->rovaStunBrkeyToActivePathSetDelAll();
}

void RovaPomoSessionStateSm::handlePathPomoState() {
  QOR_TRACE_ENTRY(4);
  if (!pomoSessStateStatus_) return;
  try {
    // Damage met on the way ends the walk and is reported to the table; sessions handled before
    // that point keep their effect.
    for (const auto& [key, state] : pomoSessStateStatus_->sessionState()) handlePathPomoState(key);
  } catch (const Mempa::CorruptionDetected& error) {
    pomoSessStateStatus_->doCorruptionDetected(error.what());
  }
}

void RovaPomoSessionStateSm::handlePathPomoState(const Pomo::PomoSessKey& key) {
  if (!initialized_) return;
  QOR_TRACE_ENTRY(4);
  // Checked before the `RovaPathIndex` below is built from the session's raw index.
  if (key.pathIndex > RovaPathIndex::max) {
    QOR_TRACE(7, "Path info not found for path index {}", key.pathIndex);
    return;
  }
  const RovaPathIndex pathIndex(key.pathIndex);

  // As elsewhere, a session that cannot be read counts as none. Had it gone, nothing would tell
  // of it again; once mended, the table tells of every session that it still has.
  const PomoTessel::PomoSessionState* state =
      pomoSessStateStatus_->readOr(static_cast<const PomoTessel::PomoSessionState*>(nullptr),
                                   [&] { return pomoSessStateStatus_->sessionState().find(key); });
  const bool active = state && state->active;
  // A session that was never active has put its path in no set, so there is nothing to log or
  // remove. A missing session does not stop here: it goes on as inactive, so that its path leaves
  // its set.
  if (state && !active && state->lastActiveTime == 0) {
    QOR_TRACE(7, "Rova path was never active. path index {}", pathIndex);
    return;
  }
  if (state) logPathState(key, active);
  QOR_TRACE(7, "POMO path state notification for path index {} path state {}", pathIndex,
            active ? "active" : "inactive");

  const auto brkey = bindingOf(pathIndex);
  // Takes the record out as it reads it; only an active path with a binding is recorded again
  // below.
  const auto previous = activePathToBrkey_.take(pathIndex);
  // Covers a changed binding and a lost one. If path 7 was active on X and its via now gives Y, it
  // leaves X here and joins Y below. If the binding is still X, the last call alone updates the
  // set.
  if (previous && previous != brkey) updateStunState(*previous, pathIndex, false);
  if (!brkey) return;
  if (active) activePathToBrkey_[pathIndex] = *brkey;
  updateStunState(*brkey, pathIndex, active);
}

// Needs an index already checked against the maximum, as the caller does. If the VRF name, path
// status or entry is missing, no message is logged, but the caller still updates the sets.
void RovaPomoSessionStateSm::logPathState(const Pomo::PomoSessKey& key, bool active) const {
  const auto& vrfStatus = rovaStatusDir_->rovaVrfStatus();
  const auto& pathStatusDir = rovaStatusDir_->rovaPathStatusDir();
  if (!vrfStatus || !pathStatusDir) return;

  const L3::VrfName* vrfName = vrfStatus->vrfIdToName().find(key.vrfId);
  const auto pathStatus = vrfName ? pathStatusDir->pathStatus(*vrfName) : nullptr;
  const auto entry =
      pathStatus ? pathStatus->pathStatusEntry(RovaPathIndex(key.pathIndex)) : nullptr;
  if (!entry) return;
  Qor::log(active ? VEXO_PATH_ACTIVE : VEXO_PATH_INACTIVE, entry->pgName(),
           entry->localEndPoint().ipAddr, entry->remoteEndPoint().ipAddr, key.pathIndex,
           entry->rovaHop().remotePeerIp, key.trafficClass);
}

// Goes from the path index to its peer address and remote WAN id, then to that peer's STUN
// configuration, and there to the via for that WAN, which carries the binding key. A gap at any
// step gives none.
Qor::Optional<Stun::StunResponseKey> RovaPomoSessionStateSm::bindingOf(
    RovaPathIndex pathIndex) const {
  const auto info = rovaDb_->activePathInfo(pathIndex);
  if (!info) {
    QOR_TRACE(7, "Path info not found for path index {}", pathIndex);
    return std::nullopt;
  }
  const Kerno::IpGenAddr& peer = info->pathEndpoint().remotePeerIp;
  const RovaWanId remoteWanId = info->pathEndpoint().remoteWanId.wanId;
  const auto viaConfig = rovaStunInput_->stunClient(peer);
  const RovaStunEndpoint* via = viaConfig ? viaConfig->via().find(remoteWanId) : nullptr;
  if (!via) {
    QOR_TRACE(7, "No STUN info found for path index {}, vtepIp {}, remoteWanId {}", pathIndex, peer,
              remoteWanId);
    return std::nullopt;
  }
  return via->brkey;
}

void RovaPomoSessionStateSm::updateStunState(const Stun::StunResponseKey& brkey,
                                             RovaPathIndex pathIndex, bool active) {
  QOR_TRACE(7, "brkey : {}, pathIndex: {}, active : {}", brkey, pathIndex, active);
  // Must come before the call below, which would create a set for the binding just to remove a
  // path from it.
  if (!active && !rovaDb_->rovaStunBrkeyToActivePathSetHas(brkey)) {
    QOR_TRACE(7, "Nothing to delete brkey: {}", brkey);
    return;
  }
  const auto activePaths = rovaDb_->rovaStunBrkeyToActivePathSetIs(brkey);
  if (active) {
    activePaths->pathIndexSetIs(pathIndex);
  } else {
    activePaths->pathIndexSetDel(pathIndex);
  }
  // An empty set is deleted, so a set in `RovaDb` means at least one active path. With {7, 9},
  // losing 7 leaves {9}, and losing 9 deletes the set.
  if (activePaths->pathIndexSet().empty()) {
    QOR_TRACE(7, "Deleting activePathCount entry for brkey: {}", brkey);
    rovaDb_->rovaStunBrkeyToActivePathSetDel(brkey);
  } else {
    QOR_TRACE(7, "brkey: {} activePathCount: {}", brkey, activePaths->pathIndexSet().size());
  }
}

Ptr<RovaPomoSessionStateSm> rovaPomoSessionStateSmFactory(
    const Ptr<const Stun::ServerStatus>& stunServerStatus, const Ptr<RovaStunInput>& rovaStunInput,
    const Ptr<RovaDb>& rovaDb,
    const Ptr<const PomoTessel::PomoSessStateStatus>& pomoSessStateStatus,
    const Ptr<const RovaStatusDir>& rovaStatusDir) {
  return RovaPomoSessionStateSm::RovaPomoSessionStateSmIs(stunServerStatus, rovaStunInput, rovaDb,
                                                          pomoSessStateStatus, rovaStatusDir);
}

}  // namespace Rova
