// The life of a path group, and the admission of the pairs that it runs.
//
// A group is created at once, in the notification that configures it. It is deleted in two phases:
// it is marked deletePending, its machine withdraws the paths and reports back, and only then does
// the lifecycle task remove what the group owns.

#include <algorithm>

#include "pathgroup/NestedReactors.h"
#include "pathid/RovaPathIdAllocatorSm.h"
#include "pathmgmt/RovaPathGroupSm.h"
#include "peers/RovaBgpOutputSm.h"
#include "peers/RovaRemoteViaConfigSm.h"
#include "platform/qor/Trace.h"
#include "stun/RovaPathExportSm.h"

// Turns configuration changes into the creation and removal of path groups, and decides which via
// pairs may run. Creation runs straight through createPathGroup, while removal goes from
// initiatePathGroupDelete through the ready report and the backlog to the task, which calls
// deletePathGroup. The state in pgLifecycleInfo_ steers both, and a group that is configured again
// while it is going waits in pgCreatePendingList_. Each creation also retries the imported pairs
// of all configured groups, since the new group may be the one they lacked.
QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {
namespace {

// True when either side of an imported pair is the group. A pair of remote A and local B matches
// for both A and B, while the default pair A and A matches for neither.
bool importsFrom(const RovaPathViaPair& pair, const String& pgName) {
  return pair.namesDiffer() && (pair.remotePgName == pgName || pair.localPgName == pgName);
}

}  // namespace

RovaPathGroupDirSm::NestedSm_PgLifecycleInfoElem::NestedSm_PgLifecycleInfoElem(
    const Ptr<const PgLifecycleInfo>& info, RovaPathGroupDirSm& dirSm)
    : NotifieeConst(info, dirSm) {
  watch(info, PgLifecycleInfo::pathGroupSmReadyForDeleteStatusId,
        [this] { owner().handlePathGroupReadyForDeleteStatus(notifier()->pgName()); });
}

// A group without a record reads as deletePending too, so a caller that must tell a leaving group
// from an unknown one has to look in pgLifecycleInfo_ first.
LifecycleState RovaPathGroupDirSm::pgState(const String& pgName) const {
  const auto* info = pgLifecycleInfo_.find(pgName);
  return info ? (*info)->pgState() : LifecycleState::deletePending;
}

void RovaPathGroupDirSm::handlePathGroup() {
  QOR_TRACE_ENTRY(8);
  for (const auto& [pgName, config] : in_.cliConfig->pathGroupConfig()) handlePathGroup(pgName);
}

void RovaPathGroupDirSm::handlePathGroup(const String& pgName) {
  QOR_TRACE_ENTRY(7);
  if (in_.cliConfig->pathGroupConfigHas(pgName)) {
    initiatePathGroupCreate(pgName);
  } else {
    initiatePathGroupDelete(pgName);
  }
}

void RovaPathGroupDirSm::initiatePathGroupCreate(const String& pgName) {
  QOR_TRACE(3, "Pgname {}", pgName);
  // A create that comes while the container is going is dropped, not queued.
  if (in_.rovaLifecycleInfo->rovaState() == LifecycleState::deletePending) {
    QOR_TRACE(3, "Ignoring Path group {} create, as Rova container is deletePending", pgName);
  } else if (!pgLifecycleInfo_.contains(pgName)) {
    createPathGroup(pgName);
  } else if (pgState(pgName) == LifecycleState::deletePending) {
    // The old machines and records still exist under this name, so the new group has to wait until
    // the task has removed them. A group that is already created falls through all branches and
    // stays as it is.
    QOR_TRACE(3, "Adding Path group {} to create pending", pgName);
    pgCreatePendingList_.insert(pgName);
  }
}

void RovaPathGroupDirSm::createPathGroup(const String& pgName) {
  QOR_TRACE(3, "Path group {} added", pgName);
  // The record must be in the map before createPathGroupSms, which hands it to the group machine.
  const auto lifecycle = pgLifecycleInfo_[pgName] = PgLifecycleInfo::PgLifecycleInfoIs(pgName);
  pgLifecycleInfoElem_.is(pgName, lifecycle);

  const auto config = in_.cliConfig->pathGroupConfig(pgName);
  // Has to exist before the members are added, because addConfiguredIntf writes endpoints into it
  // without checking for null.
  const auto info = in_.rovaDb->pathGroupInfoIs(pgName);
  info->ipsecStateIs(ipsecStateOf(*config, RemoteViaType::staticVia));
  info->dynamicIpsecStateIs(ipsecStateOf(*config, RemoteViaType::bgpVia));

  addConfiguredMembers(*config);
  createPathGroupSms(pgName);
  // BGP may have listed the group before it was configured, and that notification was ignored for
  // want of a via machine. The filter hangs on that machine, so this must follow
  // createPathGroupSms.
  if (in_.rovaBgpInput->remotePathGroupHas(pgName)) createRovaBgpPeerFilter(pgName);
  updateStunClientStatus(pgName);

  QOR_TRACE(3, "Setting Path group {} to created", pgName);
  // Set only once the machines exist, as this state lets tryPendingPathViaPairCreation call the
  // group machine.
  lifecycle->pgStateIs(LifecycleState::created);
  tryPendingPathViaPairCreation();
}

void RovaPathGroupDirSm::createPathGroupSms(const String& pgName) {
  const auto config = in_.cliConfig->pathGroupConfig(pgName);
  const auto info = in_.rovaDb->pathGroupInfo(pgName);
  const auto remote = in_.rovaDb->rovaRemoteIs(pgName);
  rovaRemoteViaConfigSm_.is(pgName, in_.cliConfig, in_.sornNodeStatus, in_.rovaDb, config, info,
                            remote, in_.rovaStunInput, in_.halvoEndpointDedupTable);
  rovaPathGroupSm_.is(pgName, in_.cliConfig, config, in_.rovaStatusDir->rovaPeerStatus(), info,
                      in_.rovaDb, pgLifecycleInfo_.get(pgName), *this, in_.scheduler);
  rovaBgpOutputSm_.is(pgName, config, in_.rovaBgpOutput, info, in_.rovaDb);
  rovaPathExportSm_.is(pgName, in_.cliConfig, config, info, in_.rovaStunClientConfig,
                       in_.rovaStunClientStatus, in_.rovaDb, in_.pathStatusDir,
                       in_.pomoSessStateStatus);
}

void RovaPathGroupDirSm::initiatePathGroupDelete(const String& pgName) {
  QOR_TRACE(3, "Pgname {}", pgName);
  // Waiting requests are dropped before the lifecycle record is looked up, so they go even if the
  // group has none.
  for (const auto& [key, parked] : in_.rovaDb->pendingPathInfo()) {
    if (parked->pgName() == pgName) unparkPath(key);
  }
  for (const auto& [endpointAndPair, request] : heldForVrfName_) {
    if (request->pgName() == pgName) heldForVrfName_.erase(endpointAndPair);
  }
  rovaPathIdAllocatorSm_->handlePathGroupDelete(pgName);

  const auto lifecycle = pgLifecycleInfo_.get(pgName);
  if (!lifecycle) return;
  // A pending create means that an earlier removal is still under way. Configure, remove,
  // configure and remove again ends here: the second removal only cancels the new creation, and
  // the first one carries on.
  if (pgCreatePendingList_.erase(pgName)) {
    return QOR_TRACE(3, "Removing Path group {} from create pending", pgName);
  }

  QOR_TRACE(3, "Setting Path group {} to delete pending", pgName);
  lifecycle->pgStateIs(LifecycleState::deletePending);
  // Pairs that other groups import from this one must end as well. If group C runs the pair of
  // remote A and local B, removing A or B marks that pair, and C itself stays created.
  for (const auto& [target, targetLifecycle] : pgLifecycleInfo_) {
    for (const auto& [pair, record] : targetLifecycle->pathViaPairLcInfo()) {
      if (importsFrom(pair, pgName)) record->pathViaPairStateIs(LifecycleState::deletePending);
    }
  }
}

// Only queues the name. The report arrives through the group's element in pgLifecycleInfoElem_,
// which deletePathGroup destroys, so deleting here would remove the element during its own
// callback.
void RovaPathGroupDirSm::handlePathGroupReadyForDeleteStatus(const String& pgName) {
  QOR_TRACE(3, "Path group {} ready for delete", pgName);
  pgLifecycleBacklog_.insert(pgName);
  if (pgLifecycleTask_->taskScheduled()) return;
  QOR_TRACE(3, "Scheduling pgLifecycleTask");
  pgLifecycleTask_->scheduleTask();
}

void RovaPathGroupDirSm::handlePathGroupLifecycleTaskRun() {
  if (!initialized_) return;
  QOR_TRACE_ENTRY(8);
  U64 handled = 0;
  for (const auto& pgName : pgLifecycleBacklog_) {
    // Holds because no path takes a deletePending group back to created; a new configuration only
    // joins the pending list.
    QOR_ASSERT_TEXT(pgState(pgName) == LifecycleState::deletePending,
                    "pgLcInfo->pgState() == Rova::deletePending()");
    QOR_TRACE(3, "Starting path group {} delete", pgName);
    deletePathGroup(pgName);
    // A name in this list is still configured, since initiatePathGroupDelete takes it out
    // otherwise. createPathGroup relies on that when it dereferences the configuration.
    if (pgCreatePendingList_.erase(pgName)) {
      QOR_TRACE(3, "Starting path group {} create due to createPending", pgName);
      createPathGroup(pgName);
    }
    pgLifecycleBacklog_.erase(pgName);
    ++handled;
    // Checked after the work, so a run handles at least one group. With five names and a yield
    // after the second, the count rises by 2, 3 are reported pending and the task is scheduled
    // again.
    if (pgLifecycleTask_->taskShouldYield()) {
      QOR_TRACE(3, "yielding");
      break;
    }
  }
  pgLifecycleTask_->taskWorkCountInc(handled);
  pgLifecycleTask_->taskWorkPendingIs(pgLifecycleBacklog_.size());
  if (!pgLifecycleBacklog_.empty()) return pgLifecycleTask_->scheduleTask();
  reportIfReadyForDelete();
}

void RovaPathGroupDirSm::deletePathGroup(const String& pgName) {
  QOR_TRACE(3, "Path group {} deleted", pgName);
  // Comes first because it reads the endpoints from the path group info that is deleted further
  // down. The machines go before the remote and the info they were given, and the lifecycle record
  // goes last, which frees the name for createPathGroup.
  removeAllMembers(pgName);
  rovaPathGroupSm_.del(pgName);
  rovaBgpOutputSm_.del(pgName);
  rovaPathExportSm_.del(pgName);
  rovaRemoteViaConfigSm_.del(pgName);
  in_.rovaDb->rovaRemoteDel(pgName);

  QOR_TRACE(3, "Path group info {} deleted", pgName);
  in_.rovaDb->pathGroupInfoDel(pgName);
  in_.rovaBgpOutput->localPathGroupDel(pgName);
  pgLifecycleInfoElem_.del(pgName);
  pgLifecycleInfo_.erase(pgName);
}

bool RovaPathGroupDirSm::canCreatePathViaPair(const String& target,
                                              const RovaPathViaPair& pair) const {
  QOR_TRACE(8, "pathViaPair: {}", pathViaPairToStr(target, pair));
  // The default pair needs neither the state check nor the duplicate check. The pair A and A is
  // admitted for target A and refused for target B.
  if (!pair.namesDiffer()) {
    if (pair.localPgName == target) return true;
    QOR_TRACE(8,
              "Default pathViaPair imported in another path group, ignoring invalid import config");
    return false;
  }

  const auto exists = [&](const String& name) { return pgState(name) == LifecycleState::created; };
  if (!exists(target) || !exists(pair.remotePgName) || !exists(pair.localPgName)) {
    const auto verdict = [&](const String& name) { return exists(name) ? "Valid" : "Invalid"; };
    QOR_TRACE(8, "Target Pg: {}, Remote Pg: {}, Local Pg: {}, Ignoring RovaPathMgmtSm creation",
              verdict(target), verdict(pair.remotePgName), verdict(pair.localPgName));
    return false;
  }

  // The target's own record counts too, so a retry does not start a running pair twice. A pair
  // marked deletePending also blocks until its record is gone.
  const auto runsPair = [&](const auto& group) { return group.second->pathViaPairLcInfoHas(pair); };
  if (std::any_of(pgLifecycleInfo_.begin(), pgLifecycleInfo_.end(), runsPair)) {
    QOR_TRACE(8, "Duplicate import in a different path group, ignoring RovaPathMgmtSm creation");
    return false;
  }
  return true;
}

void RovaPathGroupDirSm::tryPendingPathViaPairCreation() {
  QOR_TRACE_ENTRY(8);
  for (const auto& [pgName, config] : in_.cliConfig->pathGroupConfig()) {
    for (const auto& pair : config->pathViaPairSet()) {
      // Admission implies that the target is created, so its group machine can be used without a
      // null check.
      if (pair.namesDiffer() && canCreatePathViaPair(pgName, pair)) {
        rovaPathGroupSm_.get(pgName)->handlePathViaPairCreate(pair);
      }
    }
  }
}

}  // namespace Rova
