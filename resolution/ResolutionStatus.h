/// What the writers of `PathResolutionStatus` share.
#pragma once

#include "platform/ipsec/Ipsec.h"
#include "types/RovaTypes.h"

namespace Rova {

/// The IPsec connection that a path asks for.
Ipsec::ConnectionKey connectionKeyOf(const PathKey& pathKey, RovaPathIndex pathIndex);

/// Changes one field of a path's status entry. Returns false, and creates none, when it has none.
template <class Field>
bool resolutionFieldIs(PathResolutionVrfStatus& vrfStatus, RovaPathIndex pathIndex,
                       Field PathResolutionStatusEntry::*field, const Field& value) {
  const PathResolutionStatusEntry* stored = vrfStatus.statusEntry().find(pathIndex);
  if (!stored) return false;
  if (stored->*field != value) {
    PathResolutionStatusEntry entry = *stored;
    entry.*field = value;
    vrfStatus.statusEntryIs(entry);
  }
  return true;
}

/// Removes a VRF's status. The entries go first, since readers act on those and not on the VRF;
/// `onEntry` hears of each before it goes.
template <class OnEntry>
void deleteResolutionVrfStatus(PathResolutionStatus& status, const String& vrfName,
                               OnEntry onEntry) {
  const auto vrfStatus = status.vrfStatus(vrfName);
  if (!vrfStatus) return;
  while (const auto pathIndex = vrfStatus->statusEntry().firstKey()) {
    onEntry(*pathIndex);
    vrfStatus->statusEntryDel(*pathIndex);
  }
  status.vrfStatusDel(vrfName);
}

}  // namespace Rova
