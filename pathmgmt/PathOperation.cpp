// The last step of a pairing: it becomes an endpoint and a key, and the directory adds, moves or
// withdraws the path. Several pairs may arrive at one endpoint; its request is that of one of them.

#include "pathgroup/RovaPathGroupDirSm.h"
#include "pathmgmt/RovaPathMgmtSm.h"
#include "platform/qor/Trace.h"

// Turns one pairing of a local WAN id and a remote via into a request to the directory. The
// endpoint says which path is meant, the key says which addresses, VRF and port it uses. Whoever
// holds the endpoint at the start decides whether the path is removed, added, taken over or
// parked. A key that is freed on the way is offered to the waiting paths at the very end.
QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {

void RovaPathMgmtSm::handlePathOperation(BacklogOperation operation, RovaWanId localWanId,
                                         const PathGroupLocalInfo& local,
                                         const RemoteViaInfoKey& remote,
                                         const RemoteViaInfo& viaInfo, bool ipsecProfileChanged) {
  QOR_TRACE(8,
            "oper {} localWanId {} localIp {} localIntf {} remoteAddr {} remoteWanId {} "
            "fromRemotePeer {} remoteEndpointIp {} UdpPort {} remoteViaType {} ipsecProf {} "
            "ipsecProfileChanged {}",
            operation, localWanId, local.localIp, local.localIntf.shortName(), remote.remoteAddr,
            remote.remoteWanId.wanId, remote.remoteWanId.fromRemotePeer, viaInfo.remoteEncap.ipAddr,
            viaInfo.remoteEncap.udpPort, viaInfo.remoteViaType, viaInfo.ipsecProfile,
            ipsecProfileChanged);
  const PathEndpoint endpoint{localWanId, remote.remoteAddr, remote.remoteWanId};
  // A via that only changes its UDP port keeps its endpoint but gets a different key.
  const PathKey key{local.localIp, viaInfo.remoteEncap.ipAddr,
                    pgDirSm_.getSrcIntfVrfId(local.localIntf), viaInfo.remoteEncap.udpPort};
  // Read before anything is changed, because the takeover branch still needs the former holder
  // after its entry has been removed. An endpoint without a holder counts as not held by another
  // pair.
  const auto owner = pgDirSm_.pathIdConfig()->pathIdConfigEntry(endpoint).pathInfo;
  const bool heldByOtherPair = owner && owner->pathViaPair() != rovaPathViaPair_;
  const auto addPath = [&] {
    pgDirSm_.updatePathConfig(pgName_, rovaPathViaPair_, endpoint, key, viaInfo.remoteViaType);
  };

  Qor::Optional<PathKey> freedKey;
  if (operation == BacklogOperation::BacklogDelete) {
    QOR_TRACE(8, "Removing path with endpoint (localWanId: {} RemoteWanId: {}) for peer {}",
              localWanId, remote.remoteWanId.wanId, remote.remoteAddr);
    // This pair's waiting request is dropped in either case. The configured path is removed only
    // if no other pair holds it, or the delete would take down that pair's path.
    pgDirSm_.dropPendingPath(endpoint, rovaPathViaPair_);
    if (!heldByOtherPair) freedKey = pgDirSm_.removePathIdConfig(endpoint);
  } else if (!heldByOtherPair) {
    // Only a change to an empty profile removes the path before it is added again. A change from
    // one profile to another goes straight to addPath.
    if (ipsecProfileChanged && viaInfo.ipsecProfile.empty()) {
      QOR_TRACE(8, "Removing ipsec path (Src: {} Dst: {}) for peer {}", key.srcAddr, key.dstAddr,
                remote.remoteAddr);
      freedKey = pgDirSm_.removePathIdConfig(endpoint);
    }
    QOR_TRACE(8, "Adding path (Src: {} Dst: {}) for peer {}", key.srcAddr, key.dstAddr,
              remote.remoteAddr);
    addPath();
  } else if (RovaPathGroupDirSm::takesEndpointOver(pgName_, rovaPathViaPair_, *owner, key)) {
    QOR_TRACE(8, "Moving path from {} to {}",
              pathViaPairToStr(owner->pgName(), owner->pathViaPair()),
              pathViaPairToStr(pgName_, rovaPathViaPair_));
    // The former holder's entry makes room first, then this pair's path goes in, and the displaced
    // request is parked rather than lost.
    freedKey = pgDirSm_.removePathIdConfig(endpoint);
    addPath();
    pgDirSm_.parkDisplacedPath(*owner);
  } else {
    QOR_TRACE(8, "Duplicate path detected, adding it to pending list");
    pgDirSm_.parkPath(pgName_, rovaPathViaPair_, endpoint, key, viaInfo.remoteViaType);
  }

  // Only now, so that a path that is removed and added again does not lose its key in between.
  if (!freedKey) return;
  // The freed key and the endpoint are offered separately. Adding, parking or deleting without a
  // freed key returns above and wakes nothing.
  pgDirSm_.handlePendingPath(*freedKey);
  pgDirSm_.handlePendingPaths(endpoint);
}

}  // namespace Rova
