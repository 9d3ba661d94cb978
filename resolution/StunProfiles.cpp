/// Which local WAN ids have a STUN server profile. The IPsec identifier of a static path depends
/// on that, so the paths of a WAN id are rewritten when it gets its first or loses its last.
///
/// The machine follows the profiles of every group for as long as it lives, whatever its switch
/// says: a profile that came or went unheard would leave the count wrong for good.
#include "platform/qor/Trace.h"
#include "resolution/VrfReactors.h"

namespace Rova {

QOR_TRACE_FACILITY("RovaPathResolutionSm");

void RovaPathResolutionSm::handleStunServerProfile(RovaWanId wanId, bool added) {
  if (isZombie()) return;  // The profiles are not gone, only no longer watched.
  QOR_TRACE(7, "wanId {}, STUN server profile added: {}", wanId, added);
  if (added) {
    if (++wanIdStunServerProfileCounter_[wanId] != 1) return;
    QOR_TRACE(8, "First STUN server profile added, updating IPsec configs");
  } else {
    U32* count = wanIdStunServerProfileCounter_.find(wanId);
    if (!count || --*count != 0) return;
    QOR_TRACE(8, "Last STUN server profile removed, updating IPsec configs");
    wanIdStunServerProfileCounter_.erase(wanId);
  }
  updateIpsecConfigs(wanId);
}

void RovaPathResolutionSm::updateIpsecConfigs(RovaWanId wanId) {
  for (const auto& [localWanId, pathIndex] : pathsByLocalWanId_.from({wanId, {}})) {
    if (localWanId != wanId) break;
    if (const auto reactor = pathConfigEntry_.get(pathIndex)) reactor->handlePathIpsecProfile();
  }
}

void RovaPathResolutionSm::handlePathGroupInfo(const String& pgName) {
  const auto now = in_.rovaDb->pathGroupInfo(pgName);
  const auto was = pathGroupInfo_.get(pgName);
  if (now == was) return;
  if (was) unwatch(was);
  if (now) {
    pathGroupInfo_[pgName] = now;
    watch(
        now, PathGroupInfo::stunServerProfileId,
        [this, pgName](RovaWanId wanId) { handleStunServerProfiles(pgName, wanId); },
        Fenna::Lasting::forLife);
  } else {
    pathGroupInfo_.erase(pgName);
  }
  // The WAN ids of the old entity, then those that only the new one has.
  for (const auto& [key, counted] : stunServerProfile_.from({pgName, RovaWanId()})) {
    if (key.first != pgName) break;
    handleStunServerProfiles(pgName, key.second);
  }
  if (!now) return;
  for (const auto& [wanId, profiles] : now->stunServerProfile()) {
    handleStunServerProfiles(pgName, wanId);
  }
}

void RovaPathResolutionSm::handleStunServerProfiles(const String& pgName, RovaWanId wanId) {
  const auto group = pathGroupInfo_.get(pgName);
  const auto now = group ? group->stunServerProfile(wanId) : nullptr;
  CountedProfiles& counted = stunServerProfile_[{pgName, wanId}];
  if (counted.profiles != now) {
    if (counted.profiles) unwatch(counted.profiles);
    counted.profiles = now;
    watch(
        now, StunServerProfile::serverProfileId,
        [this, pgName, wanId] { countStunServerProfiles(pgName, wanId); }, Fenna::Lasting::forLife);
  }
  countStunServerProfiles(pgName, wanId);
}

/// Each name counts once for as long as it is held, and a replaced entity takes over the names
/// that the old one had counted.
void RovaPathResolutionSm::countStunServerProfiles(const String& pgName, RovaWanId wanId) {
  const std::pair key(pgName, wanId);
  // The rewrites that a step sets off may change the profiles again.
  while (CountedProfiles* counted = stunServerProfile_.find(key)) {
    const std::size_t names = counted->profiles ? counted->profiles->serverProfile().size() : 0;
    if (counted->names == names) {
      if (!counted->profiles) stunServerProfile_.erase(key);
      return;
    }
    const bool added = counted->names < names;
    counted->names = added ? counted->names + 1 : counted->names - 1;
    handleStunServerProfile(wanId, added);
  }
}

}  // namespace Rova
