/// Follows one traffic-engineering policy. At each version of its configuration it writes the
/// feature policy of the same name, and has the load balancer derive the rule entries of the VRFs
/// that carry the policy. It removes nothing at teardown: that is the load balancer's job.
#pragma once

#include "loadbalance/RovaLoadBalancerSm.h"

namespace Rova {

class RovaLoadBalancerPolicySm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaLoadBalancerPolicySm);
  RovaLoadBalancerPolicySm(String policyName, Ptr<const Halvo::PolicyConfig> policyEntry,
                           Ptr<const PolicyToVrf> policyToVrf,
                           Ptr<Halvo::HalvoStatusDir> halvoStatusDir, RovaLoadBalancerSm& rovaLbSm,
                           Ptr<Classification::FeaturePolicyDir> rovaFeaturePolicyDir);

  virtual void handleInitialized();

 private:
  void handleConfigVersion();
  void programFeaturePolicy();

  const String policyName_;
  const Ptr<const Halvo::PolicyConfig> policyEntry_;
  const Ptr<const PolicyToVrf> policyToVrf_;
  const Ptr<Halvo::HalvoStatusDir> halvoStatusDir_;
  RovaLoadBalancerSm& rovaLbSm_;
  const Ptr<Classification::FeaturePolicyDir> rovaFeaturePolicyDir_;
  bool initialized_ = false;
};

/// The machine takes no reference to `rovaLbSm`, which must outlive it.
Ptr<RovaLoadBalancerPolicySm> rovaLoadBalancerPolicySmFactory(
    const String& policyName, const Ptr<const Halvo::PolicyConfig>& policyEntry,
    const Ptr<const PolicyToVrf>& policyToVrf, const Ptr<Halvo::HalvoStatusDir>& halvoStatusDir,
    const Ptr<RovaLoadBalancerSm>& rovaLbSm,
    const Ptr<Classification::FeaturePolicyDir>& rovaFeaturePolicyDir);

}  // namespace Rova
