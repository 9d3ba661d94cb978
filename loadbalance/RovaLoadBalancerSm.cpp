/*
 * Drives the mapping of policies to VRFs from start to teardown. The constructor sets up every
 * watch, works through the VNIs, and then makes one full pass that first clears outputs whose
 * configuration has gone. After that, each change of a policy by name creates or replaces its
 * machine in policySm_, or unmaps its VRFs and drops the machine. The VRF list in policyToVrf_ is
 * shared with the machine, so it has to exist before the machine is made.
 */
#include "loadbalance/RovaLoadBalancerSm.h"

#include "loadbalance/RovaLoadBalancerPolicySm.h"
#include "loadbalance/VrfReactors.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaLoadBalancerSm");

namespace Rova {
namespace {

constexpr Brumo::TaskPriority kTaskPriority = 3;

}  // namespace

RovaLoadBalancerSm::RovaLoadBalancerSm(
    Ptr<const Routing::Hardware::RouteStatus> routingHwRouteStatus,
    Ptr<const Halvo::HalvoCliConfig> cliConfig, Ptr<Halvo::HalvoDb> halvoDb,
    Ptr<Halvo::HalvoStatusDir> halvoStatusDir,
    Ptr<Classification::FeaturePolicyDir> rovaFeaturePolicyDir,
    Ptr<const Vxlan::VtiStatusDir> vtiStatusDir,
    Ptr<const Classification::AppProfileIdMap> appProfileIdMap, Ptr<Brumo::TaskScheduler> scheduler)
    : routingHwRouteStatus_(std::move(routingHwRouteStatus)),
      cliConfig_(std::move(cliConfig)),
      halvoDb_(std::move(halvoDb)),
      halvoStatusDir_(std::move(halvoStatusDir)),
      rovaFeaturePolicyDir_(std::move(rovaFeaturePolicyDir)),
      vtiStatusDir_(std::move(vtiStatusDir)),
      appProfileIdMap_(std::move(appProfileIdMap)),
      task_(Brumo::Task::TaskIs(std::move(scheduler), kTaskPriority, "RovaLoadBalancerSm")),
      qorVrfStatus_(*this),
      rovaVrfConfig_(*this),
      vtiStatus_(*this) {
  watch(cliConfig_, Halvo::HalvoCliConfig::halvoPolicyConfigId,
        &RovaLoadBalancerSm::handleRovaPolicyConfig);
  watch(appProfileIdMap_, Classification::AppProfileIdMap::nameToIdId,
        &RovaLoadBalancerSm::handleAppProfileId);
  watch(task_, Brumo::Task::runId, &RovaLoadBalancerSm::handleTaskRun);
  qorVrfStatus_.follow(routingHwRouteStatus_, Routing::Hardware::RouteStatus::vrfStatusId);
  rovaVrfConfig_.follow(cliConfig_, Halvo::HalvoCliConfig::halvoVrfConfigId);
  vtiStatus_.follow(vtiStatusDir_, Vxlan::VtiStatusDir::vtiStatusId);
  // Called directly instead of waiting for the scheduler, since the first pass decides on
  // mappings, and a VRF other than the default needs its VNI for one.
  handleTaskRun();
  RovaLoadBalancerSm::handleInitialized();
}

RovaLoadBalancerSm::~RovaLoadBalancerSm() {
  // Machines in policySm_ are destroyed after this body, and after attachedPolicySms_, which is
  // declared later. Clearing their pointer here keeps their destructors from erasing themselves
  // from a vector that is already gone.
  for (RovaLoadBalancerPolicySm* policySm : std::exchange(attachedPolicySms_, {})) {
    policySm->rovaLbSmGone();
  }
}

void RovaLoadBalancerSm::handleInitialized() {
  QOR_TRACE_ENTRY(8);
  if (std::exchange(initialized_, true)) {
    QOR_TRACE(8, " already initialized");
    return;
  }
  // With skip set, the machine still counts as initialized, so a later call does not make the pass
  // either.
  if (!halvoStatusDir_->skip()) handleInitialConfig();
}

void RovaLoadBalancerSm::handleInitialConfig() {
  QOR_TRACE_ENTRY(8);
  if (cliConfig_) removeLeftovers();
  // VRF ids come first because a mapping, other than that of the default VRF, depends on one.
  // Policies and VRF configurations follow, and the last step can then judge the VRF app records
  // by the entries that result.
  for (const auto& [vrfName, reactor] : qorVrfStatus_) reactor->handleInitialized();
  if (cliConfig_) handleRovaPolicyConfig();
  for (const auto& [vrfName, reactor] : rovaVrfConfig_) reactor->handleInitialized();
  deleteVrfAppsWithoutEntry();
}

/// Our outputs survive a restart, and no notification tells of the configuration that went
/// meanwhile. What the pass that follows makes again stays; the VRF app records that it does not
/// write again go after it.
void RovaLoadBalancerSm::removeLeftovers() {
  adoptVrfApps();
  for (const auto& [vrfName, ruleStatus] : halvoStatusDir_->halvoRuleStatus()) {
    // The constructor has already let rovaVrfConfig_ follow the configuration, so a VRF missing
    // from it is not configured.
    if (!rovaVrfConfig_.contains(vrfName)) halvoStatusDir_->halvoRuleStatusDel(vrfName);
  }
  if (const auto applied = rovaFeaturePolicyDir_->appliedPolicy(Classification::TargetType::vrf)) {
    for (const auto& [target, policyName] : applied->policyForTarget()) {
      // Targets are plain strings. One longer than a VRF name can be is left in place, and the
      // length is tested before a VrfName is built from it.
      const bool isVrfName = target.size() <= L3::VrfName::maxLength();
      if (isVrfName && !rovaVrfConfig_.contains(L3::VrfName(target))) {
        applied->policyForTargetDel(target);
      }
    }
  }
  for (const auto& [name, featurePolicy] : rovaFeaturePolicyDir_->featurePolicy()) {
    if (!cliConfig_->halvoPolicyConfigHas(name)) rovaFeaturePolicyDir_->featurePolicyDel(name);
  }
}

void RovaLoadBalancerSm::handleRovaPolicyConfig() {
  QOR_TRACE_ENTRY(8);
  for (const auto& [name, policy] : cliConfig_->halvoPolicyConfig()) handleRovaPolicyConfig(name);
}

void RovaLoadBalancerSm::handleRovaPolicyConfig(const String& policyName) {
  QOR_TRACE(8, "policyName: {}", policyName);
  if (cliConfig_->halvoPolicyConfigHas(policyName)) {
    // The order matters: handleHalvoPolicySm makes no machine for a policy that has no VRF list.
    policyToVrfIs(policyName);
    handleHalvoPolicySm(policyName, /*remove=*/false);
    return;
  }
  QOR_TRACE(8, "Delete rovaFeaturePolicyDir entry for policy: {}", policyName);
  rovaFeaturePolicyDir_->featurePolicyDel(policyName);
  // The applied policy stays: it follows the configuration of the VRF.
  if (const auto users = policyToVrf_.take(policyName)) {
    for (const auto& vrfName : (*users)->vrf()) {
      handleRovaVrfPolicyMap(vrfName, policyName, /*remove=*/true);
    }
  }
  handleHalvoPolicySm(policyName, /*remove=*/true);
}

void RovaLoadBalancerSm::handleHalvoPolicySm(const String& policyName, bool remove) {
  if (remove) {
    QOR_TRACE(8, "Remove ROVA policySm: {}", policyName);
    // This drops only our reference. A machine that someone else holds as well lives on and stays
    // attached.
    policySm_.erase(policyName);
    return;
  }
  QOR_TRACE(8, "Add ROVA policySm: {}", policyName);
  const auto policy = cliConfig_->halvoPolicyConfig(policyName);
  const auto users = policyToVrf_.get(policyName);
  if (!policy || !users) return;
  // The new machine completes its first pass before the assignment releases the old one. That
  // order works because a machine withdraws nothing when it is destroyed; if it did, it would undo
  // what its successor has just written.
  policySm_[policyName] = RovaLoadBalancerPolicySm::RovaLoadBalancerPolicySmIs(
      policyName, policy, users, halvoStatusDir_, this, rovaFeaturePolicyDir_);
}

void RovaLoadBalancerSm::deleteAllPolicySms() {
  // Only policySm_ shrinks here. The lists in policyToVrf_ stay, and so do machines that were made
  // through the factory by others.
  for (const auto& [name, policy] : cliConfig_->halvoPolicyConfig()) policySm_.erase(name);
}

Ptr<RovaLoadBalancerSm> rovaLoadBalancerSmFactory(
    const Ptr<const Routing::Hardware::RouteStatus>& routingHwRouteStatus,
    const Ptr<const Halvo::HalvoCliConfig>& cliConfig, const Ptr<Halvo::HalvoDb>& halvoDb,
    const Ptr<Halvo::HalvoStatusDir>& halvoStatusDir,
    const Ptr<Classification::FeaturePolicyDir>& rovaFeaturePolicyDir,
    const Ptr<const Vxlan::VtiStatusDir>& vtiStatusDir,
    const Ptr<const Classification::AppProfileIdMap>& appProfileIdMap,
    const Ptr<Brumo::TaskScheduler>& scheduler) {
  return RovaLoadBalancerSm::RovaLoadBalancerSmIs(routingHwRouteStatus, cliConfig, halvoDb,
                                                  halvoStatusDir, rovaFeaturePolicyDir,
                                                  vtiStatusDir, appProfileIdMap, scheduler);
}

}  // namespace Rova
