/// Which local WAN ids have a STUN server profile. The IPsec identifier of a static path depends
/// on that, so the paths of a WAN id are rewritten when it gets its first or loses its last.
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

RovaPathResolutionSm::NestedSm_PathGroupInfo::NestedSm_PathGroupInfo(Ptr<const PathGroupInfo> info,
                                                                     RovaPathResolutionSm& machine)
    : NotifieeConst(std::move(info), machine), stunServerProfile_(*this) {
  stunServerProfile_.follow(notifier(), PathGroupInfo::stunServerProfileId);
}

RovaPathResolutionSm::NestedSm_StunServerProfile::NestedSm_StunServerProfile(
    Ptr<const StunServerProfile> profiles, NestedSm_PathGroupInfo& group)
    : NotifieeConst(std::move(profiles), group) {
  watch(notifier(), StunServerProfile::serverProfileId, [this] { handleServerProfile(); });
  handleServerProfile();
}

void RovaPathResolutionSm::NestedSm_StunServerProfile::handleServerProfile() {
  // A notification keeps only this reactor and its group alive.
  const Ptr<RovaPathResolutionSm> keepAlive(&owner().machine());
  countedIs(notifier()->serverProfile().size());
}

void RovaPathResolutionSm::NestedSm_StunServerProfile::countedIs(std::size_t names) {
  while (counted_ != names) {
    const bool added = counted_ < names;
    counted_ = added ? counted_ + 1 : counted_ - 1;
    owner().machine().handleStunServerProfile(notifier()->wanId(), added);
  }
}

}  // namespace Rova
