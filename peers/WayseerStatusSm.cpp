#include "peers/WayseerStatusSm.h"

#include "platform/qor/Trace.h"

namespace Rova {
namespace {

QOR_TRACE_FACILITY("WayseerStatusSm");

constexpr Brumo::TaskPriority kBacklogPriority = 3;

template <class Enum>
std::string textOrNone(const Enum* value) {
  return value ? stringValue(*value) : "None";
}

/// The low half of an entity's address: enough to tell it from its successor in a trace.
std::string identityText(const Fenna::Node* entity) {
  if (!entity) return "NULL";
  return fmt::format("0x{:08x}", static_cast<U32>(reinterpret_cast<std::uintptr_t>(entity)));
}

}  // namespace

WayseerStatusSm::WayseerStatusSm(Ptr<Brumo::TaskScheduler> scheduler,
                                 Ptr<const SessionTable> bgpPeerAfiSafiStateTable,
                                 Ptr<const PeerStatus> rovaPeerStatus,
                                 Ptr<Ipsec::Controller::Status> ipsecControllerStatus)
    : bgpPeerAfiSafiStateTable_(std::move(bgpPeerAfiSafiStateTable)),
      rovaPeerStatus_(std::move(rovaPeerStatus)),
      ipsecControllerStatus_(std::move(ipsecControllerStatus)),
      backlogTask_(
          Brumo::Task::TaskIs(std::move(scheduler), kBacklogPriority, "WayseerStatusBacklog")) {
  constexpr auto kForLife = Fenna::Lasting::forLife;
  watch(bgpPeerAfiSafiStateTable_, SessionTable::bgpPeerAfiSafiStateId,
        &WayseerStatusSm::handleBgpPeer, kForLife);
  bgpPeerStates_.follow(bgpPeerAfiSafiStateTable_, SessionTable::bgpPeerAfiSafiStateId,
                        Session::bgpPeerStateId, &WayseerStatusSm::handleBgpPeerState, kForLife);
  watch(rovaPeerStatus_, PeerStatus::peerStatusEntryId, &WayseerStatusSm::handleRovaPeer, kForLife);
  viaTypes_.follow(rovaPeerStatus_, PeerStatus::peerStatusEntryId, PeerStatusEntry::viaTypeId,
                   &WayseerStatusSm::handleRovaPeerViaType, kForLife);
  watch(backlogTask_, Brumo::Task::runId, &WayseerStatusSm::backlogTaskRunTopLevel, kForLife);
  handleInitialized();
}

void WayseerStatusSm::handleInitialized() {
  QOR_TRACE(3, "");
  for (const auto& [peer, entry] : rovaPeerStatus_->peerStatusEntry()) {
    if (entry->viaType() == RemoteViaType::staticVia) processBacklogElem(peer);
  }
  // An earlier run may have left it set.
  if (wayseer_.empty()) ipsecControllerStatus_->connectionStatusIs(false);
}

void WayseerStatusSm::doCleanup() {
  QOR_TRACE(3, "Resetting connectionStatus to false");
  ipsecControllerStatus_->connectionStatusIs(false);
}

void WayseerStatusSm::handleBgpPeer(const Kerno::IpGenAddr& peer) {
  QOR_TRACE(3, "peerIp {}", peer);
  backlogIs(peer);
}

void WayseerStatusSm::handleBgpPeerState(const Kerno::IpGenAddr& peer, const BgpPeerState* prev,
                                         const BgpPeerState* curr) {
  QOR_TRACE(3, "peerIp {} prevState {} currState {}", peer, textOrNone(prev), textOrNone(curr));
  backlogIs(peer);
}

void WayseerStatusSm::handleRovaPeer(const Kerno::IpGenAddr& peer) {
  QOR_TRACE(3, "peerIp {}", peer);
  backlogIs(peer);
}

void WayseerStatusSm::handleRovaPeerViaType(const Kerno::IpGenAddr& peer, const RemoteViaType* prev,
                                            const RemoteViaType* curr) {
  QOR_TRACE(3, "peerIp {} prevViaType {} currViaType {}", peer, textOrNone(prev), textOrNone(curr));
  backlogIs(peer);
}

void WayseerStatusSm::backlogIs(const Kerno::IpGenAddr& peer) {
  if (backlog_.add(peer)) backlogTask_->scheduleTask();
}

void WayseerStatusSm::backlogTaskRunTopLevel() {
  const auto progress = backlog_.drain(
      *backlogTask_, [this](const Kerno::IpGenAddr& peer) { processBacklogElem(peer); });
  QOR_TRACE(8, "WayseerStatusSm::backlogTaskRunTopLevel {}", progress);
}

void WayseerStatusSm::processBacklogElem(const Kerno::IpGenAddr& peer) {
  const auto rovaPeer = rovaPeerStatus_->peerStatusEntry(peer);
  const auto bgpPeer = bgpPeerAfiSafiStateTable_->bgpPeerAfiSafiState(peer);
  const RemoteViaType* viaType = rovaPeer ? &rovaPeer->viaType() : nullptr;
  const BgpPeerState* state = bgpPeer ? &bgpPeer->bgpPeerState() : nullptr;
  QOR_TRACE(3, "ip {} rovaPeer {} viaType {} bgpPeer {} state {}", peer,
            identityText(rovaPeer.get()), textOrNone(viaType), identityText(bgpPeer.get()),
            textOrNone(state));

  const bool isStatic = viaType && *viaType == RemoteViaType::staticVia;
  const bool isEstablished = state && *state == BgpPeerState::established;
  updateWayseer(peer, isStatic && isEstablished);
}

void WayseerStatusSm::updateWayseer(const Kerno::IpGenAddr& peer, bool add) {
  QOR_TRACE(3, "peer {} add {}", peer, add);
  const bool changed = add ? wayseer_.insert(peer) : wayseer_.erase(peer);
  if (changed) handleWayseer(peer);
}

void WayseerStatusSm::handleWayseer(const Kerno::IpGenAddr& peer) {
  if (wayseer_.contains(peer)) {
    QOR_TRACE(3, "wayseer {} - added", peer);
    if (ipsecControllerStatus_->connectionStatus()) return;
    QOR_TRACE(3, "Setting connectionStatus to true");
    ipsecControllerStatus_->connectionStatusIs(true);
  } else {
    QOR_TRACE(3, "wayseer {} - deleted", peer);
    if (!wayseer_.empty()) return;
    QOR_TRACE(3, "Setting connectionStatus to false");
    ipsecControllerStatus_->connectionStatusIs(false);
  }
}

VrfBgpPeerAfiSafiStateTableDirSm::VrfBgpPeerAfiSafiStateTableDirSm(
    Ptr<Brumo::TaskScheduler> scheduler, Ptr<const Qor::Dir> vrfBgpPeerAfiSafiStateTableDir,
    Ptr<const PeerStatus> rovaPeerStatus, Ptr<Ipsec::Controller::Status> ipsecControllerStatus)
    : scheduler_(std::move(scheduler)),
      vrfBgpPeerAfiSafiStateTableDir_(std::move(vrfBgpPeerAfiSafiStateTableDir)),
      rovaPeerStatus_(std::move(rovaPeerStatus)),
      ipsecControllerStatus_(std::move(ipsecControllerStatus)) {
  watch(vrfBgpPeerAfiSafiStateTableDir_, Qor::Dir::entryId,
        &VrfBgpPeerAfiSafiStateTableDirSm::handleDirEntry);
  handleInitialized();
}

void VrfBgpPeerAfiSafiStateTableDirSm::handleInitialized() {
  QOR_TRACE(3, "");
  if (defaultVrfTable()) {
    handleDirEntry(defaultVrfName_);
  } else {
    ipsecControllerStatus_->connectionStatusIs(false);  // An earlier run may have left it set.
  }
}

void VrfBgpPeerAfiSafiStateTableDirSm::handleDirEntry(const String& name) {
  QOR_TRACE(3, "{}", name);
  if (name != defaultVrfName_) {
    QOR_TRACE(3, "Ignoring non-default vrf {}", name);
    return;
  }
  const auto table = defaultVrfTable();
  if (!table) {
    QOR_TRACE(3, "default vrf entry got deleted");
    wayseerStatusSm_.del();
    return;
  }
  QOR_TRACE(3, "default vrf entry got created");
  if (wayseerStatusSm_ && wayseerStatusSm_->bgpPeerAfiSafiStateTable() == table) return;
  // The old one goes first, or its clean-up would undo what the new one writes.
  wayseerStatusSm_.emplace(scheduler_, table, rovaPeerStatus_, ipsecControllerStatus_);
}

Ptr<const WayseerStatusSm::SessionTable> VrfBgpPeerAfiSafiStateTableDirSm::defaultVrfTable() const {
  return vrfBgpPeerAfiSafiStateTableDir_->entityPtr<WayseerStatusSm::SessionTable>(defaultVrfName_);
}

Ptr<WayseerStatusSm> wayseerStatusSmFactory(
    const Ptr<Brumo::TaskScheduler>& scheduler,
    const Ptr<const Routing::Bgp::BgpPeerAfiSafiStateTable>& bgpPeerAfiSafiStateTable,
    const Ptr<const PeerStatus>& rovaPeerStatus,
    const Ptr<Ipsec::Controller::Status>& ipsecControllerStatus) {
  return WayseerStatusSm::WayseerStatusSmIs(scheduler, bgpPeerAfiSafiStateTable, rovaPeerStatus,
                                            ipsecControllerStatus);
}

Ptr<VrfBgpPeerAfiSafiStateTableDirSm> vrfBgpPeerAfiSafiStateTableDirSmFactory(
    const Ptr<Brumo::TaskScheduler>& scheduler,
    const Ptr<const Qor::Dir>& vrfBgpPeerAfiSafiStateTableDir,
    const Ptr<const PeerStatus>& rovaPeerStatus,
    const Ptr<Ipsec::Controller::Status>& ipsecControllerStatus) {
  return VrfBgpPeerAfiSafiStateTableDirSm::VrfBgpPeerAfiSafiStateTableDirSmIs(
      scheduler, vrfBgpPeerAfiSafiStateTableDir, rovaPeerStatus, ipsecControllerStatus);
}

}  // namespace Rova
