// From path management's pairing to a configured path, and back.
//
// An endpoint is requested from the allocator, which answers inside the call unless it has no index
// left. The answer makes the path active: it holds its key and has a `PathConfigEntry`.

#include "pathgroup/RovaPathGroupDirSm.h"
#include "pathmgmt/RovaPathGroupSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {

Ptr<RovaPathInfo> RovaPathGroupDirSm::newPathInfo(const String& pgName, const RovaPathViaPair& pair,
                                                  const PathEndpoint& endpoint, const PathKey& key,
                                                  RemoteViaType viaType) {
  auto info = rovaPathInfoFactory(pgName, endpoint);
  info->pathViaPairIs(pair);
  info->pathKeyIs(key);
  info->remoteViaTypeIs(viaType);
  return info;
}

L3::VrfName RovaPathGroupDirSm::vrfNameOfKey(const PathKey& key) const {
  L3::VrfName vrfName = getVrfName(in_.rovaDb->vrfIdMapStatus(), key.vrfId);
  if (vrfName.empty()) QOR_TRACE(7, "Cannot find vrf name for vrf id {}", key.vrfId);
  return vrfName;
}

RovaPathIndex RovaPathGroupDirSm::activePathIndex(const PathEndpoint& endpoint) const {
  const RovaPathIndex index = in_.rovaDb->rovaPathIdStore()->pathEndpointToIndex(endpoint);
  if (!index || in_.rovaDb->activePathInfoHas(index)) return index;
  QOR_TRACE(8, "Path index {} found for endPoint {} but the path is inactive", index, endpoint);
  return {};
}

bool RovaPathGroupDirSm::isPathKeyHeldByOther(const PathKey& key,
                                              const PathEndpoint& endpoint) const {
  const RovaPathIndex holder = in_.rovaDb->pathKeyToIndex(key);
  if (!holder || in_.rovaDb->activePathInfo(holder)->pathEndpoint() == endpoint) return false;
  QOR_TRACE(8, "PathKey (src {}, dst {}, dstPort {}) in use by pathIndex {}", key.srcAddr,
            key.dstAddr, key.dstPort, holder);
  return true;
}

void RovaPathGroupDirSm::updatePathConfig(const String& pgName, const RovaPathViaPair& pair,
                                          const PathEndpoint& endpoint, const PathKey& key,
                                          RemoteViaType viaType) {
  QOR_TRACE(8, "pathGroup: {}, pathViaPair: {}, pathEndpoint: {}, viaType: {}", pgName,
            pathViaPairToStr(pgName, pair), endpoint, viaTypeToStr(viaType));
  dropHeldForVrfName(endpoint, pair);
  const L3::VrfName vrfName = vrfNameOfKey(key);
  if (vrfName.empty()) return holdForVrfName(newPathInfo(pgName, pair, endpoint, key, viaType));
  if (dropPendingPath(endpoint, pair)) {
    QOR_TRACE(8, "Update received for endpoint {} in pending list", endpoint);
  }

  if (isPathKeyHeldByOther(key, endpoint)) {
    removePathEndpoint(*newPathInfo(pgName, pair, endpoint, key, viaType));
  } else if (const RovaPathIndex index = activePathIndex(endpoint)) {
    QOR_TRACE(8, "Found existing active pathIndex {} for endPoint: {}", index, endpoint);
    updateActivePath(*in_.rovaDb->activePathInfo(index), vrfName, key, viaType);
  } else {
    QOR_TRACE(8, "No active pathIndex found for endPoint: {}, adding endpoint to config", endpoint);
    addPathIdConfig(newPathInfo(pgName, pair, endpoint, key, viaType));
  }
}

void RovaPathGroupDirSm::addPathIdConfig(const Ptr<RovaPathInfo>& info) {
  const PathEndpoint& endpoint = info->pathEndpoint();
  QOR_TRACE(8, "pathEndpoint: {}, pgName: {}", endpoint, info->pgName());
  const bool answered = pathIdStatus_->pathIdStatusEntryHas(endpoint);
  pathIdConfig_->pathIdConfigEntryIs({endpoint, info->pgName(), info});
  // An answer that could not be recorded when it came is not given a second time.
  if (answered) handlePathIdAllocate(pathIdStatus_->pathIdStatusEntry(endpoint));
}

Qor::Optional<PathKey> RovaPathGroupDirSm::removePathIdConfig(const PathEndpoint& endpoint) {
  QOR_TRACE(8, "pathEndpoint: {}", endpoint);
  if (!in_.rovaDb->rovaPathIdStore()->pathEndpointToIndex().contains(endpoint)) {
    QOR_TRACE(7, "No path found for endPoint {}", endpoint);
  }
  const auto info = pathIdConfig_->pathIdConfigEntryDel(endpoint).pathInfo;
  return info ? Qor::Optional<PathKey>(info->pathKey()) : std::nullopt;
}

/// The endpoint wants a key that another holds: it gives up what it has, and waits for that key.
void RovaPathGroupDirSm::removePathEndpoint(const RovaPathInfo& loser) {
  QOR_TRACE(8, "Delete existing pathKey for endpoint {} and add endPoint to pending list",
            loser.pathEndpoint());
  const auto freedKey = removePathIdConfig(loser.pathEndpoint());
  parkPath(loser.pgName(), loser.pathViaPair(), loser.pathEndpoint(), loser.pathKey(),
           loser.remoteViaType());
  if (freedKey) handlePendingPath(*freedKey);
  handlePendingPaths(loser.pathEndpoint());
}

/// The path keeps its index, whatever else changes.
void RovaPathGroupDirSm::updateActivePath(RovaPathInfo& info, const L3::VrfName& vrfName,
                                          const PathKey& key, RemoteViaType viaType) {
  const RovaPathIndex index = info.pathIndex();
  const PathKey oldKey = info.pathKey();
  if (oldKey.vrfId != key.vrfId || vrfOfPath_.get(index) != vrfName) deletePathConfig(info);
  if (oldKey != key) {
    QOR_TRACE(8, "Replacing pathKey for pathIndex {}", index);
    QOR_TRACE(8, "  Old: src {}, dst {}, dstPort {}", oldKey.srcAddr, oldKey.dstAddr,
              oldKey.dstPort);
    QOR_TRACE(8, "  New: src {}, dst {}, dstPort {}", key.srcAddr, key.dstAddr, key.dstPort);
    in_.rovaDb->pathKeyToIndexDel(oldKey);
    removeFromPathKeySets(info);
    info.pathKeyIs(key);
    in_.rovaDb->pathKeyToIndexIs(key, index);
    if (in_.pathStatusDir->pathStatusHas(vrfName)) {
      QOR_TRACE(8, " Updating pathKey in pathStatusEntry for path {}", index);
    } else {
      QOR_TRACE(7, "pathStatus not found for vrf {}", vrfName);
    }
  }
  const bool viaTypeChanged = info.remoteViaType() != viaType;
  const PathType pathType = pathTypeOf(info);
  info.remoteViaTypeIs(viaType);
  refreshPathStatusEntry(info, vrfName);
  addPathConfig(info, vrfName);

  // The via type decides the route state and whether there is an entry at all, and the path type
  // whether the path is up, and path resolution says nothing when only those have changed: a
  // path whose connection is down has no encap id either way.
  const bool typeChanged = viaTypeChanged || pathTypeOf(info) != pathType;
  const auto resolution = resolutionOfVrf(vrfName);
  if (typeChanged && resolution && resolution->statusEntryHas(index)) {
    updatePathStatusEntry(index, vrfName);
  }
  if (oldKey != key) handlePendingPath(oldKey);
}

void RovaPathGroupDirSm::holdForVrfName(const Ptr<RovaPathInfo>& request) {
  heldForVrfName_[{request->pathEndpoint(), request->pathViaPair()}] = request;
}

void RovaPathGroupDirSm::dropHeldForVrfName(const PathEndpoint& endpoint,
                                            const RovaPathViaPair& pair) {
  heldForVrfName_.erase({endpoint, pair});
}

void RovaPathGroupDirSm::takeUpHeldForVrfName(U32 vrfId) {
  offerRequestsHeldForVrfName(vrfId);
  recordAnswersHeldForVrfName(vrfId);
  for (const auto& [pgName, groupSm] : rovaPathGroupSm_) groupSm->takeUpHeldForVrfName(vrfId);
}

void RovaPathGroupDirSm::offerRequestsHeldForVrfName(U32 vrfId) {
  for (const auto& [endpointAndPair, request] : heldForVrfName_) {
    if (request->pathKey().vrfId != vrfId) continue;
    heldForVrfName_.erase(endpointAndPair);
    if (isPathStillWanted(*request)) offerHeldRequest(*request);
  }
}

/// An answer that came while the name was missing was not recorded.
void RovaPathGroupDirSm::recordAnswersHeldForVrfName(U32 vrfId) {
  for (const auto& [endpoint, request] : pathIdConfig_->pathIdConfigEntry()) {
    const auto* answer = pathIdStatus_->pathIdStatusEntry().find(endpoint);
    if (!answer || request.pathInfo->pathKey().vrfId != vrfId) continue;
    if (in_.rovaDb->activePathInfoHas(answer->pathIndex)) continue;
    const PathIdStatusEntry unrecorded = *answer;
    handlePathIdAllocate(unrecorded);
  }
}

/// The VRF is whole again, under an id that may be another. A path from an endpoint whose interface
/// is in the VRF is keyed with that id when it is paired; one whose key carries another was paired
/// while the VRF had none, or another. Each takes the id as a pairing would give it, and stays
/// where it is otherwise: its pair's request, parked, or held for a name. A path whose key had the
/// id all along may have been configured meanwhile where the id then named another VRF, or nowhere;
/// it is configured in its VRF again. Every other path is left alone, so that no pair takes an
/// endpoint over from another that has it rightly.
void RovaPathGroupDirSm::rekeyPathsMissingVrfId(const L3::VrfName& vrfName, U32 vrfId) {
  const auto isConfiguredElsewhere = [&](const RovaPathInfo& path) {
    return in_.rovaDb->activePathInfo(path.pathIndex()).get() == &path &&
           vrfOfPath_.get(path.pathIndex()) != vrfName;
  };
  const auto rekeyed = [&](const RovaPathInfo& path) -> Ptr<RovaPathInfo> {
    const PathEndpoint& endpoint = path.pathEndpoint();
    const auto group = in_.rovaDb->pathGroupInfo(path.pathViaPair().localPgName);
    const PathGroupLocalInfo* local =
        group ? group->localPgInfo().find(endpoint.localWanId) : nullptr;
    const auto status = local ? in_.ipStatus->ipIntfStatus(local->localIntf) : nullptr;
    if (!status || status->vrf() != vrfName) return nullptr;
    if (path.pathKey().vrfId == vrfId && !isConfiguredElsewhere(path)) return nullptr;
    PathKey key = path.pathKey();
    key.vrfId = vrfId;
    const auto again =
        newPathInfo(path.pgName(), path.pathViaPair(), endpoint, key, path.remoteViaType());
    return isPathStillWanted(*again) ? again : nullptr;
  };
  std::vector<Ptr<RovaPathInfo>> parked, requested, held;
  for (const auto& [key, path] : in_.rovaDb->pendingPathInfo()) {
    if (auto again = rekeyed(*path)) parked.push_back(std::move(again));
  }
  for (const auto& [endpoint, request] : pathIdConfig_->pathIdConfigEntry()) {
    if (auto again = rekeyed(*request.pathInfo)) requested.push_back(std::move(again));
  }
  for (const auto& [endpointAndPair, path] : heldForVrfName_) {
    if (auto again = rekeyed(*path)) held.push_back(std::move(again));
  }

  // Parked first, so that a key that a request frees is not given to a path under its old key.
  for (const auto& path : parked) {
    parkPath(path->pgName(), path->pathViaPair(), path->pathEndpoint(), path->pathKey(),
             path->remoteViaType());
  }
  for (const auto& path : requested) {
    updatePathConfig(path->pgName(), path->pathViaPair(), path->pathEndpoint(), path->pathKey(),
                     path->remoteViaType());
  }
  for (const auto& path : held) offerHeldRequest(*path);
  for (const auto& path : parked) handlePendingPath(path->pathKey());
}

bool RovaPathGroupDirSm::takesEndpointOver(const String& pgName, const RovaPathViaPair& pair,
                                           const RovaPathInfo& owner, const PathKey& key) {
  return pair.localPgName == pgName || owner.pathKey() != key;
}

/// As path management offers a path: the request that another pair has made for the endpoint
/// meanwhile is taken over, or waited for.
void RovaPathGroupDirSm::offerHeldRequest(const RovaPathInfo& request) {
  const PathEndpoint& endpoint = request.pathEndpoint();
  const RovaPathViaPair& pair = request.pathViaPair();
  const auto owner = pathIdConfig_->pathIdConfigEntry(endpoint).pathInfo;
  const bool heldByOtherPair = owner && owner->pathViaPair() != pair;
  if (heldByOtherPair && !takesEndpointOver(request.pgName(), pair, *owner, request.pathKey())) {
    return parkPath(request.pgName(), pair, endpoint, request.pathKey(), request.remoteViaType());
  }
  Qor::Optional<PathKey> freedKey;
  if (heldByOtherPair) freedKey = removePathIdConfig(endpoint);
  updatePathConfig(request.pgName(), pair, endpoint, request.pathKey(), request.remoteViaType());
  if (!heldByOtherPair) return;
  parkDisplacedPath(*owner);
  if (!freedKey) return;
  handlePendingPath(*freedKey);
  handlePendingPaths(endpoint);
}

void RovaPathGroupDirSm::handlePathIdStatus(const PathEndpoint& /*endpoint*/,
                                            const PathIdStatusEntry* was,
                                            const PathIdStatusEntry* now) {
  if (!was) {
    handlePathIdAllocate(*now);
  } else if (!now) {
    handlePathIdDelete(*was);
  }
}

void RovaPathGroupDirSm::handlePathIdAllocate(const PathIdStatusEntry& answer) {
  QOR_TRACE(8, "pathEndpoint: {} allocated pathIndex: {}", answer.pathEndpoint, answer.pathIndex);
  const auto* request = pathIdConfig_->pathIdConfigEntry().find(answer.pathEndpoint);
  QOR_ASSERT(request && request->pathInfo);
  const auto info = request->pathInfo;
  const L3::VrfName vrfName = vrfNameOfKey(info->pathKey());
  if (vrfName.empty()) return;
  // The key was free when the request was made, but that may have had to wait for its index.
  if (isPathKeyHeldByOther(info->pathKey(), answer.pathEndpoint)) return removePathEndpoint(*info);

  info->pathIndexIs(answer.pathIndex);
  in_.rovaDb->activePathInfoIs(answer.pathIndex, info);
  in_.rovaDb->pathKeyToIndexIs(info->pathKey(), answer.pathIndex);
  addPathConfig(*info, vrfName);
}

void RovaPathGroupDirSm::handlePathIdDelete(const PathIdStatusEntry& answer) {
  QOR_TRACE(8, "Path with pathEndpoint: {} and pathIndex: {} is deleted", answer.pathEndpoint,
            answer.pathIndex);
  const auto info = in_.rovaDb->activePathInfo(answer.pathIndex);
  if (!info) return;  // The answer was never recorded.
  deletePathConfig(*info);
  removeFromPathKeySets(*info);
  in_.rovaDb->activePathInfoDel(answer.pathIndex);
  in_.rovaDb->pathKeyToIndexDel(info->pathKey());
}

void RovaPathGroupDirSm::addPathConfig(RovaPathInfo& info, const L3::VrfName& vrfName) {
  const RovaPathIndex index = info.pathIndex();
  const PathKey& key = info.pathKey();
  QOR_TRACE(8, "pathGroup: {}, pathIndex: {}", info.pgName(), index);
  QOR_TRACE(8, "Updating pathInfo for path key (src: {}, dst: {}, dstPort: {})", key.srcAddr,
            key.dstAddr, key.dstPort);
  const auto group = in_.rovaDb->pathGroupInfo(info.pgName());
  const auto groupSm = rovaPathGroupSm_.get(info.pgName());
  QOR_ASSERT(group && groupSm);
  const auto* exported = group->pathGroupExportInfo().find(info.pathEndpoint().localWanId);
  info.publicIpIs(exported ? exported->endpoint.ipAddr : key.srcAddr);
  info.ipsecProfileIs(groupSm->getRemoteViaIpsecProfile(info.remoteViaType()));
  in_.rovaDb->addrToPathKeySetIs(key.dstAddr)->pathKeyIs(key);
  group->pathKeySetIs(index, key);

  QOR_TRACE(8, "Adding pathConfigEntry for pathIndex {}", index);
  const auto config = in_.pathConfigDir->pathConfig(vrfName);
  if (!config) return QOR_TRACE(8, "Failure. VRF {} not found in pathConfig collection", vrfName);
  vrfOfPath_[index] = vrfName;
  const auto entry = config->pathConfigEntryIs(index);
  entry->fromBgpIs(info.remoteViaType() == RemoteViaType::bgpVia);
  entry->viaTypeIs(info.remoteViaType());
  entry->publicIpIs(info.publicIp());
  entry->ipsecProfileIs(info.ipsecProfile());
  entry->pathKeyIs(key);  // Last: it sets path resolution to work on the rest.
}

void RovaPathGroupDirSm::deletePathConfig(const RovaPathInfo& info) {
  const RovaPathIndex index = info.pathIndex();
  const L3::VrfName vrfName = vrfOfPath_.get(index);
  const auto config = in_.pathConfigDir->pathConfig(vrfName);
  if (!config) return;
  QOR_TRACE(7, "Deleting pathConfig for path (src: {} dst: {} dstPort: {}) with pathIndex: {}",
            info.pathKey().srcAddr, info.pathKey().dstAddr, info.pathKey().dstPort, index);
  config->pathConfigEntryDel(index);  // Through path resolution, this takes the status entry too.
  vrfOfPath_.erase(index);
}

void RovaPathGroupDirSm::removeFromPathKeySets(const RovaPathInfo& info) {
  const PathKey& key = info.pathKey();
  if (const auto keys = in_.rovaDb->addrToPathKeySet(key.dstAddr)) {
    keys->pathKeyDel(key);
    if (keys->pathKey().empty()) in_.rovaDb->addrToPathKeySetDel(key.dstAddr);
  }
  if (const auto group = in_.rovaDb->pathGroupInfo(info.pgName())) {
    group->pathKeySetDel(info.pathIndex());
  }
}

}  // namespace Rova
