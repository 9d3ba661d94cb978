/*
 * Makes, replaces and deletes the per-VRF machines as next-hop status, next-hop configuration and
 * path status change; all of these lead to `handleNexthopVrfStatus`, which gathers a VRF's inputs
 * and decides. The constructor sets up the watches first and then runs `handleInitialized`, which
 * clears leftovers and picks up the VRFs that are there already. Hardware and IPsec status refer
 * to a VRF by id while the machines go by name, so `handleVrfIdToName` reads that status again
 * once an id gets its name.
 */
#include "resolution/RovaPathResolutionDirSm.h"

#include "platform/qor/Trace.h"
#include "resolution/DirReactors.h"
#include "resolution/ResolutionStatus.h"
#include "resolution/RovaPathResolutionSm.h"

namespace Rova {

QOR_TRACE_FACILITY("RovaPathResolutionSm");

RovaPathResolutionDirSm::RovaPathResolutionDirSm(Inputs inputs)
    : in_(std::move(inputs)),
      rovaPathResolutionSm_(*this),
      hwPathStatusEntry_(*this),
      ipsecPathStatus_(*this) {
  using Self = RovaPathResolutionDirSm;
  watch(in_.nexthopStatus, Routing::NexthopStatus::vrfId, &Self::handleNexthopVrfStatus);
  // A VRF's other entities can be made anew while its next-hop status stays. `PathConfigDir`
  // cannot be watched, but a `PathConfig` is made just before its `PathStatus`.
  const auto handleInsertion = [this](const L3::VrfName& vrfName, const void*, const void* now) {
    // A removal is passed over, so the machine keeps its old inputs until a replacement arrives
    // and `handleNexthopVrfStatus` sees the difference.
    if (now) handleNexthopVrfStatus(vrfName);
  };
  watch(in_.nexthopConfig, Routing::NexthopConfig::vrfId, handleInsertion);
  watch(in_.pathStatusDir, PathStatusDir::pathStatusId, handleInsertion);

  watch(in_.rovaDb, RovaDb::routerIdId, &Self::handleRouterId);
  watch(in_.rovaDb->vrfIdMapStatus(), Vrf::VrfIdMap::Status::vrfIdToNameId,
        &Self::handleVrfIdToName);
  watch(in_.halvoCommonDir, Halvo::HalvoCommonDir::halvoRemoteIpListId,
        &Self::handleRovaRemoteIpList);
  hwPathStatusEntry_.follow(in_.hwPathStatus, HwPathStatus::hwPathStatusListId);
  ipsecPathStatus_.follow(in_.ipsecPathStatusDir, Ipsec::Path::PathStatusDir::ipsecPathStatusId);
  handleInitialized();
}

// Defined here, where the child classes are complete; the header only declares them.
RovaPathResolutionDirSm::~RovaPathResolutionDirSm() = default;

void RovaPathResolutionDirSm::handleInitialized() {
  QOR_TRACE_ENTRY(8);
  if (initialized_) {
    QOR_TRACE(4, "already initialized");
    return;
  }
  in_.arpInputConfig->vrfIs(L3::kDefaultVrf)->afEntryDelAll(Kerno::AddressFamily::ipv4);
  // This has to come before `handleRovaRemoteIpList` and `handleRouterId` below, or it would take
  // away the host routes that this pass writes.
  in_.routeInputDefaultVrfDir->routeDelAll();
  for (const auto& [vrfName, status] : in_.nexthopStatus->vrf()) {
    // A VRF without next-hop configuration gets no machine yet; the watch on `nexthopConfig` makes
    // one when the configuration arrives.
    if (!in_.nexthopConfig->vrfHas(vrfName)) continue;
    QOR_TRACE(5, "Creating NexthopMonitor for vrf '{}'", vrfName);
    handleNexthopVrfStatus(vrfName);
  }
  // Runs after the loop, because until a VRF has its machine its status would count as left behind
  // and be deleted.
  deleteVrfStatusesWithoutMachine();
  handleRovaRemoteIpList();
  handleRouterId();
  initialized_ = true;
}

/// An id that names a VRF, anew or again: the VRF's paths that carry the id take up what the
/// hardware and IPsec hold for them now. What those said while the id named no VRF, or another,
/// reached none of them. The VRF's paths under another id heard nothing of this one.
void RovaPathResolutionDirSm::handleVrfIdToName(Vrf::VrfId vrfId, const L3::VrfName* /*was*/,
                                                const L3::VrfName* now) {
  // An id that loses its name changes nothing for the paths.
  if (!now) return;
  const U32 id = vrfId.value();
  // A connection whose status went meanwhile has no reactor left to say so.
  ipsecStatusHeldForVrfName_.takeUp(
      id, [&](const Ipsec::ConnectionKey& key) { applyIpsecConnectionState(key); });
  const auto vrfStatus = in_.pathResolutionStatus->vrfStatus(*now);
  const auto pathConfig = in_.pathConfigDir->pathConfig(*now);
  if (!vrfStatus || !pathConfig) return;
  for (const auto& [pathIndex, entry] : vrfStatus->statusEntry()) {
    const auto config = pathConfig->pathConfigEntry(pathIndex);
    // With path 3 keyed to VRF id 7 and path 4 to id 9 in this VRF, a call for id 7 reads again
    // for path 3 only.
    if (!config || config->pathKey().vrfId != id) continue;
    rereadHwPathStatus(pathIndex, id);
    rereadIpsecPathStatus(connectionKeyOf(config->pathKey(), pathIndex), entry.ipsecEncapId);
  }
}

// Walks the machines themselves and not the next-hop status, so it also reaches a machine whose
// VRF that status no longer lists.
void RovaPathResolutionDirSm::doCleanup() {
  QOR_TRACE_FUNCTION("void Rova::RovaPathResolutionDirSm::doCleanup()");
  QOR_TRACE_ENTRY(8);
  for (const auto& [vrfName, machine] : rovaPathResolutionSm_) rovaPathResolutionSmDel(vrfName);
}

// Brings a VRF's machine in line with the entities that exist now. It can be called at any time
// and repeatedly: it deletes, keeps, replaces or creates the machine as the inputs require.
void RovaPathResolutionDirSm::handleNexthopVrfStatus(const L3::VrfName& vrfName) {
  QOR_TRACE(8, "vrfName: {}", vrfName);
  RovaPathResolutionSm::Inputs inputs{.pathConfig = in_.pathConfigDir->pathConfig(vrfName),
                                      .pathStatus = in_.pathStatusDir->pathStatus(vrfName),
                                      .pathResolutionStatus = in_.pathResolutionStatus,
                                      .siteGroupStatus = in_.siteGroupStatus,
                                      .ipsecPathConfigDir = in_.ipsecPathConfigDir,
                                      .rovaDb = in_.rovaDb,
                                      .ipStatusDir = in_.ipStatusDir,
                                      .ip6StatusDir = in_.ip6StatusDir,
                                      .nexthopVrfConfig = in_.nexthopConfig->vrf(vrfName),
                                      .nexthopVrfStatus = in_.nexthopStatus->vrf(vrfName),
                                      .forwardingGenStatus = in_.forwardingGenStatus,
                                      .scheduler = in_.scheduler,
                                      .rovaStatusDir = in_.rovaStatusDir};
  // Only these two are needed for a machine to exist. A missing `PathConfig`, for one, still gives
  // a machine, which then has no paths.
  if (!inputs.nexthopVrfConfig || !inputs.nexthopVrfStatus) {
    QOR_TRACE(8, "Deleting NexthopMonitor for vrf: {}", vrfName);
    return rovaPathResolutionSmDel(vrfName);
  }
  QOR_TRACE(8, "Creating NexthopMonitor for vrf: {}", vrfName);
  if (const auto machine = rovaPathResolutionSm(vrfName)) {
    // The comparison covers each input, so a repeated notice costs nothing, while one entity made
    // anew is enough to replace the machine.
    if (machine->inputs() == inputs) return;
    // The old machine goes before the new one comes. Both use the same next-hop configuration and
    // the same status name, and a later clean-up of the old one would wipe what its successor had
    // written.
    rovaPathResolutionSmDel(vrfName);
  }
  rovaPathResolutionSm_.is(vrfName, std::move(inputs), *this);
}

Ptr<RovaPathResolutionSm> RovaPathResolutionDirSm::rovaPathResolutionSm(
    const L3::VrfName& vrfName) const {
  return rovaPathResolutionSm_.get(vrfName);
}

// The machine leaves the map before it retires, so a lookup during its clean-up no longer finds
// it. A VRF without a machine is left alone.
void RovaPathResolutionDirSm::rovaPathResolutionSmDel(const L3::VrfName& vrfName) {
  if (const auto machine = rovaPathResolutionSm_.del(vrfName)) machine->retire();
}

// The next-hop status itself stays, so a later notice for one of its VRFs makes a machine again.
void RovaPathResolutionDirSm::deleteAllPathResolutionSms() {
  QOR_TRACE_ENTRY(7);
  for (const auto& [vrfName, status] : in_.nexthopStatus->vrf()) rovaPathResolutionSmDel(vrfName);
}

/// A run that ended without its clean-up leaves its VRFs behind.
void RovaPathResolutionDirSm::deleteVrfStatusesWithoutMachine() {
  QOR_TRACE_FUNCTION("void Rova::RovaPathResolutionDirSm::handleInitialized()");
  Qor::Set<String> owned;
  for (const auto& [vrfName, machine] : rovaPathResolutionSm_) owned.insert(vrfName);
  for (const auto& [vrfName, status] : in_.pathResolutionStatus->vrfStatus()) {
    // With machines for "default" and "red" and statuses for "default" and "blue", only "blue" is
    // deleted.
    if (owned.contains(vrfName)) continue;
    deleteResolutionVrfStatus(*in_.pathResolutionStatus, vrfName, [](RovaPathIndex pathIndex) {
      QOR_TRACE(7, "Delete path resolution status entry for path {}", pathIndex);
    });
  }
}

Ptr<RovaPathResolutionDirSm> rovaPathResolutionDirSmFactory(
    const Ptr<PathConfigDir>& pathConfigDir, const Ptr<PathResolutionStatus>& pathResolutionStatus,
    const Ptr<PathStatusDir>& pathStatusDir, const Ptr<SiteGroupStatus>& siteGroupStatus,
    const Ptr<const HwPathStatus>& hwPathStatus,
    const Ptr<Ipsec::Path::PathConnConfig>& ipsecPathConfigDir,
    const Ptr<const Ipsec::Path::PathStatusDir>& ipsecPathStatusDir, const Ptr<RovaDb>& rovaDb,
    const Ptr<const Ip::Status>& ipStatusDir, const Ptr<const Ip6::Status>& ip6StatusDir,
    const Ptr<Routing::NexthopConfig>& nexthopConfig,
    const Ptr<const Routing::NexthopStatus>& nexthopStatus,
    const Ptr<const Tessel::FibGen::ForwardingStatus>& forwardingGenStatus,
    const Ptr<Brumo::TaskScheduler>& scheduler, const Ptr<RovaStatusDir>& rovaStatusDir,
    const Ptr<Routing::RouteInput>& routeInputDefaultVrfDir, const String& rovaIntfName,
    const Ptr<Arp::InputConfig>& arpInputConfig, const Ptr<Halvo::HalvoCommonDir>& halvoCommonDir) {
  // The inputs are filled by position, so this list must keep the order of the fields in `Inputs`.
  return RovaPathResolutionDirSm::RovaPathResolutionDirSmIs(RovaPathResolutionDirSm::Inputs{
      pathConfigDir, pathResolutionStatus, pathStatusDir, siteGroupStatus, hwPathStatus,
      ipsecPathConfigDir, ipsecPathStatusDir, rovaDb, ipStatusDir, ip6StatusDir, nexthopConfig,
      nexthopStatus, forwardingGenStatus, scheduler, rovaStatusDir, routeInputDefaultVrfDir,
      rovaIntfName, arpInputConfig, halvoCommonDir});
}

}  // namespace Rova
