/*
 * Empties and then removes the path resolution status of one VRF, and does nothing for a VRF that
 * has none.
 */
#include "resolution/ResolutionStatus.h"

#include "platform/qor/Trace.h"

namespace Rova {

QOR_TRACE_FACILITY("RovaPathResolutionSm");

void deleteResolutionVrfStatus(PathResolutionStatus& status, const String& vrfName) {
  const auto vrfStatus = status.vrfStatus(vrfName);
  if (!vrfStatus) return;
  // The first key is read afresh after each deletion, so no iterator has to outlive one.
  while (const auto pathIndex = vrfStatus->statusEntry().firstKey()) {
    QOR_TRACE(7, "Delete path resolution status entry for path {}", *pathIndex);
    vrfStatus->statusEntryDel(*pathIndex);
  }
  status.vrfStatusDel(vrfName);
}

}  // namespace Rova
