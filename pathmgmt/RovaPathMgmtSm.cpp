// A pair's machine and its reactions. None of them pairs anything: they only queue.
#include "pathmgmt/RovaPathMgmtSm.h"

#include "pathgroup/RovaPathGroupDirSm.h"
#include "pathid/RovaPathIdAllocatorSm.h"
#include "pathmgmt/QorRemote.h"
#include "platform/qor/Trace.h"
#include "platform/toggle/Toggle.h"

QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {
namespace {

const Toggles::Toggle kStunPathGroupMatch("RovaStunPathGroupMatch", "Rova.json", true);

// A group's own pair, such as {A, A}, takes BGP, static and STUN vias. An import pair such as {A,
// B} takes BGP vias, takes STUN ones only while the toggle is on, and never takes static ones.
Qor::Set<RemoteViaType> viaTypesOf(const RovaPathViaPair& pair) {
  Qor::Set<RemoteViaType> types{RemoteViaType::bgpVia};
  if (!pair.namesDiffer()) types.insert(RemoteViaType::staticVia);
  if (!pair.namesDiffer() || kStunPathGroupMatch.enabled()) types.insert(RemoteViaType::stunVia);
  return types;
}

}  // namespace

// `remoteVias` belongs to the pair's remote group and `pathGroupInfo` to its local group, so
// either may be another group's than `pgName`. The task is the group's own, shared by all its
// pairs.
RovaPathMgmtSm::RovaPathMgmtSm(RovaPathViaPair rovaPathViaPair, String pgName,
                               Ptr<Brumo::Task> pathMgmtTask,
                               Ptr<const PathGroupConfig> pathGroupConfig,
                               Ptr<const RovaRemote> remoteVias, Ptr<PathGroupInfo> pathGroupInfo,
                               Ptr<RovaDb> rovaDb, Ptr<PgLifecycleInfo> pgLifecycleInfo,
                               Ptr<PathViaPairLifecycleInfo> pathViaPairLcInfo,
                               RovaPathGroupDirSm& pgDirSm, RovaPathGroupSm& pgSm)
    : rovaPathViaPair_(std::move(rovaPathViaPair)),
      pgName_(std::move(pgName)),
      pathMgmtTask_(std::move(pathMgmtTask)),
      pathGroupConfig_(std::move(pathGroupConfig)),
      remoteVias_(std::move(remoteVias)),
      pathGroupInfo_(std::move(pathGroupInfo)),
      rovaDb_(std::move(rovaDb)),
      pgLifecycleInfo_(std::move(pgLifecycleInfo)),
      pathViaPairLcInfo_(std::move(pathViaPairLcInfo)),
      pgDirSm_(pgDirSm),
      pgSm_(pgSm),
      pathMgmtBacklog_(pathMgmtBacklogFactory(rovaPathViaPair_)),
      qorRemote_(*this) {
  using Config = PathGroupConfig;
  using Sm = RovaPathMgmtSm;
  watch(pathGroupConfig_, Config::remoteDynamicId, &Sm::handleRemoteDynamic);
  watch(pathGroupConfig_, Config::ipsecProfileId, &Sm::handlePathGroupIpsecConfig);
  watch(pathGroupConfig_, Config::dynamicPeerNoIpsecId, &Sm::handleDynamicPeerIpsecConfig);
  watch(pathViaPairLcInfo_, PathViaPairLifecycleInfo::pathViaPairStateId,
        &Sm::handlePgImportStateChange);
  // A local endpoint that changes while the machine is switched off is queued all the same.
  watch(pathGroupInfo_, PathGroupInfo::localPgInfoId, &Sm::handleLocalPgInfo,
        Fenna::Lasting::forLife);
  watch(pathMgmtBacklog_, PathMgmtBacklog::scheduleReviewId, &Sm::runPathMgmtTask);
  // The peers are followed while `allowedRemoteVia_` is still empty, so their reactors queue no
  // vias yet. The initial pass below then visits each of them.
  qorRemote_.follow(remoteVias_, RovaRemote::remoteViaId);
  handleInitialized();
}

// Defined here because `QorRemote` is still incomplete in the header that declares this class.
RovaPathMgmtSm::~RovaPathMgmtSm() = default;

void RovaPathMgmtSm::handleInitialized() {
  QOR_TRACE(8, "pathViaPair: {}", pairText());
  if (initialized_) return QOR_TRACE(8, "Already initialized");
  allowedRemoteVia_ = viaTypesOf(rovaPathViaPair_);
  // Set, like the allowed via types, before the peers are visited: `QorRemote` queues nothing for
  // a via while either is missing.
  initialized_ = true;
  pathViaPairLcInfo_->pathViaPairStateIs(LifecycleState::created);
  handleLocalPgInfo();
  for (const auto& [endpoint, remote] : qorRemote_) remote->handleInitialized();
  runPathMgmtTask();
}

bool RovaPathMgmtSm::isDeletePending() const {
  return pathViaPairLcInfo_->pathViaPairState() == LifecycleState::deletePending;
}

Ptr<const RemoteViaConfig> RovaPathMgmtSm::findPeer(const Ptr<const RovaRemote>& remote,
                                                    const Kerno::IpGenAddr& peer) const {
  if (!remote) return nullptr;
  // The address is exchanged for its entry in the dedup table first, and the peer is looked up by
  // that.
  return remote->remoteVia(pgDirSm_.inputs().halvoEndpointDedupTable->dedup(peer));
}

// Requests made while a run is already scheduled fold into that run.
void RovaPathMgmtSm::runPathMgmtTask() {
  if (pathMgmtTask_->taskScheduled()) return;
  QOR_TRACE(8, "PathMgmtSm for pathViaPair: {}: Scheduling pathMgmtTask", pairText());
  pathMgmtTask_->scheduleTask();
}

// Passes no earlier value, so each endpoint counts as new: with three endpoints, a pair that
// serves the group's own peers raises the interface counter by three. A second pass would count
// them again.
void RovaPathMgmtSm::handleLocalPgInfo() {
  for (const auto& [wanId, local] : pathGroupInfo_->localPgInfo()) {
    handleLocalPgInfo(wanId, nullptr, &local);
  }
}

// `now` is null for a deletion, and `was` must then be set, since the address to withdraw is read
// from it. `was` is null for an endpoint seen for the first time.
void RovaPathMgmtSm::handleLocalPgInfo(RovaWanId wanId, const PathGroupLocalInfo* was,
                                       const PathGroupLocalInfo* now) {
  QOR_TRACE(7, "pathViaPair: {}", pairText());
  const auto ownGroup = rovaDb_->pathGroupInfo(pgName_);
  QOR_ASSERT(ownGroup != nullptr);
  // Not `namesDiffer`: a pair may bring another group's peers to this group's own endpoints.
  const bool imported = rovaPathViaPair_.localPgName != pgName_;
  // In group A, the pair {local B, remote A} is imported and serves A's own peers, {A, B} is
  // neither, and {A, A} only serves its own peers.
  const bool servesOwnPeers = rovaPathViaPair_.remotePgName == pgName_;

  if (now) {
    QOR_TRACE(7, "Adding Wan ip {} on intf {}", now->localIp, now->localIntf.shortName());
    handleIntfAddr(wanId, now->localIntf, now->localIp);
    if (imported) ownGroup->importedLocalWanInfoIs(wanId, {rovaPathViaPair_.localPgName});
    // A changed endpoint was counted when it first came, so only a new one adds to the counter.
    if (!was && servesOwnPeers) ownGroup->rovaPgIntfCounterInc(1);
    return;
  }

  // Whatever waits with this WAN id must not inherit the keys and indexes that its paths free.
  pgDirSm_.dropPendingPaths(wanId);
  pgDirSm_.rovaPathIdAllocatorSm().handleLocalIntfDelete(wanId);
  QOR_TRACE(7, "Deleted localPgInfo: localIp {} localIntf {}", was->localIp,
            was->localIntf.shortName());
  addLocalIntfBacklogElem({wanId, was->localIp, BacklogOperation::BacklogDelete});
  ownGroup->importedLocalWanInfoDel(wanId);
  if (servesOwnPeers) ownGroup->rovaPgIntfCounterDec(1);
}

void RovaPathMgmtSm::handleIntfAddr(RovaWanId wanId, const Kerno::IntfId& intf,
                                    const Kerno::IpGenAddr& addr) {
  QOR_TRACE(7, "pathViaPair: {}, addr {}, intf {}", pairText(), addr, intf.shortName());
  addLocalIntfBacklogElem({wanId, addr, BacklogOperation::BacklogUpdate});
}

// Static vias are left out by `updateIpsecProfile` itself; the others are queued again with the
// profile that applies at that moment.
void RovaPathMgmtSm::handlePathGroupIpsecConfig() {
  QOR_TRACE(8, "pathViaPair: {}", pairText());
  for (const auto& [endpoint, remote] : qorRemote_) remote->updateIpsecProfile();
}

void RovaPathMgmtSm::handleDynamicPeerIpsecConfig() {
  QOR_TRACE(8, "pathViaPair: {}", pairText());
  for (const auto& [endpoint, remote] : qorRemote_) {
    if (remote->viaType() == RemoteViaType::bgpVia) remote->updateIpsecProfile();
  }
}

void RovaPathMgmtSm::handleRemoteDynamic() {
  QOR_TRACE(8, "pathViaPair: {}", pairText());
  // The group's own BGP peers come and go with the setting anyway.
  if (rovaPathViaPair_.remotePgName == pgName_) return;
  for (const auto& [endpoint, remote] : qorRemote_) {
    // The new setting is read as each via is queued: for an import pair, switching it off turns
    // the vias into deletes, and switching it on makes them updates again.
    if (remote->viaType() == RemoteViaType::bgpVia) remote->handleRemoteVia();
  }
}

// Withdrawing every local endpoint withdraws every path, so the vias need no work of their own.
void RovaPathMgmtSm::handlePgImportStateChange() {
  if (!isDeletePending()) return;
  pgDirSm_.rovaPathIdAllocatorSm().handlePathViaPairDelete(rovaPathViaPair_);
  for (const auto& [wanId, local] : pathGroupInfo_->localPgInfo()) {
    // The pair is already marked as deleting at this point, hence the explicit permission to
    // queue.
    addLocalIntfBacklogElem({wanId, local.localIp, BacklogOperation::BacklogDelete},
                            /*allowWhilePairDeleting=*/true);
  }
  pathMgmtBacklog_->remoteViaBacklogDelAll();
  // The count goes back to zero together with the elements it counted. The group's task drops this
  // machine only once its backlog reports all work done.
  pathMgmtBacklog_->inactiveRemoteViaBacklogCountIs(0);
  requestReview();
}

Ptr<RovaPathMgmtSm> rovaPathMgmtSmFactory(
    const RovaPathViaPair& rovaPathViaPair, const String& pgName,
    const Ptr<Brumo::Task>& pathMgmtTask, const Ptr<const PathGroupConfig>& pathGroupConfig,
    const Ptr<const RovaRemote>& remoteVias, const Ptr<PathGroupInfo>& pathGroupInfo,
    const Ptr<RovaDb>& rovaDb, const Ptr<PgLifecycleInfo>& pgLifecycleInfo,
    const Ptr<PathViaPairLifecycleInfo>& pathViaPairLcInfo, RovaPathGroupDirSm& pgDirSm,
    RovaPathGroupSm& pgSm) {
  return RovaPathMgmtSm::RovaPathMgmtSmIs(rovaPathViaPair, pgName, pathMgmtTask, pathGroupConfig,
                                          remoteVias, pathGroupInfo, rovaDb, pgLifecycleInfo,
                                          pathViaPairLcInfo, pgDirSm, pgSm);
}

}  // namespace Rova
