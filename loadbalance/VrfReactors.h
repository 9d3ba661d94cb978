/// The nested reactors through which the load balancer learns a VRF's id, policy and VNI.
#pragma once

#include "loadbalance/RovaLoadBalancerSm.h"

namespace Rova {

/// Copies the id of one VRF from the hardware status to the machine and the database.
class RovaLoadBalancerSm::QorVrfStatus
    : public Qor::NotifieeConst<Routing::Hardware::VrfStatus, RovaLoadBalancerSm> {
 public:
  QorVrfStatus(const Ptr<const Routing::Hardware::VrfStatus>& vrfStatus, RovaLoadBalancerSm& sm);

  void handleInitialized();
  void onNotifierReplaced(const Routing::Hardware::VrfStatus& /*old*/) { handleVrfId(); }

 private:
  const L3::VrfName& vrfName() const { return notifier()->vrfName(); }
  void handleVrfId();
  void handleVrfDel();
  void onZombie() override { handleVrfDel(); }
};

/// Follows the policy that the configuration of one VRF names.
class RovaLoadBalancerSm::NestedSm_RovaVrfConfig
    : public Qor::NotifieeConst<Halvo::VrfConfig, RovaLoadBalancerSm> {
 public:
  NestedSm_RovaVrfConfig(const Ptr<const Halvo::VrfConfig>& vrfConfig, RovaLoadBalancerSm& sm);

  String policyName() const { return notifier()->policyName(); }
  void handleInitialized();
  void onNotifierReplaced(const Halvo::VrfConfig& /*old*/) { handleRovaVrfPolicyConfig(); }

 private:
  const L3::VrfName& vrfName() const { return notifier()->vrfName(); }
  void handleRovaVrfPolicyConfig();
  void handleRovaVrfPolicyConfigDel();
  void onZombie() override { handleRovaVrfPolicyConfigDel(); }
};

/// Follows one tunnel interface. That of the overlay gives the router id and the VNIs. Another
/// status in its place gives its router id at once, and its VNIs as they change.
class RovaLoadBalancerSm::NestedSm_VtiStatus
    : public Qor::NotifieeConst<Vxlan::VtiStatus, RovaLoadBalancerSm> {
 public:
  NestedSm_VtiStatus(const Ptr<const Vxlan::VtiStatus>& vtiStatus, RovaLoadBalancerSm& sm);

  void onNotifierReplaced(const Vxlan::VtiStatus& /*old*/);

 private:
  const Kerno::IntfId& intfId() const { return notifier()->intfId(); }
  bool isOverlay() const;
  void handleVtiStatus();
  void handleVrfToVniMap(const L3::VrfName& vrfName);
  void handleVrfToVniMap();
  void handleInitialized();
  void onZombie() override;
};

}  // namespace Rova
