/// Gives each requested path endpoint a sticky index below the limit, or has it wait for one.
/// Reads `PathIdConfig`; writes `PathIdStatus` and the path id store, and counts the requests of
/// each local WAN id in the directory.
///
/// Every index below the limit is either free or in the store. A withdrawn endpoint keeps its
/// index there until no other is left, or until its WAN id is reclaimed.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "platform/fenna/Reactor.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaPathGroupDirSm;

class RovaPathIdAllocatorSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaPathIdAllocatorSm);
  /// The store must be filled by now. `maxPathIndex` is a power of two; above 4096 it throws.
  RovaPathIdAllocatorSm(Ptr<const PathIdConfig> pathIdConfig, Ptr<PathIdStatus> pathIdStatus,
                        Ptr<RovaDb> rovaDb, RovaPathGroupDirSm& pgDirSm, U32 maxPathIndex);

  void handleInitialized();

  /// In the order in which they are handed out.
  const std::deque<RovaPathIndex>& freePathId() const { return freePathId_; }
  const Qor::Set<PathEndpoint>& pendingPathIdAllocate() const { return pendingPathIdAllocate_; }

  /// Frees the stored indexes of a WAN id that is being reclaimed.
  void cleanupStalePathId(RovaWanId wanId);

  // Each drops the waiting endpoints of something that is about to go, so that the indexes which
  // its going sets free are not spent on them.
  void handlePathGroupDelete(const String& pgName);
  void handlePathViaPairDelete(const RovaPathViaPair& pair);
  void handleLocalIntfDelete(RovaWanId localWanId);
  void handleRemoteViaDelete(const String& pgName, const RovaPathViaPair& pair,
                             const Kerno::IpGenAddr& remotePeerIp, RemoteWanId remoteWanId);
  void handleRemotePeerDelete(const String& pgName, const RovaPathViaPair& pair,
                              const Kerno::IpGenAddr& remotePeerIp);

 private:
  using PathFilter = std::function<bool(const RovaPathInfo&)>;

  void doCleanup() override;
  RovaPathIdStore& store() const { return *rovaDb_->rovaPathIdStore(); }

  // RovaPathIdAllocatorSm.cpp
  void takeStock();
  void handlePathIdConfig();
  void handlePathIdConfig(const PathEndpoint& endpoint, const PathIdConfigEntry* was,
                          const PathIdConfigEntry* now);
  void handlePathIdConfigAdd(const PathEndpoint& endpoint);
  void handlePathIdConfigRemove(const PathEndpoint& endpoint);
  RovaPathIndex allocatePathIndex(const PathEndpoint& endpoint);
  void retryPendingEndpoint();
  void pendingPathIdAllocateIs(const PathEndpoint& endpoint);
  void pendingPathIdAllocateDel(const PathEndpoint& endpoint);
  void unindexGroups(const PathEndpoint& endpoint);

  // PathIdRelease.cpp
  RovaPathIndex tryPathIdCleanup();
  bool pathMatches(const PathEndpoint& endpoint, const PathFilter& filter) const;
  void deletePendingEndpoints(const String& groupName, const PathFilter& filter);
  void deletePendingEndpoints(const Kerno::IpGenAddr& remotePeerIp, const PathFilter& filter);
  void deletePendingEndpoint(const PathEndpoint& endpoint);

  const Ptr<const PathIdConfig> pathIdConfig_;
  const Ptr<PathIdStatus> pathIdStatus_;
  const Ptr<RovaDb> rovaDb_;
  RovaPathGroupDirSm& pgDirSm_;
  const U32 maxPathIndex_;

  std::deque<RovaPathIndex> freePathId_;
  /// Stored but not requested: their indexes can be reclaimed.
  Qor::Set<PathEndpoint> unusedEndpoints_;
  Qor::Set<PathEndpoint> pendingPathIdAllocate_;
  // The hooks look for their own among the waiting endpoints here, since after long uptime
  // thousands may wait.
  Qor::Set<std::pair<Kerno::IpGenAddr, PathEndpoint>> pendingByPeer_;
  /// Under the group of each waiting path, and under both groups of its pair.
  Qor::Set<std::pair<String, PathEndpoint>> pendingByGroup_;
  /// The names under which each waiting endpoint is in `pendingByGroup_`.
  Qor::Map<PathEndpoint, std::vector<String>> groupsOfPending_;
  U32 retriesDue_ = 0;
  bool initialized_ = false;
};

Ptr<RovaPathIdAllocatorSm> rovaPathIdAllocatorSmFactory(const Ptr<const PathIdConfig>& pathIdConfig,
                                                        const Ptr<PathIdStatus>& pathIdStatus,
                                                        const Ptr<RovaDb>& rovaDb,
                                                        RovaPathGroupDirSm& pgDirSm,
                                                        U32 maxPathIndex);

}  // namespace Rova
