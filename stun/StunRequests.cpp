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

/// Makes `tlv` the request's only attribute of its type.
void replaceTlv(Stun::StunRequest& request, const Stun::Tlv& tlv) {
  for (const Stun::Tlv& present : request.tlv()) {
    if (present.type == tlv.type && present != tlv) request.tlvDel(present);
  }
  request.tlvIs(tlv);
}

void replaceServerProfiles(Stun::StunRequest& request, const StunServerProfile& profiles) {
  for (const String& name : profiles.serverProfile()) request.serverProfileIs(name);
  for (const String& name : request.serverProfile()) {
    if (!profiles.serverProfileHas(name)) request.serverProfileDel(name);
  }
}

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
  if (!routerId()) {
    QOR_TRACE(7, "Router Id is not available");
    return;
  }

  const PathGroupLocalInfo local = pathGroupInfo_->localPgInfo(wanId);
  const U16 port = udpPortFor(pathGroupInfo_->ipsecState());
  const auto request = claimStunRequest(wanId);
  request->sourceAddressIs(local.localIp);
  request->sourcePortIs(port);
  if (!std::getenv("ROVA_STUN_INTF_BIND_DISABLE")) request->sourceIntfIs(local.localIntf);
  if (const auto profiles = pathGroupInfo_->stunServerProfile(wanId)) {
    replaceServerProfiles(*request, *profiles);
  }
  populateTlvs(wanId, *request, port);
  request->versionInc(1);
}

/// The WAN id's request, made if need be. One that an earlier run left behind becomes ours.
Ptr<Stun::StunRequest> RovaPathExportSm::claimStunRequest(RovaWanId wanId) {
  const Stun::TransactionId tid = getTransactionId(wanId);
  stunTransactionId_.insert(tid);
  if (auto request = rovaStunClientConfig_->stunRequest(tid)) {
    QOR_TRACE(7, "Updating STUN request for WanId: {}, current version {}", wanId,
              request->version());
    return request;
  }
  QOR_TRACE(7, "Adding the STUN request with WanId : {}", wanId);
  auto request = rovaStunClientConfig_->stunRequestIs(tid);
  request->creationTimeIs(Qor::System::currentTimeUtc());
  return request;
}

void RovaPathExportSm::populateTlvs(RovaWanId wanId, Stun::StunRequest& request,
                                    U16 udpSrcPort) const {
  replaceTlv(request, StunWire::routerIdTlv(routerId()));
  if (const auto pgNameTlv = StunWire::pgNameTlv(pgName_)) {
    replaceTlv(request, *pgNameTlv);
  } else {
    QOR_TRACE(7, "pathGroup name too long for the STUN attribute, {} bytes", pgName_.size());
  }
  replaceTlv(request, StunWire::wanIdTlv(wanId));
  if (kEndpointDependentNat.enabled()) replaceTlv(request, StunWire::sourcePortTlv(udpSrcPort));
}

void RovaPathExportSm::deleteStunRequest(const Stun::TransactionId& tid) {
  stunTransactionId_.erase(tid);
  rovaStunClientConfig_->stunRequestDel(tid);
}

void RovaPathExportSm::deleteAllStunRequests() {
  for (const Stun::TransactionId& tid : stunTransactionId_) deleteStunRequest(tid);
}

/// The router id is part of every transaction id, so all requests are made anew.
void RovaPathExportSm::handleRouterId() {
  QOR_TRACE(7, "pathGroup {}: deleting all stun requests", pgName_);
  deleteAllStunRequests();
  if (!routerId()) return;
  for (const auto& [wanId, local] : pathGroupInfo_->localPgInfo()) {
    QOR_TRACE(7, "pathGroup {}, wanId {}", pgName_, wanId);
    if (checkServerProfileExists(wanId)) exportThroughStun(wanId);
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
  try {
    if (const auto* state = pomoSessStateStatus_->sessionState().find(key)) return *state;
  } catch (const Mempa::CorruptionDetected& error) {
    pomoSessStateStatus_->doCorruptionDetected(error.what());
  }
  return {};
}

bool RovaPathExportSm::isRovaPathDeleted(RovaPathIndex pathIndex) const {
  const auto& vrfs = pathStatusDir_->pathStatus();
  return std::none_of(vrfs.begin(), vrfs.end(),
                      [&](const auto& vrf) { return vrf.second->pathStatusEntryHas(pathIndex); });
}

}  // namespace Rova
