// One binding request for each own WAN id that has a server profile, and when it is sent again.
#include <algorithm>
#include <cstdlib>

#include "platform/qor/Trace.h"
#include "platform/toggle/Toggle.h"
#include "stun/RovaPathExportSm.h"
#include "stun/StunWire.h"

QOR_TRACE_FACILITY("RovaPathExportSm");

namespace Rova {
namespace {

const Toggles::Toggle kEndpointDependentNat("StunEndpointDependentNat", "Stun.json", true);

}  // namespace

/// 0.0.0.0, which is false, unless the router has an id that a request can carry.
Kerno::IpAddr RovaPathExportSm::routerId() const { return rovaDb_->routerId().v4Addr(); }

Stun::TransactionId RovaPathExportSm::getTransactionId(RovaWanId wanId) const {
  QOR_TRACE(7, "Transaction Id for wanId : {}, vtepip : {}", wanId, rovaDb_->routerId());
  const Stun::TransactionId tid = StunWire::transactionId(wanId, routerId());
  QOR_TRACE(7, "Generated transaction Id {}", tid);
  return tid;
}

void RovaPathExportSm::addOrUpdateStunRequest(RovaWanId wanId) {
  QOR_TRACE(7, "Stun request for wanId {}", wanId);
  if (pathGroupInfo_->importedLocalWanInfoHas(wanId)) {
    QOR_TRACE(7, "Not adding/updating STUN request for imported WAN ID");
    return;
  }
  const Stun::TransactionId tid = getTransactionId(wanId);
  const PathGroupLocalInfo local = pathGroupInfo_->localPgInfo(wanId);
  const U16 port = udpPortFor(pathGroupInfo_->ipsecState());
  if (!routerId()) {
    QOR_TRACE(7, "Router Id is not available");
    return;
  }

  auto request = rovaStunClientConfig_->stunRequest(tid);
  const bool adopted = request && !stunTransactionId_.contains(tid);
  if (request) {
    QOR_TRACE(7, "Updating STUN request for WanId: {}, current version {}", wanId,
              request->version());
  } else {
    QOR_TRACE(7, "Adding the STUN request with WanId : {}", wanId);
    request = rovaStunClientConfig_->stunRequestIs(tid);
    request->creationTimeIs(Qor::System::currentTimeUtc());
  }
  stunTransactionId_.insert(tid);

  request->sourceAddressIs(local.localIp);
  request->sourcePortIs(port);
  if (!std::getenv("ROVA_STUN_INTF_BIND_DISABLE")) request->sourceIntfIs(local.localIntf);
  const auto profiles = pathGroupInfo_->stunServerProfile(wanId);
  if (profiles) {
    for (const String& name : profiles->serverProfile()) request->serverProfileIs(name);
  }
  populateTlvs(wanId, *request, port);
  if (adopted) forgetEarlierRun(*request, profiles, port);
  request->versionInc(1);
}

void RovaPathExportSm::populateTlvs(RovaWanId wanId, Stun::StunRequest& request,
                                    U16 udpSrcPort) const {
  request.tlvIs(StunWire::routerIdTlv(routerId()));
  if (const auto pgNameTlv = StunWire::pgNameTlv(pgName_)) {
    request.tlvIs(*pgNameTlv);
  } else {
    QOR_TRACE(7, "pathGroup name too long for the STUN attribute, {} bytes", pgName_.size());
  }
  request.tlvIs(StunWire::wanIdTlv(wanId));
  if (!kEndpointDependentNat.enabled()) return;

  const Stun::Tlv port = StunWire::sourcePortTlv(udpSrcPort);
  for (const Stun::Tlv& tlv : request.tlv()) {
    if (tlv.type != StunWire::kSourcePortType) continue;
    if (tlv != port) request.tlvDel(tlv);
    break;
  }
  request.tlvIs(port);
}

/// A request that an earlier run left becomes ours, with nothing in it that we would not ask.
void RovaPathExportSm::forgetEarlierRun(Stun::StunRequest& request,
                                        const Ptr<const StunServerProfile>& profiles,
                                        U16 udpSrcPort) const {
  for (const String& name : request.serverProfile()) {
    if (!profiles || !profiles->serverProfileHas(name)) request.serverProfileDel(name);
  }
  const RovaWanId wanId = StunWire::wanIdOf(request.transactionId());
  const auto isOurs = [&](const Stun::Tlv& tlv) {
    switch (tlv.type) {
      case StunWire::kRouterIdType: return tlv == StunWire::routerIdTlv(routerId());
      case StunWire::kPgNameType: return tlv == StunWire::pgNameTlv(pgName_);
      case StunWire::kWanIdType: return tlv == StunWire::wanIdTlv(wanId);
      case StunWire::kSourcePortType:
        return kEndpointDependentNat.enabled() && tlv == StunWire::sourcePortTlv(udpSrcPort);
      default: return true;
    }
  };
  for (const Stun::Tlv& tlv : request.tlv()) {
    if (!isOurs(tlv)) request.tlvDel(tlv);
  }
}

void RovaPathExportSm::deleteStunRequest(const Stun::TransactionId& tid) {
  stunTransactionId_.erase(tid);
  rovaStunClientConfig_->stunRequestDel(tid);
}

void RovaPathExportSm::deleteAllStunRequests() {
  for (const Stun::TransactionId& tid : stunTransactionId_) deleteStunRequest(tid);
}

/// The router id is part of every transaction id, so all requests are made anew. The client may
/// hold answers to them already, as after a restart, for us and for our importers.
void RovaPathExportSm::handleRouterId() {
  if (!initialized_) return;
  QOR_TRACE(7, "pathGroup {}: deleting all stun requests", pgName_);
  deleteAllStunRequests();
  if (!routerId()) return;
  for (const auto& [wanId, local] : pathGroupInfo_->localPgInfo()) {
    QOR_TRACE(7, "pathGroup {}, wanId {}", pgName_, wanId);
    if (!checkServerProfileExists(wanId)) continue;
    exportThroughStun(wanId);
    updateDependentPathGroupExportInfo(wanId);
  }
}

/// A path that stops working may mean that the NAT has changed its mapping, so we ask again.
void RovaPathExportSm::handlePathPomoState(const Pomo::PomoSessKey& key) {
  QOR_TRACE(7, "pathGroup {}: state notification for path index {}", pgName_, key.pathIndex);
  if (key.pathIndex > RovaPathIndex::max) return;  // The probes do not know our limit.
  const RovaPathIndex index(key.pathIndex);
  if (!pathGroupInfo_->pathKeySetHas(index) || isRovaPathDeleted(index)) return;

  if (const PomoTessel::PomoSessionState state = sessionState(key);
      state != PomoTessel::PomoSessionState()) {
    QOR_TRACE(7, "POMO path state notification for path index {}, path state {}", index,
              state.active ? "active" : "inactive");
    if (state.active) return;
    if (state.lastActiveTime == 0) {
      QOR_TRACE(7, "Rova path was never active for path index {}", index);
      return;
    }
  }

  const auto path = rovaDb_->activePathInfo(index);
  if (!path) {
    QOR_TRACE(7, "Rova path info not found for path index {}", index);
    return;
  }
  const RovaWanId wanId = path->pathEndpoint().localWanId;
  QOR_TRACE(7, "Local wanId is {} for path index {}", wanId, index);
  if (!checkServerProfileExists(wanId)) {
    QOR_TRACE(7, "Stun not configured for wanId {}", wanId);
    return;
  }
  QOR_TRACE(7, "Updating Stun request for wanId {}", wanId);
  addOrUpdateStunRequest(wanId);
}

/// The all-zero record for a session that the table does not hold, or cannot give.
PomoTessel::PomoSessionState RovaPathExportSm::sessionState(const Pomo::PomoSessKey& key) const {
  return pomoSessStateStatus_->readOr(PomoTessel::PomoSessionState(),
                                      [&] { return pomoSessStateStatus_->sessionState(key); });
}

bool RovaPathExportSm::isRovaPathDeleted(RovaPathIndex pathIndex) const {
  const auto& vrfs = pathStatusDir_->pathStatus();
  return std::none_of(vrfs.begin(), vrfs.end(),
                      [&](const auto& vrf) { return vrf.second->pathStatusEntryHas(pathIndex); });
}

}  // namespace Rova
