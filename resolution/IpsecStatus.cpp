/// The IPsec library's answers: a secured path has its connection's encap id while that is
/// established, and none otherwise.
#include "platform/qor/Trace.h"
#include "resolution/DirReactors.h"
#include "resolution/ResolutionStatus.h"

namespace Rova {

QOR_TRACE_FACILITY("RovaPathResolutionSm");

PathKey RovaPathResolutionDirSm::ipsecKeyToPathKey(const Ipsec::ConnectionKey& key) const {
  return ipsecKeyToPathKey_.get(key);
}

void RovaPathResolutionDirSm::ipsecKeyToPathKeyIs(const Ipsec::ConnectionKey& key,
                                                  const PathKey& pathKey) {
  ipsecKeyToPathKey_[key] = pathKey;
}

PathKey RovaPathResolutionDirSm::ipsecKeyToPathKeyDel(const Ipsec::ConnectionKey& key) {
  return ipsecKeyToPathKey_.take(key).value_or(PathKey());
}

RovaPathResolutionDirSm::NestedSm_IpsecPathStatus::NestedSm_IpsecPathStatus(
    Ptr<const Ipsec::Path::PathStatus> entry, RovaPathResolutionDirSm& dirSm)
    : NotifieeConst(std::move(entry), dirSm) {
  using Self = NestedSm_IpsecPathStatus;
  watch(notifier(), Ipsec::Path::PathStatus::connectionStateId, &Self::handleIpsecConnectionState);
  watch(notifier(), Ipsec::Path::PathStatus::genIdId, &Self::handleIpsecStatusGenId);
  handleInitialized();
}

void RovaPathResolutionDirSm::NestedSm_IpsecPathStatus::handleInitialized() {
  QOR_TRACE_ENTRY(8);
  handleIpsecConnectionState();
}

void RovaPathResolutionDirSm::NestedSm_IpsecPathStatus::onNotifierReplaced(
    const Ipsec::Path::PathStatus&) {
  handleIpsecConnectionState();
  if (!isZombie()) handleIpsecStatusGenId();
}

void RovaPathResolutionDirSm::NestedSm_IpsecPathStatus::handleIpsecConnectionState() {
  const Ipsec::ConnectionKey key = notifier()->key();
  handleIpsecConnectionStateWithConKey(key);
}

/// A connection that stays up through a rewrite answers with the new generation id alone.
void RovaPathResolutionDirSm::NestedSm_IpsecPathStatus::handleIpsecStatusGenId() {
  QOR_TRACE_ENTRY(8);
  const Ipsec::ConnectionKey key = notifier()->key();
  if (owner().answersItsConfig(key)) handleIpsecConnectionStateWithConKey(key);
}

/// A status of another generation answers an older configuration of the path, and does not touch
/// its entry. The check is the generation handler's, and so are its traces, wherever it is made.
bool RovaPathResolutionDirSm::answersItsConfig(const Ipsec::ConnectionKey& key) const {
  QOR_TRACE_FUNCTION(
      "void Rova::RovaPathResolutionDirSm::NestedSm_IpsecPathStatus::handleIpsecStatusGenId()");
  const Ipsec::Path::PathConfig* config = in_.ipsecPathConfigDir->ipsecPathConfig().find(key);
  if (!config) {
    QOR_TRACE(7, "IpsecPathConfig not present for conKey {}", key);
    return false;
  }
  const auto status = in_.ipsecPathStatusDir->ipsecPathStatus(key);
  if (!status) {
    QOR_TRACE(7, "IpsecPathStatus not present for conKey {}", key);
    return false;
  }
  if (status->genId() != config->genId) {
    QOR_TRACE(7, "IpsecPathStatus genId {} not equal to IpsecPathConfig genId {}", status->genId(),
              config->genId);
    return false;
  }
  return true;
}

namespace {

constexpr const char* kHandleIpsecConnectionStateWithConKey =
    "void "
    "Rova::RovaPathResolutionDirSm::NestedSm_IpsecPathStatus::handleIpsecConnectionStateWithConKey("
    "Ipsec::ConnectionKey)";

}  // namespace

void RovaPathResolutionDirSm::NestedSm_IpsecPathStatus::handleIpsecConnectionStateWithConKey(
    Ipsec::ConnectionKey key) {
  QOR_TRACE_FUNCTION(kHandleIpsecConnectionStateWithConKey);
  QOR_TRACE_ENTRY(8);
  owner().applyIpsecConnectionState(key);
}

/// Also for a connection whose status has gone while its VRF had no name: it has none.
void RovaPathResolutionDirSm::applyIpsecConnectionState(const Ipsec::ConnectionKey& key) {
  QOR_TRACE_FUNCTION(kHandleIpsecConnectionStateWithConKey);
  const L3::VrfName vrfName = vrfNameOf(key.vrfId);
  if (vrfName.empty()) {
    QOR_TRACE(7, "Cannot find vrf name for vrf id {}", key.vrfId);
    ipsecStatusHeldForVrfName_.hold(key.vrfId, key);
    return;
  }
  const auto pathConfig = in_.pathConfigDir->pathConfig(vrfName);
  if (!pathConfig) {
    QOR_TRACE(7, "PathConfig not present for vrf {}", vrfName);
    return;
  }
  const PathKey pathKey = ipsecKeyToPathKey(key);
  const RovaPathIndex pathIndex = in_.rovaDb->pathKeyToIndex(pathKey);
  if (!pathIndex.valid()) {
    QOR_TRACE(7, "No valid path index for pathKey");
    return;
  }
  const auto vrfStatus = in_.pathResolutionStatus->vrfStatus(vrfName);
  if (!vrfStatus) {
    QOR_TRACE(7, "SM not fully initialized yet for VRF {}", vrfName);
    return;
  }
  if (!pathConfig->pathConfigEntryHas(pathIndex)) {
    QOR_TRACE(7, "Config not present for ( Src: {} Dst: {} ) Clear the status", pathKey.srcAddr,
              pathKey.dstAddr);
    vrfStatus->statusEntryDel(pathIndex);
    return;
  }
  applyConnectionState(key, pathKey, pathIndex, *vrfStatus);
}

/// A status is taken as a new generation id of it would be. A path that has the encap id of a
/// connection whose status has gone missed its delete; one that is still pending has had no answer
/// that it could miss.
void RovaPathResolutionDirSm::rereadIpsecPathStatus(const Ipsec::ConnectionKey& key, U32 encapId) {
  const bool hadAnswer = encapId != ipsecEncapIdNone && encapId != ipsecEncapIdPending;
  if (in_.ipsecPathStatusDir->ipsecPathStatusHas(key) ? answersItsConfig(key) : hadAnswer) {
    applyIpsecConnectionState(key);
  }
}

void RovaPathResolutionDirSm::applyConnectionState(const Ipsec::ConnectionKey& key,
                                                   const PathKey& pathKey, RovaPathIndex pathIndex,
                                                   PathResolutionVrfStatus& vrfStatus) const {
  QOR_TRACE_FUNCTION(kHandleIpsecConnectionStateWithConKey);
  const auto status = in_.ipsecPathStatusDir->ipsecPathStatus(key);
  if (status && status->statusState() != Ipsec::Path::StatusState::usable) return;
  if (!in_.rovaDb->activePathInfoHas(pathIndex)) {
    QOR_TRACE(3, "No active path info for path index {}. Skipping", pathIndex);
    return;
  }
  U32 encapId = ipsecEncapIdNone;
  if (status && status->connectionState() == Ipsec::Path::ConnectionState::established) {
    encapId = status->encapId();
    QOR_TRACE(7, "Ipsec connection established for ( Src: {} Dst: {} ) with encapId {}",
              pathKey.srcAddr, pathKey.dstAddr, encapId);
  } else {
    QOR_TRACE(7, "Ipsec connection not established for ( Src: {} Dst: {} ) with encapId {}",
              pathKey.srcAddr, pathKey.dstAddr, encapId);
  }
  if (!resolutionFieldIs(vrfStatus, pathIndex, &PathResolutionStatusEntry::ipsecEncapId, encapId)) {
    QOR_TRACE(7, "Path resolution status entry not found for path index {}", pathIndex);
  }
}

void RovaPathResolutionDirSm::NestedSm_IpsecPathStatus::handleIpsecConnectionStateDelete() {
  QOR_TRACE_ENTRY(8);
  QOR_TRACE(7, "Ipsec connection deleted for {}", notifier()->key());
  handleIpsecConnectionState();
}

}  // namespace Rova
