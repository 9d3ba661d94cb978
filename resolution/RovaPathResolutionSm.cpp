/*
 * Runs the life of one VRF's machine, from construction through its initial pass to its clean-up.
 * The constructor makes the path reactors while `initialized_` is false, so they wait;
 * `handleInitialized` then sets up the backlog, the FIB monitor and the VRF's status, and starts
 * them. Later on, an address that returns to its interface has its paths reviewed again.
 * `vrfStatus_` marks the time in which the machine may write: it is set in the initial pass and
 * cleared first in the clean-up.
 */
#include "resolution/RovaPathResolutionSm.h"

#include "platform/qor/Trace.h"
#include "resolution/ResolutionStatus.h"
#include "resolution/VrfReactors.h"

namespace Rova {

QOR_TRACE_FACILITY("RovaPathResolutionSm");

RovaPathResolutionSm::RovaPathResolutionSm(L3::VrfName vrfName, Inputs inputs,
                                           RovaPathResolutionDirSm& dirSm)
    : vrfName_(std::move(vrfName)),
      in_(std::move(inputs)),
      dirSm_(dirSm),
      fibMonitorHelperSm_(*this),
      pathConfigEntry_(*this) {
  // The STUN server profiles are counted first: the paths' IPsec identifiers depend on them.
  watch(in_.rovaDb, RovaDb::pathGroupInfoId, &RovaPathResolutionSm::handlePathGroupInfo,
        Fenna::Lasting::forLife);
  // The groups that exist already are handled by hand, next to the watch for later changes.
  for (const auto& [pgName, info] : in_.rovaDb->pathGroupInfo()) handlePathGroupInfo(pgName);
  pathConfigEntry_.follow(in_.pathConfig, PathConfig::pathConfigEntryId);
  watch(in_.rovaDb, RovaDb::srcToIntfMappingId, &RovaPathResolutionSm::handleSourceMapping);
  // The mapping may be there already, so it is looked up once here as well.
  handleSourceMapping(vrfName_);
  handleInitialized();
}

RovaPathResolutionSm::~RovaPathResolutionSm() = default;

Ptr<const PathConfigEntry> RovaPathResolutionSm::findPathConfigEntry(
    RovaPathIndex pathIndex) const {
  return in_.pathConfig ? in_.pathConfig->pathConfigEntry(pathIndex) : nullptr;
}

void RovaPathResolutionSm::handleInitialized() {
  QOR_TRACE(8, "vrfName {}", vrfName_);
  if (initialized_) {
    QOR_TRACE(4, "already initialized");
    return;
  }
  // Registrations left by an earlier machine go before any path registers its own destination.
  in_.nexthopVrfConfig->nexthopDelAll();
  nexthopBacklogIs(Routing::NexthopBacklog::NexthopBacklogIs());
  nexthopBacklog_->backlogDelAll();
  QOR_ASSERT(scheduler() != nullptr);
  // The monitor is given the backlog, so the backlog must be attached and emptied by now.
  fibMonitorHelperSm_.emplace("Rova", in_.nexthopVrfStatus, nexthopBacklog_,
                              in_.forwardingGenStatus, scheduler());
  vrfStatus_ = in_.pathResolutionStatus->vrfStatusIs(vrfName_);
  // Both `vrfStatus_` and this flag must be set before the loop, since a path reactor returns
  // early when either is missing.
  initialized_ = true;
  for (const auto& [pathIndex, reactor] : pathConfigEntry_) reactor->handleInitialized();
  // Comes after the loop, because it keeps only the entries of initialized reactors; run earlier,
  // it would delete them all.
  deleteStatusEntriesWithoutPath();
  // The drain on attaching the backlog came before `initialized_` was set, so whatever has
  // gathered since is handled now.
  handleNexthopBacklog();
}

// The old backlog is unwatched before it is replaced, so its notices no longer reach this machine.
// Setting the same backlog again does nothing, and null only detaches.
void RovaPathResolutionSm::nexthopBacklogIs(Ptr<Routing::NexthopBacklog> backlog) {
  if (backlog == nexthopBacklog_) return;
  if (nexthopBacklog_) unwatch(nexthopBacklog_);
  nexthopBacklog_ = std::move(backlog);
  if (!nexthopBacklog_) return;
  watch(nexthopBacklog_, Routing::NexthopBacklog::backlogId, [this] { handleNexthopBacklog(); });
  if (!isZombie()) handleNexthopBacklog();
}

Ptr<Routing::NexthopBacklog> RovaPathResolutionSm::nexthopBacklogDel() {
  if (nexthopBacklog_) unwatch(nexthopBacklog_);
  return std::exchange(nexthopBacklog_, nullptr);
}

/// A run that ended without its clean-up leaves its entries behind.
void RovaPathResolutionSm::deleteStatusEntriesWithoutPath() {
  QOR_TRACE_FUNCTION("void Rova::RovaPathResolutionSm::handleInitialized()");
  for (const auto& [pathIndex, entry] : vrfStatus_->statusEntry()) {
    const auto reactor = pathConfigEntry_.get(pathIndex);
    // A path that is configured but was skipped for want of active path info loses its old entry
    // too. With entries for paths 1, 2 and 3, where 1 has started, 2 was skipped and 3 is not
    // configured, only 1 stays.
    if (reactor && reactor->initialized()) continue;
    QOR_TRACE(7, "Delete path resolution status entry for path {}", pathIndex);
    vrfStatus_->statusEntryDel(pathIndex);
  }
}

void RovaPathResolutionSm::handleSourceMapping(const String& vrfName) {
  // `RovaDb` reports the mappings of other VRFs here too. When this VRF's own mapping comes later,
  // it is watched from then on.
  if (vrfName != vrfName_.stringValue()) return;
  watch(in_.rovaDb->srcToIntfMapping(vrfName), SrcToIntfMappingVrfEntry::srcToIntfId,
        &RovaPathResolutionSm::handleSourceIntf);
}

/// An address may leave its interface and be back before its paths have followed. What was decided
/// for them meanwhile was decided without that interface. Any other interface that the map names
/// for the address changes nothing for them.
void RovaPathResolutionSm::handleSourceIntf(const Kerno::IpGenAddr& addr,
                                            const Kerno::IntfId* /*was*/,
                                            const Kerno::IntfId* now) {
  if (!now) return;
  for (const auto& [pathKey, pathIndex] : in_.rovaDb->pathKeyToIndex().from({.srcAddr = addr})) {
    if (pathKey.srcAddr != addr) break;
    const auto reactor = pathConfigEntry_.get(pathIndex);
    // The index map is not limited to this VRF, so a path without a reactor here is passed over.
    if (!reactor || ownIntfOf(pathIndex) != *now) continue;
    reactor->handleSourceIntf(*now);
    reviewPath(pathKey, pathKey.dstAddr);
  }
}

/// The interface of the path's local endpoint.
Kerno::IntfId RovaPathResolutionSm::ownIntfOf(RovaPathIndex pathIndex) const {
  const auto info = in_.rovaDb->activePathInfo(pathIndex);
  if (!info) return {};
  return in_.rovaDb->wanIdToLocalIntfInfo()->wanId(info->pathEndpoint().localWanId).localIntf;
}

void RovaPathResolutionSm::doCleanup() {
  QOR_TRACE_FUNCTION("void Rova::RovaPathResolutionSm::doCleanup()");
  if (!vrfStatus_) return;  // Retired: whatever stands under the VRF's name is a successor's.
  QOR_TRACE(8, "vrfName {}", vrfName_);
  // Cleared before anything is deleted, so a path reactor that goes meanwhile leaves the status
  // alone and a second clean-up returns at once.
  vrfStatus_ = nullptr;
  in_.nexthopVrfConfig->nexthopDelAll();
  // The backlog is emptied while the machine still holds it; `nexthopBacklogDel` then lets it go.
  nexthopBacklog_->backlogDelAll();
  nexthopBacklogDel();
  deleteResolutionVrfStatus(*in_.pathResolutionStatus, vrfName_, [](RovaPathIndex pathIndex) {
    QOR_TRACE(7, "Delete path resolution status entry for path {}", pathIndex);
  });
}

Ptr<RovaPathResolutionSm> rovaPathResolutionSmFactory(
    const L3::VrfName& vrfName, const Ptr<const PathConfig>& pathConfig,
    const Ptr<PathStatus>& pathStatus, const Ptr<PathResolutionStatus>& pathResolutionStatus,
    const Ptr<SiteGroupStatus>& siteGroupStatus,
    const Ptr<Ipsec::Path::PathConnConfig>& ipsecPathConfigDir, const Ptr<RovaDb>& rovaDb,
    const Ptr<const Ip::Status>& ipStatusDir, const Ptr<const Ip6::Status>& ip6StatusDir,
    const Ptr<Routing::NexthopVrfConfig>& nexthopVrfConfig,
    const Ptr<const Routing::NexthopVrfStatus>& nexthopVrfStatus,
    const Ptr<const Tessel::FibGen::ForwardingStatus>& forwardingGenStatus,
    const Ptr<Brumo::TaskScheduler>& scheduler, const Ptr<RovaPathResolutionDirSm>& dirSm,
    const Ptr<const RovaStatusDir>& rovaStatusDir) {
  // `Inputs` is filled by position and must follow the order of its fields. `dirSm` must not be
  // null, since the machine takes it as a reference.
  return RovaPathResolutionSm::RovaPathResolutionSmIs(
      vrfName,
      RovaPathResolutionSm::Inputs{pathConfig, pathStatus, pathResolutionStatus, siteGroupStatus,
                                   ipsecPathConfigDir, rovaDb, ipStatusDir, ip6StatusDir,
                                   nexthopVrfConfig, nexthopVrfStatus, forwardingGenStatus,
                                   scheduler, rovaStatusDir},
      *dirSm);
}

}  // namespace Rova
