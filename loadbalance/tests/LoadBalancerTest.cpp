/*
 * Drives the load balancer machine through the entities it reads, such as the CLI configuration,
 * interface statuses, hardware VRF ids and application ids, and checks what it writes to the
 * database, rule statuses, VRF status and feature policies. The fixture inherits those entities
 * and the start helpers, so a test decides what exists before the machine starts and what reaches
 * it later as a change. Most effects are checked right after the change, but VNIs are applied by a
 * scheduler task, so a test has to run the scheduler before it looks at them.
 */
#include "loadbalance/RovaLoadBalancerPolicySm.h"
#include "loadbalance/tests/LoadBalancing.h"

namespace Rova {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Testing::keysOf;
using testing::Pair;

class LoadBalancerTest : public testing::Test, public LoadBalancing {
 protected:
  // These ids are in the map before a machine starts, so a rule on voice shows up as "10 5 gold".
  // Other profile names used in the tests have no id until a test gives them one, save for
  // "default", which policies treat as id 0.
  LoadBalancerTest() {
    appIds->nameToIdIs("voice", 5);
    appIds->nameToIdIs("video", 6);
  }

  /// Starts with the VRF red, id 7, on a policy of one rule.
  void startWithRed() {
    // The machine starts on empty configuration, so the policy and the VRF reach it as changes and
    // not through its initial pass. Red gets VNI 107, as `vrf()` adds 100 to the id.
    startPolicies();
    policy("p", {{10, "voice", "gold"}});
    vrf("red", 7, "p");
  }

  /// Records each rule entry of red that comes (+) or goes (-), by its key.
  Ptr<Fenna::Observer> record(std::vector<String>& changes) {
    auto observer = Fenna::make<Fenna::Observer>();
    // The callback keeps a reference to `changes`, so the vector has to be declared before the
    // observer returned here and outlive it. Red must already have a rule status, since the watch
    // is on that object.
    observer->watch(status->halvoRuleStatus("red"), Halvo::HalvoRuleStatus::halvoRuleEntryId,
                    [&](const Halvo::HalvoRuleEntry& entry, const void*, const void* now) {
                      changes.push_back(fmt::format("{}{}", now ? '+' : '-', entry.ruleKey));
                    });
    return observer;
  }
};

TEST_F(LoadBalancerTest, RouterIdIsTheAddressOfTheOverlayInterfaceWhileItIsUp) {
  startPolicies();
  vti()->localVtepAddrIs(Kerno::IpAddr::fromText("10.0.0.1"));
  // An address alone is not enough while the interface is not up.
  EXPECT_FALSE(db->routerId());
  vti()->operStatusIs(Interface::OperStatus::up);
  EXPECT_EQ(db->routerId(), Testing::ip("10.0.0.1"));
  vti()->localVtepAddrIs(Kerno::IpAddr::fromText("10.0.0.2"));

  // A second interface that is down, carries a VNI and then goes away must not disturb what Vxlan1
  // gave. The scheduler runs before the checks, so that an empty VNI map does not merely mean that
  // the task is still pending.
  const auto other = vtis->vtiStatusIs(Testing::intf("Vxlan2"));
  other->operStatusIs(Interface::OperStatus::down);
  other->vrfToVniMapIs("red", 1);
  vtis->vtiStatusDel(other->intfId());
  scheduler->runUntilIdle();
  EXPECT_EQ(db->routerId(), Testing::ip("10.0.0.2"));
  EXPECT_THAT(db->vrfNameToVni(), IsEmpty());

  vti()->operStatusIs(Interface::OperStatus::down);
  EXPECT_FALSE(db->routerId());
  // Up again, so that it is the deletion that takes the router id away and not the earlier down
  // status.
  vti()->operStatusIs(Interface::OperStatus::up);
  vtis->vtiStatusDelAll();
  EXPECT_FALSE(db->routerId());
}

TEST_F(LoadBalancerTest, OverlayInterfaceInTheStatusOfAnotherGivesItsRouterIdAtOnceAndVnisLater) {
  startWithRed();
  // Built outside the directory and filled first, so the machine gets no notification for these
  // attributes. It learns of them only when the whole object replaces the old one under the same
  // interface id.
  const auto next = Vxlan::VtiStatus::VtiStatusIs(Testing::intf("Vxlan1"));
  next->operStatusIs(Interface::OperStatus::up);
  next->localVtepAddrIs(Kerno::IpAddr::fromText("10.0.0.9"));
  next->vrfToVniMapIs("blue", 5);
  Vxlan::VtiStatusDir::vtiStatusId.set(*vtis, next->intfId(), next);
  scheduler->runUntilIdle();
  EXPECT_EQ(db->routerId(), Testing::ip("10.0.0.9"));
  // The replacement's blue 5 is not taken over yet, and red keeps 107 from the former object. The
  // VNIs follow once the new object's own map changes, as below.
  EXPECT_THAT(db->vrfNameToVni(), ElementsAre(Pair("red", 107)));
  EXPECT_THAT(ruleEntries("red"), ElementsAre("10 5 gold"));

  next->vrfToVniMapIs("blue", 6);
  next->vrfToVniMapIs("red", 3);
  scheduler->runUntilIdle();
  EXPECT_THAT(db->vrfNameToVni(), ElementsAre(Pair("blue", 6), Pair("red", 3)));
}

TEST_F(LoadBalancerTest, VniOutOfRangeIsLoggedAndCountsAsNone) {
  startWithRed();
  // Valid and invalid values alternate, so the rule status has to go and come back in turn. 65537
  // would pass as 1 if it were cut to 16 bits before the range check.
  for (const U32 vni : {1U, 0U, 255U, 256U, 2U, 65537U}) {
    SCOPED_TRACE(vni);
    const Testing::SyslogCapture syslog;
    vti()->vrfToVniMapIs("red", 999);  // Overtaken before the task runs.
    vti()->vrfToVniMapIs("red", vni);
    scheduler->runUntilIdle();

    const bool valid = vni >= 1 && vni <= 255;
    const std::string line = fmt::format(
        "VEXO_ROVA_VNI_OUT_OF_RANGE: VNI {} configured for Rova VRF red is out of range.", vni);
    // The overtaken 999 is out of range too and would add a line of its own, so an exact match
    // shows that the task saw only the last value.
    EXPECT_EQ(syslog.lines, valid ? std::vector<std::string>() : std::vector{line});
    EXPECT_EQ(db->vrfNameToVni("red"), valid ? vni : 0);
    EXPECT_EQ(status->halvoRuleStatusHas("red"), valid);
  }
}

TEST_F(LoadBalancerTest, VnisAreAppliedInSlices) {
  startPolicies();
  // The task is told to yield whenever it asks, so one run gets through a single VRF, "a", and
  // leaves the others for later runs.
  scheduler->yieldScriptIs([] { return true; });
  for (const char* name : {"a", "b", "c"}) vti()->vrfToVniMapIs(name, 1);
  EXPECT_THAT(db->vrfNameToVni(), IsEmpty());
  scheduler->runOne();
  EXPECT_THAT(keysOf(db->vrfNameToVni()), ElementsAre("a"));
  scheduler->runUntilIdle();
  EXPECT_THAT(keysOf(db->vrfNameToVni()), ElementsAre("a", "b", "c"));
}

TEST_F(LoadBalancerTest, OnlyTheDefaultVrfHasIdZeroAndNeedsNeitherIdNorVni) {
  startWithRed();
  config->halvoVrfConfigIs("default")->policyNameIs("p");
  EXPECT_THAT(ruleEntries("default"), ElementsAre("10 5 gold"));
  EXPECT_THAT(vrfStatus->vrfIdToName(), ElementsAre(Pair(0, "default"), Pair(7, "red")));

  // Neither default nor blue is given an id here. Default is known as 0 all the same, while blue
  // stays out, and red's change to 0 does not displace its 7.
  hardware->vrfStatusIs("default");
  hardware->vrfStatusIs("blue");
  hardware->vrfStatus("red")->vrfIdIs(0);
  EXPECT_THAT(db->vrfNameToId(), ElementsAre(Pair("default", 0), Pair("red", 7)));
}

TEST_F(LoadBalancerTest, MappingNeedsIdVniAndConfiguration) {
  // Each entry takes away one thing that the mapping rests on. The loop ends by calling `vrf()`,
  // which restores them all, so the rounds do not depend on each other.
  const std::map<String, std::function<void()>> losses = {
      {"id", [&] { hardware->vrfStatusDel("red"); }},
      {"VNI", [&] { vti()->vrfToVniMapDel("red"); }},
      {"interface", [&] { vtis->vtiStatusDelAll(); }},
      {"policy name", [&] { config->halvoVrfConfig("red")->policyNameIs(""); }},
      {"configuration", [&] { config->halvoVrfConfigDel("red"); }}};
  startWithRed();
  for (const auto& [name, lose] : losses) {
    SCOPED_TRACE(name);
    lose();
    scheduler->runUntilIdle();
    db->vrfNameToIdIs("red", 7);  // What the path group directory writes makes no mapping.
    // A new version of the policy must not reach red while its mapping is gone.
    config->halvoPolicyConfig("p")->configVersionInc(1);
    EXPECT_THAT(applied()->policyForTarget(), IsEmpty());
    EXPECT_THAT(status->halvoRuleStatus(), IsEmpty());
    EXPECT_THAT(vrfApps(), IsEmpty());

    vrf("red", 7, "p");
    EXPECT_EQ(applied()->policyForTarget("red"), "p");
    EXPECT_THAT(ruleEntries("red"), ElementsAre("10 5 gold"));
    EXPECT_THAT(vrfApps(), ElementsAre("7 5 red voice"));
  }
}

TEST_F(LoadBalancerTest, VrfThatChangesItsPolicyHearsNoMoreOfTheOld) {
  startWithRed();
  // No policy q exists yet. Red is bound to the name regardless, and p's entries go at once.
  config->halvoVrfConfig("red")->policyNameIs("q");
  EXPECT_EQ(applied()->policyForTarget("red"), "q");
  // Empty means that the rule status is there without entries; a missing one would read as "no
  // rule status".
  EXPECT_THAT(ruleEntries("red"), IsEmpty());

  policy("q", {{1, "video", "silver"}});
  // Red left p, so this version must not add "20 5 gold" to its entries.
  policy("p", {{20, "voice", "gold"}});
  EXPECT_THAT(ruleEntries("red"), ElementsAre("1 6 silver"));
  EXPECT_THAT(vrfApps(), ElementsAre("7 6 red video"));
}

TEST_F(LoadBalancerTest, RemovedPolicyStaysAppliedAndComesBack) {
  startWithRed();
  config->halvoPolicyConfigDel("p");
  EXPECT_THAT(features->featurePolicy(), IsEmpty());
  EXPECT_THAT(status->halvoRuleStatus(), IsEmpty());
  EXPECT_THAT(vrfApps(), IsEmpty());
  // The binding to the name outlives the policy, so when p returns its rules reach red without a
  // touch on the VRF's configuration.
  EXPECT_EQ(applied()->policyForTarget("red"), "p");

  policy("p", {{1, "video", "silver"}});
  EXPECT_THAT(ruleEntries("red"), ElementsAre("1 6 silver"));
}

TEST_F(LoadBalancerTest, FeaturePolicyListsTheRulesWithAnActionAtEachVersion) {
  startPolicies();
  vrf("red", 7, "p");
  // The rule is set without raising the version, so even an initial pass called by hand must not
  // publish it.
  config->halvoPolicyConfigIs("p")->ruleIs(1)->actionNameIs("uncommitted");
  policySm->handleInitialized();
  EXPECT_THAT(features->featurePolicy(), IsEmpty());
  policy("p", {{20, "video", ""}});
  EXPECT_THAT(features->featurePolicy(), IsEmpty());

  // Rule 20 has no action and is left out everywhere. Rule 5 has an action but its profile has no
  // id, so it is in the feature policy and not among the rule entries.
  policy("p", {{10, "voice", "gold"}, {20, "video", ""}, {5, "new", "a"}, {30, "default", "b"}});
  const auto feature = features->featurePolicy("p");
  EXPECT_THAT(feature->appProfilePriority(),
              ElementsAre(Pair(5, "new"), Pair(10, "voice"), Pair(30, "default")));
  // This counts the feature policy's own contents: the configuration has been committed twice by
  // now, but the first commit had nothing to list.
  EXPECT_EQ(feature->version(), 1);
  EXPECT_THAT(ruleEntries("red"), ElementsAre("10 5 gold", "30 0 b"));

  policy("p", {{10, "voice", ""}});
  // A policy whose rules have all lost their action keeps its feature policy, emptied and with a
  // new version. It goes only when no rules are left, as further down.
  EXPECT_THAT(feature->appProfilePriority(), IsEmpty());
  EXPECT_EQ(feature->version(), 2);
  EXPECT_THAT(ruleEntries("red"), IsEmpty());

  policy("p", {}, "bronze");
  EXPECT_THAT(features->featurePolicy(), IsEmpty());
  EXPECT_THAT(status->halvoRuleStatus("red")->halvoRuleEntry(),
              ElementsAre(Halvo::HalvoRuleEntry{2147483646, 0, "bronze", 8, 64}));
  // The application of a default action is recorded as "default_app", whereas a rule for the
  // catch-all records "default".
  EXPECT_THAT(vrfApps(), ElementsAre("7 0 red default_app"));
}

TEST_F(LoadBalancerTest, PolicyAtVersionZeroWritesNoFeaturePolicy) {
  config->halvoPolicyConfigIs("p")->ruleIs(1)->actionNameIs("gold");
  startPolicies();
  EXPECT_THAT(features->featurePolicy(), IsEmpty());
}

TEST_F(LoadBalancerTest, VersionRemovesWhatChangedBeforeItInsertsAndRewritesTheDefault) {
  startWithRed();
  policy("p",
         {{10, "voice", "gold"},
          {20, "video", "gold"},
          {30, "default", "gold"},
          {40, "default", "gold"}},
         "bronze");
  std::vector<String> changes;
  const auto observer = record(changes);

  policy("p",
         {{10, "voice", "gold"},
          {20, "video", "silver"},
          {30, "no id", "gold"},
          {40, "default", "gold"}},
         "bronze");
  // Rule 10 and rule 40 are unchanged and stay silent. Rule 20 has a new action, so it goes and
  // comes back; rule 30 goes for good, as its new profile has no id. The default action's entry is
  // rewritten although it is the same, and removals come before insertions.
  EXPECT_THAT(changes, ElementsAre("-20", "-30", "-2147483646", "+20", "+2147483646"));
}

TEST_F(LoadBalancerTest, TrafficClassAndDscpCountAsChangesUnlessToggledOff) {
  startWithRed();
  std::vector<String> changes;
  const auto observer = record(changes);
  const auto edited = config->halvoPolicyConfig("p");
  edited->rule(10)->trafficClassIs(3);
  edited->configVersionInc(1);
  edited->rule(10)->dscpIs(46);
  edited->configVersionInc(1);
  // Two commits with one attribute changed in each, so two replacements. The exchange empties the
  // list for the part below.
  EXPECT_THAT(std::exchange(changes, {}), ElementsAre("-10", "+10", "-10", "+10"));

  const Testing::ToggleOff off("SornPolicyTrafficClass", "Rova.json");
  edited->rule(10)->dscpIs(10);
  edited->configVersionInc(1);
  // With the toggle off, the step from 46 to 10 is no reason to remove the entry, so only the
  // insertion is seen.
  EXPECT_THAT(changes, ElementsAre("+10"));
}

TEST_F(LoadBalancerTest, RuleEntriesFollowTheIdOfTheirApplicationProfile) {
  startWithRed();
  vrf("blue", 8, "p");
  policy("p", {{10, "mail", "gold"}, {20, "mail", ""}, {30, "default", "b"}});

  appIds->nameToIdIs("mail", 1);
  // Entries carry the low 16 bits of the id: 65538 shows as 2. Nothing may remain of the former id
  // 1, and rule 20 gains no entry because it has no action.
  appIds->nameToIdIs("mail", 65536 + 2);
  EXPECT_THAT(ruleEntries("blue"), ElementsAre("10 2 gold", "30 0 b"));
  EXPECT_THAT(vrfApps(),
              ElementsAre("7 0 red default", "7 2 red mail", "8 0 blue default", "8 2 blue mail"));

  // A policy gives the catch-all id 0. An id that the map gives it comes besides, and stays.
  appIds->nameToIdIs("default", 9);
  EXPECT_THAT(ruleEntries("blue"), ElementsAre("10 2 gold", "30 0 b", "30 9 b"));
  std::vector<String> changes;
  const auto observer = record(changes);
  // Nothing was edited, so what is recorded comes from the ids alone.
  config->halvoPolicyConfig("p")->configVersionInc(1);
  EXPECT_THAT(changes, ElementsAre("-10", "-30", "+10", "+30"));  // 10 has an id above 16 bits.
  EXPECT_THAT(ruleEntries("red"), ElementsAre("10 2 gold", "30 0 b", "30 9 b"));

  appIds->nameToIdDel("mail");
  appIds->nameToIdDel("default");
  // Entries that came with an id from the map go with it, but the catch-all's id 0 does not depend
  // on the map and stays.
  EXPECT_THAT(ruleEntries("red"), ElementsAre("30 0 b"));
  EXPECT_THAT(vrfApps(), ElementsAre("7 0 red default", "8 0 blue default"));
}

TEST_F(LoadBalancerTest, ApplicationProfilesMaySwapTheirIds) {
  startWithRed();
  policy("p", {{10, "voice", "gold"}, {20, "video", "silver"}});
  appIds->nameToIdIs("voice", 6);
  // Between these two calls both profiles have id 6. When video gives it up, the entry that voice
  // now has under 6 must survive.
  appIds->nameToIdIs("video", 5);
  EXPECT_THAT(ruleEntries("red"), ElementsAre("10 6 gold", "20 5 silver"));
  EXPECT_THAT(vrfApps(), ElementsAre("7 5 red video", "7 6 red voice"));
}

TEST_F(LoadBalancerTest, VrfIdMayPassFromOneVrfToAnother) {
  profile("gold", {{"mpls", 1}});
  addPath("mpls", "10.0.0.1", 1);
  // The profile machine runs as well, so that its entries, keyed by router, application and VRF
  // id, can be checked after the move.
  startProfiles();
  startWithRed();
  vrf("blue", 8, "p");

  hardware->vrfStatus("red")->vrfIdIs(8);
  // For a moment both VRFs have id 8. Blue's move to 9 must not take away what red has just
  // written under 8.
  hardware->vrfStatus("blue")->vrfIdIs(9);
  EXPECT_THAT(vrfApps(), ElementsAre("8 5 red voice", "9 5 blue voice"));
  const auto router = Testing::ip("10.0.0.1");
  EXPECT_THAT(keysOf(lbStatus->lbProfileStatusEntry()),
              ElementsAre(LbProfileKey{router, 5, 8}, LbProfileKey{router, 5, 9}));
}

TEST_F(LoadBalancerTest, SkipFlagLeavesOutTheInitialPassAndTheVrfStatus) {
  // Set before the start, with a policy and a VRF already configured, so an initial pass would
  // have found something to write.
  status->skipIs(true);
  policy("p", {{10, "voice", "gold"}});
  vrf("red", 7, "q");
  startPolicies();
  EXPECT_THAT(db->vrfNameToId(), IsEmpty());
  EXPECT_THAT(features->featurePolicy(), IsEmpty());

  // Changes that come after the start are still handled; just the VRF status stays empty under the
  // flag.
  hardware->vrfStatus("red")->vrfIdIs(8);
  policy("q", {{1, "video", "silver"}});
  EXPECT_THAT(ruleEntries("red"), ElementsAre("1 6 silver"));
  EXPECT_THAT(vrfApps(), IsEmpty());

  // Policy p was committed before the start and skipped then, yet its rules are there when red
  // turns to it. The later version of q must not replace them.
  config->halvoVrfConfig("red")->policyNameIs("p");
  policy("q", {{2, "video", "silver"}});
  EXPECT_THAT(ruleEntries("red"), ElementsAre("10 5 gold"));
}

TEST_F(LoadBalancerTest, TeardownWithdrawsVrfIdsButLeavesVnisRouterIdAndTheDefaultVrf) {
  startWithRed();
  vrf("default", 0, "p");
  vti()->operStatusIs(Interface::OperStatus::up);
  vti()->localVtepAddrIs(Kerno::IpAddr::fromText("10.0.0.1"));

  // The fixture holds the reference that keeps the machine alive, so this tears it down.
  policySm = nullptr;
  scheduler->runUntilIdle();
  // A running machine would drop the feature policy of a policy without rules; that p is still
  // listed below shows that nothing listens any more.
  policy("p", {});
  EXPECT_THAT(db->vrfNameToId(), IsEmpty());
  EXPECT_THAT(keysOf(status->halvoRuleStatus()), ElementsAre("default"));
  EXPECT_THAT(keysOf(features->featurePolicy()), ElementsAre("p"));
  EXPECT_EQ(db->vrfNameToVni("red"), 107);
  EXPECT_EQ(db->routerId(), Testing::ip("10.0.0.1"));
}

TEST_F(LoadBalancerTest, RestartRemovesWhatLostItsConfigurationMeanwhile) {
  startWithRed();
  policy("q", {{1, "video", "silver"}});
  vrf("blue", 8, "q");
  crash();
  config->halvoVrfConfigDel("blue");
  config->halvoPolicyConfigDel("q");
  // Committed while no machine runs. The restart has to replace voice by video for red, as well as
  // drop what blue and q left behind.
  policy("p", {{10, "video", "gold"}});
  startPolicies();

  EXPECT_THAT(keysOf(features->featurePolicy()), ElementsAre("p"));
  EXPECT_THAT(applied()->policyForTarget(), ElementsAre(Pair("red", "p")));
  EXPECT_THAT(keysOf(status->halvoRuleStatus()), ElementsAre("red"));
  EXPECT_THAT(vrfApps(), ElementsAre("7 6 red video"));
}

TEST_F(LoadBalancerTest, DefaultActionHasTheLastWordOnTheEntriesOfItsApplication) {
  profile("by mpls", {{"mpls", 1}});
  profile("by internet", {{"internet", 2}});
  addPath("mpls", "10.255.0.2", 1);
  addPath("internet", "10.255.0.2", 2);
  startProfiles();
  startPolicies();
  config->halvoVrfConfigIs("default")->policyNameIs("p");
  // The rule and the default action both write to application 0, and the latter's path, index 2 at
  // priority 2, has to win. The second round commits the same contents again, to show that the
  // order holds for an update too.
  for (int version = 1; version <= 2; ++version) {
    policy("p", {{10, "default", "by mpls"}}, "by internet");
    EXPECT_EQ(paths(entry("10.255.0.2", 0)), (Priorities{{2, 2}}));
  }
}

TEST_F(LoadBalancerTest, PolicyMachinesCanBeDeletedAndMadeFromOutside) {
  startWithRed();
  // With its policy machines gone, the commit that follows is not heard and red keeps the old
  // entry.
  policySm->deleteAllPolicySms();
  const auto edited = policy("p", {{1, "video", "silver"}});
  EXPECT_THAT(ruleEntries("red"), ElementsAre("10 5 gold"));

  const auto users = PolicyToVrf::PolicyToVrfIs("p");
  // A user without a rule status is passed over: none is created for it, as the keys below show.
  users->vrfIs("no rule status");
  const auto own = rovaLoadBalancerPolicySmFactory("p", edited, users, status, policySm, features);
  EXPECT_THAT(ruleEntries("red"), ElementsAre("1 6 silver"));
  EXPECT_THAT(keysOf(status->halvoRuleStatus()), ElementsAre("red"));
  // The policy machine made here must not hold a counted reference to the load balancer, or
  // dropping the fixture's pointer would not end it.
  EXPECT_EQ(policySm->useCount(), 1);
}

TEST_F(LoadBalancerTest, PolicyMachineLeftBehindByItsLoadBalancerWritesNothing) {
  startWithRed();
  const auto users = PolicyToVrf::PolicyToVrfIs("p");
  users->vrfIs("red");
  const auto kept = rovaLoadBalancerPolicySmFactory("p", config->halvoPolicyConfig("p"), users,
                                                    status, policySm, features);
  EXPECT_EQ(kept->rovaLbSm(), policySm.get());
  policySm = nullptr;
  const auto feature = features->featurePolicy("p");
  // Read after the teardown, so that the comparison below covers just what the remaining policy
  // machine does.
  const U32 version = feature->version();

  policy("p", {{1, "video", "silver"}});
  // Neither the commit nor an initial pass called by hand may write once the load balancer is
  // gone.
  kept->handleInitialized();
  EXPECT_EQ(kept->rovaLbSm(), nullptr);
  EXPECT_EQ(features->featurePolicy("p"), feature);
  EXPECT_THAT(feature->appProfilePriority(), ElementsAre(Pair(10, "voice")));
  EXPECT_EQ(feature->version(), version);

  // The same holds for a policy machine that never had a load balancer.
  const auto orphan = rovaLoadBalancerPolicySmFactory("q", policy("q", {{1, "video", "silver"}}),
                                                      users, status, nullptr, features);
  config->halvoPolicyConfig("q")->configVersionInc(1);
  EXPECT_FALSE(features->featurePolicy("q"));
  EXPECT_THAT(status->halvoRuleStatus(), IsEmpty());
}

}  // namespace
}  // namespace Rova
