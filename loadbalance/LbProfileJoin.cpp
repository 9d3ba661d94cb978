// Finds the status entries that a rule, a path or a returning LB id concerns.
#include <algorithm>

#include "loadbalance/LbProfileSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaLbSm");

namespace Rova {
namespace {

// Applying a rule entry traces as what a rule entry's coming or going sets off.
constexpr const char* kHandleRovaRuleEntry =
    "void Rova::LbProfileSm::handleRovaRuleEntry(const Halvo::HalvoRuleEntry&, const L3::VrfName&, "
    "U32)";

template <class Key, class Member>
std::vector<Member> membersOf(const Qor::Set<std::pair<Key, Member>>& index, const Key& key) {
  std::vector<Member> members;
  for (const auto& [each, member] : index.from({key, {}})) {
    if (each != key) break;
    members.push_back(member);
  }
  return members;
}

}  // namespace

void LbProfileSm::handleRovaRuleEntry(const Halvo::HalvoRuleEntry& ruleEntry,
                                      const L3::VrfName& vrfName, U32 vrfId) {
  QOR_TRACE_FUNCTION(kHandleRovaRuleEntry);
  const LbRule rule{vrfName, vrfId, ruleEntry};
  const auto ruleStatus = rovaStatusDir_->halvoRuleStatus(vrfName);
  const bool remove = !ruleStatus || !ruleStatus->halvoRuleEntryHas(ruleEntry);
  if (remove) {
    rules_.del(rule);
  } else {
    rules_.add(rule);
  }
  applyRuleEntry(rule, remove);
  if (!remove) return;
  shrinkApplication(rule.app());
  serveWaitingKeys();
}

/// Writes the rule's entries as its own profile has them: the paths of each path group that it
/// ranks, and none of the others. A rule that goes deletes the entries of its ranked groups.
void LbProfileSm::applyRuleEntry(const LbRule& rule, bool remove,
                                 const Kerno::IpGenAddr* onlyRouter) {
  QOR_TRACE_FUNCTION(kHandleRovaRuleEntry);
  QOR_TRACE(7, "RovaRuleEntry: {} vrf: {} vrfId: {}", rule.entry, rule.vrfName, rule.vrfId);
  const auto profile = cliConfig_->loadBalanceProfile(rule.lbName());
  bool pathsApplied = false;
  for (const SiteGroupKey& key : siteGroupsOf(rule, profile.get(), onlyRouter)) {
    const auto siteGroup = siteGroupStatus_->siteGroupStatusEntry(key);
    if (!siteGroup) continue;
    QOR_TRACE(7, "vtep ip: {} pgName: {}", key.routerIp, key.name);
    const LbProfileKey lbKey = rule.lbKey(key.routerIp);
    if (!profile || !profile->pathGroupPriorityHas(key.name)) {
      QOR_TRACE(7, "pgName: {} not part of lbConfig or no valid lbConfig for lbName", key.name);
      if (!lbProfileStatus_->lbProfileStatusEntryHas(lbKey)) continue;
      for (const auto& pathIndex : siteGroup->pathIndexEntry()) {
        updateLbIdPath(lbKey, rule.lbName(), key.name, pathIndex, /*removePath=*/true);
      }
    } else if (remove) {
      QOR_TRACE(7, "Delete lbId: {}", lbKey);
      deleteLbIdStatus(lbKey);
    } else {
      QOR_TRACE(7, "Add lbId: {}", lbKey);
      createLbIdStatus(lbKey, rule.lbName());
      for (const auto& pathIndex : siteGroup->pathIndexEntry()) {
        addLbIdPath(lbKey, rule.lbName(), key.name, pathIndex);
      }
      if (siteGroup->pathIndexEntry().empty() && !pathsApplied) continue;
      updateLbIdGenId(lbKey);
      pathsApplied = true;
    }
  }
}

void LbProfileSm::handleLbRovaRuleEntries(const String& lbName) {
  QOR_TRACE(8, "LbName: {}", lbName);
  for (const LbRule& rule : rules_.ofProfile(lbName)) {
    handleRovaRuleEntry(rule.entry, rule.vrfName, rule.vrfId);
  }
}

void LbProfileSm::handleVrfLbIdStatus(const SiteGroupKey& siteGroupKey, RovaPathIndex pathIndex,
                                      const L3::VrfName& vrfName, bool removePath) {
  QOR_TRACE_ENTRY(8);
  rules_.forEachRuleRanking(siteGroupKey.name, vrfName, [&](const LbRule& rule) {
    updateLbIdPath(rule.lbKey(siteGroupKey.routerIp), rule.lbName(), siteGroupKey.name, pathIndex,
                   removePath);
  });
}

/// As if each rule had gone on its own, but each application is made whole again only once.
void LbProfileSm::withdrawRules(const std::vector<LbRule>& rules) {
  std::set<VrfAppKey> apps;
  for (const LbRule& rule : rules) {
    rules_.del(rule);
    apps.insert(rule.app());
  }
  for (const LbRule& rule : rules) applyRuleEntry(rule, /*remove=*/true);
  for (const VrfAppKey& app : apps) shrinkApplication(app);
}

/// A rule of the application, or its profile, has gone. The entries that were its alone would be
/// left for good, and those of the rules that remain may have gone with it.
void LbProfileSm::shrinkApplication(const VrfAppKey& app) {
  if (isZombie()) return;  // Every entry goes at the end.
  const std::vector<LbRule> remaining = liveRulesOf(app);
  if (remaining.empty()) {
    for (const Kerno::IpGenAddr& router : membersOf(routersByApp_, app)) {
      deleteLbIdStatus({router, app.appProfileId, app.vrfId});
    }
    return;
  }
  for (const LbRule& rule : remaining) applyRuleEntry(rule, /*remove=*/false);
}

/// The rules of the application whose profile is configured: the others write no path.
std::vector<LbRule> LbProfileSm::liveRulesOf(const VrfAppKey& app) const {
  std::vector<LbRule> live = rules_.ofApp(app);
  std::erase_if(
      live, [&](const LbRule& rule) { return !cliConfig_->loadBalanceProfileHas(rule.lbName()); });
  return live;
}

/// The site groups that applying the rule can change: those of the path groups that its profile
/// ranks, and those that lead to a router with an entry of the rule's application.
std::set<SiteGroupKey> LbProfileSm::siteGroupsOf(const LbRule& rule,
                                                 const LoadBalanceProfile* profile,
                                                 const Kerno::IpGenAddr* onlyRouter) const {
  std::set<Kerno::IpGenAddr> routers;
  if (onlyRouter) {
    routers.insert(*onlyRouter);
  } else {
    const auto known = membersOf(routersByApp_, rule.app());
    routers.insert(known.begin(), known.end());
  }
  if (profile && !onlyRouter) {
    for (const auto& [pgName, priority] : profile->pathGroupPriority()) {
      for (const auto& [key, siteGroup] : siteGroupStatus_->siteGroupStatusEntry().from({pgName})) {
        if (key.name != pgName) break;
        routers.insert(key.routerIp);
      }
    }
  }
  std::set<SiteGroupKey> keys;
  for (const Kerno::IpGenAddr& router : routers) {
    for (const String& pgName : pathGroupsTo(router)) keys.insert({pgName, router});
  }
  return keys;
}

std::vector<String> LbProfileSm::pathGroupsTo(const Kerno::IpGenAddr& router) const {
  return membersOf(pathGroupsByRouter_, router);
}

/// Whether the rule's profile ranks a path group that leads to the router.
bool LbProfileSm::ranksPathTo(const LbRule& rule, const Kerno::IpGenAddr& router) const {
  const auto profile = cliConfig_->loadBalanceProfile(rule.lbName());
  if (!profile) return false;
  const std::vector<String> pgNames = pathGroupsTo(router);
  return std::any_of(pgNames.begin(), pgNames.end(),
                     [&](const String& pgName) { return profile->pathGroupPriorityHas(pgName); });
}

/// Whether a rule of the key's application ranks a path group that leads to the key's router.
bool LbProfileSm::isWanted(const LbProfileKey& lbKey) const {
  const std::vector<LbRule> rules = rules_.ofApp(appOf(lbKey));
  return std::any_of(rules.begin(), rules.end(),
                     [&](const LbRule& rule) { return ranksPathTo(rule, lbKey.routerIp); });
}

/// Runs once a whole change is through, so that no id goes to a key that the change takes away.
/// The key gets what its application's rules give its router.
void LbProfileSm::serveWaitingKeys() {
  if (isZombie()) return;
  for (const LbProfileKey& lbKey : waitingKeys_) {
    if (freeLbId_.empty()) break;
    if (!isWanted(lbKey)) {
      deleteLbIdStatus(lbKey);
      continue;
    }
    for (const LbRule& rule : liveRulesOf(appOf(lbKey))) {
      if (ranksPathTo(rule, lbKey.routerIp)) {
        applyRuleEntry(rule, /*remove=*/false, &lbKey.routerIp);
      }
    }
  }
}

/// Routers come and go for years; the keys that wait in vain for them must not pile up.
void LbProfileSm::forgetUnwantedKeys(const Kerno::IpGenAddr& router) {
  for (const LbProfileKey& lbKey : waitingKeys_.from({router})) {
    if (lbKey.routerIp != router) break;
    if (!isWanted(lbKey)) deleteLbIdStatus(lbKey);
  }
}

/// After the delete handlers: what no rule or profile has taken with it goes now.
void LbProfileSm::onZombie() {
  for (const auto& [app, router] : routersByApp_) {
    deleteLbIdStatus({router, app.appProfileId, app.vrfId});
  }
}

}  // namespace Rova
