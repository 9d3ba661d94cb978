// How far each path has come: its route state, for the operator, and its place in its site group,
// for load balancing.

#include "pathgroup/RovaPathGroupDirSm.h"
#include "platform/qor/Trace.h"
#include "types/LogMessages.h"

// Turns what is known of a path into one route state: its type, its resolution entry, whether it
// is programmed and, for some IPsec paths, its probe session. The result goes to the path's status
// entry, and a trace and log go out only when it differs from what stands there. A probe event
// comes in through `handlePathPomoState`, which finds the path, its VRF's resolution and its
// status entry in turn and gives up at the first that is missing. Membership in site groups is
// kept apart from this, by adding and removing path indexes.
QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {
namespace {

/// The only class whose probes say that an IPsec path is established.
constexpr U8 kDefaultTrafficClass = 0;

// Selects the states that reach the operator's log. An IPsec path that moves to arpPending is
// therefore traced but not logged.
bool isIpsecState(PathRouteState state) {
  return state == PathRouteState::ipsecPending || state == PathRouteState::ipsecProgrammed ||
         state == PathRouteState::ipsecEstablished;
}

}  // namespace

PathType RovaPathGroupDirSm::pathTypeOf(const RovaPathInfo& info) {
  return info.ipsecProfile().empty() ? PathType::unsecured : PathType::ipsec;
}

// A path needs a resolved via whatever its type, and an IPsec path also needs an encapsulation id
// that is neither none nor pending. With a via and `ipsecEncapIdPending`, an unsecured path is up
// and an IPsec path is down.
PathState RovaPathGroupDirSm::pathStateOf(const RovaPathInfo& info,
                                          const PathResolutionStatusEntry& resolved) {
  const bool connected =
      resolved.ipsecEncapId != ipsecEncapIdNone && resolved.ipsecEncapId != ipsecEncapIdPending;
  const bool up = resolved.pathVia && (pathTypeOf(info) == PathType::unsecured || connected);
  return up ? PathState::up : PathState::down;
}

Ptr<const PathResolutionVrfStatus> RovaPathGroupDirSm::resolutionOfVrf(
    const L3::VrfName& vrfName) const {
  auto resolution = in_.pathResolutionStatus->vrfStatus(vrfName);
  if (!resolution) QOR_TRACE(7, "VRF {} doesn't have an entry in pathResolutionStatus", vrfName);
  return resolution;
}

PathRouteState RovaPathGroupDirSm::getPathRouteState(PathType type, PathState state,
                                                     bool programmed,
                                                     const RovaPathInfo& pathInfo) const {
  // The two types test in opposite order. An unsecured path that is programmed is resolved even if
  // its state is down, while an IPsec path that is down stays ipsecPending even if it is
  // programmed.
  if (type != PathType::ipsec) {
    if (programmed) return PathRouteState::resolved;
    return state == PathState::up ? PathRouteState::arpPending : PathRouteState::routePending;
  }
  if (state != PathState::up) return PathRouteState::ipsecPending;
  if (!programmed) return PathRouteState::arpPending;
  // Only a path of type bgpVia has to prove itself by a probe; the others count as established
  // once they are up and programmed.
  if (pathInfo.remoteViaType() != RemoteViaType::bgpVia) return PathRouteState::ipsecEstablished;
  return isProbeActive(pathInfo) ? PathRouteState::ipsecEstablished
                                 : PathRouteState::ipsecProgrammed;
}

/// A table that reports corruption counts as having no session for the path.
bool RovaPathGroupDirSm::isProbeActive(const RovaPathInfo& pathInfo) const {
  const Pomo::PomoSessKey session{pathInfo.pathKey().vrfId, pathInfo.pathIndex().value(),
                                  kDefaultTrafficClass};
  const auto& table = *in_.pomoSessStateStatus;
  return table.readOr(false, [&] { return table.sessionState(session).active; });
}

void RovaPathGroupDirSm::updatePathRouteState(PathStatusEntry& entry, const RovaPathInfo& info,
                                              const PathResolutionStatusEntry& resolved) const {
  const PathRouteState state =
      getPathRouteState(pathTypeOf(info), pathStateOf(info, resolved), resolved.programmed, info);
  // Returning here keeps repeated events that change nothing out of the trace and the log.
  if (state == entry.pathRouteState()) return;
  entry.pathRouteStateIs(state);

  const PathKey& key = info.pathKey();
  const Kerno::IpGenAddr& peer = info.pathEndpoint().remotePeerIp;
  QOR_TRACE(
      8, "The state of ROVA path index {} from {} to {} (path group {}, peer {}) has changed to {}",
      info.pathIndex(), key.srcAddr, key.dstAddr, info.pgName(), peer,
      RovaPathEnumStringHelper::pathRouteStateToStr(state));
  if (isIpsecState(state)) {
    Qor::log(VEXO_ROVA_PATH_STATE, info.pathIndex(), key.srcAddr, key.dstAddr, info.pgName(), peer,
             RovaPathEnumStringHelper::pathRouteStateToStr(state));
  }
}

void RovaPathGroupDirSm::handlePathPomoState(const Pomo::PomoSessKey& key) {
  // The range is checked on the raw number, so a key above the maximum becomes the default index
  // instead of being converted.
  const auto index =
      key.pathIndex <= RovaPathIndex::max ? RovaPathIndex(key.pathIndex) : RovaPathIndex();
  const auto info = in_.rovaDb->activePathInfo(index);
  if (!info) return QOR_TRACE(8, "pathInfo not found, path seems to be deleted");
  // Where it is configured: a damaged VRF id map would leave the state behind its probe for good.
  const L3::VrfName vrfName = vrfOfPath_.get(index);
  const auto resolution = resolutionOfVrf(vrfName);
  if (!resolution) return;
  const auto entry = pathStatusEntry(index, vrfName);
  if (!entry) return QOR_TRACE(8, "PathStatusEntry for path {} not found", index);
  // The event brings only a key, so the state is worked out anew from the current tables. An event
  // for another traffic class thus yields the same state as before.
  updatePathRouteState(*entry, *info, resolution->statusEntry(index));
}

void RovaPathGroupDirSm::updateSiteGroupStatus(const RovaPathInfo& info, bool add) {
  const RovaPathIndex index = info.pathIndex();
  QOR_TRACE(7, "pathIndex {}", index);
  const SiteGroupKey key{info.pgName(), info.pathEndpoint().remotePeerIp};
  const auto site = in_.siteGroupStatus->siteGroupStatusEntryIs(key);
  if (add) {
    QOR_TRACE(7, "Adding pathIndex {} to site {}", index, key);
    return site->pathIndexEntryIs(index);
  }
  QOR_TRACE(7, "Deleting pathIndex {} from site {}", index, key);
  site->pathIndexEntryDel(index);
  // A site's entry lasts as long as it has a path. If a site holds indexes 5 and 9, removing 5
  // leaves the entry with 9, and removing 9 then deletes it.
  if (!site->pathIndexEntry().empty()) return;
  QOR_TRACE(7, "Deleting siteGroupEntry for {}", key);
  in_.siteGroupStatus->siteGroupStatusEntryDel(key);
}

}  // namespace Rova
