#include "stun/RovaStunInputSm.h"

#include "platform/qor/Trace.h"
#include "stun/StunWire.h"

QOR_TRACE_FACILITY("RovaStunInputSm");

namespace Rova {

RovaStunBrkeyToPeer getBindingResponseToPeerInfo(const Stun::StunBindingResponse& binding) {
  QOR_TRACE(6, "Binding info with transaction id {}", binding.transactionId);
  if (binding.tlv.empty()) {
    QOR_TRACE(6, "Ignoring binding response brkey {}. No TLVs in binding info", binding.key);
    return {};
  }
  const StunWire::Sender sender = StunWire::senderOf(binding.tlv);
  QOR_TRACE(6, " brkey: {}, peer IP: {}, wanId: {}", binding.key, sender.routerId, sender.wanId);
  if (sender.routerId.isZero() || !sender.wanId) return {};
  return {binding.key, sender.routerId, sender.wanId};
}

RovaStunInputSm::RovaStunInputSm(Ptr<const Stun::ServerStatus> stunServerStatus,
                                 Ptr<RovaStunInput> rovaStunInput, Ptr<RovaDb> rovaDb,
                                 Ptr<Stun::StunUserStatus> rovaStunUserStatus)
    : stunServerStatus_(std::move(stunServerStatus)),
      rovaStunInput_(std::move(rovaStunInput)),
      rovaDb_(std::move(rovaDb)),
      rovaStunUserStatus_(std::move(rovaStunUserStatus)) {
  watch(stunServerStatus_, Stun::ServerStatus::bindingInfoId,
        &RovaStunInputSm::handleStunBindingInfo);
  watch(rovaDb_, RovaDb::rovaStunBrkeyToActivePathSetId, &RovaStunInputSm::handleActivePathCount);
  handleInitialized();
  handleStunBindingInfo();
}

void RovaStunInputSm::handleInitialized() {
  QOR_TRACE_ENTRY(6);
  rovaStunUserStatus_->brkeysInUseDelAll();
  handleActivePathCount();
}

void RovaStunInputSm::doCleanup() {
  QOR_TRACE_ENTRY(6);
  viaToBrkeys_.clear();  // No via is to fall back on a binding that goes next.
  for (const auto& [key, record] : rovaStunBrkeyToPeer_) deleteStunInput(key);
  rovaStunUserStatus_->brkeysInUseDelAll();
}

void RovaStunInputSm::handleStunBindingInfo() {
  QOR_TRACE_ENTRY(6);
  if (!stunServerStatus_) return;
  for (const auto& [key, binding] : stunServerStatus_->bindingInfo()) handleStunBindingInfo(key);
}

void RovaStunInputSm::handleStunBindingInfo(const Stun::StunResponseKey& key) {
  const bool recorded = rovaStunBrkeyToPeer_.contains(key);
  if (!stunServerStatus_->bindingInfoHas(key)) {
    QOR_TRACE(6, "Stun binding info with binding response key {} removed", key);
    if (recorded) return deleteStunInput(key);
    QOR_TRACE(6, "Unknown brkey {}. Nothing to do", key);
    return;
  }

  QOR_TRACE(6, "Stun binding info with key {} added or updated", key);
  const Stun::StunBindingResponse binding = stunServerStatus_->bindingInfo(key);
  if (const RovaStunBrkeyToPeer info = getBindingResponseToPeerInfo(binding)) {
    addStunInput(info, binding);
  } else if (recorded) {
    QOR_TRACE(6, "Delete Stun binding info with no valid TLVs. brkey {}", key);
    deleteStunInput(key);
  } else {
    QOR_TRACE(6, "Ignore Stun binding info with no valid TLVs. brkey {}", key);
  }
}

void RovaStunInputSm::addStunInput(const RovaStunBrkeyToPeer& info,
                                   const Stun::StunBindingResponse& binding) {
  QOR_TRACE_FUNCTION(
      "void Rova::RovaStunInputSm::handleStunBindingInfo(const Stun::StunResponseKey&)");
  const Stun::StunResponseKey& key = info.brkey;
  if (const auto* old = rovaStunBrkeyToPeer_.find(key); old && *old != info) {
    QOR_TRACE(0, "Peer or wanId mismatch for brkey {}. Old: {}, {} New: {}, {}", key, old->peer,
              old->wanId, info.peer, info.wanId);
    deleteStunInput(key);
  }
  QOR_TRACE(6, "brkey {}, peer {} wanId {}", key, info.peer, info.wanId);
  const ViaKey via(info.peer, info.wanId);
  rovaStunBrkeyToPeer_[key] = info;
  viaToBrkeys_[via].insert(key);
  writeVia(via, binding);
}

void RovaStunInputSm::deleteStunInput(const Stun::StunResponseKey& key) {
  QOR_TRACE_ENTRY(6);
  const auto record = rovaStunBrkeyToPeer_.take(key).value_or(RovaStunBrkeyToPeer());
  QOR_TRACE(6, "Deleting brkey {}: peer {}, wanId {}", key, record.peer, record.wanId);
  const ViaKey via(record.peer, record.wanId);
  if (auto* keys = viaToBrkeys_.find(via)) {
    keys->erase(key);
    if (keys->empty()) viaToBrkeys_.erase(via);
  }
  withdrawVia(via, key);
  rovaDb_->rovaStunBrkeyToActivePathSetDel(key);
}

void RovaStunInputSm::writeVia(const ViaKey& via, const Stun::StunBindingResponse& binding) {
  QOR_TRACE_FUNCTION(
      "void Rova::RovaStunInputSm::handleStunBindingInfo(const Stun::StunResponseKey&)");
  const auto& [peer, wanId] = via;
  QOR_TRACE(6, "Binding info with binding response key {}", binding.key);
  const Qor::Optional<String> pgName = StunWire::senderOf(binding.tlv).pgName;
  if (!pgName) QOR_TRACE(6, " pgName TLV not found in binding info with brkey: {}", binding.key);
  const RovaStunEndpoint endpoint{
      wanId, {wanId, binding.sourceAddress, binding.sourcePort}, binding.key, pgName.value_or("")};
  QOR_TRACE(6, "New endPoint: wanId {}, IP {}, port {}, brkey {}, pgName {}", wanId,
            binding.sourceAddress, binding.sourcePort, binding.key, endpoint.pgName);

  const auto viaConfig = rovaStunInput_->stunClientIs(peer);
  if (const RovaStunEndpoint* old = viaConfig->via().find(wanId)) {
    QOR_TRACE(6, "Old endPoint: wanId {}, IP {}, port {}, pgName {}", wanId, old->endpoint.ipAddr,
              old->endpoint.udpPort, old->pgName);
  }
  viaConfig->viaIs(endpoint);
}

/// Takes the binding `key` out of a via, which lives on if it has another.
void RovaStunInputSm::withdrawVia(const ViaKey& via, const Stun::StunResponseKey& key) {
  QOR_TRACE_FUNCTION("void Rova::RovaStunInputSm::deleteStunInput(const Stun::StunResponseKey&)");
  const auto& [peer, wanId] = via;
  const auto viaConfig = rovaStunInput_->stunClient(peer);
  if (!viaConfig || viaConfig->via(wanId).brkey != key) return;
  if (const auto binding = remainingBinding(via)) return writeVia(via, *binding);

  const RovaWanEndpoint removed = viaConfig->viaDel(wanId).endpoint;
  QOR_TRACE(6, "Endpoint IP {}, port {}", removed.ipAddr, removed.udpPort);
  if (viaConfig->via().empty()) {
    QOR_TRACE(6, "All vias from peer {} deleted", peer);
    rovaStunInput_->stunClientDel(peer);
  }
}

/// Of several the one with the greatest key, which is the one that a fresh start would end up with.
Qor::Optional<Stun::StunBindingResponse> RovaStunInputSm::remainingBinding(
    const ViaKey& via) const {
  const auto* keys = viaToBrkeys_.find(via);
  if (!keys) return std::nullopt;
  for (const Stun::StunResponseKey& key : *keys) {
    if (const auto* binding = stunServerStatus_->bindingInfo().find(key)) return *binding;
  }
  return std::nullopt;
}

void RovaStunInputSm::handleActivePathCount() {
  QOR_TRACE_ENTRY(6);
  for (const auto& [key, paths] : rovaDb_->rovaStunBrkeyToActivePathSet()) {
    handleActivePathCount(key);
  }
}

/// A key has a set of active paths only while that set is not empty.
void RovaStunInputSm::handleActivePathCount(const Stun::StunResponseKey& key) {
  if (rovaDb_->rovaStunBrkeyToActivePathSetHas(key)) {
    QOR_TRACE(6, "Marking brkey {} to be in use", key);
    rovaStunUserStatus_->brkeysInUseIs(key);
  } else {
    QOR_TRACE(6, "Marking brkey {} to be not in use", key);
    rovaStunUserStatus_->brkeysInUseDel(key);
  }
}

Ptr<RovaStunInputSm> rovaStunInputSmFactory(const Ptr<const Stun::ServerStatus>& stunServerStatus,
                                            const Ptr<RovaStunInput>& rovaStunInput,
                                            const Ptr<RovaDb>& rovaDb,
                                            const Ptr<Stun::StunUserStatus>& rovaStunUserStatus) {
  return RovaStunInputSm::RovaStunInputSmIs(stunServerStatus, rovaStunInput, rovaDb,
                                            rovaStunUserStatus);
}

}  // namespace Rova
