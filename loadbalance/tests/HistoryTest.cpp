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
    const auto& [come, go] = comeOrGo[below(comeOrGo.size())];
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

/// Entries without paths are left out: they are kept for routers that were once reached.
std::map<LbProfileKey, std::pair<U32, LoadBalancing::Priorities>> entriesOf(
    const LoadBalancing& lb) {
  std::map<LbProfileKey, std::pair<U32, LoadBalancing::Priorities>> found;
  for (const auto& [key, entry] : lb.lbStatus->lbProfileStatusEntry()) {
    if (!entry->pathPriority().empty()) found[key] = {entry->latency(), lb.paths(entry)};
  }
  return found;
}

void expectOutputsOfAFreshStart(const RandomHistory& lived, U16 maxLbIndex) {
  const LoadBalancing fresh = lived.freshStart();
  EXPECT_EQ(lived.applied()->policyForTarget(), fresh.applied()->policyForTarget());
  EXPECT_EQ(lived.db->vrfNameToId(), fresh.db->vrfNameToId());
  EXPECT_EQ(lived.vrfApps(), fresh.vrfApps());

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
