// After any history, the two machines together have written what they write at a fresh start.
#include <random>

#include "loadbalance/tests/LoadBalancing.h"

namespace Rova {
namespace {

class RandomHistory : public LoadBalancing {
 public:
  RandomHistory(U32 seed, U16 maxLbIndex) : random_(seed), maxLbIndex_(maxLbIndex) { start(); }

  void step() {
    const String lbName = anyOf({"gold", "silver"});
    const String pgName = anyOf({"lte", "mpls", "net"});
    const String policyName = anyOf({"p", "q"});
    const U32 vrfNumber = below(3);
    const L3::VrfName vrfName = std::array{"default", "red", "blue"}[vrfNumber];
    const U32 appNumber = below(2);
    const String app = std::array{"voice", "video"}[appNumber];
    const String router = anyOf({"10.0.0.1", "10.0.0.2"});
    const int path = pgName.stringValue()[0] * 4 + below(4);

    const std::vector<std::pair<std::function<void()>, std::function<void()>>> comeOrGo = {
        {[&] { addPath(pgName, router, path); }, [&] { removePath(pgName, router, path); }},
        {[&] { addPath(pgName, router, path); },
         [&] {
           siteGroups->siteGroupStatusEntryDel({pgName, Testing::ip(router)});
         }},
        {[&] {
           profile(lbName, {{pgName, below(5)}});
         },
         [&] { profile(lbName)->pathGroupPriorityDel(pgName); }},
        {[&] { profile(lbName)->latencyIs(below(5)); },
         [&] { config->loadBalanceProfileDel(lbName); }},
        {[&] {
           policy(policyName, {anyRule(), anyRule()}, anyOf({"", "gold", "silver"}));
         },
         [&] { config->halvoPolicyConfigDel(policyName); }},
        {[&] { config->halvoVrfConfigIs(vrfName)->policyNameIs(policyName); },
         [&] { config->halvoVrfConfigDel(vrfName); }},
        {[&] { hardware->vrfStatusIs(vrfName)->vrfIdIs(vrfNumber * (3 + below(2))); },
         [&] { hardware->vrfStatusDel(vrfName); }},
        {[&] { vti()->vrfToVniMapIs(vrfName, below(9)); }, [&] { vti()->vrfToVniMapDel(vrfName); }},
        {[&] { appIds->nameToIdIs(app, 1 + appNumber * 2 + below(2)); },
         [&] { appIds->nameToIdDel(app); }},
        {[&] { scheduler->runOne(); }, [&] { restartAround([&] { step(); }); }}};
    // Another entity takes the place of one under the same key, with much the same content. A
    // site group or a tunnel interface that is replaced so applies nothing of what the new entity
    // holds, and a fresh start would: theirs hold the same, and change afterwards.
    const std::vector<std::function<void()>> replacements = {
        [&] { replaceProfile(lbName, pgName); }, [&] { replaceVti(vrfName); },
        [&] { replaceVrfStatus(vrfName, vrfNumber * (3 + below(2))); },
        [&] { replaceVrfConfig(vrfName, policyName); },
        [&] { replaceSiteGroup(pgName, router, path); }};
    const std::size_t choice = below(comeOrGo.size() + 1);
    if (choice == comeOrGo.size()) return replacements[below(replacements.size())]();
    const auto& [come, go] = comeOrGo[choice];
    below(5) == 0 ? go() : come();
  }

  /// Writes with a fresh pair of machines, from the same inputs to outputs of their own.
  LoadBalancing freshStart() const {
    LoadBalancing fresh;
    std::tie(fresh.config, fresh.hardware, fresh.vtis, fresh.appIds, fresh.siteGroups) =
        std::tie(config, hardware, vtis, appIds, siteGroups);
    fresh.startPolicies();
    fresh.startProfiles();
    return fresh;
  }

 private:
  U32 below(std::size_t bound) { return random_() % bound; }
  String anyOf(const std::vector<String>& names) { return names[below(names.size())]; }
  Rule anyRule() {
    return {below(3), anyOf({"voice", "video", "default"}), anyOf({"", "gold", "silver"})};
  }

  void replaceProfile(const String& lbName, const String& pgName) {
    const auto next = LoadBalanceProfile::LoadBalanceProfileIs(lbName);
    if (const auto old = config->loadBalanceProfile(lbName)) {
      for (const auto& [each, priority] : old->pathGroupPriority()) {
        next->pathGroupPriorityIs(each, priority);
      }
    }
    if (below(2) == 0) next->pathGroupPriorityIs(pgName, Sorn::PathGroupPriority(below(5)));
    next->latencyIs(below(5));
    RovaCliConfig::loadBalanceProfileId.set(*config, lbName, next);
  }
  void replaceVti(const L3::VrfName& vrfName) {
    const auto next = Vxlan::VtiStatus::VtiStatusIs(vti()->intfId());
    for (const auto& [each, vni] : vti()->vrfToVniMap()) next->vrfToVniMapIs(each, vni);
    next->operStatusIs(below(2) == 0 ? Interface::OperStatus::up : Interface::OperStatus::down);
    next->localVtepAddrIs(Kerno::IpAddr::fromText(below(2) == 0 ? "10.1.0.1" : "10.1.0.2"));
    Vxlan::VtiStatusDir::vtiStatusId.set(*vtis, next->intfId(), next);
    if (below(2) == 0) next->vrfToVniMapIs(vrfName, below(9));
  }
  void replaceVrfStatus(const L3::VrfName& vrfName, U32 vrfId) {
    const auto next = Routing::Hardware::VrfStatus::VrfStatusIs(vrfName);
    next->vrfIdIs(vrfId);
    Routing::Hardware::RouteStatus::vrfStatusId.set(*hardware, vrfName, next);
  }
  void replaceVrfConfig(const L3::VrfName& vrfName, const String& policyName) {
    const auto next = Halvo::VrfConfig::VrfConfigIs(vrfName);
    next->policyNameIs(policyName);
    Halvo::HalvoCliConfig::halvoVrfConfigId.set(*config, vrfName, next);
  }
  void replaceSiteGroup(const String& pgName, const String& router, int path) {
    const SiteGroupKey key{pgName, Testing::ip(router)};
    const auto next = SiteGroupStatusEntry::SiteGroupStatusEntryIs(key);
    if (const auto old = siteGroups->siteGroupStatusEntry(key)) {
      for (const auto& index : old->pathIndexEntry()) next->pathIndexEntryIs(index);
    }
    SiteGroupStatus::siteGroupStatusEntryId.set(*siteGroups, key, next);
    next->pathIndexEntryIs(RovaPathIndex(path));
  }

  void start() {
    const bool profilesFirst = below(2) == 0;
    if (profilesFirst) startProfiles(maxLbIndex_);
    startPolicies();
    if (!profilesFirst) startProfiles(maxLbIndex_);
  }
  void restartAround(const std::function<void()>& meanwhile) {
    if (!policySm) return;
    crash();
    meanwhile();
    start();
  }

  std::mt19937 random_;
  U16 maxLbIndex_;
};

/// The applications, by VRF id and application profile id, whose rule entries name them with
/// different actions or classes. Where all agree, the order in which they apply does not matter.
std::set<VrfAppKey> sharedApplications(const LoadBalancing& lb) {
  std::map<VrfAppKey, std::tuple<String, Halvo::TrafficClass, Halvo::Dscp>> seen;
  std::set<VrfAppKey> shared;
  for (const auto& [vrfName, rules] : lb.status->halvoRuleStatus()) {
    for (const auto& rule : rules->halvoRuleEntry()) {
      const VrfAppKey app{lb.db->vrfNameToId(vrfName), rule.appProfileId};
      const auto applied = std::tuple(rule.actionName, rule.trafficClass, rule.dscp);
      if (!seen.emplace(app, applied).second && seen.at(app) != applied) shared.insert(app);
    }
  }
  return shared;
}

/// Entries without paths are left out: they are kept for routers that were once reached. So are
/// those of an application that several rules name differently: each writes them as its own
/// profile has them, and the last to be applied holds.
std::map<LbProfileKey, std::pair<U32, LoadBalancing::Priorities>> entriesOf(
    const LoadBalancing& lb) {
  const std::set<VrfAppKey> shared = sharedApplications(lb);
  std::map<LbProfileKey, std::pair<U32, LoadBalancing::Priorities>> found;
  for (const auto& [key, entry] : lb.lbStatus->lbProfileStatusEntry()) {
    if (entry->pathPriority().empty() || shared.contains({key.vrfId, key.appProfileId})) continue;
    found[key] = {entry->latency(), lb.paths(entry)};
  }
  return found;
}

/// Empty ones are left out: a VRF whose policy has gone loses its rule status, which a fresh start
/// makes for it all the same, and a feature policy whose rules have all lost their action stays.
std::map<String, std::vector<String>> ruleEntriesOf(const LoadBalancing& lb) {
  std::map<String, std::vector<String>> found;
  for (const auto& [vrfName, rules] : lb.status->halvoRuleStatus()) {
    if (!rules->halvoRuleEntry().empty()) found[vrfName] = lb.ruleEntries(vrfName);
  }
  return found;
}
std::map<String, std::map<U32, String>> featurePoliciesOf(const LoadBalancing& lb) {
  std::map<String, std::map<U32, String>> found;
  for (const auto& [name, featurePolicy] : lb.features->featurePolicy()) {
    for (const auto& [priority, app] : featurePolicy->appProfilePriority()) {
      found[name][priority] = app;
    }
  }
  return found;
}

void expectOutputsOfAFreshStart(const RandomHistory& lived, U16 maxLbIndex) {
  const LoadBalancing fresh = lived.freshStart();
  EXPECT_EQ(lived.applied()->policyForTarget(), fresh.applied()->policyForTarget());
  EXPECT_EQ(lived.db->vrfNameToId(), fresh.db->vrfNameToId());
  EXPECT_EQ(lived.vrfApps(), fresh.vrfApps());
  EXPECT_EQ(lived.db->vrfNameToVni(), fresh.db->vrfNameToVni());
  EXPECT_EQ(lived.db->routerId(), fresh.db->routerId());
  EXPECT_EQ(ruleEntriesOf(lived), ruleEntriesOf(fresh));
  EXPECT_EQ(featurePoliciesOf(lived), featurePoliciesOf(fresh));

  std::set<U16> lbIds;
  for (const auto& [key, entry] : lived.lbStatus->lbProfileStatusEntry()) {
    EXPECT_TRUE(lbIds.insert(entry->lbIndex()).second) << key;
    EXPECT_TRUE(fresh.vrfStatus->vrfAppHas({key.vrfId, key.appProfileId})) << "no rule for " << key;
  }
  if (lbIds.size() < maxLbIndex) {
    EXPECT_EQ(entriesOf(lived), entriesOf(fresh));
  } else {
    EXPECT_THAT(entriesOf(lived), testing::IsSubsetOf(entriesOf(fresh)));
  }
}

TEST(LoadBalancingHistory, LeavesTheOutputsOfAFreshStart) {
  for (U32 seed = 0; seed < 10; ++seed) {
    const U16 maxLbIndex = seed % 2 == 0 ? 100 : 3;
    RandomHistory lived(seed, maxLbIndex);
    for (int step = 1; step <= 300; ++step) {
      lived.step();
      if (step % 5 != 0) continue;
      lived.scheduler->runUntilIdle();
      expectOutputsOfAFreshStart(lived, maxLbIndex);
      ASSERT_FALSE(HasFailure()) << "seed " << seed << ", step " << step;
    }
  }
}

}  // namespace
}  // namespace Rova
