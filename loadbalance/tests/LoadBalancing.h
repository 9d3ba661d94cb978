/// The two load-balancing machines on entities of their own, with short ways to configure and look.
#pragma once

#include <map>

#include "loadbalance/LbProfileSm.h"
#include "loadbalance/RovaLoadBalancerSm.h"
#include "testing/Testing.h"

namespace Rova {

// Meant as a second base of a test fixture: the entities exist from construction on, while the
// machines stay null until a start method is called. Tests write to the entities through the input
// helpers and compare the plain strings and maps that the output helpers make of the results.
struct LoadBalancing {
  using Priorities = std::map<int, int>;  ///< By path index.
  // An aggregate, so that a test can write {10, "voice", "gold"}. An empty action stands for a
  // rule without one.
  struct Rule {
    U32 key;
    String appProfile;
    String action;
  };

  // Ties the VRF status to the status directory, so that `vrfApps()` reads what the machine writes
  // there. `crash()` has to renew this link for its copies.
  LoadBalancing() { status->rovaVrfStatusIs(vrfStatus); }

  void startProfiles(U16 maxLbIndex = 100) {
    profileSm = lbProfileSmFactory(status, siteGroups, config, db, lbStatus, maxLbIndex);
  }
  void startPolicies() {
    // The new machine is made before a former one in `policySm` would be released, so a restart
    // has to clear the pointer first, as `crash()` does.
    policySm =
        rovaLoadBalancerSmFactory(hardware, config, db, status, features, vtis, appIds, scheduler);
    // Applies the VNIs that were there before the start, which wait for a task.
    scheduler->runUntilIdle();
  }
  /// As in a crash: the machines go without a word, and take the database with them.
  void crash() {
    // Releasing the policy machine runs its normal teardown, which withdraws entries. The copies
    // are taken first and swapped in afterwards, so they still hold what was there at the moment
    // of the crash.
    const Ptr<VrfStatus> keptVrfStatus = VrfStatus::VrfStatusIs();
    for (const auto& [key, app] : vrfStatus->vrfApp()) keptVrfStatus->vrfAppIs(app);
    const auto keptStatus = rovaStatusDirFactory("status");
    keptStatus->rovaVrfStatusIs(keptVrfStatus);
    for (const auto& [vrf, rules] : status->halvoRuleStatus()) {
      const auto kept = keptStatus->halvoRuleStatusIs(vrf);
      for (const auto& entry : rules->halvoRuleEntry()) kept->halvoRuleEntryIs(entry);
    }
    const auto targets = applied()->policyForTarget();

    profileSm = nullptr;
    policySm = nullptr;
    db = rovaDbFactory("db");
    status = keptStatus;
    vrfStatus = keptVrfStatus;
    // The feature policy directory is not replaced, so the teardown reaches its targets. They are
    // put back from the copy taken above.
    for (const auto& [vrf, policyName] : targets) applied()->policyForTargetIs(vrf, policyName);
  }

  // Inputs.

  Ptr<LoadBalanceProfile> profile(const String& name, const std::map<String, int>& ranks = {}) {
    // Ranks are added to a profile that exists already; path groups not named in `ranks` keep
    // theirs.
    auto profile = config->loadBalanceProfileIs(name);
    for (const auto& [pgName, priority] : ranks) {
      profile->pathGroupPriorityIs(pgName, Sorn::PathGroupPriority(priority));
    }
    return profile;
  }
  void addPath(const String& pgName, std::string_view router, int index) {
    siteGroups->siteGroupStatusEntryIs({pgName, Testing::ip(router)})
        ->pathIndexEntryIs(RovaPathIndex(index));
  }
  void removePath(const String& pgName, std::string_view router, int index) {
    const auto siteGroup = siteGroups->siteGroupStatusEntryIs({pgName, Testing::ip(router)});
    siteGroup->pathIndexEntryDel(RovaPathIndex(index));
    // A site group goes with its last path: where index 1 is the only one, removing it deletes the
    // whole entry.
    if (siteGroup->pathIndexEntry().empty()) siteGroups->siteGroupStatusEntryDel(siteGroup->key());
  }
  /// Makes these the policy's rules, and commits them.
  Ptr<Halvo::PolicyConfig> policy(const String& name, const std::vector<Rule>& rules,
                                  const String& defaultAction = "") {
    auto policy = config->halvoPolicyConfigIs(name);
    // Rules of an earlier call do not carry over, so each call gives the complete set. If two
    // rules share a key, the later one wins.
    policy->ruleDelAll();
    for (const Rule& rule : rules) {
      policy->ruleIs(rule.key)->appProfileNameIs(rule.appProfile);
      policy->ruleIs(rule.key)->actionNameIs(rule.action);
    }
    policy->defaultActionIs({!defaultAction.empty(), defaultAction});
    // Raised last, because the version is what commits: the machine then reads the finished rules
    // and default action.
    policy->configVersionInc(1);
    return policy;
  }
  // Creates the interface status if it is missing, so tests can use it again after deleting it. It
  // is given neither an address nor an up status here.
  Ptr<Vxlan::VtiStatus> vti() { return vtis->vtiStatusIs(Testing::intf("Vxlan1")); }
  /// A VRF with all that it takes to carry the policy.
  void vrf(const L3::VrfName& name, U32 id, const String& policyName) {
    hardware->vrfStatusIs(name)->vrfIdIs(id);
    // Id 7 gets VNI 107. VNIs end at 255, so ids above 155 would give the VRF none.
    vti()->vrfToVniMapIs(name, id + 100);
    config->halvoVrfConfigIs(name)->policyNameIs(policyName);
    // The VNI is applied by a task, and without it the mapping is not complete on return.
    scheduler->runUntilIdle();
  }

  // Outputs.

  Ptr<LbProfileStatusEntry> entry(std::string_view router, U16 app, U32 vrfId = 0) const {
    return lbStatus->lbProfileStatusEntry({Testing::ip(router), app, vrfId});
  }
  static Priorities paths(const Ptr<LbProfileStatusEntry>& entry) {
    // A missing entry reads as a pair that no test path uses, which keeps it apart from an entry
    // without paths.
    if (!entry) return {{-1, -1}};
    Priorities found;
    for (const auto& [index, rank] : entry->pathPriority()) found[index.value()] = rank.value();
    return found;
  }
  /// Each as "key id action".
  std::vector<String> ruleEntries(const L3::VrfName& vrfName) const {
    const auto rules = status->halvoRuleStatus(vrfName);
    // Tells a VRF without a rule status from one whose status is empty, which gives an empty list.
    if (!rules) return {"no rule status"};
    std::vector<String> found;
    for (const auto& each : rules->halvoRuleEntry()) {
      found.push_back(fmt::format("{} {} {}", each.ruleKey, each.appProfileId, each.actionName));
    }
    return found;
  }
  /// Each as "vrfId appId vrf application".
  std::vector<String> vrfApps() const {
    std::vector<String> found;
    for (const auto& [key, app] : vrfStatus->vrfApp()) {
      found.push_back(
          fmt::format("{} {} {} {}", key.vrfId, key.appProfileId, app.vrfName, app.appProfileName));
    }
    return found;
  }
  Ptr<Classification::AppliedPolicy> applied() const {
    // Looking creates the applied policy if need be, so callers can use the result before a
    // machine has written to it.
    return features->appliedPolicyIs(Classification::TargetType::vrf);
  }

  Ptr<Brumo::TaskScheduler> scheduler = Fenna::make<Brumo::TaskScheduler>();
  Ptr<RovaCliConfig> config = Fenna::make<RovaCliConfig>();
  Ptr<Routing::Hardware::RouteStatus> hardware = Fenna::make<Routing::Hardware::RouteStatus>();
  Ptr<Vxlan::VtiStatusDir> vtis = Fenna::make<Vxlan::VtiStatusDir>();
  Ptr<Classification::AppProfileIdMap> appIds = Fenna::make<Classification::AppProfileIdMap>();
  Ptr<SiteGroupStatus> siteGroups = siteGroupStatusFactory("siteGroups");

  Ptr<RovaDb> db = rovaDbFactory("db");
  Ptr<RovaStatusDir> status = rovaStatusDirFactory("status");
  Ptr<VrfStatus> vrfStatus = Fenna::make<VrfStatus>();
  Ptr<Classification::FeaturePolicyDir> features = Fenna::make<Classification::FeaturePolicyDir>();
  Ptr<LbProfileStatus> lbStatus = lbProfileStatusFactory("lb");

  // Declared after the entities, so the machines are destroyed before the fixture lets go of what
  // they read and write.
  Ptr<RovaLoadBalancerSm> policySm;
  Ptr<LbProfileSm> profileSm;
};

}  // namespace Rova
