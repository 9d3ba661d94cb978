// A peer's status entry lives while some pair is in it. A pair is in it while it has a via of the
// peer or knows a name for it.
#include "pathmgmt/RovaPathGroupSm.h"
#include "pathmgmt/RovaPathMgmtSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {

Ptr<PeerStatusEntry> RovaPathMgmtSm::joinedPeerStatus(const Kerno::IpGenAddr& peer) const {
  return remoteViaWanIdInfo_.contains(peer) ? pgSm_.peerStatus()->peerStatusEntry(peer) : nullptr;
}

bool RovaPathMgmtSm::holdsViasOf(const Kerno::IpGenAddr& peer) const {
  const auto* record = remoteViaWanIdInfo_.find(peer);
  return record && !record->wanIdInfo.empty();
}

void RovaPathMgmtSm::createPeerStatus(const Kerno::IpGenAddr& peer, RemoteViaType viaType) {
  QOR_TRACE(7, "Add peer {} viaType: {} pathViaPair: {}", peer, viaTypeToStr(viaType), pairText());
  const auto entry = pgSm_.peerStatus()->peerStatusEntryIs(peer);
  entry->pathViaPairIs(rovaPathViaPair_);
  entry->viaTypeIs(viaType);
  remoteViaWanIdInfo_[peer].remoteAddr = peer;
}

/// An entry that another pair has made keeps its via type.
Ptr<PeerStatusEntry> RovaPathMgmtSm::joinPeerStatus(const Kerno::IpGenAddr& peer,
                                                    RemoteViaType viaType) {
  if (!pgSm_.peerStatus()->peerStatusEntry().contains(peer)) createPeerStatus(peer, viaType);
  remoteViaWanIdInfo_[peer].remoteAddr = peer;
  return pgSm_.peerStatus()->peerStatusEntry(peer);
}

void RovaPathMgmtSm::deletePeerStatus(const Kerno::IpGenAddr& peer) {
  if (const auto entry = joinedPeerStatus(peer)) {
    QOR_TRACE(7, "Delete peer {} pathViaPair: {}", peer, pairText());
    withdrawPeerName(*entry);
    entry->pathViaPairDel(rovaPathViaPair_);
    if (entry->pathViaPair().empty()) {
      pgSm_.peerStatus()->peerStatusEntryDel(peer);
    } else {
      withdrawViaType(*entry);
    }
  }
  remoteViaWanIdInfo_.erase(peer);
}

/// Leaves the entry with a via type under which one of its remaining pairs knows the peer.
void RovaPathMgmtSm::withdrawViaType(PeerStatusEntry& entry) const {
  RemoteViaType viaType = entry.viaType();
  for (const auto& pair : entry.pathViaPair()) {
    const auto config = findPeer(rovaDb_->rovaRemote(pair.remotePgName), entry.peer());
    if (!config) continue;
    viaType = config->remoteViaType();
    if (viaType == entry.viaType()) return;
  }
  entry.viaTypeIs(viaType);
}

/// Takes this group out of those that show the name, and leaves the entry with a name that a group
/// still gives, or none.
void RovaPathMgmtSm::withdrawPeerName(PeerStatusEntry& entry) const {
  withdrawGroupName(entry);
  if (entry.pathGroupWithPeerName().empty()) return entry.peerNameIs({});
  renamePeer(entry);
}

/// This group shows the name while any of its pairs in the entry still finds one for the peer.
void RovaPathMgmtSm::withdrawGroupName(PeerStatusEntry& entry) const {
  for (const auto& pair : entry.pathViaPair()) {
    if (pair == rovaPathViaPair_ || !pgLifecycleInfo_->pathViaPairLcInfoHas(pair)) continue;
    const auto config = findPeer(rovaDb_->rovaRemote(pair.remotePgName), entry.peer());
    if (config && !config->peerName().empty()) return;
  }
  entry.pathGroupWithPeerNameDel(pgName_);
}

/// Leaves the entry with a name that the configuration of another of its pairs still gives, so
/// that it never keeps one that nobody gives any more.
void RovaPathMgmtSm::renamePeer(PeerStatusEntry& entry) const {
  String given;
  for (const auto& pair : entry.pathViaPair()) {
    if (pair == rovaPathViaPair_) continue;
    const auto config = findPeer(rovaDb_->rovaRemote(pair.remotePgName), entry.peer());
    if (!config || config->peerName().empty()) continue;
    if (config->peerName() == entry.peerName()) return;
    if (given.empty()) given = config->peerName();
  }
  if (!given.empty()) entry.peerNameIs(given);
}

void RovaPathMgmtSm::handleRemotePeerCreate(BacklogOperation operation, const RemoteViaInfoKey& via,
                                            RemoteViaType viaType) {
  if (operation != BacklogOperation::BacklogUpdate) return;
  if (!remoteViaWanIdInfo_.contains(via.remoteAddr)) createPeerStatus(via.remoteAddr, viaType);
  remoteViaWanIdInfo_[via.remoteAddr].wanIdInfo.insert(via.remoteWanId);
}

void RovaPathMgmtSm::handleRemotePeerDelete(BacklogOperation operation,
                                            const RemoteViaInfoKey& via) {
  QOR_TRACE(7, "");
  auto* record = remoteViaWanIdInfo_.find(via.remoteAddr);
  if (operation != BacklogOperation::BacklogDelete || !record) return;
  record->wanIdInfo.erase(via.remoteWanId);
  if (!record->wanIdInfo.empty()) {
    return QOR_TRACE(7, "Remote peer has active remoteVias, ignoring peerStatus deletion");
  }
  const auto config = findPeer(remoteVias_, via.remoteAddr);
  if (config && !config->peerName().empty()) {
    return QOR_TRACE(7,
                     "Remote peer config is not deleted and it has a peer name configured, "
                     "ignoring peerStatus deletion");
  }
  deletePeerStatus(via.remoteAddr);
}

}  // namespace Rova
