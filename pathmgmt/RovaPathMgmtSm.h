/// The machine of one path-via pair. It queues every change of a local endpoint and of a remote
/// via, and, in its group's task, pairs each with all of the other kind and asks the directory for
/// the paths.
/// Reads the local group's endpoints and the remote group's peers; writes peer status, and its own
/// group's imported WAN ids and interface counter.
#pragma once

#include "pathmgmt/PathMgmtBacklog.h"
#include "platform/brumo/Dump.h"
#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"
#include "platform/qorfenna/ReactorMap.h"
#include "types/RovaConfig.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaPathGroupDirSm;
class RovaPathGroupSm;

class RovaPathMgmtSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaPathMgmtSm);
  RovaPathMgmtSm(RovaPathViaPair rovaPathViaPair, String pgName, Ptr<Brumo::Task> pathMgmtTask,
                 Ptr<const PathGroupConfig> pathGroupConfig, Ptr<const RovaRemote> remoteVias,
                 Ptr<PathGroupInfo> pathGroupInfo, Ptr<RovaDb> rovaDb,
                 Ptr<PgLifecycleInfo> pgLifecycleInfo,
                 Ptr<PathViaPairLifecycleInfo> pathViaPairLcInfo, RovaPathGroupDirSm& pgDirSm,
                 RovaPathGroupSm& pgSm);
  ~RovaPathMgmtSm() override;

  const PathMgmtBacklog& pathMgmtBacklog() const { return *pathMgmtBacklog_; }

  void handleInitialized();
  /// Works the queues until they are empty or the task should yield, and sets `allTaskDone`.
  void handlePathMgmtTaskRun();

  // An element replaces the one queued under its key. A pair that is being deleted takes none.
  void addLocalIntfBacklogElem(const LocalIntfBacklogElem& elem,
                               bool allowWhilePairDeleting = false);
  void addRemoteViaBacklogElem(const RemoteViaBacklogElem& elem);

  void dumpState(Brumo::DumpContext& context, U32 indent) const;

 private:
  class QorRemote;
  struct LocalPass;
  struct RemotePass;

  bool isDeletePending() const;
  String pairText() const { return pathViaPairToStr(pgName_, rovaPathViaPair_); }
  /// Null when the group has no such peer.
  Ptr<const RemoteViaConfig> findPeer(const Ptr<const RovaRemote>& remote,
                                      const Kerno::IpGenAddr& peer) const;
  void runPathMgmtTask();

  // Changes of the local endpoints, of the configuration and of the pair's state.
  void handleLocalPgInfo();
  void handleLocalPgInfo(RovaWanId wanId, const PathGroupLocalInfo* was,
                         const PathGroupLocalInfo* now);
  void handleIntfAddr(RovaWanId wanId, const Kerno::IntfId& intf, const Kerno::IpGenAddr& addr);
  void handlePathGroupIpsecConfig();
  void handleDynamicPeerIpsecConfig();
  void handleRemoteDynamic();
  void handlePgImportStateChange();

  // The queues (PathMgmtBacklog.cpp).
  void requestReview();
  bool isInactiveLocalIntfBacklogElem(RovaWanId localWanId) const;
  bool isInactiveRemoteViaBacklogElem(const RemoteViaInfoKey& key) const;
  bool isAllBacklogInactive(BacklogType type) const;
  void activateInactiveBacklogs(BacklogType type);

  // The task run (BacklogPasses.cpp).
  U32 runPasses();
  Result processLocalIntfBacklog();
  Result processRemoteViaBacklog();
  template <class Pass>
  Result processBacklog(Pass pass);
  void resetLocalIntfBacklogBookmark();
  void resetRemoteViaBacklogBookmark();
  bool leaveAllPeers();

  // The work on one element (Pairing.cpp).
  Result processOneLocalIntf(const LocalIntfBacklogElem& elem);
  Result processOneRemoteVia(const RemoteViaBacklogElem& elem);
  PathGroupLocalInfo localInfoOf(const LocalIntfBacklogElem& elem) const;
  bool isViaConfigured(const RemoteViaInfoKey& key) const;
  bool isWanIdNeeded(RovaWanId wanId) const;

  /// Adds, refreshes or withdraws the path of one pairing (PathOperation.cpp).
  void handlePathOperation(BacklogOperation operation, RovaWanId localWanId,
                           const PathGroupLocalInfo& local, const RemoteViaInfoKey& remote,
                           const RemoteViaInfo& viaInfo, bool ipsecProfileChanged);

  // Peer status entries, which all pairs that use a peer share (PeerStatusEntries.cpp).
  void createPeerStatus(const Kerno::IpGenAddr& peer, RemoteViaType viaType);
  Ptr<PeerStatusEntry> joinPeerStatus(const Kerno::IpGenAddr& peer, RemoteViaType viaType);
  void deletePeerStatus(const Kerno::IpGenAddr& peer);
  void handleRemotePeerCreate(BacklogOperation operation, const RemoteViaInfoKey& via,
                              RemoteViaType viaType);
  void handleRemotePeerDelete(BacklogOperation operation, const RemoteViaInfoKey& via);
  /// Null unless this pair is in the peer's entry.
  Ptr<PeerStatusEntry> joinedPeerStatus(const Kerno::IpGenAddr& peer) const;
  bool holdsViasOf(const Kerno::IpGenAddr& peer) const;
  void withdrawViaType(PeerStatusEntry& entry) const;
  void withdrawPeerName(PeerStatusEntry& entry) const;
  void withdrawGroupName(PeerStatusEntry& entry) const;
  void renamePeer(PeerStatusEntry& entry) const;

  // StateDump.cpp.
  static void dumpLocalIntfBacklogElem(const LocalIntfBacklogElem& elem,
                                       Brumo::DumpContext& context, U32 indent);
  static void dumpRemoteViaBacklogElem(const RemoteViaBacklogElem& elem,
                                       Brumo::DumpContext& context, U32 indent);
  void dumpBacklog(Brumo::DumpContext& context, U32 indent) const;
  void dumpShadows(Brumo::DumpContext& context, U32 indent) const;

  const RovaPathViaPair rovaPathViaPair_;
  const String pgName_;  ///< The group that runs the pair, which need not be one of its two.
  const Ptr<Brumo::Task> pathMgmtTask_;
  const Ptr<const PathGroupConfig> pathGroupConfig_;
  const Ptr<const RovaRemote> remoteVias_;  ///< The remote group's.
  const Ptr<PathGroupInfo> pathGroupInfo_;  ///< The local group's.
  const Ptr<RovaDb> rovaDb_;
  const Ptr<PgLifecycleInfo> pgLifecycleInfo_;
  const Ptr<PathViaPairLifecycleInfo> pathViaPairLcInfo_;
  RovaPathGroupDirSm& pgDirSm_;
  RovaPathGroupSm& pgSm_;

  Qor::Set<RemoteViaType> allowedRemoteVia_;
  const Ptr<PathMgmtBacklog> pathMgmtBacklog_;

  // What has been paired so far. Of an endpoint and a via, the second to arrive makes the path.
  Qor::Map<RovaWanId, PathGroupLocalInfo> localIntfInfoShadow_;
  Qor::Map<RemoteViaInfoKey, RemoteViaInfoShadowElem> remoteViaInfoShadow_;
  /// One record for each peer whose status entry this pair is in.
  Qor::Map<Kerno::IpGenAddr, RemoteViaWanIdInfo> remoteViaWanIdInfo_;

  // Where a run that yielded goes on: its queue, its element, and the next entry to pair that with.
  BacklogType backlogInProcess_ = BacklogType::BacklogNone;
  Qor::Optional<LocalIntfBacklogElem> localIntfBacklogBookmark_;
  Qor::Optional<RemoteViaInfoKey> remoteViaInfoShadowBookmark_;
  Qor::Optional<RemoteViaBacklogElem> remoteViaBacklogBookmark_;
  Qor::Optional<RovaWanId> localIntfInfoShadowBookmark_;

  QorFenna::ReactorMap<Ptr<const Halvo::HalvoEndpoint>, QorRemote> qorRemote_;
  bool initialized_ = false;
};

Ptr<RovaPathMgmtSm> rovaPathMgmtSmFactory(
    const RovaPathViaPair& rovaPathViaPair, const String& pgName,
    const Ptr<Brumo::Task>& pathMgmtTask, const Ptr<const PathGroupConfig>& pathGroupConfig,
    const Ptr<const RovaRemote>& remoteVias, const Ptr<PathGroupInfo>& pathGroupInfo,
    const Ptr<RovaDb>& rovaDb, const Ptr<PgLifecycleInfo>& pgLifecycleInfo,
    const Ptr<PathViaPairLifecycleInfo>& pathViaPairLcInfo, RovaPathGroupDirSm& pgDirSm,
    RovaPathGroupSm& pgSm);

}  // namespace Rova
