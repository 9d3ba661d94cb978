// How the allocator takes indexes back, and drops the endpoints that wait in vain.
// Endpoints are ordered by local WAN id first, so those of one WAN id lie together.
#include "pathid/RovaPathIdAllocatorSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathIdAllocatorSm");

namespace Rova {

// The last resort of allocatePathIndex(): gives up the stored index of the first unused endpoint
// in key order. The index goes straight to the caller and not through freePathId_, so the caller
// has to assign it or it is lost to the pool.
RovaPathIndex RovaPathIdAllocatorSm::tryPathIdCleanup() {
  QOR_TRACE(8, "tryPathIdCleanup");
  const auto endpoint = unusedEndpoints_.firstKey();
  if (!endpoint) {
    QOR_TRACE(8, "All paths are active and no pathIndex was freed up");
    return {};
  }
  unusedEndpoints_.erase(*endpoint);
  const RovaPathIndex index = store().pathEndpointToIndexDel(*endpoint);
  QOR_TRACE(8, "PathEndpoint: {} is unused, freeing up pathIndex {}", *endpoint, index);
  return index;
}

// Frees the indexes stored for one WAN id. With stored endpoints of ids 1, 2, 2 and 3, a call for
// 2 starts at the first of the two, frees both, and stops at 3.
void RovaPathIdAllocatorSm::cleanupStalePathId(RovaWanId wanId) {
  QOR_TRACE(8, "Cleaning up pathIds corresponding to wanId: {}", wanId);
  for (const auto& [endpoint, index] : store().pathEndpointToIndex().from({wanId})) {
    if (endpoint.localWanId != wanId) break;
    // A requested endpoint would lose the index that its path is using, so its requests must be
    // withdrawn before the id is cleaned up.
    QOR_ASSERT(!pathIdConfig_->pathIdConfigEntryHas(endpoint));
    unusedEndpoints_.erase(endpoint);
    freePathId_.push_back(store().pathEndpointToIndexDel(endpoint));
  }
}

// A path can name the group as its own, or as the remote or local one of its pair. Pending
// endpoints are indexed under all three names, so one walk finds every role.
void RovaPathIdAllocatorSm::handlePathGroupDelete(const String& pgName) {
  QOR_TRACE(8, "pgName: {}", pgName);
  deletePendingEndpoints(pgName, [&](const RovaPathInfo& path) {
    const RovaPathViaPair& pair = path.pathViaPair();
    return path.pgName() == pgName || pair.remotePgName == pgName || pair.localPgName == pgName;
  });
}

void RovaPathIdAllocatorSm::handlePathViaPairDelete(const RovaPathViaPair& pair) {
  QOR_TRACE(8, "pathViaPair: ( Remote PG: {}, Local PG: {} )", pair.remotePgName, pair.localPgName);
  // Every path of the pair is also under its local group.
  deletePendingEndpoints(pair.localPgName,
                         [&](const RovaPathInfo& path) { return path.pathViaPair() == pair; });
}

// The order of the pending set is enough here. Unlike the handlers that filter by path, this one
// also drops endpoints whose request has no path info.
void RovaPathIdAllocatorSm::handleLocalIntfDelete(RovaWanId localWanId) {
  QOR_TRACE(8, "localWanId: {}", localWanId);
  for (const PathEndpoint& endpoint : pendingPathIdAllocate_.from({localWanId})) {
    if (endpoint.localWanId != localWanId) break;
    deletePendingEndpoint(endpoint);
  }
}

void RovaPathIdAllocatorSm::handleRemoteViaDelete(const String& pgName, const RovaPathViaPair& pair,
                                                  const Kerno::IpGenAddr& remotePeerIp,
                                                  RemoteWanId remoteWanId) {
  QOR_TRACE(8, "remoteWanId: {}", remoteWanId.wanId);
  deletePendingEndpoints(remotePeerIp, [&](const RovaPathInfo& path) {
    return path.pgName() == pgName && path.pathViaPair() == pair &&
           path.pathEndpoint().remoteWanId == remoteWanId;
  });
}

void RovaPathIdAllocatorSm::handleRemotePeerDelete(const String& pgName,
                                                   const RovaPathViaPair& pair,
                                                   const Kerno::IpGenAddr& remotePeerIp) {
  QOR_TRACE(8, "remotePeerIp: {}", remotePeerIp);
  deletePendingEndpoints(remotePeerIp, [&](const RovaPathInfo& path) {
    return path.pgName() == pgName && path.pathViaPair() == pair;
  });
}

// False when the request is gone or has no path info, so a filtered delete leaves such an endpoint
// pending.
bool RovaPathIdAllocatorSm::pathMatches(const PathEndpoint& endpoint,
                                        const PathFilter& filter) const {
  const PathIdConfigEntry* request = pathIdConfig_->pathIdConfigEntry().find(endpoint);
  return request && request->pathInfo && filter(*request->pathInfo);
}

void RovaPathIdAllocatorSm::deletePendingEndpoints(const String& groupName,
                                                   const PathFilter& filter) {
  for (const auto& [name, endpoint] : pendingByGroup_.from({groupName, {}})) {
    if (name != groupName) break;
    if (pathMatches(endpoint, filter)) deletePendingEndpoint(endpoint);
  }
}

void RovaPathIdAllocatorSm::deletePendingEndpoints(const Kerno::IpGenAddr& remotePeerIp,
                                                   const PathFilter& filter) {
  for (const auto& [peer, endpoint] : pendingByPeer_.from({remotePeerIp, {}})) {
    if (peer != remotePeerIp) break;
    if (pathMatches(endpoint, filter)) deletePendingEndpoint(endpoint);
  }
}

// Ends the waiting and nothing else: the request stays in the configuration, and stays counted for
// its WAN id until it is withdrawn.
void RovaPathIdAllocatorSm::deletePendingEndpoint(const PathEndpoint& endpoint) {
  pendingPathIdAllocateDel(endpoint);
  QOR_TRACE(8, "Endpoint: {} removed from pending list", endpoint);
}

}  // namespace Rova
