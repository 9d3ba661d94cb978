// How the answer to a binding request becomes the exported endpoint.
#include "platform/qor/Trace.h"
#include "stun/RovaPathExportSm.h"
#include "stun/StunWire.h"

QOR_TRACE_FACILITY("RovaPathExportSm");

namespace Rova {

RovaPathExportSm::NestedSm_StunResponse::NestedSm_StunResponse(
    const Ptr<const Stun::StunResponse>& response, RovaPathExportSm& owner)
    : NotifieeConst(response, owner) {
  watch(response, Stun::StunResponse::publicAddressId, &NestedSm_StunResponse::handleStunResponse);
  watch(response, Stun::StunResponse::publicPortId, &NestedSm_StunResponse::handleStunResponse);
  watch(response, Stun::StunResponse::sourceAddressId, &NestedSm_StunResponse::handleSource);
  watch(response, Stun::StunResponse::sourcePortId, &NestedSm_StunResponse::handleSource);
}

void RovaPathExportSm::NestedSm_StunResponse::handleStunResponse() {
  const Stun::TransactionId tid = notifier()->transactionId();
  owner().handleStunResponse(tid);
}

/// A new answer may differ from the outdated one that we passed over in nothing but its source.
void RovaPathExportSm::NestedSm_StunResponse::handleSource() {
  const RovaWanId wanId = StunWire::wanIdOf(notifier()->transactionId());
  if (owner().checkServerProfileExists(wanId)) owner().maybeReuseStunResponse(wanId);
}

void RovaPathExportSm::rovaStunClientStatusIs(Ptr<const Stun::ClientAppStatus> status) {
  if (status == rovaStunClientStatus_) return;
  if (rovaStunClientStatus_) unwatch(rovaStunClientStatus_);
  rovaStunClientStatus_ = std::move(status);
  watch(rovaStunClientStatus_, Stun::ClientAppStatus::stunResponseId,
        &RovaPathExportSm::handleStunResponse);
  stunResponse_.follow(rovaStunClientStatus_, Stun::ClientAppStatus::stunResponseId);

  // The client outlives us, and does not announce an answer again that has not changed.
  const auto reuseResponses = [this](const auto& wanIds) {
    for (const auto& [wanId, info] : wanIds) {
      if (checkServerProfileExists(wanId)) maybeReuseStunResponse(wanId);
    }
  };
  reuseResponses(pathGroupInfo_->localPgInfo());
  reuseResponses(pathGroupInfo_->importedLocalWanInfo());
}

Ptr<const Stun::StunResponse> RovaPathExportSm::storedResponse(
    const Stun::TransactionId& tid) const {
  return rovaStunClientStatus_ ? rovaStunClientStatus_->stunResponse(tid) : nullptr;
}

/// Every group sees every response, and acts on those for its own and its imported WAN ids.
void RovaPathExportSm::handleStunResponse(const Stun::TransactionId& tid) {
  applyStunResponse(tid);
}

/// Returns whether the answer became the export.
bool RovaPathExportSm::applyStunResponse(const Stun::TransactionId& tid) {
  QOR_TRACE(7, "pathGroup {}, tid {}", pgName_, tid);
  const auto request = rovaStunClientConfig_->stunRequest(tid);
  if (!request) {
    QOR_TRACE(7, "no stun request found for tid : {}", tid);
    return false;
  }
  const RovaWanId wanId = StunWire::wanIdOf(tid);
  const bool imported = pathGroupInfo_->importedLocalWanInfoHas(wanId);
  if (!imported && !stunTransactionId_.contains(tid)) {
    QOR_TRACE(7, "tid {} not in this pathGroup", tid);
    return false;
  }

  const auto response = storedResponse(tid);
  if (!response) {
    if (!imported) handleLocalPgInfo(wanId);  // Asks again; the export stays meanwhile.
    return false;
  }
  const Kerno::IpGenAddr publicAddress = response->publicAddress();
  const U16 publicPort = response->publicPort();
  if (!publicAddress || publicPort == 0) {
    QOR_TRACE(7, "partially filled stun response with tid : {}", tid);
    return false;
  }
  QOR_TRACE(7, "wanId : {} source IP : {} source Port: {} public IP : {} public Port : {}", wanId,
            request->sourceAddress(), request->sourcePort(), publicAddress, publicPort);

  if (pathGroupConfig_->preferLocalIp()) {
    QOR_TRACE(7, "Ignoring the stun response with tid : {}", tid);
    return false;
  }
  const PathGroupLocalInfo local = getSourceLocalPgInfo(wanId);
  if (!local) return false;
  writePathExportInfo(wanId, publicAddress, publicPort, local.localIntf, IpSource::stunPublicIp);
  return true;
}

/// A stored answer is good only while the WAN id is still where it was asked from. The groups that
/// import one of our WAN ids are offered it as well, as a new answer reaches them: each judges it
/// by its own port and preference, whatever we make of it.
void RovaPathExportSm::maybeReuseStunResponse(RovaWanId wanId) {
  const Stun::TransactionId tid = getTransactionId(wanId);
  QOR_TRACE(7, "Check for Stun response for wanId {}, tid {}", wanId, tid);
  const auto response = storedResponse(tid);
  if (!response) {
    QOR_TRACE(7, "No stun response found for tid {}", tid);
    return;
  }
  const PathGroupLocalInfo local = getSourceLocalPgInfo(wanId);
  if (!local) return;
  QOR_TRACE(7, "Local endpoint {}:{}, Stun Response {}:{}", local.localIp, getDynPeerUdpPort(),
            response->sourceAddress(), response->sourcePort());
  if (response->sourceAddress() == local.localIp && isFromCurrentPort(*response)) {
    QOR_TRACE(7, "Reusing the existing stun response with tid {}", tid);
    if (applyStunResponse(tid)) return;  // The export that we wrote has told the importers.
  }
  updateDependentPathGroupExportInfo(wanId);
}

bool RovaPathExportSm::isFromCurrentPort(const Stun::StunResponse& response) const {
  if (response.sourcePort() == getDynPeerUdpPort()) return true;
  // Where IPsec is for static peers only, or differs between owner and importer, the request goes
  // out from another port. No better answer will come.
  const auto request = rovaStunClientConfig_->stunRequest(response.transactionId());
  return request && response.sourcePort() == request->sourcePort();
}

}  // namespace Rova
