/// Follows one traffic-engineering policy. At each version of its configuration it writes the
/// feature policy of the same name, and has the load balancer derive the rule entries of the VRFs
/// that carry the policy. It removes nothing at teardown: that is the load balancer's job.
///
/// The load balancer that it serves tells it when it goes. From then on the machine ignores every
/// notification and writes nothing, however long its holder keeps it.
#pragma once

#include "loadbalance/RovaLoadBalancerSm.h"

namespace Rova {

class RovaLoadBalancerPolicySm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaLoadBalancerPolicySm);
  RovaLoadBalancerPolicySm(String policyName, Ptr<const Halvo::PolicyConfig> policyEntry,
                           Ptr<const PolicyToVrf> policyToVrf,
                           Ptr<Halvo::HalvoStatusDir> halvoStatusDir, RovaLoadBalancerSm* rovaLbSm,
                           Ptr<Classification::FeaturePolicyDir> rovaFeaturePolicyDir);
  ~RovaLoadBalancerPolicySm() override;

  /// Null once the load balancer has gone.
  RovaLoadBalancerSm* rovaLbSm() const { return rovaLbSm_; }

  virtual void handleInitialized();

 private:
  friend class RovaLoadBalancerSm;

  void handleConfigVersion();
  void programFeaturePolicy();
  void rovaLbSmGone();

  const String policyName_;
  const Ptr<const Halvo::PolicyConfig> policyEntry_;
  const Ptr<const PolicyToVrf> policyToVrf_;
  const Ptr<Halvo::HalvoStatusDir> halvoStatusDir_;
  RovaLoadBalancerSm* rovaLbSm_;
  const Ptr<Classification::FeaturePolicyDir> rovaFeaturePolicyDir_;
  bool initialized_ = false;
};

/// The machine takes no reference to `rovaLbSm`. Without one it starts as if it had gone.
Ptr<RovaLoadBalancerPolicySm> rovaLoadBalancerPolicySmFactory(
    const String& policyName, const Ptr<const Halvo::PolicyConfig>& policyEntry,
    const Ptr<const PolicyToVrf>& policyToVrf, const Ptr<Halvo::HalvoStatusDir>& halvoStatusDir,
    const Ptr<RovaLoadBalancerSm>& rovaLbSm,
    const Ptr<Classification::FeaturePolicyDir>& rovaFeaturePolicyDir);

}  // namespace Rova
