/// The life of one path in its VRF: it comes, gets a key, changes it and goes.
#include "platform/qor/Trace.h"
#include "resolution/VrfReactors.h"

namespace Rova {

QOR_TRACE_FACILITY("RovaPathResolutionSm");

// The key is stored before the watches start, so `pathKeyIs` acts only on a key that differs from
// the one the entry came with. The closing `handleInitialized` stops early while the machine is
// still in its own constructor, and the machine calls it again in its initial pass.
RovaPathResolutionSm::NestedSm_PathConfigEntry::NestedSm_PathConfigEntry(
    Ptr<const PathConfigEntry> entry, RovaPathResolutionSm& machine)
    : NotifieeConst(std::move(entry), machine), pathKey_(notifier()->pathKey()) {
  using Self = NestedSm_PathConfigEntry;
  watch(notifier(), PathConfigEntry::pathKeyId, [this] { pathKeyIs(notifier()->pathKey()); });
  watch(notifier(), PathConfigEntry::publicIpId, &Self::handlePublicIp);
  watch(notifier(), PathConfigEntry::ipsecProfileId, &Self::handlePathIpsecProfile);
  handleInitialized();
}

void RovaPathResolutionSm::NestedSm_PathConfigEntry::handleInitialized() {
  QOR_TRACE_FUNCTION(
      "void Rova::RovaPathResolutionSm::NestedSm_PathConfigEntry::handleInitialized()");
  QOR_TRACE(8, "");
  if (initialized_) {
    QOR_TRACE(4, "already initialized");
    return;
  }
  if (!owner().initialized_) {
    QOR_TRACE(4, "rovaPathResolutionSm not initialized");
    return;
  }
  const auto info = owner().in_.rovaDb->activePathInfo(pathIndex());
  // `initialized_` stays false here, so a later key change tries again through `pathKeyIs`.
  if (!info) {
    QOR_TRACE(3, "No active path info for path index {}. Skipping", pathIndex());
    return;
  }
  if (!owner().vrfStatus_) {
    QOR_TRACE(7, "SM not fully initialized yet for VRF {}", owner().vrfName_);
    return;
  }
  initialized_ = true;
  // The entry is written before the key is handled, since `resolutionFieldIs` changes nothing for
  // a path that has none. A path with an IPsec profile starts as pending, one without as none.
  owner().vrfStatus_->statusEntryIs(
      {.pathIndex = pathIndex(),
       .ipsecEncapId = info->ipsecProfile().empty() ? ipsecEncapIdNone : ipsecEncapIdPending});
  const PathKey key = notifier()->pathKey();
  // The empty old key marks this as a first key, so nothing is torn down even if the new key has
  // no source.
  handlePathKey(key, {});
}

void RovaPathResolutionSm::NestedSm_PathConfigEntry::onNotifierReplaced(const PathConfigEntry&) {
  handlePathIpsecProfile();
  pathKeyIs(notifier()->pathKey());
  handlePublicIp();
}

void RovaPathResolutionSm::NestedSm_PathConfigEntry::pathKeyIs(PathKey key) {
  if (key == pathKey_) return;
  const PathKey oldKey = std::exchange(pathKey_, key);
  // An entry that was skipped for want of a path gets its key when a path takes its index.
  if (!initialized_) return handleInitialized();
  handlePathKey(key, oldKey);
}

void RovaPathResolutionSm::NestedSm_PathConfigEntry::handlePathKey(const PathKey& newKey,
                                                                   const PathKey& oldKey) {
  QOR_TRACE_FUNCTION(
      "void Rova::RovaPathResolutionSm::NestedSm_PathConfigEntry::handlePathKey(const "
      "Rova::PathKey&, const Rova::PathKey&)");
  QOR_TRACE(7, "");
  QOR_TRACE(7, "PathKey srcAddr {}, dstAddr {}", newKey.srcAddr, newKey.dstAddr);
  if (!newKey.srcAddr) {
    QOR_TRACE(7, "PathKey is not valid for path index {}. Returning", pathIndex());
    if (oldKey.srcAddr) {
      sharedConnectionIs(std::nullopt);
      deleteOldConnection(oldKey);
      owner().releaseDestinationOf(pathIndex());
    }
    return;
  }
  handlePathIpsecUpdate(newKey, oldKey, pathIndex());
  owner().dirSm_.adoptHwPathStatus(pathIndex(), newKey);
}

void RovaPathResolutionSm::NestedSm_PathConfigEntry::handlePathConfigEntryDelete() {
  QOR_TRACE(8, "pathIndex {}", pathIndex());
  localWanIdIs(std::nullopt);
  handlePathIpsecProfileDel();
  // The machine's clean-up sets `vrfStatus_` to null and removes the entries itself.
  if (owner().vrfStatus_) owner().vrfStatus_->statusEntryDel(pathIndex());
}

// Keeps `pathsByLocalWanId_` in step with `localWanId_`. For path 7, a move from WAN id 1 to 2
// erases {1, 7} and inserts {2, 7}; an empty id only erases.
void RovaPathResolutionSm::NestedSm_PathConfigEntry::localWanIdIs(Qor::Optional<RovaWanId> wanId) {
  if (wanId == localWanId_) return;
  if (localWanId_) owner().pathsByLocalWanId_.erase({*localWanId_, pathIndex()});
  if (wanId) owner().pathsByLocalWanId_.insert({*wanId, pathIndex()});
  localWanId_ = wanId;
}

}  // namespace Rova
