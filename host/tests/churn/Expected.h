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
  std::vector<U32> otherVrfIds;

  bool allows(const PathKey& found) const {
    PathKey own = found;
    own.vrfId = key.vrfId;
    return own == key && (found.vrfId == key.vrfId || std::ranges::count(otherVrfIds, found.vrfId));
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
