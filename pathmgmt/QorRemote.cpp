#include "pathmgmt/QorRemote.h"

#include "pathgroup/RovaPathGroupDirSm.h"
#include "pathid/RovaPathIdAllocatorSm.h"
#include "pathmgmt/RovaPathGroupSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {
namespace {

const char* yesNo(bool flag) { return flag ? "Y" : "N"; }

}  // namespace

RovaPathMgmtSm::QorRemote::QorRemote(const Ptr<const RemoteViaConfig>& remote,
                                     RovaPathMgmtSm& rovaPathMgmtSm)
    : NotifieeConst(remote, rovaPathMgmtSm) {
  watch(remote, RemoteViaConfig::peerNameId, &QorRemote::handlePeerName);
  watch(remote, RemoteViaConfig::remoteEncapId, &QorRemote::handleRemoteVia);
  watch(remote, RemoteViaConfig::remoteViaTypeId, &QorRemote::handleRemoteViaType);
  watch(remote, RemoteViaConfig::ipsecProfileChangedId,
        &QorRemote::handleStaticViaIpsecProfileChange);
  // Before the machine's initial pass no via type is allowed yet, and that pass takes the peer up.
  handleRemoteVia();
  if (owner().initialized_ && !remote->peerName().empty()) handlePeerName();
}

void RovaPathMgmtSm::QorRemote::handleInitialized() {
  QOR_TRACE_FUNCTION("void Rova::RovaPathMgmtSm::QorRemote::handleInitialized()");
  QOR_TRACE(8, "");
  // A peer with vias joins its status entry when the task takes up the first of them.
  handleRemoteVia();
  updateIpsecProfile();
  if (!notifier()->peerName().empty()) handlePeerName();
}

void RovaPathMgmtSm::QorRemote::onNotifierReplaced(const RemoteViaConfig& /*old*/) {
  handleStaticViaIpsecProfileChange();
  handlePeerName();
}

bool RovaPathMgmtSm::QorRemote::isViaTypeAllowed() const {
  if (owner().allowedRemoteVia_.contains(viaType())) return true;
  QOR_TRACE(8, "RemoteViaType: {} not allowed", viaTypeToStr(viaType()));
  return false;
}

/// A group that takes no BGP peers itself gets none through an import either.
bool RovaPathMgmtSm::QorRemote::isRefusedAsDynamicPeer() const {
  const bool refused = owner().rovaPathViaPair_.namesDiffer() &&
                       viaType() == RemoteViaType::bgpVia &&
                       !owner().pathGroupConfig_->remoteDynamic();
  if (refused) QOR_TRACE(8, "peer dynamic not configured, deleting paths to remoteVia");
  return refused;
}

void RovaPathMgmtSm::QorRemote::queue(BacklogOperation operation, RemoteWanId remoteWanId,
                                      const RovaWanEndpoint& endpoint, bool ipsecProfileChanged) {
  owner().addRemoteViaBacklogElem(
      {.key = {peer(), remoteWanId},
       .viaInfo = {endpoint, viaType(), owner().pgSm_.getRemoteViaIpsecProfile(viaType())},
       .ipsecProfileChanged = ipsecProfileChanged,
       .operation = operation});
}

void RovaPathMgmtSm::QorRemote::handleRemoteVia() {
  if (!peer() || !isViaTypeAllowed()) return;
  QOR_TRACE(8, "pathViaPair: {}, remoteAddr: {}", owner().pairText(), peer());
  if (notifier()->remoteEncap().empty()) owner().createPeerStatus(peer(), viaType());
  for (const auto& [remoteWanId, endpoint] : notifier()->remoteEncap()) {
    handleRemoteVia(remoteWanId);
  }
}

void RovaPathMgmtSm::QorRemote::handleRemoteVia(RemoteWanId remoteWanId) {
  QOR_TRACE_FUNCTION("void Rova::RovaPathMgmtSm::QorRemote::handleRemoteVia(Rova::RemoteWanId)");
  QOR_TRACE(8, "");
  RovaPathMgmtSm& sm = owner();
  if (!sm.initialized_) {
    return QOR_TRACE(8, "PathMgmtSm for pathViaPair: {}, not yet initialized", sm.pairText());
  }
  if (!isViaTypeAllowed()) return;
  const auto* configured = notifier()->remoteEncap().find(remoteWanId);
  const bool remove = isRefusedAsDynamicPeer() || !configured;
  QOR_TRACE(8, "pathViaPair: {}, peer: {}, wanId: {}, from remote: {}, remove: {}", sm.pairText(),
            peer(), remoteWanId.wanId, yesNo(remoteWanId.fromRemotePeer), yesNo(remove));

  RovaWanEndpoint endpoint;
  if (remove) {
    endpoint = wanIdToRemoteEncap_.take(remoteWanId).value_or(RovaWanEndpoint());
    sm.pgDirSm_.rovaPathIdAllocatorSm().handleRemoteViaDelete(sm.pgName_, sm.rovaPathViaPair_,
                                                              peer(), remoteWanId);
  } else {
    endpoint = wanIdToRemoteEncap_[remoteWanId] = *configured;
  }
  QOR_TRACE(8, "Remote endpoint: IP: {}, port: {}", endpoint.ipAddr, endpoint.udpPort);
  queue(remove ? BacklogOperation::BacklogDelete : BacklogOperation::BacklogUpdate, remoteWanId,
        endpoint, notifier()->ipsecProfileChanged());
}

void RovaPathMgmtSm::QorRemote::handleStaticViaIpsecProfileChange() {
  if (!peer() || viaType() != RemoteViaType::staticVia) return;
  if (owner().rovaPathViaPair_.namesDiffer() || !notifier()->ipsecProfileChanged()) return;
  QOR_TRACE(8, "pathViaPair: {}, remoteAddr: {}", owner().pairText(), peer());
  for (const auto& [remoteWanId, endpoint] : notifier()->remoteEncap()) {
    handleRemoteVia(remoteWanId);
  }
}

void RovaPathMgmtSm::QorRemote::updateIpsecProfile() {
  QOR_TRACE(8, "pathViaPair: {}", owner().pairText());
  if (!isViaTypeAllowed() || isRefusedAsDynamicPeer()) return;
  // Their port changes with the profile, so they are rewritten and come back as changes.
  if (viaType() == RemoteViaType::staticVia) {
    return QOR_TRACE(8, "Ignoring ipsec update for Static vias");
  }
  for (const auto& [remoteWanId, endpoint] : notifier()->remoteEncap()) {
    QOR_TRACE(8, "Update ipsec for paths for remote {} and via {} ipsecProfile {}", peer(),
              endpoint.ipAddr, owner().pgSm_.getRemoteViaIpsecProfile(viaType()));
    queue(BacklogOperation::BacklogUpdate, remoteWanId, endpoint, /*ipsecProfileChanged=*/true);
  }
}

// Every peer's record starts out static, and gets its real type only after it has been published.
void RovaPathMgmtSm::QorRemote::handleRemoteViaType() {
  if (const auto entry = owner().joinedPeerStatus(peer())) entry->viaTypeIs(viaType());
}

// A name is shown even for a peer whose vias the pair does not take.
void RovaPathMgmtSm::QorRemote::handlePeerName() {
  QOR_TRACE_FUNCTION("void Rova::RovaPathMgmtSm::QorRemote::handlePeerName()");
  QOR_TRACE(8, "");
  if (!peer()) return;
  if (notifier()->peerName().empty()) return handlePeerNameDelete();

  RovaPathMgmtSm& sm = owner();
  const auto entry = sm.joinPeerStatus(peer(), viaType());
  QOR_TRACE(8, "remoteIp: {} curPeerName: {} newPeerName: {} pathViaPair: {}", peer(),
            entry->peerName(), notifier()->peerName(), sm.pairText());
  entry->peerNameIs(notifier()->peerName());
  entry->pathGroupWithPeerNameIs(sm.pgName_);
  entry->pathViaPairIs(sm.rovaPathViaPair_);
}

void RovaPathMgmtSm::QorRemote::handlePeerNameDelete() {
  QOR_TRACE_FUNCTION("void Rova::RovaPathMgmtSm::QorRemote::handlePeerNameDelete()");
  RovaPathMgmtSm& sm = owner();
  QOR_TRACE(8, "remoteIp: {} peerName: {} pathViaPair: {}", peer(), notifier()->peerName(),
            sm.pairText());
  const auto entry = sm.joinedPeerStatus(peer());
  if (!entry) return QOR_TRACE(8, "No peerStatusEntry of this pair for peer {}", peer());
  sm.withdrawGroupName(*entry);
  if (entry->pathGroupWithPeerName().empty()) {
    QOR_TRACE(7,
              "peerName removed from all path-groups, resetting the peerName in peerStatusEntry");
    entry->peerNameIs({});
  } else {
    sm.renamePeer(*entry);
  }
  // The pairs of other groups lose the name with this one if they follow the same record, and
  // only the last of them would find no group left.
  if (!sm.holdsViasOf(peer())) sm.deletePeerStatus(peer());
}

void RovaPathMgmtSm::QorRemote::handleRemoteDelete() {
  QOR_TRACE_FUNCTION("void Rova::RovaPathMgmtSm::QorRemote::handleRemoteDelete()");
  QOR_TRACE(8, "");
  RovaPathMgmtSm& sm = owner();
  // The name goes with the record: a successor without one may keep the pair in the entry.
  if (const auto entry = sm.joinedPeerStatus(peer())) sm.withdrawPeerName(*entry);
  if (!isViaTypeAllowed()) return sm.deletePeerStatus(peer());

  QOR_TRACE(8, "pathViaPair: {}, remoteAddr: {}", sm.pairText(), peer());
  sm.pgDirSm_.rovaPathIdAllocatorSm().handleRemotePeerDelete(sm.pgName_, sm.rovaPathViaPair_,
                                                             peer());
  for (const auto& [remoteWanId, endpoint] : notifier()->remoteEncap()) {
    queue(BacklogOperation::BacklogDelete, remoteWanId, endpoint, /*ipsecProfileChanged=*/false);
  }
  // Otherwise the last of those deletes takes the pair out of the entry.
  if (notifier()->remoteEncap().empty()) sm.deletePeerStatus(peer());
}

}  // namespace Rova
