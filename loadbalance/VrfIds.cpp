// The id of each VRF, from the hardware route status.
#include "loadbalance/VrfReactors.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaLoadBalancerSm");

namespace Rova {

RovaLoadBalancerSm::QorVrfStatus::QorVrfStatus(
    const Ptr<const Routing::Hardware::VrfStatus>& vrfStatus, RovaLoadBalancerSm& sm)
    : NotifieeConst(vrfStatus, sm) {
  watch(vrfStatus, Routing::Hardware::VrfStatus::vrfIdId, &QorVrfStatus::handleVrfId);
  handleInitialized();
}

void RovaLoadBalancerSm::QorVrfStatus::handleInitialized() {
  QOR_TRACE(7, "vrfName: {}, vrfId: {}", vrfName(), notifier()->vrfId());
  if (!owner().initialized()) {
    QOR_TRACE(8, "rovaLoadBalancerSm not initialized");
    return;
  }
  handleVrfId();
}

void RovaLoadBalancerSm::QorVrfStatus::handleVrfId() {
  const U32 vrfId = notifier()->vrfId();
  QOR_TRACE(8, "vrfName: {} vrfId: {}", vrfName(), vrfId);
  if (vrfId == 0 && vrfName() != L3::kDefaultVrf) {
    QOR_TRACE(8, "Skip mapping from {} to {}", vrfName(), vrfId);
    return;
  }
  owner().vrfNameToId_[vrfName()] = vrfId;
  owner().halvoDb_->vrfNameToIdIs(vrfName(), vrfId);
  owner().reviewMapping(vrfName());
}

void RovaLoadBalancerSm::QorVrfStatus::handleVrfDel() {
  QOR_TRACE(8, "vrfName: {} vrfId: {}", vrfName(), notifier()->vrfId());
  owner().vrfNameToId_.erase(vrfName());
  owner().reviewMapping(vrfName());
  // Last, or the rules would pass for those of the default VRF until they are withdrawn.
  owner().halvoDb_->vrfNameToIdDel(vrfName());
}

}  // namespace Rova
