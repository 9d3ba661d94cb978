/// Maps traffic-engineering policies to VRFs. Reads the policies, VRF ids and VNIs; writes feature
/// policies, the rule status of each VRF, and the router id.
///
/// A VRF carries the policy that its configuration names while it has both an id and a VNI; the
/// default VRF needs neither. Only VNI changes wait for the task, all else is handled at once.
#pragma once

#include <functional>

#include "platform/classification/Classification.h"
#include "platform/qorfenna/Backlog.h"
#include "platform/qorfenna/ReactorMap.h"
#include "platform/routing/Routing.h"
#include "platform/vxlan/Vxlan.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaLoadBalancerPolicySm;

class RovaLoadBalancerSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaLoadBalancerSm);
  RovaLoadBalancerSm(Ptr<const Routing::Hardware::RouteStatus> routingHwRouteStatus,
                     Ptr<const Halvo::HalvoCliConfig> cliConfig, Ptr<Halvo::HalvoDb> halvoDb,
                     Ptr<Halvo::HalvoStatusDir> halvoStatusDir,
                     Ptr<Classification::FeaturePolicyDir> rovaFeaturePolicyDir,
                     Ptr<const Vxlan::VtiStatusDir> vtiStatusDir,
                     Ptr<const Classification::AppProfileIdMap> appProfileIdMap,
                     Ptr<Brumo::TaskScheduler> scheduler);
  ~RovaLoadBalancerSm() override;

  const Ptr<const Halvo::HalvoCliConfig>& cliConfig() const { return cliConfig_; }
  bool initialized() const { return initialized_; }

  virtual void handleInitialized();
  /// Makes or withdraws the VRF's mapping to the policy, whichever the current state asks for.
  void handleRovaVrfPolicyMapping(const L3::VrfName& vrfName, const String& policyName);
  /// Derives the rule entries of a mapped VRF from the policy.
  void handleRovaPolicyConfigVersion(const L3::VrfName& vrfName, const String& policyName);
  /// Stops following the configured policies. What their machines wrote stays.
  void deleteAllPolicySms();

 protected:
  /// Creates the policy's machine in place of any other, or deletes it.
  virtual void handleHalvoPolicySm(const String& policyName, bool remove);
  // These two keep the VRF status in step with the rule entries and the mappings.
  virtual void handleHalvoRuleEntry(const Halvo::HalvoRuleEntry& ruleEntry,
                                    const String& profileName, const L3::VrfName& vrfName,
                                    bool remove);
  virtual void handleHalvoVrfPolicyMapping(const L3::VrfName& vrfName, const String& policyName,
                                           bool remove);

 private:
  friend class RovaLoadBalancerPolicySm;
  class QorVrfStatus;
  class NestedSm_RovaVrfConfig;
  class NestedSm_VtiStatus;
  using RuleConfig = Halvo::AppProfilePolicyRuleConfig;

  // RovaLoadBalancerSm.cpp
  void handleInitialConfig();
  void removeLeftovers();
  void handleRovaPolicyConfig();
  void handleRovaPolicyConfig(const String& policyName);

  // VrfVnis.cpp
  void handleTaskRun();
  void backlogProcessElem(const L3::VrfName& vrfName);
  void handleVrfToVniMap(const L3::VrfName& vrfName);
  Qor::Optional<U16> acceptedVni(const L3::VrfName& vrfName) const;

  // VrfPolicyMapping.cpp
  void reviewMapping(const L3::VrfName& vrfName);
  bool shouldCarry(const L3::VrfName& vrfName, const String& policyName) const;
  void makeMapping(const L3::VrfName& vrfName, const String& policyName);
  void withdrawMapping(const L3::VrfName& vrfName, const String& policyName);
  void handleRovaVrfPolicyMap(const L3::VrfName& vrfName, const String& policyName, bool remove);
  Ptr<PolicyToVrf> policyToVrfIs(const String& policyName);

  // RuleEntries.cpp
  void removeStaleRuleEntries(const Halvo::HalvoRuleStatus& ruleStatus,
                              const Halvo::PolicyConfig& policy);
  void insertRuleEntries(const L3::VrfName& vrfName, const Halvo::PolicyConfig& policy);
  void handleRovaRuleEntry(const Halvo::HalvoRuleEntry& ruleEntry, const String& profileName,
                           const L3::VrfName& vrfName, bool remove);
  void handleAppProfileId(const String& profileName, const U32* oldId, const U32* newId);
  void rewriteVrfApp(const L3::VrfName& vrfName, const Halvo::PolicyConfig& policy,
                     Halvo::AppProfileId id);
  bool appProfilePolicyRuleConfigChanged(const RuleConfig& ruleConfig,
                                         const Halvo::HalvoRuleEntry& ruleEntry) const;
  Qor::Optional<U32> appProfileIdOf(const String& profileName) const;

  // VrfApps.cpp
  Ptr<VrfStatus> writableVrfStatus() const;
  void adoptVrfApps();
  void deleteVrfApps(const L3::VrfName& vrfName,
                     const std::function<bool(const VrfAppKey&)>& keep = {});
  void deleteVrfAppsOfOtherIds(const L3::VrfName& vrfName);
  void deleteVrfAppsWithoutEntry();

  const Ptr<const Routing::Hardware::RouteStatus> routingHwRouteStatus_;
  const Ptr<const Halvo::HalvoCliConfig> cliConfig_;
  const Ptr<Halvo::HalvoDb> halvoDb_;
  const Ptr<Halvo::HalvoStatusDir> halvoStatusDir_;
  const Ptr<Classification::FeaturePolicyDir> rovaFeaturePolicyDir_;
  const Ptr<const Vxlan::VtiStatusDir> vtiStatusDir_;
  const Ptr<const Classification::AppProfileIdMap> appProfileIdMap_;

  Qor::Map<String, Ptr<PolicyToVrf>> policyToVrf_;  ///< The mappings that are made.
  Qor::Map<L3::VrfName, String> vrfToPolicy_;       ///< What each VRF's configuration last named.
  /// Our own, since the path group directory writes the database's map as well.
  Qor::Map<L3::VrfName, U32> vrfNameToId_;
  Qor::Map<L3::VrfName, U32> vrfToVniMap_;
  /// The records of each VRF in the VRF status, under the VRF id that they were made with.
  Qor::Set<std::pair<L3::VrfName, VrfAppKey>> vrfAppsByVrf_;
  Qor::Map<String, Ptr<RovaLoadBalancerPolicySm>> policySm_;
  /// Every policy machine that serves us, ours and those made from outside. Each is told when we
  /// go, since it may outlive us.
  std::vector<RovaLoadBalancerPolicySm*> attachedPolicySms_;

  const Ptr<Brumo::Task> task_;
  QorFenna::Backlog<L3::VrfName> backlog_;  ///< The VRFs whose VNI has changed.

  // At teardown the VRF ids go first, and with them every mapping but that of the default VRF.
  QorFenna::ReactorMap<L3::VrfName, QorVrfStatus> qorVrfStatus_;
  QorFenna::ReactorMap<L3::VrfName, NestedSm_RovaVrfConfig> rovaVrfConfig_;
  QorFenna::ReactorMap<Kerno::IntfId, NestedSm_VtiStatus> vtiStatus_;
  bool initialized_ = false;
};

Ptr<RovaLoadBalancerSm> rovaLoadBalancerSmFactory(
    const Ptr<const Routing::Hardware::RouteStatus>& routingHwRouteStatus,
    const Ptr<const Halvo::HalvoCliConfig>& cliConfig, const Ptr<Halvo::HalvoDb>& halvoDb,
    const Ptr<Halvo::HalvoStatusDir>& halvoStatusDir,
    const Ptr<Classification::FeaturePolicyDir>& rovaFeaturePolicyDir,
    const Ptr<const Vxlan::VtiStatusDir>& vtiStatusDir,
    const Ptr<const Classification::AppProfileIdMap>& appProfileIdMap,
    const Ptr<Brumo::TaskScheduler>& scheduler);

}  // namespace Rova
