// The rule entries of each VRF, from its policy's rules and the ids of their application profiles.
#include "loadbalance/RovaLoadBalancerSm.h"
#include "platform/qor/Trace.h"
#include "platform/toggle/Toggle.h"

QOR_TRACE_FACILITY("RovaLoadBalancerSm");

namespace Rova {
namespace {

constinit Toggles::Toggle sornPolicyTrafficClass("SornPolicyTrafficClass", "Rova.json", true);

/// The application profile that matches all traffic. Its id is fixed, whatever the id map says.
constexpr std::string_view kCatchAllProfile = "default";
constexpr Halvo::AppProfileId kCatchAllId = 0;

// The entry that carries a policy's default action. Class and DSCP are one past their ranges.
constexpr U32 kDefaultRuleKey = 2147483646;
constexpr const char* kDefaultRuleProfile = "default_app";
constexpr Halvo::TrafficClass kNoTrafficClass = 8;
constexpr Halvo::Dscp kNoDscp = 64;

/// An entry has room for the low 16 bits of an id.
Halvo::AppProfileId entryIdOf(U32 id) { return static_cast<Halvo::AppProfileId>(id); }

Halvo::HalvoRuleEntry entryOf(const Halvo::AppProfilePolicyRuleConfig& rule, U32 id) {
  return {rule.ruleKey(), entryIdOf(id), rule.actionName(), rule.trafficClass(), rule.dscp()};
}

}  // namespace

void RovaLoadBalancerSm::handleRovaPolicyConfigVersion(const L3::VrfName& vrfName,
                                                       const String& policyName) {
  QOR_TRACE(8, "vrfName: {} policyName: {}", vrfName, policyName);
  const auto ruleStatus = halvoStatusDir_->halvoRuleStatus(vrfName);
  if (!ruleStatus) {
    QOR_TRACE(0, "No rule status for vrf : {} ", vrfName);
    return;
  }
  const auto policy = cliConfig_->halvoPolicyConfig(policyName);
  if (!policy) {
    QOR_TRACE(0, "No policyEntry for policyName: {}", policyName);
    return;
  }
  removeStaleRuleEntries(*ruleStatus, *policy);
  insertRuleEntries(vrfName, *policy);
}

/// The entry of the default action has no rule behind it, so it is written anew every time.
void RovaLoadBalancerSm::removeStaleRuleEntries(const Halvo::HalvoRuleStatus& ruleStatus,
                                                const Halvo::PolicyConfig& policy) {
  for (const Halvo::HalvoRuleEntry& entry : ruleStatus.halvoRuleEntry()) {
    const auto rule = policy.rule(entry.ruleKey);
    const bool isOldDefault =
        entry.ruleKey == kDefaultRuleKey && entry.actionName != policy.defaultAction().actionName;
    if (rule && !isOldDefault && !appProfilePolicyRuleConfigChanged(*rule, entry)) continue;
    QOR_TRACE(8, "Del appProfileId: {} actionName: {}", entry.appProfileId, entry.actionName);
    handleRovaRuleEntry(entry, "", ruleStatus.vrfName(), /*remove=*/true);
  }
}

void RovaLoadBalancerSm::insertRuleEntries(const L3::VrfName& vrfName,
                                           const Halvo::PolicyConfig& policy,
                                           Qor::Optional<Halvo::AppProfileId> onlyId) {
  const auto isAskedFor = [&](U32 id) { return !onlyId || *onlyId == entryIdOf(id); };
  for (const auto& [ruleKey, rule] : policy.rule()) {
    if (rule->actionName().empty()) continue;
    const String profileName = rule->appProfileName();
    const auto id = appProfileIdOf(profileName);
    if (id && isAskedFor(*id)) {
      handleRovaRuleEntry(entryOf(*rule, *id), profileName, vrfName, /*remove=*/false);
    } else if (!onlyId) {
      QOR_TRACE(0, " AppProfileName : {}  not present in appProfileIdMap ", profileName);
    }
  }

  const auto [isSet, actionName] = policy.defaultAction();
  if (!isSet || actionName.empty() || !isAskedFor(kCatchAllId)) return;
  QOR_TRACE(8, "Add defaultRuleEntry: {}", actionName);
  handleRovaRuleEntry({kDefaultRuleKey, kCatchAllId, actionName, kNoTrafficClass, kNoDscp},
                      kDefaultRuleProfile, vrfName, /*remove=*/false);
}

void RovaLoadBalancerSm::handleRovaRuleEntry(const Halvo::HalvoRuleEntry& ruleEntry,
                                             const String& profileName, const L3::VrfName& vrfName,
                                             bool remove) {
  QOR_TRACE_ENTRY(8);
  const auto ruleStatus = halvoStatusDir_->halvoRuleStatus(vrfName);
  if (!ruleStatus) return;
  if (remove) {
    ruleStatus->halvoRuleEntryDel(ruleEntry);
  } else {
    ruleStatus->halvoRuleEntryIs(ruleEntry);
  }
  handleHalvoRuleEntry(ruleEntry, profileName, vrfName, remove);
}

void RovaLoadBalancerSm::handleAppProfileId(const String& profileName, const U32* oldId,
                                            const U32* newId) {
  QOR_TRACE(2, " profileName: {} ", profileName);
  if (newId) {
    QOR_TRACE(8, " Adding profileName : {} to AppProfileIdMap ", profileName);
  } else {
    QOR_TRACE(8, " Deleting profileName : {} from AppProfileIdMap ", profileName);
  }
  if (profileName == kCatchAllProfile) return;

  for (const auto& [policyName, users] : policyToVrf_) {
    const auto policy = cliConfig_->halvoPolicyConfig(policyName);
    if (!policy) continue;
    for (const auto& [ruleKey, rule] : policy->rule()) {
      if (rule->appProfileName() != profileName || rule->actionName().empty()) continue;
      QOR_TRACE(2, " PolicyName : {} ProfileName : {} ", policyName, profileName);
      for (const auto& vrfName : users->vrf()) moveRuleEntry(*policy, *rule, vrfName, oldId);
    }
  }
}

/// Takes the rule's entry from the id that its application profile had to the one that it has.
void RovaLoadBalancerSm::moveRuleEntry(const Halvo::PolicyConfig& policy, const RuleConfig& rule,
                                       const L3::VrfName& vrfName, const U32* oldId) {
  QOR_TRACE(2, " PolicyName : {} VRFName : {} ", policy.policyName(), vrfName);
  if (!halvoStatusDir_->halvoRuleStatusHas(vrfName)) {
    QOR_TRACE(0, "No rule status for vrf : {} ", vrfName);
    return;
  }
  const String profileName = rule.appProfileName();
  const auto write = [&](U32 id, bool remove) {
    QOR_TRACE(2,
              " RuleEntry: ruleKey: {} ProfileName: {} ProfileId : {} ActionName: {} "
              "TrafficClass: {} dscp: {} vrfName: {} remove: {} ",
              rule.ruleKey(), profileName, id, rule.actionName(), rule.trafficClass(), rule.dscp(),
              vrfName, remove);
    handleRovaRuleEntry(entryOf(rule, id), profileName, vrfName, remove);
  };

  const auto id = appProfileIdOf(profileName);
  if (oldId && id != *oldId) {
    QOR_TRACE(8, "Removing ruleEntry with profileId : {} ", *oldId);
    write(*oldId, /*remove=*/true);
    // Another profile may have the old id already, and has just lost its VRF status record.
    insertRuleEntries(vrfName, policy, entryIdOf(*oldId));
  }
  if (id) write(*id, /*remove=*/false);
}

bool RovaLoadBalancerSm::appProfilePolicyRuleConfigChanged(
    const RuleConfig& ruleConfig, const Halvo::HalvoRuleEntry& ruleEntry) const {
  if (appProfileIdOf(ruleConfig.appProfileName()) != U32{ruleEntry.appProfileId}) return true;
  if (ruleEntry.actionName != ruleConfig.actionName()) return true;
  return sornPolicyTrafficClass.enabled() && (ruleEntry.trafficClass != ruleConfig.trafficClass() ||
                                              ruleEntry.dscp != ruleConfig.dscp());
}

Qor::Optional<U32> RovaLoadBalancerSm::appProfileIdOf(const String& profileName) const {
  if (profileName == kCatchAllProfile) return kCatchAllId;
  if (!appProfileIdMap_ || !appProfileIdMap_->nameToIdHas(profileName)) return std::nullopt;
  return appProfileIdMap_->nameToId(profileName);
}

}  // namespace Rova
