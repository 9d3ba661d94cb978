// The life of a group's machine and of its pairs, and the task that works them.
#include "pathmgmt/RovaPathGroupSm.h"

#include "pathgroup/RovaPathGroupDirSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {
namespace {

constexpr Brumo::TaskPriority kTaskPriority = 3;

}  // namespace

RovaPathGroupSm::RovaPathGroupSm(String pgName, const Ptr<const RovaCliConfig>& cliConfig,
                                 Ptr<const PathGroupConfig> pathGroupConfig,
                                 Ptr<PeerStatus> peerStatus, Ptr<PathGroupInfo> pathGroupInfo,
                                 Ptr<RovaDb> rovaDb, Ptr<PgLifecycleInfo> pgLifecycleInfo,
                                 RovaPathGroupDirSm& pgDirSm, Ptr<Brumo::TaskScheduler> scheduler)
    : pgName_(std::move(pgName)),
      pathGroupConfig_(std::move(pathGroupConfig)),
      peerStatus_(std::move(peerStatus)),
      pathGroupInfo_(std::move(pathGroupInfo)),
      rovaDb_(std::move(rovaDb)),
      pgLifecycleInfo_(std::move(pgLifecycleInfo)),
      pgDirSm_(pgDirSm),
      pgTask_(Brumo::Task::TaskIs(std::move(scheduler), kTaskPriority,
                                  "RovaPathGroupTask-" + pgName_)) {
  using Config = PathGroupConfig;
  using Sm = RovaPathGroupSm;
  const auto watchPathParams = [this](const auto&... attributes) {
    (watch(pathGroupConfig_, attributes, &Sm::updatePathParams), ...);
  };

  watch(cliConfig, RovaCliConfig::udpPortId, &Sm::updatePathParams);
  // Members come and go with the configuration whatever the switch says.
  watch(pathGroupConfig_, Config::localIntfId, &Sm::handleLocalIntf, Fenna::Lasting::forLife);
  watch(pathGroupConfig_, Config::localIpId, &Sm::handleLocalIp);
  watch(pathGroupConfig_, Config::ipsecProfileId, &Sm::handlePathGroupIpsecConfig);
  watch(pathGroupConfig_, Config::dynamicPeerNoIpsecId, &Sm::handlePathGroupIpsecConfig);
  watchPathParams(Config::mssId, Config::idlePathProbeId, Config::keepaliveIntervalId,
                  Config::feedbackScaleId, Config::mtuId, Config::mtuDiscIntervalId,
                  Config::pathGroupIdId, Config::flowAssignmentLanId);
  watch(pathGroupConfig_, Config::pathViaPairSetId, &Sm::handlePathViaPair);
  watch(pathGroupInfo_, PathGroupInfo::pathGroupExportInfoId, &Sm::handlePathGroupExport);
  watch(pgLifecycleInfo_, PgLifecycleInfo::pgStateId, &Sm::handlePathGroupStateChange);
  watch(pgTask_, Brumo::Task::runId, &Sm::handlePgTaskRun);
  // Until the initial pass, the sweeps and the task's first run do no more than say so.
  handleLocalIntf();
  handleLocalIp();
  handlePgTaskRun();
  handleInitialized();
}

// Pairs nothing: the directory cannot answer for a path until it knows this machine. The group's
// own pair leaves the task scheduled.
void RovaPathGroupSm::handleInitialized() {
  QOR_TRACE_FUNCTION("void Rova::RovaPathGroupSm::handleInitialized()");
  QOR_TRACE(8, "");
  if (initialized_) return QOR_TRACE(4, "handleInitialized:already initialized");
  QOR_ASSERT(pgLifecycleInfo());
  initialized_ = true;
  handlePathViaPair();
  handleLocalIntf();
  handleLocalIp();
}

// The pairs call back as they go, so they go while this machine is whole.
void RovaPathGroupSm::doCleanup() { rovaPathMgmtSm_.delAll(); }

bool RovaPathGroupSm::isDeletePending() const {
  return pgLifecycleInfo_->pgState() == LifecycleState::deletePending;
}

Ptr<RovaPathMgmtSm> RovaPathGroupSm::rovaPathMgmtSm(const RovaPathViaPair& pair) const {
  return rovaPathMgmtSm_.get(pair);
}

void RovaPathGroupSm::handlePathViaPair() {
  QOR_TRACE(8, "pgName: {}", pgName_);
  handlePathViaPair({pgName_, pgName_});
  for (const auto& pair : pathGroupConfig_->pathViaPairSet()) handlePathViaPair(pair);
}

void RovaPathGroupSm::handlePathViaPair(const RovaPathViaPair& pair) {
  QOR_TRACE(8, "pathViaPair: {}", pathViaPairToStr(pgName_, pair));
  if (pair.namesDiffer() && !pathGroupConfig_->pathViaPairSetHas(pair)) {
    QOR_TRACE(8, "Deleting RovaPathMgmtSm corresponding to the RovaPathViaPair");
    if (const auto record = pgLifecycleInfo_->pathViaPairLcInfo(pair)) {
      record->pathViaPairStateIs(LifecycleState::deletePending);
    }
  } else if (pgDirSm_.canCreatePathViaPair(pgName_, pair)) {
    handlePathViaPairCreate(pair);
  }
}

void RovaPathGroupSm::handlePathViaPairCreate(const RovaPathViaPair& pair) {
  QOR_TRACE(8, "pathViaPair: {}", pathViaPairToStr(pgName_, pair));
  if (isDeletePending()) return;
  const auto record = pgLifecycleInfo_->pathViaPairLcInfoIs(pair);
  rovaPathMgmtSm_.is(
      pair, pgName_, pgTask_, pathGroupConfig_, rovaDb_->rovaRemote(pair.remotePgName),
      rovaDb_->pathGroupInfo(pair.localPgName), rovaDb_, pgLifecycleInfo_, record, pgDirSm_, *this);
}

void RovaPathGroupSm::handlePathGroupStateChange() {
  QOR_TRACE(8, "path group {} state {}", pgName_, pgLifecycleInfo_->pgState());
  if (!isDeletePending()) return;
  for (const auto& [pair, record] : pgLifecycleInfo_->pathViaPairLcInfo()) {
    record->pathViaPairStateIs(LifecycleState::deletePending);
  }
}

void RovaPathGroupSm::handlePgTaskRun() {
  if (!initialized_) return QOR_TRACE(8, "PathGroup {}, Sm not yet initialized", pgName_);
  const bool statusReady = runPairs();
  QOR_TRACE(8, " handlePgTaskRun pgName {} statusReady {}", pgName_, statusReady);
  if (!isDeletePending() || !rovaPathMgmtSm_.empty()) return;

  // Other groups' pairs still read this group's endpoints or peers, and will not say when they go.
  if (isNamedByAnyPair()) return pgTask_->scheduleTask();

  QOR_TRACE(8, " set pgName {} ready for delete", pgName_);
  pgLifecycleInfo_->pathGroupSmReadyForDeleteStatusIs(true);
}

/// Stops, with false, at the first pair that has work left.
bool RovaPathGroupSm::runPairs() {
  // A walk over the machines would keep a deleted one alive beside its successor.
  for (const auto& [pair, record] : pgLifecycleInfo_->pathViaPairLcInfo()) {
    // Held, so that whatever its run sets off cannot pull it from under the run.
    const Ptr<RovaPathMgmtSm> machine = rovaPathMgmtSm_.get(pair);
    QOR_ASSERT(machine != nullptr);
    machine->handlePathMgmtTaskRun();
    if (!machine->pathMgmtBacklog().allTaskDone()) return false;
    if (record->pathViaPairState() == LifecycleState::deletePending) deleteRovaPathMgmtSm(pair);
  }
  return true;
}

void RovaPathGroupSm::deleteRovaPathMgmtSm(const RovaPathViaPair& pair) {
  QOR_TRACE(8, "pathViaPair: {}", pathViaPairToStr(pgName_, pair));
  pgLifecycleInfo_->pathViaPairLcInfoDel(pair);
  dropImportedWanIds(pair.localPgName);
  if (pair.namesDiffer() && pair.remotePgName == pgName_) {
    const auto localGroup = rovaDb_->pathGroupInfo(pair.localPgName);
    QOR_ASSERT(localGroup != nullptr);
    pathGroupInfo_->rovaPgIntfCounterDec(static_cast<U32>(localGroup->localPgInfo().size()));
  }
  rovaPathMgmtSm_.del(pair);
  pgDirSm_.tryPendingPathViaPairCreation();
}

/// Does nothing while a pair still uses that group's endpoints.
void RovaPathGroupSm::dropImportedWanIds(const String& sourcePathGroup) {
  for (const auto& [pair, record] : pgLifecycleInfo_->pathViaPairLcInfo()) {
    if (pair.localPgName == sourcePathGroup) return;
  }
  for (const auto& [wanId, imported] : pathGroupInfo_->importedLocalWanInfo()) {
    if (imported.sourcePathGroup == sourcePathGroup) pathGroupInfo_->importedLocalWanInfoDel(wanId);
  }
}

bool RovaPathGroupSm::isNamedByAnyPair() const {
  for (const auto& [name, group] : pgDirSm_.pgLifecycleInfo()) {
    for (const auto& [pair, record] : group->pathViaPairLcInfo()) {
      if (pair.remotePgName == pgName_ || pair.localPgName == pgName_) return true;
    }
  }
  return false;
}

Ptr<RovaPathGroupSm> rovaPathGroupSmFactory(
    const String& pgName, const Ptr<const RovaCliConfig>& cliConfig,
    const Ptr<const PathGroupConfig>& pathGroupConfig, const Ptr<PeerStatus>& peerStatus,
    const Ptr<PathGroupInfo>& pathGroupInfo, const Ptr<RovaDb>& rovaDb,
    const Ptr<PgLifecycleInfo>& pgLifecycleInfo, RovaPathGroupDirSm& pgDirSm,
    const Ptr<Brumo::TaskScheduler>& scheduler) {
  return RovaPathGroupSm::RovaPathGroupSmIs(pgName, cliConfig, pathGroupConfig, peerStatus,
                                            pathGroupInfo, rovaDb, pgLifecycleInfo, pgDirSm,
                                            scheduler);
}

}  // namespace Rova
