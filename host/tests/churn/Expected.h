/// The paths that a router's inputs call for, computed in one go and without any state.
#pragma once

#include "host/tests/churn/Rig.h"

namespace Rova::Churn {

/// A pair's wish for a path. Of those with one endpoint or one key, only one can be granted.
struct Claim {
  String pgName;
  PathKey key;
  RemoteViaType viaType;
  String ipsecProfile;
  /// Those that the key may carry in place of its own VRF id, as a frozen member's key does.
  std::set<U32> otherVrfIds;
  /// A frozen member's claim keeps its VRF id only if it had its key when the member froze.
  bool mayKeepItsVrfId = true;

  /// The VRF ids that the key may carry.
  std::set<U32> vrfIds() const {
    std::set<U32> ids = otherVrfIds;
    if (mayKeepItsVrfId) ids.insert(key.vrfId);
    return ids;
  }
  bool allows(const PathKey& found) const {
    PathKey own = found;
    own.vrfId = key.vrfId;
    return own == key && vrfIds().contains(found.vrfId);
  }
};

struct Expected {
  std::map<ClaimId, Claim> claims;
  /// The pairs that have a via of each peer.
  std::map<Kerno::IpGenAddr, std::set<RovaPathViaPair>> pairsOfPeer;
  bool lacksWanId = false;  ///< Some local endpoint got none, and so claims nothing.
};

/// The library is asked only for the WAN ids that it has handed out, and where the inputs leave the
/// choice to it.
Expected expectedOf(const Rig& rig);

}  // namespace Rova::Churn
