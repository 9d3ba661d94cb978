// Which VRF carries which policy: the applied policy, and whether the VRF has a rule status.
#include "loadbalance/VrfReactors.h"
#include "platform/qor/Trace.h"

// Decides for each VRF whether it carries the policy that its configuration names, and writes the
// outcome. A change of the configuration arrives through the reactor, a change of the id or the
// VNI through reviewMapping, and both end in handleRovaVrfPolicyMapping, which makes or withdraws
// the mapping as shouldCarry answers. Whoever reports a change must store it first, since
// shouldCarry reads the id map, the VNI map and the configuration as they are at that moment.
QOR_TRACE_FACILITY("RovaLoadBalancerSm");

namespace Rova {

using Classification::TargetType;

namespace {

// Making and withdrawing trace as the review that decides between them.
constexpr const char* kHandleRovaVrfPolicyMapping =
    "void Rova::RovaLoadBalancerSm::handleRovaVrfPolicyMapping(const L3::VrfName&, const "
    "Fenna::String&)";

}  // namespace

RovaLoadBalancerSm::NestedSm_RovaVrfConfig::NestedSm_RovaVrfConfig(
    const Ptr<const Halvo::VrfConfig>& vrfConfig, RovaLoadBalancerSm& sm)
    : NotifieeConst(vrfConfig, sm) {
  // Noted at once: a VRF id, a VNI or the policy can make the mapping without an initial pass.
  sm.vrfToPolicy_[vrfName()] = policyName();
  watch(vrfConfig, Halvo::VrfConfig::policyNameId,
        &NestedSm_RovaVrfConfig::handleRovaVrfPolicyConfig);
  handleInitialized();
}

// Until the machine is initialized, only the name noted by the constructor stands and nothing is
// written from here.
void RovaLoadBalancerSm::NestedSm_RovaVrfConfig::handleInitialized() {
  QOR_TRACE(7, "vrfName: {}, policyName: {}", vrfName(), policyName());
  if (!owner().initialized()) {
    QOR_TRACE(8, "rovaLoadBalancerSm not initialized");
    return;
  }
  handleRovaVrfPolicyConfig();
}

void RovaLoadBalancerSm::NestedSm_RovaVrfConfig::handleRovaVrfPolicyConfig() {
  QOR_TRACE(7, "vrfName: {} policyName: {}", vrfName(), policyName());
  // Stores the new name before the reviews. On the first pass the noted name equals the present
  // one, so a single review runs.
  const String oldName = std::exchange(owner().vrfToPolicy_[vrfName()], policyName());
  // From p to q, the review of p finds q configured and withdraws p, then the review of q makes
  // the new mapping. The withdrawal must come first, because it deletes the applied policy by VRF
  // alone and would otherwise take q away.
  if (oldName != policyName()) owner().handleRovaVrfPolicyMapping(vrfName(), oldName);
  owner().handleRovaVrfPolicyMapping(vrfName(), policyName());
}

void RovaLoadBalancerSm::NestedSm_RovaVrfConfig::handleRovaVrfPolicyConfigDel() {
  QOR_TRACE(7, "vrfName: {} policyName: {}", vrfName(), policyName());
  // Withdraws once the configuration no longer lists the VRF. While it is still listed with this
  // policy, an eligible VRF has its mapping made again instead.
  owner().handleRovaVrfPolicyMapping(vrfName(), policyName());
  owner().vrfToPolicy_.erase(vrfName());
}

/// The VRF's id or VNI has changed.
void RovaLoadBalancerSm::reviewMapping(const L3::VrfName& vrfName) {
  if (const auto reactor = rovaVrfConfig_.get(vrfName)) {
    handleRovaVrfPolicyMapping(vrfName, reactor->policyName());
  }
}

void RovaLoadBalancerSm::handleRovaVrfPolicyMapping(const L3::VrfName& vrfName,
                                                    const String& policyName) {
  QOR_TRACE(8, "vrfName: {} policyName: {}", vrfName, policyName);
  if (shouldCarry(vrfName, policyName)) {
    makeMapping(vrfName, policyName);
  } else {
    withdrawMapping(vrfName, policyName);
  }
}

bool RovaLoadBalancerSm::shouldCarry(const L3::VrfName& vrfName, const String& policyName) const {
  // The default VRF needs neither id nor VNI, any other needs both: red with id 7 but no VNI
  // carries nothing.
  const bool eligible = vrfName == L3::kDefaultVrf ||
                        (vrfNameToId_.contains(vrfName) && vrfToVniMap_.contains(vrfName));
  const auto config = cliConfig_->halvoVrfConfig(vrfName);
  return eligible && !policyName.empty() && config && config->policyName() == policyName;
}

void RovaLoadBalancerSm::makeMapping(const L3::VrfName& vrfName, const String& policyName) {
  QOR_TRACE_FUNCTION(kHandleRovaVrfPolicyMapping);
  QOR_TRACE(8, "Add vrf: {} to policy: {}", vrfName, policyName);
  rovaFeaturePolicyDir_->appliedPolicyIs(TargetType::vrf)->policyForTargetIs(vrfName, policyName);
  handleRovaVrfPolicyMap(vrfName, policyName, /*remove=*/false);
  policyToVrfIs(policyName)->vrfIs(vrfName);
  handleRovaPolicyConfigVersion(vrfName, policyName);
  // When the id has moved from 7 to 9, the application records under 7 go and those under 9 stay.
  deleteVrfAppsOfOtherIds(vrfName);
}

void RovaLoadBalancerSm::withdrawMapping(const L3::VrfName& vrfName, const String& policyName) {
  QOR_TRACE_FUNCTION(kHandleRovaVrfPolicyMapping);
  QOR_TRACE(8, "Deleting vrf: {} to policy: {}", vrfName, policyName);
  rovaFeaturePolicyDir_->appliedPolicyIs(TargetType::vrf)->policyForTargetDel(vrfName);
  // Looked up without creating, so that withdrawing a policy that has no users leaves no empty set
  // behind.
  if (const auto users = policyToVrf_.get(policyName)) {
    QOR_TRACE(8, "Deleting policyToVrfEntry & rovaRuleStatus");
    users->vrfDel(vrfName);  // The set stays, empty or not, until the policy goes.
  }
  QOR_TRACE(8, "Deleting rovaRuleStatus for vrf{}", vrfName);
  handleRovaVrfPolicyMap(vrfName, policyName, /*remove=*/true);
}

/// Leaves the VRF with an empty rule status, or with none.
void RovaLoadBalancerSm::handleRovaVrfPolicyMap(const L3::VrfName& vrfName,
                                                const String& policyName, bool remove) {
  handleHalvoVrfPolicyMapping(vrfName, policyName, remove);
  if (remove) {
    QOR_TRACE(8, "Remove vrfName: {} policyName: {}", vrfName, policyName);
    halvoStatusDir_->halvoRuleStatusDel(vrfName);
  } else {
    QOR_TRACE(8, "Add vrfName: {} policyName: {}", vrfName, policyName);
    halvoStatusDir_->halvoRuleStatusIs(vrfName)->halvoRuleEntryDelAll();
  }
}

Ptr<PolicyToVrf> RovaLoadBalancerSm::policyToVrfIs(const String& policyName) {
  // A new name puts a null pointer in the map, which the next line fills before it can be read.
  Ptr<PolicyToVrf>& users = policyToVrf_[policyName];
  if (!users) users = PolicyToVrf::PolicyToVrfIs(policyName);
  return users;
}

}  // namespace Rova
