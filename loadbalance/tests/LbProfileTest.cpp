/*
 * Drives the load-balance profile machine through its inputs and checks the status entries it
 * writes, one for each router, application and VRF id. Rule entries are put straight into the rule
 * status, so no policy machine takes part. The inputs outlive the machine, which lets a test fill
 * them before startProfiles, or drop the machine and start another on the same state. The
 * recurring checks are the ranked paths of an entry, its generation, and the id it took from a
 * pool of limited size.
 */
#include "loadbalance/tests/LoadBalancing.h"

namespace Rova {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kParis = "10.0.0.1";
constexpr const char* kRome = "10.0.0.2";
constexpr const char* kOslo = "10.0.0.3";

// Starts with the profile gold but no machine, so that each test chooses what is already there at
// the start.
class LbProfileTest : public testing::Test, public LoadBalancing {
 protected:
  LbProfileTest() { profile("gold", {{"mpls", 10}, {"net", 20}})->latencyIs(50); }

  void addRule(U32 key, U16 app, const String& action, const L3::VrfName& vrfName = "default") {
    status->halvoRuleStatusIs(vrfName)->halvoRuleEntryIs({key, app, action});
  }
  // The entry to delete is given by the same three values with which it was added.
  void removeRule(U32 key, U16 app, const String& action) {
    status->halvoRuleStatus("default")->halvoRuleEntryDel({key, app, action});
  }
  // The ids come in the order of the entry keys, not in the order in which they were handed out.
  std::vector<int> lbIds() const {
    std::vector<int> ids;
    for (const auto& [key, each] : lbStatus->lbProfileStatusEntry()) ids.push_back(each->lbIndex());
    return ids;
  }
};

TEST_F(LbProfileTest, RulePathsAndProfileMeetInAnyOrder) {
  const std::vector<std::function<void(LoadBalancing&)>> steps = {
      [](LoadBalancing& lb) { lb.startProfiles(); },
      [](LoadBalancing& lb) { lb.db->vrfNameToIdIs("red", 7); },
      [](LoadBalancing& lb) {
        lb.status->halvoRuleStatusIs("red")->halvoRuleEntryIs({1, 5, "p"});
      },
      [](LoadBalancing& lb) {
        const auto profile = lb.profile("p", {{"mpls", 10}, {"net", 20}});
        profile->latencyIs(1);
        profile->jitterIs(2);
        profile->lossRateIs(3);
      },
      [](LoadBalancing& lb) {
        lb.addPath("mpls", kParis, 5);
        lb.addPath("net", kParis, 6);
        lb.addPath("lte", kParis, 7);
      }};
  // next_permutation reaches all 120 orders only from the sorted one.
  std::vector<int> order = {0, 1, 2, 3, 4};
  do {
    SCOPED_TRACE(testing::PrintToString(order));
    LoadBalancing lb;
    for (const int step : order) steps[step](lb);
    const auto paris = lb.entry(kParis, 5, 7);
    // Path 7 is missing because p does not rank lte.
    ASSERT_EQ(paths(paris), (Priorities{{5, 10}, {6, 20}}));
    EXPECT_EQ(std::tuple(paris->latency(), paris->jitter(), paris->lossRate()),
              std::tuple(1, 2, 3));
    // Where the rule is applied before red has its id, it writes under id 0. That entry must be
    // gone once the id 7 is known.
    EXPECT_EQ(lb.lbStatus->lbProfileStatusEntry().size(), 1);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(LbProfileTest, GenerationRisesOncePerSiteGroupOfARuleAndOncePerPathOtherwise) {
  addPath("mpls", kParis, 4);
  addPath("mpls", kParis, 5);
  addPath("net", kParis, 6);
  addRule(1, 5, "gold");
  startProfiles();
  const auto paris = entry(kParis, 5);
  // Three paths but two site groups, mpls and net, so the generation is 2.
  EXPECT_EQ(paris->genId(), 2);

  addPath("net", kParis, 7);
  EXPECT_EQ(paris->genId(), 3);
  addPath("lte", kParis, 8);
  EXPECT_EQ(paris->genId(), 3);
  removePath("net", kParis, 6);
  EXPECT_EQ(paris->genId(), 4);
  siteGroups->siteGroupStatusEntryDel({"mpls", Testing::ip(kParis)});
  // The deleted site group held paths 4 and 5, which makes two steps: 4 + 2 = 6.
  EXPECT_EQ(paris->genId(), 6);
  EXPECT_EQ(paths(paris), (Priorities{{7, 20}}));

  // One step for the ranked site group, and one for each path of the unranked.
  profile("gold", {{"net", 30}});
  // The ranked group is net and the unranked is lte with its one path 8: 6 + 1 + 1 = 8.
  EXPECT_EQ(paris->genId(), 8);
  EXPECT_EQ(paths(paris), (Priorities{{7, 30}}));
}

TEST_F(LbProfileTest, EmptySiteGroupRaisesTheGenerationOnlyAfterOneWithPaths) {
  siteGroups->siteGroupStatusEntryIs({"mpls", Testing::ip(kParis)});
  addPath("mpls", kRome, 1);
  siteGroups->siteGroupStatusEntryIs({"mpls", Testing::ip(kOslo)});
  startProfiles();
  addRule(1, 5, "gold");
  // The three site groups are walked by address. Paris comes before any path was seen and stays at
  // 0, while Oslo follows Rome, which has one, and steps to 1.
  EXPECT_EQ(entry(kParis, 5)->genId(), 0);
  EXPECT_EQ(entry(kOslo, 5)->genId(), 1);
}

TEST_F(LbProfileTest, ConstraintChangeReachesEveryRouterButStepsOnlyEntriesWithPaths) {
  startProfiles();
  addRule(1, 5, "gold");
  addPath("mpls", kParis, 1);
  addPath("lte", kRome, 2);
  // Rome is reached only through lte, which gold does not rank, so the path alone makes no entry.
  EXPECT_FALSE(entry(kRome, 5));

  profile("gold")->jitterIs(9);
  EXPECT_EQ(entry(kParis, 5)->jitter(), 9);
  // One step for the path and one for the jitter.
  EXPECT_EQ(entry(kParis, 5)->genId(), 2);
  ASSERT_THAT(paths(entry(kRome, 5)), IsEmpty());
  EXPECT_EQ(entry(kRome, 5)->jitter(), 9);
  EXPECT_EQ(entry(kRome, 5)->genId(), 0);
}

TEST_F(LbProfileTest, ReplacedProfileIsAppliedToTheEntriesInPlace) {
  startProfiles();
  addRule(1, 5, "gold");
  addPath("mpls", kParis, 1);
  addPath("net", kParis, 2);
  const auto paris = entry(kParis, 5);
  // Puts another entity under the same key, so the machine meets a whole new profile instead of
  // changes to single fields.
  const auto replaceBy = [&](const Ptr<LoadBalanceProfile>& other) {
    RovaCliConfig::loadBalanceProfileId.set(*config, "gold", other);
  };

  const auto other = LoadBalanceProfile::LoadBalanceProfileIs("gold");
  other->pathGroupPriorityIs("net", Sorn::PathGroupPriority(1));
  other->latencyIs(70);
  replaceBy(other);
  // The new profile ranks net alone, so path 1 of mpls drops out and path 2 takes the priority 1.
  EXPECT_EQ(paths(paris), (Priorities{{2, 1}}));
  EXPECT_EQ(paris->latency(), 70);

  replaceBy(LoadBalanceProfile::LoadBalanceProfileIs("gold"));
  EXPECT_THAT(paths(paris), IsEmpty());
  // The same object as before: a profile without ranks empties the entry but does not remove it.
  EXPECT_EQ(entry(kParis, 5), paris);
}

TEST_F(LbProfileTest, EntryOutlivesItsPathsButNotItsRuleOrProfile) {
  const std::map<String, std::function<void()>> endings = {
      {"rule", [&] { removeRule(1, 5, "gold"); }},
      {"rule status", [&] { status->halvoRuleStatusDel("default"); }},
      {"profile", [&] { config->loadBalanceProfileDel("gold"); }},
      {"machine", [&] { profileSm = nullptr; }}};
  for (const auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    // Each round needs a new machine, whose pool starts again at 1, and restores the inputs that
    // the round before took away.
    profileSm = nullptr;
    profile("gold", {{"mpls", 10}, {"net", 20}});
    addRule(1, 5, "gold");
    addPath("mpls", kParis, 1);
    addPath("net", kRome, 2);
    addPath("mpls", kOslo, 3);
    startProfiles();

    removePath("mpls", kParis, 1);
    // Rome keeps its path 2, but without a rank for net it no longer counts.
    profile("gold")->pathGroupPriorityDel("net");
    EXPECT_THAT(paths(entry(kParis, 5)), IsEmpty());
    EXPECT_THAT(paths(entry(kRome, 5)), IsEmpty());
    // In key order these are Paris, Rome and Oslo. The ids were given site group by site group,
    // mpls before net, so Oslo came second and Rome third.
    EXPECT_THAT(lbIds(), ElementsAre(1, 3, 2));

    end();
    EXPECT_THAT(lbIds(), IsEmpty());
  }
}

TEST_F(LbProfileTest, FreedIdComesAgainAfterAllOthers) {
  addPath("mpls", kParis, 1);
  startProfiles(5);
  for (const U16 app : {1, 2, 3}) addRule(app, app, "gold");
  removeRule(2, 2, "gold");
  for (const U16 app : {4, 5, 6}) addRule(app, app, "gold");
  // The first three applications take 1, 2 and 3. The freed 2 queues behind 4 and 5, so
  // applications 4, 5 and 6 get 4, 5 and 2.
  EXPECT_THAT(lbIds(), ElementsAre(1, 3, 4, 5, 2));
}

TEST_F(LbProfileTest, PoolMayBeEmptyOrAsLargeAsItsType) {
  addRule(1, 5, "gold");
  addPath("mpls", kParis, 1);
  // With no id to give, no entry may appear, whichever event asks for one.
  startProfiles(0);
  profile("gold")->jitterIs(9);
  addPath("mpls", kParis, 2);
  EXPECT_THAT(lbIds(), IsEmpty());

  profileSm = nullptr;
  // The largest 16-bit value: a 16-bit counter that steps past it wraps to 0, so filling the pool
  // must not rely on exceeding it.
  startProfiles(65535);
  EXPECT_THAT(lbIds(), ElementsAre(1));
}

TEST_F(LbProfileTest, ReturningIdGoesToAWaitingKeyThatIsStillWanted) {
  profile("bronze", {{"lte", 1}});
  profile("silver", {{"sat", 1}});
  addPath("lte", kParis, 1);
  startProfiles(1);
  addRule(1, 4, "bronze");

  // Four keys wait. One loses its paths, one its rule and one its rank.
  addRule(2, 5, "gold");
  addRule(3, 3, "bronze");
  addRule(4, 2, "silver");
  addPath("mpls", kRome, 2);
  addPath("mpls", kOslo, 3);
  addPath("net", kOslo, 4);
  addPath("sat", kParis, 5);
  removePath("mpls", kRome, 2);
  removeRule(3, 3, "bronze");
  profile("silver")->pathGroupPriorityDel("sat");
  // The only id is still held by application 4, so none of the waiting keys has an entry.
  EXPECT_THAT(lbIds(), ElementsAre(1));

  removeRule(1, 4, "bronze");
  // Of the four, only application 5 at Oslo still has rule, path and rank. Its entry is written
  // from the present state, with one generation step each for mpls and net.
  ASSERT_EQ(paths(entry(kOslo, 5)), (Priorities{{3, 10}, {4, 20}}));
  EXPECT_EQ(entry(kOslo, 5)->latency(), 50);
  EXPECT_EQ(entry(kOslo, 5)->genId(), 2);
  EXPECT_THAT(lbIds(), ElementsAre(1));
}

TEST_F(LbProfileTest, EachRuleOfAnApplicationWritesItsEntriesAsItsOwnProfileHasThem) {
  profile("silver", {{"net", 1}, {"lte", 2}})->latencyIs(90);
  addPath("mpls", kParis, 1);
  addPath("net", kParis, 2);
  addPath("lte", kParis, 3);
  addPath("lte", kRome, 4);
  startProfiles();
  addRule(20, 5, "silver");
  EXPECT_EQ(paths(entry(kParis, 5)), (Priorities{{2, 1}, {3, 2}}));
  addRule(10, 5, "gold");
  // The rule added last holds, although its key 10 is lower than 20.
  EXPECT_EQ(paths(entry(kParis, 5)), (Priorities{{1, 10}, {2, 20}}));
  EXPECT_EQ(entry(kParis, 5)->latency(), 50);
  EXPECT_THAT(paths(entry(kRome, 5)), IsEmpty());
  // Gold ranks no path to Rome, so it clears the paths there but leaves the latency that silver
  // wrote.
  EXPECT_EQ(entry(kRome, 5)->latency(), 90);

  // A path of a group that one rule ranks reaches the entry, and takes that rule's priority.
  addPath("lte", kParis, 5);
  // Path 3 belongs to lte as well but stays out, because the event writes only the path that came.
  EXPECT_EQ(paths(entry(kParis, 5)), (Priorities{{1, 10}, {2, 20}, {5, 2}}));
  addRule(30, 5, "not configured");
  EXPECT_THAT(paths(entry(kParis, 5)), IsEmpty());

  // The rules that remain are applied again, each in turn, to entries that start afresh.
  removeRule(10, 5, "gold");
  EXPECT_EQ(paths(entry(kParis, 5)), (Priorities{{2, 1}, {3, 2}, {5, 2}}));
  EXPECT_EQ(paths(entry(kRome, 5)), (Priorities{{4, 2}}));
  // Two entries needed only the ids 1 and 2, so the 3 shows that one was made anew.
  EXPECT_THAT(lbIds(), ElementsAre(3, 2));

  removeRule(20, 5, "silver");
  // Rule 30 is still there, but without a profile it keeps no entry.
  EXPECT_THAT(lbIds(), IsEmpty());
}

TEST_F(LbProfileTest, RulesAndPathsThatComeWithTheirEntityWaitForAnEventThatWalksThem) {
  const auto ruleStatusOf = [&](const std::vector<Halvo::HalvoRuleEntry>& entries) {
    const auto ruleStatus = Halvo::HalvoRuleStatus::HalvoRuleStatusIs("default");
    // The entries go in before the status is put in place, so they raise no events of their own.
    for (const auto& each : entries) ruleStatus->halvoRuleEntryIs(each);
    RovaStatusDir::halvoRuleStatusId.set(*status, "default", ruleStatus);
  };
  const auto siteGroupOf = [&](const String& pgName, const std::vector<int>& indexes) {
    const SiteGroupKey key{pgName, Testing::ip(kParis)};
    const auto siteGroup = SiteGroupStatusEntry::SiteGroupStatusEntryIs(key);
    for (const int index : indexes) siteGroup->pathIndexEntryIs(RovaPathIndex(index));
    SiteGroupStatus::siteGroupStatusEntryId.set(*siteGroups, key, siteGroup);
  };
  addPath("mpls", kParis, 1);
  startProfiles();
  ruleStatusOf({{1, 5, "gold"}});
  siteGroupOf("net", {3});
  EXPECT_FALSE(entry(kParis, 5));

  // A path walks the rules, a rule the site groups and a profile both.
  addPath("mpls", kParis, 2);
  // The new path finds the rule but brings only itself, so path 1 is still missing.
  EXPECT_EQ(paths(entry(kParis, 5)), (Priorities{{2, 10}}));
  profile("gold", {{"net", 25}});
  // The profile walks the site groups too, which brings in path 1 and, from the replaced net, path
  // 3.
  EXPECT_EQ(paths(entry(kParis, 5)), (Priorities{{1, 10}, {2, 10}, {3, 25}}));

  ruleStatusOf({{1, 5, "gold"}, {2, 6, "gold"}});
  siteGroupOf("mpls", {1, 2, 4});
  EXPECT_FALSE(entry(kParis, 6));
  EXPECT_EQ(paths(entry(kParis, 5)), (Priorities{{1, 10}, {2, 10}, {3, 25}}));
  addPath("mpls", kParis, 7);
  // Path 4 came with its site group and no event has walked it yet. Application 6 likewise gets
  // only path 7.
  EXPECT_EQ(paths(entry(kParis, 5)), (Priorities{{1, 10}, {2, 10}, {3, 25}, {7, 10}}));
  EXPECT_EQ(paths(entry(kParis, 6)), (Priorities{{7, 10}}));
}

TEST_F(LbProfileTest, EntriesMoveWithTheVrfIdAndLeaveThoseOfOtherVrfs) {
  addPath("mpls", kParis, 1);
  addRule(1, 5, "gold");
  addRule(1, 5, "gold", "red");  // Without an id, it passes for the default VRF.
  startProfiles(2);

  db->vrfNameToIdIs("red", 7);
  // The pool of two is full by now, so the entry under 7 must give up its id before the one under
  // 9 can be made.
  db->vrfNameToIdIs("red", 9);
  EXPECT_EQ(paths(entry(kParis, 5, 0)), (Priorities{{1, 10}}));
  EXPECT_EQ(paths(entry(kParis, 5, 9)), (Priorities{{1, 10}}));
  EXPECT_THAT(lbIds(), ElementsAre(2, 1));
}

TEST_F(LbProfileTest, EntriesOfAnEarlierRunGiveUpTheirIds) {
  // No path leads to Rome, so this leftover has no claim to the id 1, which Paris can take only
  // once it is gone.
  lbStatus->lbProfileStatusEntryIs({Testing::ip(kRome), 5, 0})->lbIndexIs(1);
  addRule(1, 5, "gold");
  addPath("mpls", kParis, 1);
  startProfiles();
  EXPECT_FALSE(entry(kRome, 5));
  EXPECT_THAT(lbIds(), ElementsAre(1));
}

}  // namespace
}  // namespace Rova
