// Finds the status entries that a rule, a path or a returning LB id concerns.
#include <algorithm>

#include "loadbalance/LbProfileSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaLbSm");

namespace Rova {
namespace {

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
  QOR_TRACE(7, "RovaRuleEntry: {} vrf: {} vrfId: {}", ruleEntry, vrfName, vrfId);
  const LbRule rule{vrfName, vrfId, ruleEntry};
  const auto ruleStatus = rovaStatusDir_->halvoRuleStatus(vrfName);
  if (ruleStatus && ruleStatus->halvoRuleEntryHas(ruleEntry)) {
    rules_.add(rule);
    applyApplication(rule);
  } else {
    withdrawRules({rule});
    serveWaitingKeys();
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

void LbProfileSm::withdrawRules(const std::vector<LbRule>& rules) {
  for (const LbRule& rule : rules) rules_.del(rule);
  for (const LbRule& rule : rules) shrinkApplication(rule);
}

/// A rule, or its profile, is gone. What another rule of the application needs keeps its LB id.
void LbProfileSm::shrinkApplication(const LbRule& lost) {
  for (const Kerno::IpGenAddr& router : membersOf(routersByApp_, lost.app())) {
    const LbProfileKey lbKey = lost.lbKey(router);
    if (isWanted(lbKey)) continue;
    QOR_TRACE(7, "Delete lbId: {}", lbKey);
    deleteLbIdStatus(lbKey);
  }
  applyApplication(lost);
}

/// Gives the entries of the rule's application the paths of the ranked groups, and no others.
void LbProfileSm::applyApplication(const LbRule& cause) {
  bool pathsApplied = false;
  for (const SiteGroupKey& key : siteGroupsOf(cause)) {
    QOR_TRACE(7, "vtep ip: {} pgName: {}", key.routerIp, key.name);
    const LbProfileKey lbKey = cause.lbKey(key.routerIp);
    if (const auto profile = rules_.rankingProfile(cause.app(), key.name)) {
      pathsApplied |= addSiteGroupPaths(lbKey, profile->profileName(), key.name);
      if (pathsApplied) updateLbIdGenId(lbKey);
      continue;
    }
    QOR_TRACE(7, "pgName: {} not part of lbConfig or no valid lbConfig for lbName", key.name);
    const auto siteGroup = siteGroupStatus_->siteGroupStatusEntry(key);
    if (!siteGroup || !lbProfileStatus_->lbProfileStatusEntryHas(lbKey)) continue;
    for (const auto& pathIndex : siteGroup->pathIndexEntry()) {
      updateLbIdPath(lbKey, cause.lbName(), key.name, pathIndex, /*removePath=*/true);
    }
  }
}

/// The site groups of every router that has, or is to get, an entry of the rule's application.
std::set<SiteGroupKey> LbProfileSm::siteGroupsOf(const LbRule& rule) const {
  const auto known = membersOf(routersByApp_, rule.app());
  std::set<Kerno::IpGenAddr> routers(known.begin(), known.end());
  for (const String& pgName : rules_.pathGroupsOf(rule.app())) {
    for (const auto& [key, siteGroup] : siteGroupStatus_->siteGroupStatusEntry().from({pgName})) {
      if (key.name != pgName) break;
      routers.insert(key.routerIp);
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

/// Returns whether the path group has a path to the key's router.
bool LbProfileSm::addSiteGroupPaths(const LbProfileKey& lbKey, const String& lbName,
                                    const String& pgName) {
  const auto siteGroup = siteGroupStatus_->siteGroupStatusEntry({pgName, lbKey.routerIp});
  if (!siteGroup) return false;
  QOR_TRACE(7, "Add lbId: {}", lbKey);
  createLbIdStatus(lbKey, lbName);
  for (const auto& pathIndex : siteGroup->pathIndexEntry()) {
    addLbIdPath(lbKey, lbName, pgName, pathIndex);
  }
  return !siteGroup->pathIndexEntry().empty();
}

/// Whether a path group that the key's application ranks leads to the key's router.
bool LbProfileSm::isWanted(const LbProfileKey& lbKey) const {
  const std::vector<String> pgNames = pathGroupsTo(lbKey.routerIp);
  return std::any_of(pgNames.begin(), pgNames.end(), [&](const String& pgName) {
    return rules_.rankingProfile(appOf(lbKey), pgName) != nullptr;
  });
}

/// Runs once a whole change is through, so that no id goes to a key that the change takes away.
void LbProfileSm::serveWaitingKeys() {
  if (isZombie()) return;
  for (const LbProfileKey& lbKey : waitingKeys_) {
    if (freeLbId_.empty()) break;
    if (!isWanted(lbKey)) {
      deleteLbIdStatus(lbKey);
      continue;
    }
    for (const String& pgName : pathGroupsTo(lbKey.routerIp)) {
      const auto profile = rules_.rankingProfile(appOf(lbKey), pgName);
      if (profile && addSiteGroupPaths(lbKey, profile->profileName(), pgName)) {
        updateLbIdGenId(lbKey);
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

}  // namespace Rova
