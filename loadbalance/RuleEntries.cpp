// The rule entries of each VRF, from its policy's rules and the ids of their application profiles.
#include "loadbalance/RovaLoadBalancerSm.h"
#include "platform/qor/Trace.h"
#include "platform/toggle/Toggle.h"

QOR_TRACE_FACILITY("RovaLoadBalancerSm");

namespace Rova {
namespace {

constinit Toggles::Toggle sornPolicyTrafficClass("SornPolicyTrafficClass", "Rova.json", true);

/// The application profile that matches all traffic. A policy gives it id 0, whatever the id map
/// says; a change of its id in the map reaches its rules like that of any other.
constexpr std::string_view kCatchAllProfile = "default";
constexpr Halvo::AppProfileId kCatchAllId = 0;

// The entry that carries a policy's default action. Class and DSCP are one past their ranges.
constexpr U32 kDefaultRuleKey = 2147483646;
constexpr const char* kDefaultRuleProfile = "default_app";
constexpr Halvo::TrafficClass kNoTrafficClass = 8;
constexpr Halvo::Dscp kNoDscp = 64;

/// An entry has room for the low 16 bits of an id.
Halvo::AppProfileId entryIdOf(U32 id) { return static_cast<Halvo::AppProfileId>(id); }

constexpr const char* kHandleRovaPolicyConfigVersion =
    "void Rova::RovaLoadBalancerSm::handleRovaPolicyConfigVersion(const L3::VrfName&, const "
    "Fenna::String&)";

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
  QOR_TRACE_FUNCTION(kHandleRovaPolicyConfigVersion);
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
                                           const Halvo::PolicyConfig& policy) {
  QOR_TRACE_FUNCTION(kHandleRovaPolicyConfigVersion);
  for (const auto& [ruleKey, rule] : policy.rule()) {
    if (rule->actionName().empty()) continue;
    const String profileName = rule->appProfileName();
    if (const auto id = appProfileIdOf(profileName)) {
      handleRovaRuleEntry(entryOf(*rule, *id), profileName, vrfName, /*remove=*/false);
    } else {
      QOR_TRACE(0, " AppProfileName : {}  not present in appProfileIdMap ", profileName);
    }
  }

  const auto [isSet, actionName] = policy.defaultAction();
  if (!isSet || actionName.empty()) return;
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

/// The rules of the application profile take its new id.
void RovaLoadBalancerSm::handleAppProfileId(const String& profileName, const U32* oldId,
                                            const U32* /*newId*/) {
  QOR_TRACE(2, " profileName: {} ", profileName);
  U32 id = 0;
  bool remove = false;
  bool changed = false;
  if (appProfileIdMap_->nameToIdHas(profileName)) {
    QOR_TRACE(8, " Adding profileName : {} to AppProfileIdMap ", profileName);
    id = appProfileIdMap_->nameToId(profileName);
    changed = oldId && *oldId != id;
  } else {
    QOR_TRACE(8, " Deleting profileName : {} from AppProfileIdMap ", profileName);
    if (!oldId) return;
    id = *oldId;
    remove = true;
  }

  for (const auto& [policyName, policy] : cliConfig_->halvoPolicyConfig()) {
    for (const auto& [ruleKey, rule] : policy->rule()) {
      if (rule->appProfileName() != profileName || rule->actionName().empty()) continue;
      QOR_TRACE(2, " PolicyName : {} ProfileName : {} ", policyName, profileName);
      const auto users = policyToVrf_.get(policyName);
      if (!users) continue;
      for (const auto& vrfName : users->vrf()) {
        QOR_TRACE(2, " PolicyName : {} VRFName : {} ", policyName, vrfName);
        if (!halvoStatusDir_->halvoRuleStatusHas(vrfName)) {
          QOR_TRACE(0, "No rule status for vrf : {} ", vrfName);
          continue;
        }
        if (changed) {
          QOR_TRACE(8, "Removing ruleEntry with profileId : {} ", *oldId);
          handleRovaRuleEntry(entryOf(*rule, *oldId), profileName, vrfName, /*remove=*/true);
          rewriteVrfApp(vrfName, *policy, entryIdOf(*oldId));
        }
        QOR_TRACE(2,
                  " RuleEntry: ruleKey: {} ProfileName: {} ProfileId : {} ActionName: {} "
                  "TrafficClass: {} dscp: {} vrfName: {} remove: {} ",
                  ruleKey, profileName, id, rule->actionName(), rule->trafficClass(), rule->dscp(),
                  vrfName, remove);
        handleRovaRuleEntry(entryOf(*rule, id), profileName, vrfName, remove);
      }
    }
  }
}

/// The VRF app record of an id goes with any entry of that id, though another entry of the VRF may
/// have it too, as when two profiles swap their ids. That entry writes it again.
void RovaLoadBalancerSm::rewriteVrfApp(const L3::VrfName& vrfName,
                                       const Halvo::PolicyConfig& policy, Halvo::AppProfileId id) {
  const auto ruleStatus = halvoStatusDir_->halvoRuleStatus(vrfName);
  for (const Halvo::HalvoRuleEntry& entry : ruleStatus->halvoRuleEntry()) {
    if (entry.appProfileId != id) continue;
    const auto rule = policy.rule(entry.ruleKey);
    if (!rule && entry.ruleKey != kDefaultRuleKey) continue;
    handleHalvoRuleEntry(entry, rule ? rule->appProfileName() : String(kDefaultRuleProfile),
                         vrfName, /*remove=*/false);
    return;
  }
}

bool RovaLoadBalancerSm::appProfilePolicyRuleConfigChanged(
    const RuleConfig& ruleConfig, const Halvo::HalvoRuleEntry& ruleEntry) const {
  const String& profileName = ruleConfig.appProfileName();
  const bool hasId = appProfileIdMap_ && appProfileIdMap_->nameToIdHas(profileName);
  // Without an id the rule makes no entry, so one that it made before is stale; but for the
  // catch-all, which has id 0 when the map names none.
  if (!hasId && profileName != kCatchAllProfile) return true;
  const U32 id = hasId ? appProfileIdMap_->nameToId(profileName) : kCatchAllId;
  if (U32{ruleEntry.appProfileId} != id) return true;
  if (ruleEntry.actionName != ruleConfig.actionName()) return true;
  return sornPolicyTrafficClass.enabled() && (ruleEntry.trafficClass != ruleConfig.trafficClass() ||
                                              ruleEntry.dscp != ruleConfig.dscp());
}

/// The id that an entry of the application profile gets, if it gets one.
Qor::Optional<U32> RovaLoadBalancerSm::appProfileIdOf(const String& profileName) const {
  if (profileName == kCatchAllProfile) return kCatchAllId;
  if (!appProfileIdMap_ || !appProfileIdMap_->nameToIdHas(profileName)) return std::nullopt;
  return appProfileIdMap_->nameToId(profileName);
}

}  // namespace Rova
