// The router id and the VNI of each VRF, from the overlay's tunnel interface.
#include "loadbalance/VrfReactors.h"
#include "platform/qor/Trace.h"
#include "types/LogMessages.h"

// Feeds the database with what the overlay's tunnel interface says. The router id is written at
// once, while the VNIs take a detour: the reactor puts VRF names in the backlog and schedules the
// task, whose run reads the VNI of each name afresh, stores or deletes it, and has the policy
// mapping reviewed. The accepted VNIs also stay in vrfToVniMap_, without which a VRF other than
// the default carries no policy.
QOR_TRACE_FACILITY("RovaLoadBalancerSm");

namespace Rova {
namespace {

constexpr std::string_view kOverlayVti = "Vxlan1";
constexpr U32 kMinVni = 1;
constexpr U32 kMaxVni = 255;

}  // namespace

RovaLoadBalancerSm::NestedSm_VtiStatus::NestedSm_VtiStatus(
    const Ptr<const Vxlan::VtiStatus>& vtiStatus, RovaLoadBalancerSm& sm)
    : NotifieeConst(vtiStatus, sm) {
  watch(vtiStatus, Vxlan::VtiStatus::operStatusId, &NestedSm_VtiStatus::handleVtiStatus);
  watch(vtiStatus, Vxlan::VtiStatus::localVtepAddrId, &NestedSm_VtiStatus::handleVtiStatus);
  watch(vtiStatus, Vxlan::VtiStatus::vrfToVniMapId, &NestedSm_VtiStatus::handleVrfToVniMap);
  // Once for the state of the interface, once for its address.
  handleVtiStatus();
  handleVtiStatus();
  handleVrfToVniMap();
  handleInitialized();
}

void RovaLoadBalancerSm::NestedSm_VtiStatus::onNotifierReplaced(const Vxlan::VtiStatus& /*old*/) {
  handleVtiStatus();
  if (!isZombie()) handleVtiStatus();
}

void RovaLoadBalancerSm::NestedSm_VtiStatus::handleInitialized() {
  if (!isOverlay()) QOR_TRACE(8, "Ignoring VTI interface  {}", intfId());
}

bool RovaLoadBalancerSm::NestedSm_VtiStatus::isOverlay() const {
  return intfId().stringValue() == kOverlayVti;
}

void RovaLoadBalancerSm::NestedSm_VtiStatus::handleVtiStatus() {
  QOR_TRACE(8, "Vxlan intfId: {}", intfId().shortName());
  if (!isOverlay()) {
    QOR_TRACE(8, "Ignoring VTI interface  {}", intfId());
    return;
  }
  Kerno::IpGenAddr routerId;
  // An interface that is gone or down gives a default-constructed address. The listing must be
  // asked as well, because the status of a removed interface can still read up with its last
  // address.
  if (owner().vtiStatusDir_->vtiStatusHas(intfId())) {
    const bool up = notifier()->operStatus() == Interface::OperStatus::up;
    QOR_TRACE(8, "Vxlan intfId: {} {}", intfId(), up ? "up" : "down");
    if (up) routerId = notifier()->localVtepAddr();
  }
  owner().halvoDb_->routerIdIs(routerId);
}

void RovaLoadBalancerSm::NestedSm_VtiStatus::handleVrfToVniMap(const L3::VrfName& vrfName) {
  QOR_TRACE(8, "Vxlan intfId: {} vrfName: {}", intfId(), vrfName);
  if (!isOverlay()) {
    QOR_TRACE(8, "Ignoring VTI interface  {}", intfId());
    return;
  }
  // Only the name is queued, so a VNI that goes from 5 to 6 before the task runs is read as 6.
  owner().backlog_.add(vrfName);
  owner().task_->scheduleTask();
}

void RovaLoadBalancerSm::NestedSm_VtiStatus::handleVrfToVniMap() {
  for (const auto& [vrfName, vni] : notifier()->vrfToVniMap()) handleVrfToVniMap(vrfName);
}

/// At the machine's own teardown the interface is still listed and the task never runs again, so
/// the router id and the VNIs stay in the database.
void RovaLoadBalancerSm::NestedSm_VtiStatus::onZombie() {
  QOR_TRACE_FUNCTION("void Rova::RovaLoadBalancerSm::NestedSm_VtiStatus::doCleanup()");
  QOR_TRACE(8, "Cleanup");
  if (!isOverlay()) {
    QOR_TRACE(8, "Ignoring VTI interface  {}", intfId());
    return;
  }
  // The status still holds its VRF names here. Queued now, they lose their VNIs when the task
  // finds the interface no longer listed.
  handleVrfToVniMap();
  handleVtiStatus();
}

void RovaLoadBalancerSm::handleTaskRun() {
  const QorFenna::BacklogProgress progress =
      backlog_.drain(*task_, [this](const L3::VrfName& vrfName) { backlogProcessElem(vrfName); });
  QOR_TRACE(8, "progress {}", progress);
}

void RovaLoadBalancerSm::backlogProcessElem(const L3::VrfName& vrfName) {
  QOR_TRACE(8, "Processing backlog for vrf {}", vrfName);
  handleVrfToVniMap(vrfName);
}

void RovaLoadBalancerSm::handleVrfToVniMap(const L3::VrfName& vrfName) {
  QOR_TRACE(8, "vrf: {}", vrfName);
  // Without an accepted VNI the earlier one goes too, so a change from 5 to 300 ends like a
  // deletion. Both branches update the map before reviewMapping, which depends on it.
  if (const auto vni = acceptedVni(vrfName)) {
    halvoDb_->vrfNameToVniIs(vrfName, *vni);
    vrfToVniMap_[vrfName] = *vni;
  } else {
    halvoDb_->vrfNameToVniDel(vrfName);
    vrfToVniMap_.erase(vrfName);
  }
  // The VNI is stored even for a VRF without configuration, so that a configuration that comes
  // later finds it.
  if (!rovaVrfConfig_.contains(vrfName)) {
    QOR_TRACE(8, "No config for Vrf: {}", vrfName);
    return;
  }
  QOR_TRACE(8, "Apply policy for Vrf: {}", vrfName);
  reviewMapping(vrfName);
}

/// A VNI out of range is reported to the operator and counts as none.
Qor::Optional<U16> RovaLoadBalancerSm::acceptedVni(const L3::VrfName& vrfName) const {
  QOR_TRACE_FUNCTION("void Rova::RovaLoadBalancerSm::handleVrfToVniMap(const L3::VrfName&)");
  const auto vti = vtiStatusDir_->vtiStatus(Kerno::IntfId(kOverlayVti));
  if (!vti || !vti->vrfToVniMapHas(vrfName)) return std::nullopt;
  const U32 vni = vti->vrfToVniMap(vrfName);
  QOR_TRACE(8, "VNI {} for VRF {}", vni, vrfName);
  // Both ends count: 1 and 255 pass, 0 and 256 do not. The check precedes the narrowing, as 65537
  // cast to 16 bits would be 1 and pass.
  if (vni >= kMinVni && vni <= kMaxVni) return static_cast<U16>(vni);
  QOR_TRACE(8, "Invalid VNI {} for VRF {}", vni, vrfName);
  Qor::log(VEXO_ROVA_VNI_OUT_OF_RANGE, vni, vrfName);
  return std::nullopt;
}

}  // namespace Rova
