// The directory's start, its stop and its state dump.

#include "pathgroup/RovaPathGroupDirSm.h"

#include "pathgroup/NestedReactors.h"
#include "pathid/RovaPathIdAllocatorSm.h"
#include "pathmgmt/RovaPathGroupSm.h"
#include "peers/RovaBgpOutputSm.h"
#include "peers/RovaRemoteViaConfigSm.h"
#include "platform/qor/Trace.h"
#include "stun/RovaPathExportSm.h"

// Builds the directory of path groups, brings it to a known state and takes it down again. The
// constructor registers the watches and then runs `handleInitialized`, which clears what an
// earlier run left, creates the index tables, the allocator and the WAN id pool, and only then
// works through the configured groups and the BGP input. Stopping begins when the lifecycle state
// turns to deletePending: every known group is told to go, and readiness is reported once
// `pgLifecycleInfo_` is empty. `doCleanup` finally deletes the child machines, with the allocator
// last.
QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {
namespace {

constexpr Brumo::TaskPriority kLifecycleTaskPriority = 3;

// An empty set prints nothing, not even its title. The title has to bring its own line end.
void dumpNames(Brumo::DumpContext& context, U32 indent, const char* title,
               const Qor::Set<String>& pgNames) {
  if (pgNames.empty()) return;
  context.print(indent, "{}", title);
  for (const auto& pgName : pgNames) context.print(indent, "    pgName: {}\n", pgName);
}

}  // namespace

RovaPathGroupDirSm::RovaPathGroupDirSm(Inputs inputs)
    : in_(std::move(inputs)),
      rovaPathIdAllocatorSm_(*this),
      rovaPathGroupSm_(*this),
      rovaRemoteViaConfigSm_(*this),
      rovaBgpOutputSm_(*this),
      rovaPathExportSm_(*this),
      pgLifecycleInfoElem_(*this),
      pgLifecycleTask_(
          Brumo::Task::TaskIs(in_.scheduler, kLifecycleTaskPriority, "RovaPathGroupLifecycleTask")),
      qorIpIntfStatus_(*this),
      hwVrfIds_(*this),
      pathResVrfStatus_(*this) {
  using Sm = RovaPathGroupDirSm;
  watch(in_.rovaLifecycleInfo, RovaLifecycleInfo::rovaStateId, &Sm::handleRovaStateChange);
  watch(in_.cliConfig, RovaCliConfig::pathGroupConfigId, &Sm::handlePathGroup);
  watch(in_.rovaBgpInput, RovaBgpInput::remotePathGroupId, &Sm::handleRovaBgpInput);
  watch(in_.stunClientAppStatusDir, Qor::Dir::entryId, &Sm::handleStunResponseDir);
  watch(in_.pomoSessStateStatus, PomoTessel::PomoSessStateStatus::sessionStateId,
        &Sm::handlePathPomoState);
  watch(pgLifecycleTask_, Brumo::Task::runId, &Sm::handlePathGroupLifecycleTaskRun);

  // A VRF comes and goes in three tables, in any order.
  hwVrfIds_.follow(in_.routingHwRouteStatus, Routing::Hardware::RouteStatus::vrfStatusId,
                   Routing::Hardware::VrfStatus::vrfIdId, &Sm::handleHwVrfId);
  watch(in_.rovaDb->vrfNameStatus(), Vrf::VrfIdMap::NameToIdMapWrapper::vrfNameToIdId,
        &Sm::handleVrfNameToId);
  watch(in_.rovaDb->vrfIdMapStatus(), Vrf::VrfIdMap::Status::vrfIdToNameId, &Sm::handleVrfIdToName);

  qorIpIntfStatus_.follow(in_.ipStatus, Ip::Status::ipIntfStatusId);
  pathResVrfStatus_.follow(in_.pathResolutionStatus, PathResolutionStatus::vrfStatusId);
  // This comes last because it creates the allocator and starts the path groups, which use the
  // members and child maps set up above.
  handleInitialized();
}

// It is defined here because the header only declares the child machines' classes, while
// destroying the members that own them takes the complete types included above.
RovaPathGroupDirSm::~RovaPathGroupDirSm() = default;

// The allocator exists only from `handleInitialized` until the end of `doCleanup`. There is no
// check for null, so a call outside that span is not allowed.
RovaPathIdAllocatorSm& RovaPathGroupDirSm::rovaPathIdAllocatorSm() const {
  return *rovaPathIdAllocatorSm_.get();
}

Ptr<RovaPathGroupSm> RovaPathGroupDirSm::rovaPathGroupSm(const String& pgName) const {
  return rovaPathGroupSm_.get(pgName);
}

void RovaPathGroupDirSm::handleInitialized() {
  QOR_TRACE_ENTRY(8);
  // A second call must not go further: it would wipe the tables of the running paths and replace
  // the allocator beneath them.
  if (initialized_) return QOR_TRACE(4, "already initialized");
  forgetEarlierRun();

  // Both tables are new for each run and must exist before the allocator, which is handed them.
  // The watch is set before the allocator is created, so the directory is already listening when
  // the first answer is written.
  pathIdConfig_ = PathIdConfig::PathIdConfigIs();
  pathIdStatus_ = PathIdStatus::PathIdStatusIs();
  watch(pathIdStatus_, PathIdStatus::pathIdStatusEntryId, &RovaPathGroupDirSm::handlePathIdStatus);
  rovaPathIdAllocatorSm_.emplace(pathIdConfig_, pathIdStatus_, in_.rovaDb, *this, in_.maxPathIndex);
  // The pool has to be filled before any group is handled, because `allocateWanId` returns 0 when
  // no id is left.
  buildWanIdPool();

  for (const auto& [vrfName, id] : in_.rovaDb->vrfNameStatus()->vrfNameToId()) {
    createVrfPathTables(vrfName);
  }
  for (const auto& [vrfName, config] : in_.nexthopConfig->vrf()) createVrfPathTables(vrfName);
  // Records which VRFs are already complete, so that later changes are judged against the true
  // starting point. Walking the hardware table alone is enough, since a VRF is whole only if all
  // three tables agree on it.
  for (const auto& [vrfName, status] : in_.routingHwRouteStatus->vrfStatus()) {
    if (isVrfWhole(vrfName)) wholeVrfs_.insert(vrfName);
  }

  // Catches up with the groups and the BGP input that were there before the watches were set.
  handlePathGroup();
  handleRovaBgpInput();
  initialized_ = true;
  // The state may have been deletePending before the start. With no groups, neither a state change
  // nor the end of a group would follow to trigger the report.
  reportIfReadyForDelete();
}

/// An earlier run may have ended without the handshake, and the configuration may have moved on.
void RovaPathGroupDirSm::forgetEarlierRun() {
  in_.pathStatusDir->pathStatusDelAll();
  in_.pathConfigDir->pathConfigDelAll();
  in_.rovaStatusDir->rovaPeerStatus()->peerStatusEntryDelAll();
  in_.siteGroupStatus->siteGroupStatusEntryDelAll();
  in_.rovaStunClientConfig->stunRequestDelAll();

  // The allocator and the WAN id pool start afresh after this. Old indexes, keys and reference
  // counts would otherwise be taken for those of new paths that happen to get the same ids.
  RovaDb& db = *in_.rovaDb;
  db.activePathInfoDelAll();
  db.pendingPathInfoDelAll();
  db.pathKeyToIndexDelAll();
  db.addrToPathKeySetDelAll();
  db.wanIdRefCntrDelAll();
  db.rovaRemoteDelAll();
  db.pathGroupInfoDelAll();

  // Each VRF is released singly instead of clearing the whole table, so one that the present
  // configuration still needs can stay registered.
  for (const auto& [vrfName, config] : in_.nexthopConfig->vrf()) releaseNexthopVrf(vrfName);
  // Only groups that are no longer configured are withdrawn from BGP. If A and B are advertised
  // while B and C are configured, A is deleted and B stays advertised throughout the restart.
  for (const auto& [pgName, advertised] : in_.rovaBgpOutput->localPathGroup()) {
    if (!in_.cliConfig->pathGroupConfigHas(pgName)) in_.rovaBgpOutput->localPathGroupDel(pgName);
  }
}

void RovaPathGroupDirSm::handleRovaStateChange() {
  const LifecycleState state = in_.rovaLifecycleInfo->rovaState();
  QOR_TRACE(3, "RovaState {}", state);
  if (state != LifecycleState::deletePending) return;
  // Goes by the lifecycle records and not by the configuration, so a group that is already gone
  // from the configuration is covered too. The report that follows serves the case where there are
  // no groups at all.
  for (const auto& [pgName, info] : pgLifecycleInfo_) initiatePathGroupDelete(pgName);
  reportIfReadyForDelete();
}

// Both conditions may come true in either order, so this is called again whenever one of them may
// have changed. While a group remains it does nothing.
void RovaPathGroupDirSm::reportIfReadyForDelete() {
  if (in_.rovaLifecycleInfo->rovaState() != LifecycleState::deletePending) return;
  if (!pgLifecycleInfo_.empty()) return;
  QOR_TRACE(3, "Setting PathGroupDirSm ready for delete");
  in_.rovaChildSmDeleteStatus->pathGroupDirSmReadyForDeleteIs(true);
}

// Unlike `handleRovaStateChange`, this walks the configuration, so a group that is no longer
// configured is not visited.
void RovaPathGroupDirSm::deleteAllPathGroupSms() {
  QOR_TRACE_ENTRY(7);
  for (const auto& [pgName, config] : in_.cliConfig->pathGroupConfig()) {
    initiatePathGroupDelete(pgName);
  }
}

// The children are deleted here, while the directory is still whole. If they were left to the
// destructor, members declared after the child maps, such as `intfToPgName_` and
// `parkedByEndpoint_`, would be destroyed before them, and a child that calls back would reach
// dead members.
void RovaPathGroupDirSm::doCleanup() {
  QOR_TRACE_ENTRY(8);
  in_.siteGroupStatus->siteGroupStatusEntryDelAll();
  qorDoZombieReactors(true);

  // The children call the directory and the allocator as they go.
  rovaPathGroupSm_.delAll();
  rovaRemoteViaConfigSm_.delAll();
  rovaBgpOutputSm_.delAll();
  rovaPathExportSm_.delAll();
  rovaPathIdAllocatorSm_.del();
}

void RovaPathGroupDirSm::dumpState(Brumo::DumpContext& context, U32 indent) const {
  context.print(indent, "RovaPathGroupDirSm \n");
  context.print(indent, "----------------- \n");
  if (!pgLifecycleInfo_.empty()) context.print(indent, "  Per PathGroup LifecycleInfo: \n");
  for (const auto& [pgName, info] : pgLifecycleInfo_) {
    context.print(indent, "    pgName: {}\n", pgName);
    context.print(indent, "      pgState: {}\n", info->pgState());
    context.print(indent, "      pathGroupSmReadyForDeleteStatus: {:d}\n",
                  info->pathGroupSmReadyForDeleteStatus());
  }
  // These groups were configured again while still being deleted, so the same name may also appear
  // above with its old lifecycle record.
  dumpNames(context, indent, "  PathGroup create pending: \n", pgCreatePendingList_);
  dumpNames(context, indent, "  PathGroup Lifecycle Backlog: \n", pgLifecycleBacklog_);
  for (const auto& [pgName, sm] : rovaPathGroupSm_) context.printChild(indent + 2, sm);
}

Ptr<RovaPathGroupDirSm> rovaPathGroupDirSmFactory(
    const Ptr<const RovaLifecycleInfo>& rovaLifecycleInfo,
    const Ptr<RovaChildSmDeleteStatus>& rovaChildSmDeleteStatus,
    const Ptr<const RovaCliConfig>& cliConfig,
    const Ptr<const Sorn::SornNodeStatus>& sornNodeStatus, const Ptr<const Ip::Status>& ipStatus,
    const Ptr<const Routing::Hardware::RouteStatus>& routingHwRouteStatus,
    const Ptr<SiteGroupStatus>& siteGroupStatus, const Ptr<PathConfigDir>& pathConfigDir,
    const Ptr<const PathResolutionStatus>& pathResolutionStatus,
    const Ptr<PathStatusDir>& pathStatusDir, const Ptr<RovaStatusDir>& rovaStatusDir,
    const Ptr<Routing::NexthopConfig>& nexthopConfig,
    const Ptr<const Routing::NexthopStatus>& nexthopStatus, U32 maxPathIndex, U16 maxWanId,
    const Ptr<RovaDb>& rovaDb, const Ptr<RovaBgpOutput>& rovaBgpOutput,
    const Ptr<const RovaBgpInput>& rovaBgpInput,
    const Ptr<Stun::ClientAppConfig>& rovaStunClientConfig,
    const Ptr<const Qor::Dir>& stunClientAppStatusDir, const Ptr<RovaStunInput>& rovaStunInput,
    const Ptr<const Stun::StunClientStatus>& rovaStunClientStatus,
    const Ptr<const Interface::AllIntfStatusDir>& allIntfStatusDir,
    const Ptr<Halvo::HalvoCommonDir>& halvoCommonDir,
    const Ptr<Halvo::HalvoEndpointDedupTable>& halvoEndpointDedupTable,
    const Ptr<const PomoTessel::PomoSessStatus>& pomoSessStatus,
    const Ptr<const PomoTessel::PomoSessStateStatus>& pomoSessStateStatus,
    const Ptr<Brumo::TaskScheduler>& scheduler) {
  // The braces fill `Inputs` by position. A field that is added or moved there must be added or
  // moved here as well; one left out at the end would still compile and be silently
  // default-initialized.
  return RovaPathGroupDirSm::RovaPathGroupDirSmIs(
      RovaPathGroupDirSm::Inputs{rovaLifecycleInfo,
                                 rovaChildSmDeleteStatus,
                                 cliConfig,
                                 sornNodeStatus,
                                 ipStatus,
                                 routingHwRouteStatus,
                                 siteGroupStatus,
                                 pathConfigDir,
                                 pathResolutionStatus,
                                 pathStatusDir,
                                 rovaStatusDir,
                                 nexthopConfig,
                                 nexthopStatus,
                                 maxPathIndex,
                                 maxWanId,
                                 rovaDb,
                                 rovaBgpOutput,
                                 rovaBgpInput,
                                 rovaStunClientConfig,
                                 stunClientAppStatusDir,
                                 rovaStunInput,
                                 rovaStunClientStatus,
                                 allIntfStatusDir,
                                 halvoCommonDir,
                                 halvoEndpointDedupTable,
                                 pomoSessStatus,
                                 pomoSessStateStatus,
                                 scheduler});
}

}  // namespace Rova
