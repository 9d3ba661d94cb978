/// A path is programmed while the hardware's entry for its index has an ARP index.
#include "platform/qor/Trace.h"
#include "resolution/DirReactors.h"
#include "resolution/ResolutionStatus.h"

namespace Rova {

QOR_TRACE_FACILITY("RovaPathResolutionSm");

namespace {

bool isProgrammed(const HwPathStatusEntry& entry) {
  return entry.hwPathIndex().valid() && entry.hwArpIndex() != 0;
}

/// The port is left out, since the hardware may use the default one in place of the key's.
bool isSamePath(const HwPathKey& hwKey, const PathKey& key) {
  return hwKey.srcAddr == key.srcAddr && hwKey.dstAddr == key.dstAddr && hwKey.vrfId == key.vrfId;
}

}  // namespace

void RovaPathResolutionDirSm::updatePathStatus(RovaPathIndex pathIndex, U32 vrfId, bool enable) {
  QOR_TRACE(8, "pathIndex {} vrfId {} enable {}", pathIndex, vrfId, enable);
  const L3::VrfName vrfName = vrfNameOf(vrfId);
  if (vrfName.empty()) {
    QOR_TRACE(7, "Cannot find vrf name for vrf id {}", vrfId);
    return;
  }
  const auto vrfStatus = in_.pathResolutionStatus->vrfStatus(vrfName);
  if (!vrfStatus) {
    QOR_TRACE(7, "SM not fully initialized yet for VRF {}", vrfName);
    return;
  }
  if (!vrfStatus->statusEntryHas(pathIndex)) return;
  QOR_TRACE(7, "PathResolutionStatus set to {} for path index {}", enable, pathIndex);
  resolutionFieldIs(*vrfStatus, pathIndex, &PathResolutionStatusEntry::programmed, enable);
}

/// Without an entry of the hardware for the path's index and VRF, the path is not programmed.
void RovaPathResolutionDirSm::rereadHwPathStatus(RovaPathIndex pathIndex, U32 vrfId) {
  const auto reactor = hwPathStatusEntry_.get(pathIndex);
  if (reactor && reactor->notifier()->hwPathKey().vrfId == vrfId) {
    reactor->handleHwPathStatus();
  } else {
    updatePathStatus(pathIndex, vrfId, false);
  }
}

void RovaPathResolutionDirSm::adoptHwPathStatus(RovaPathIndex pathIndex, const PathKey& pathKey) {
  const auto entry = in_.hwPathStatus ? in_.hwPathStatus->hwPathStatusList(pathIndex) : nullptr;
  // The entry may be that of the path which had the index before.
  if (entry && isSamePath(entry->hwPathKey(), pathKey)) {
    updatePathStatus(pathIndex, pathKey.vrfId, isProgrammed(*entry));
  }
}

RovaPathResolutionDirSm::NestedSm_HwPathStatusEntry::NestedSm_HwPathStatusEntry(
    Ptr<const HwPathStatusEntry> entry, RovaPathResolutionDirSm& dirSm)
    : NotifieeConst(std::move(entry), dirSm) {
  using Self = NestedSm_HwPathStatusEntry;
  watch(notifier(), HwPathStatusEntry::hwPathKeyId, &Self::handleHwPathKey);
  watch(notifier(), HwPathStatusEntry::hwArpIndexId, &Self::handleHwPathStatus);
  handleInitialized();
}

void RovaPathResolutionDirSm::NestedSm_HwPathStatusEntry::handleInitialized() {
  QOR_TRACE_ENTRY(8);
  handleHwPathStatus();
}

void RovaPathResolutionDirSm::NestedSm_HwPathStatusEntry::onNotifierReplaced(
    const HwPathStatusEntry& old) {
  handleHwPathKey(old.hwPathKey(), notifier()->hwPathKey());
}

void RovaPathResolutionDirSm::NestedSm_HwPathStatusEntry::handleHwPathKey(const HwPathKey& was,
                                                                          const HwPathKey& now) {
  if (was.vrfId != now.vrfId) owner().updatePathStatus(notifier()->hwPathIndex(), was.vrfId, false);
  handleHwPathStatus();
}

void RovaPathResolutionDirSm::NestedSm_HwPathStatusEntry::handleHwPathStatus() {
  QOR_TRACE_ENTRY(8);
  const HwPathStatusEntry& entry = *notifier();
  owner().updatePathStatus(entry.hwPathIndex(), entry.hwPathKey().vrfId, isProgrammed(entry));
}

void RovaPathResolutionDirSm::NestedSm_HwPathStatusEntry::handleHwPathStatusDelete() {
  QOR_TRACE_ENTRY(8);
  owner().updatePathStatus(notifier()->hwPathIndex(), notifier()->hwPathKey().vrfId, false);
}

}  // namespace Rova
