/*
 * Turns one policy's configuration into a feature policy for classification, then has the load
 * balancer derive rule entries for each VRF in policyToVrf_. The constructor sets the watch and
 * runs a first pass through handleInitialized; later versions enter at handleConfigVersion. The
 * machine and the load balancer point at each other without owning references from this side, so
 * each must tell the other when it goes.
 */
#include "loadbalance/RovaLoadBalancerPolicySm.h"

#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaLoadBalancerSm");

namespace Rova {

RovaLoadBalancerPolicySm::RovaLoadBalancerPolicySm(
    String policyName, Ptr<const Halvo::PolicyConfig> policyEntry,
    Ptr<const PolicyToVrf> policyToVrf, Ptr<Halvo::HalvoStatusDir> halvoStatusDir,
    RovaLoadBalancerSm* rovaLbSm, Ptr<Classification::FeaturePolicyDir> rovaFeaturePolicyDir)
    : policyName_(std::move(policyName)),
      policyEntry_(std::move(policyEntry)),
      policyToVrf_(std::move(policyToVrf)),
      halvoStatusDir_(std::move(halvoStatusDir)),
      rovaLbSm_(rovaLbSm),
      rovaFeaturePolicyDir_(std::move(rovaFeaturePolicyDir)) {
  watch(policyEntry_, Halvo::PolicyConfig::configVersionId,
        &RovaLoadBalancerPolicySm::handleConfigVersion);
  if (!rovaLbSm_) {
    rovaLbSmGone();
    return;
  }
  // The qualified name makes plain that this class's own version runs: a virtual call in a
  // constructor does not reach an override.
  RovaLoadBalancerPolicySm::handleInitialized();
  // Last: a machine whose first pass has thrown is no machine to tell.
  rovaLbSm_->attachedPolicySms_.push_back(this);
}

RovaLoadBalancerPolicySm::~RovaLoadBalancerPolicySm() {
  // Without this the load balancer's destructor would call a machine that no longer exists. After
  // rovaLbSmGone the pointer is null and the list is left alone.
  if (rovaLbSm_) std::erase(rovaLbSm_->attachedPolicySms_, this);
}

void RovaLoadBalancerPolicySm::rovaLbSmGone() {
  rovaLbSm_ = nullptr;
  hasNotificationActiveIs(false);
  qorDoZombieReactors(true);
}

void RovaLoadBalancerPolicySm::handleInitialized() {
  QOR_TRACE_ENTRY(8);
  if (std::exchange(initialized_, true)) {
    QOR_TRACE(8, " already initialized");
    return;
  }
  if (!rovaLbSm_) return;
  // Mappings come before handleConfigVersion, which reaches only the VRFs listed in policyToVrf_.
  for (const auto& [vrfName, vrfConfig] : rovaLbSm_->cliConfig()->halvoVrfConfig()) {
    if (vrfConfig->policyName() != policyName_) continue;
    QOR_TRACE(7, " Apply policy {} to existing vrf {}", policyName_, vrfName);
    rovaLbSm_->handleRovaVrfPolicyMapping(vrfName, policyName_);
  }
  handleConfigVersion();
}

void RovaLoadBalancerPolicySm::handleConfigVersion() {
  QOR_TRACE(8, "configVersion: {}", policyEntry_->configVersion());
  if (!rovaLbSm_ || policyEntry_->configVersion() == 0) return;
  if (policyEntry_->rule().empty()) {
    QOR_TRACE(8, "Deleting featurePolicy {} as it is empty", policyName_);
    rovaFeaturePolicyDir_->featurePolicyDel(policyName_);
  } else {
    programFeaturePolicy();
  }
  // This runs for an empty policy too: with no rule behind them, the old entries of its VRFs count
  // as stale and are removed.
  for (const auto& vrfName : policyToVrf_->vrf()) {
    QOR_TRACE(8, "vrfName: {}", vrfName);
    rovaLbSm_->handleRovaPolicyConfigVersion(vrfName, policyName_);
  }
}

/// The version rises last: it tells the classification module that the list is complete.
void RovaLoadBalancerPolicySm::programFeaturePolicy() {
  QOR_TRACE_FUNCTION("void Rova::RovaLoadBalancerPolicySm::handleConfigVersion()");
  QOR_TRACE(8, "Clear pevious entries in Classification's rovaFeaturePolicyDir for policy: {}",
            policyName_);
  auto featurePolicy = rovaFeaturePolicyDir_->featurePolicy(policyName_);
  if (featurePolicy) featurePolicy->appProfilePriorityDelAll();

  QOR_TRACE(8, "Program classification module with rova application profiles for policy: {}",
            policyName_);
  for (const auto& [ruleKey, rule] : policyEntry_->rule()) {
    // A rule without an action gets no priority, and the feature policy is created at the first
    // rule that has one. With rule 10 acting and rule 20 not, only key 10 is written. If no rule
    // acts, a new feature policy is not created, while an existing one is left empty and its
    // version still rises by one.
    if (rule->actionName().empty()) continue;
    if (!featurePolicy) featurePolicy = rovaFeaturePolicyDir_->featurePolicyIs(policyName_);
    QOR_TRACE(8, "Add ruleKey: {} appProfileName: {}", ruleKey, rule->appProfileName());
    featurePolicy->appProfilePriorityIs(ruleKey, rule->appProfileName());
  }

  if (!featurePolicy) return;
  featurePolicy->versionInc(1);
  QOR_TRACE(8, "Feature Policy Version: {}", featurePolicy->version());
}

Ptr<RovaLoadBalancerPolicySm> rovaLoadBalancerPolicySmFactory(
    const String& policyName, const Ptr<const Halvo::PolicyConfig>& policyEntry,
    const Ptr<const PolicyToVrf>& policyToVrf, const Ptr<Halvo::HalvoStatusDir>& halvoStatusDir,
    const Ptr<RovaLoadBalancerSm>& rovaLbSm,
    const Ptr<Classification::FeaturePolicyDir>& rovaFeaturePolicyDir) {
  // The pointer is passed bare because the load balancer holds its machines in policySm_; a
  // counted pointer back would keep both alive for good.
  return RovaLoadBalancerPolicySm::RovaLoadBalancerPolicySmIs(
      policyName, policyEntry, policyToVrf, halvoStatusDir, rovaLbSm.get(), rovaFeaturePolicyDir);
}

}  // namespace Rova
