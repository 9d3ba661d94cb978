// Paths that wait for their key, which another endpoint holds, or the same endpoint for another
// pair. Of several that wait for one key, only the last is remembered.

#include "pathgroup/RovaPathGroupDirSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {

void RovaPathGroupDirSm::parkPath(const String& pgName, const RovaPathViaPair& pair,
                                  const PathEndpoint& endpoint, const PathKey& key,
                                  RemoteViaType viaType) {
  dropPendingPath(endpoint, pair);
  if (const auto earlier = in_.rovaDb->pendingPathInfo(key)) {
    parkedByEndpoint_.erase({earlier->pathEndpoint(), key});
  }
  parkedByEndpoint_.insert({endpoint, key});
  in_.rovaDb->pendingPathInfoIs(key, newPathInfo(pgName, pair, endpoint, key, viaType));
}

void RovaPathGroupDirSm::parkDisplacedPath(const RovaPathInfo& displaced) {
  const PathEndpoint& endpoint = displaced.pathEndpoint();
  const RovaPathViaPair& pair = displaced.pathViaPair();
  // The pair may have asked for another key since, while its VRF had no name.
  const auto held = heldForVrfName_.take({endpoint, pair});
  const RovaPathInfo& latest = held ? **held : displaced;
  parkPath(latest.pgName(), pair, endpoint, latest.pathKey(), latest.remoteViaType());
}

Ptr<RovaPathInfo> RovaPathGroupDirSm::unparkPath(const PathKey& key) {
  auto parked = in_.rovaDb->pendingPathInfoDel(key);
  if (parked) parkedByEndpoint_.erase({parked->pathEndpoint(), key});
  return parked;
}

bool RovaPathGroupDirSm::dropPendingPath(const PathEndpoint& endpoint,
                                         const RovaPathViaPair& pair) {
  dropHeldForVrfName(endpoint, pair);
  for (const auto& [parkedEndpoint, key] : parkedByEndpoint_.from({endpoint, PathKey()})) {
    if (parkedEndpoint != endpoint) break;
    if (in_.rovaDb->pendingPathInfo(key)->pathViaPair() != pair) continue;
    unparkPath(key);
    return true;
  }
  return false;
}

void RovaPathGroupDirSm::dropPendingPaths(RovaWanId localWanId) {
  const PathEndpoint first{.localWanId = localWanId};
  for (const auto& [endpointAndPair, request] : heldForVrfName_.from({first, {}})) {
    if (endpointAndPair.first.localWanId != localWanId) break;
    heldForVrfName_.erase(endpointAndPair);
  }
  for (const auto& [endpoint, key] : parkedByEndpoint_.from({first, PathKey()})) {
    if (endpoint.localWanId != localWanId) break;
    unparkPath(key);
  }
}

void RovaPathGroupDirSm::handlePendingPath(const PathKey& key) {
  QOR_TRACE(7, "pathKey (src: {} dst: {} dstPort: {})", key.srcAddr, key.dstAddr, key.dstPort);
  const auto parked = in_.rovaDb->pendingPathInfo(key);
  if (!parked) return QOR_TRACE(7, "PathKey not in pending list");
  if (in_.rovaDb->pathKeyToIndexHas(key)) return;
  QOR_TRACE(7, "pending endPoint: {}", parked->pathEndpoint());

  // Another pair has the endpoint, with another key or still without an index.
  if (pathIdConfig_->pathIdConfigEntryHas(parked->pathEndpoint())) return;
  unparkPath(key);
  if (isPathStillWanted(*parked)) addPathIdConfig(parked);
}

void RovaPathGroupDirSm::handlePendingPaths(const PathEndpoint& endpoint) {
  for (const auto& [parkedEndpoint, key] : parkedByEndpoint_.from({endpoint, PathKey()})) {
    if (parkedEndpoint != endpoint) break;
    handlePendingPath(key);
  }
}

/// Path management hears of a removal before it works it off, so its word may be out of date.
bool RovaPathGroupDirSm::isPathStillWanted(const RovaPathInfo& parked) const {
  const RovaPathViaPair& pair = parked.pathViaPair();
  const PathEndpoint& endpoint = parked.pathEndpoint();
  const auto group = pgLifecycleInfo_.get(parked.pgName());
  const auto record = group ? group->pathViaPairLcInfo(pair) : nullptr;
  if (!record || record->pathViaPairState() == LifecycleState::deletePending) return false;

  // Both groups of a pair outlive it.
  const auto peer = in_.rovaDb->rovaRemote(pair.remotePgName)
                        ->remoteVia(in_.halvoEndpointDedupTable->dedup(endpoint.remotePeerIp));
  const RovaWanEndpoint* via = peer ? peer->remoteEncap().find(endpoint.remoteWanId) : nullptr;
  const PathKey& key = parked.pathKey();
  if (!via || via->ipAddr != key.dstAddr || via->udpPort != key.dstPort) {
    QOR_TRACE(7, " remoteCfg is not present for peer {} ignore pending entry",
              endpoint.remotePeerIp);
    return false;
  }
  return in_.rovaDb->pathGroupInfo(pair.localPgName)->localPgInfoHas(endpoint.localWanId);
}

}  // namespace Rova
