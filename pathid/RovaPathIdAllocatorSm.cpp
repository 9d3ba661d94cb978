// The allocator's life cycle, and how it answers requests.
#include "pathid/RovaPathIdAllocatorSm.h"

#include <bit>
#include <bitset>

#include "pathgroup/RovaPathGroupDirSm.h"
#include "platform/qor/Trace.h"
#include "types/LogMessages.h"

QOR_TRACE_FACILITY("RovaPathIdAllocatorSm");

namespace Rova {

RovaPathIdAllocatorSm::RovaPathIdAllocatorSm(Ptr<const PathIdConfig> pathIdConfig,
                                             Ptr<PathIdStatus> pathIdStatus, Ptr<RovaDb> rovaDb,
                                             RovaPathGroupDirSm& pgDirSm, U32 maxPathIndex)
    : pathIdConfig_(std::move(pathIdConfig)),
      pathIdStatus_(std::move(pathIdStatus)),
      rovaDb_(std::move(rovaDb)),
      pgDirSm_(pgDirSm),
      maxPathIndex_(maxPathIndex) {
  if (!pathIdConfig_) return;
  // Changes reported before initialized_ is set are ignored. The replay at the end of
  // handleInitialized() picks those requests up, so each is counted once.
  watch(pathIdConfig_, PathIdConfig::pathIdConfigEntryId,
        &RovaPathIdAllocatorSm::handlePathIdConfig);
  handleInitialized();
}

void RovaPathIdAllocatorSm::handleInitialized() {
  QOR_TRACE_FUNCTION("void Rova::RovaPathIdAllocatorSm::handleInitialized()");
  QOR_TRACE(8, "handleInitialized");
  if (initialized_) {
    QOR_TRACE(8, "already initialized");
    return;
  }
  pathIdStatus_->pathIdStatusEntryDelAll();
  QOR_ASSERT(rovaDb_ && rovaDb_->rovaPathIdStore());
  if (store().pathEndpointToIndex().empty()) {
    QOR_TRACE(8, "No path endpoints were persisted previously.");
  }
  QOR_ASSERT(std::has_single_bit(maxPathIndex_));
  takeStock();
  // Set before the replay, since an answer can make the directory withdraw a request, and that
  // change must not be ignored.
  initialized_ = true;
  handlePathIdConfig();
}

// The stored indexes are left alone, so an endpoint that returns later can have its old one.
void RovaPathIdAllocatorSm::doCleanup() {
  pathIdStatus_->pathIdStatusEntryDelAll();
  freePathId_.clear();
  unusedEndpoints_.clear();
  pendingPathIdAllocate_.clear();
  pendingByPeer_.clear();
  pendingByGroup_.clear();
  groupsOfPending_.clear();
}

// Sorts the indexes into stored and free. With a maxPathIndex_ of 8 and indexes 2 and 5 stored,
// the free list becomes 1, 3, 4, 6, 7; 0 is left out because it stands for none. A stored endpoint
// that has no request keeps its index, but becomes a candidate for tryPathIdCleanup().
void RovaPathIdAllocatorSm::takeStock() {
  std::bitset<RovaPathIndex::max + 1> stored;
  for (const auto& [endpoint, index] : store().pathEndpointToIndex()) {
    stored.set(index.value());
    if (!pathIdConfig_->pathIdConfigEntryHas(endpoint)) unusedEndpoints_.insert(endpoint);
  }

  for (U32 number = 1; number < maxPathIndex_; ++number) {
    const RovaPathIndex index(number);
    if (!stored.test(number)) freePathId_.push_back(index);
  }
}

void RovaPathIdAllocatorSm::handlePathIdConfig() {
  // All are counted before the first answer, which may have any of them withdrawn.
  const auto& requests = pathIdConfig_->pathIdConfigEntry();
  // Two requests on WAN id 1 make the count 2 before the first answer. If that answer has the
  // other request withdrawn, the count falls to 1 and not below what is in use.
  for (const auto& [endpoint, request] : requests) {
    pgDirSm_.incrementWanIdRefCntr(endpoint.localWanId);
  }
  for (const auto& [endpoint, request] : requests) handlePathIdConfigAdd(endpoint);
}

void RovaPathIdAllocatorSm::handlePathIdConfig(const PathEndpoint& endpoint,
                                               const PathIdConfigEntry* was,
                                               const PathIdConfigEntry* now) {
  if (!initialized_) return;
  QOR_TRACE(8, "PathEndpoint: {}", endpoint);
  if (!now) {
    pgDirSm_.decrementWanIdRefCntr(endpoint.localWanId);
    return handlePathIdConfigRemove(endpoint);
  }
  // A rewritten request has both was and now, and is counted already.
  if (!was) pgDirSm_.incrementWanIdRefCntr(endpoint.localWanId);
  handlePathIdConfigAdd(endpoint);
}

void RovaPathIdAllocatorSm::handlePathIdConfigAdd(const PathEndpoint& endpoint) {
  QOR_TRACE(8, "PathEndpoint: {}", endpoint);
  const RovaPathIndex index = allocatePathIndex(endpoint);
  if (!index) {
    QOR_TRACE(8, "No free pathIndex available, adding endpoint: {} to pending path list", endpoint);
    // Logged for the first endpoint that has to wait and not for those that join it; the
    // counterpart below follows when the last one waiting gets an index. As 0 is no index, a
    // maxPathIndex_ of 8 is reported as 7.
    if (pendingPathIdAllocate_.empty()) Qor::log(VEXO_ROVA_PATH_LIMIT_EXCEEDED, maxPathIndex_ - 1);
    return pendingPathIdAllocateIs(endpoint);
  }

  if (pendingPathIdAllocate_.contains(endpoint)) {
    QOR_TRACE(8, "Path index allocated, removing endpoint: {} from pending list", endpoint);
    pendingPathIdAllocateDel(endpoint);
    if (pendingPathIdAllocate_.empty()) Qor::log(VEXO_ROVA_PATH_LIMIT_NORMAL);
  }
  // The endpoint may be back after a time without a request. Left in the unused set, its index
  // could be given to another endpoint while in use.
  unusedEndpoints_.erase(endpoint);
  store().pathEndpointToIndexIs(endpoint, index);

  // Last, since the directory's reaction may come back here.
  const PathIdConfigEntry* request = pathIdConfig_->pathIdConfigEntry().find(endpoint);
  pathIdStatus_->pathIdStatusEntryIs({endpoint, index, request ? request->pgName : String()});
}

// Tries the stored index, then the free list, and only then an unused endpoint, so absent
// endpoints keep their indexes for as long as others are free.
RovaPathIndex RovaPathIdAllocatorSm::allocatePathIndex(const PathEndpoint& endpoint) {
  if (const RovaPathIndex* stored = store().pathEndpointToIndex().find(endpoint)) {
    QOR_TRACE(8, "Using existing pathIndex {} for endpoint: {}", *stored, endpoint);
    return *stored;
  }
  if (freePathId_.empty()) return tryPathIdCleanup();

  const RovaPathIndex index = freePathId_.front();
  freePathId_.pop_front();
  QOR_TRACE(8, "Allocating pathIndex {} for endpoint: {}", index, endpoint);
  return index;
}

void RovaPathIdAllocatorSm::handlePathIdConfigRemove(const PathEndpoint& endpoint) {
  QOR_TRACE(8, "{}", endpoint);
  // A waiting endpoint has no index to give back, so there is nothing to retry with.
  if (pendingPathIdAllocate_.contains(endpoint)) {
    QOR_TRACE(8, "Path endpoint is in pending list, removing it from the pending list");
    return pendingPathIdAllocateDel(endpoint);
  }

  // The index is on offer only once the directory has taken the path down.
  pathIdStatus_->pathIdStatusEntryDel(endpoint);
  // Looked up after the status has gone, because the directory's reaction may have changed either.
  // An endpoint dropped from the pending list earlier also gets here; it has no stored index and
  // must stay out of the unused set.
  if (store().pathEndpointToIndexHas(endpoint) && !pathIdConfig_->pathIdConfigEntryHas(endpoint)) {
    unusedEndpoints_.insert(endpoint);
  }
  retryPendingEndpoint();
}

void RovaPathIdAllocatorSm::retryPendingEndpoint() {
  // The directory withdraws an answered duplicate at once, which calls for the next retry. There
  // can be thousands in a row, so the outermost call makes them all and the stack stays flat.
  if (retriesDue_++ > 0) return;
  // With one nested call, the outermost raises the count to 1, the nested one raises it to 2 and
  // returns, and the loop runs twice before the count is 0. If no index is free, the endpoint
  // simply stays pending.
  for (; retriesDue_ > 0; --retriesDue_) {
    if (const auto endpoint = pendingPathIdAllocate_.firstKey()) {
      QOR_TRACE(8, "Found pending endpoint: {}, trying to allocate pathIndex", *endpoint);
      handlePathIdConfigAdd(*endpoint);
    }
  }
}

void RovaPathIdAllocatorSm::pendingPathIdAllocateIs(const PathEndpoint& endpoint) {
  pendingPathIdAllocate_.insert(endpoint);
  pendingByPeer_.insert({endpoint.remotePeerIp, endpoint});
  // A request that is rewritten while it waits may name other groups.
  unindexGroups(endpoint);
  const PathIdConfigEntry* request = pathIdConfig_->pathIdConfigEntry().find(endpoint);
  if (!request || !request->pathInfo) return;
  const RovaPathInfo& path = *request->pathInfo;
  // Remembered per endpoint, since the request may be gone or name other groups by the time the
  // entries have to be removed.
  std::vector<String>& names = groupsOfPending_[endpoint];
  names = {path.pgName(), path.pathViaPair().remotePgName, path.pathViaPair().localPgName};
  for (const String& name : names) pendingByGroup_.insert({name, endpoint});
}

void RovaPathIdAllocatorSm::pendingPathIdAllocateDel(const PathEndpoint& endpoint) {
  pendingPathIdAllocate_.erase(endpoint);
  pendingByPeer_.erase({endpoint.remotePeerIp, endpoint});
  unindexGroups(endpoint);
}

// Does nothing for an endpoint without remembered names, such as one whose request had no path
// info.
void RovaPathIdAllocatorSm::unindexGroups(const PathEndpoint& endpoint) {
  for (const String& name : groupsOfPending_.take(endpoint).value_or(std::vector<String>())) {
    pendingByGroup_.erase({name, endpoint});
  }
}

Ptr<RovaPathIdAllocatorSm> rovaPathIdAllocatorSmFactory(const Ptr<const PathIdConfig>& pathIdConfig,
                                                        const Ptr<PathIdStatus>& pathIdStatus,
                                                        const Ptr<RovaDb>& rovaDb,
                                                        RovaPathGroupDirSm& pgDirSm,
                                                        U32 maxPathIndex) {
  return RovaPathIdAllocatorSm::RovaPathIdAllocatorSmIs(pathIdConfig, pathIdStatus, rovaDb, pgDirSm,
                                                        maxPathIndex);
}

}  // namespace Rova
