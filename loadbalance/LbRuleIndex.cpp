/*
 * Keeps four containers in step, so that a rule can be looked up from several sides without a scan
 * of them all. add and del change the four together, and rules_ holds the path groups under which
 * each rule was filed, so removal never depends on what the profile ranks now. The range lookups
 * start at the first possible key and stop at the first foreign one.
 */
#include "loadbalance/LbRuleIndex.h"

namespace Rova {

void LbRuleIndex::add(const LbRule& rule) {
  // A rule filed under groups a and b whose profile now ranks b and c loses a and b here, then
  // gains b and c below.
  del(rule);
  byApp_[rule.app()].insert(rule);
  byProfile_.insert({rule.lbName(), rule});
  std::vector<String>& pgNames = rules_[rule];
  const auto profile = cliConfig_->loadBalanceProfile(rule.lbName());
  // Without a profile the rule stays findable by VRF, application and profile name, with an empty
  // group list.
  if (!profile) return;
  for (const auto& [pgName, priority] : profile->pathGroupPriority()) {
    pgNames.push_back(pgName);
    byPathGroup_.insert({pgName, rule});
  }
}

void LbRuleIndex::del(const LbRule& rule) {
  const auto pgNames = rules_.take(rule);
  if (!pgNames) return;
  for (const String& pgName : *pgNames) byPathGroup_.erase({pgName, rule});
  byProfile_.erase({rule.lbName(), rule});
  std::set<LbRule>& sharing = byApp_[rule.app()];
  sharing.erase(rule);
  if (sharing.empty()) byApp_.erase(rule.app());
}

std::vector<LbRule> LbRuleIndex::ofVrf(const L3::VrfName& vrfName) const {
  std::vector<LbRule> found;
  for (const auto& [rule, pgNames] : rules_.from({vrfName})) {
    if (rule.vrfName != vrfName) break;
    found.push_back(rule);
  }
  return found;
}

std::vector<LbRule> LbRuleIndex::ofProfile(const String& lbName) const {
  std::vector<LbRule> found;
  for (const auto& [name, rule] : byProfile_.from({lbName, {}})) {
    if (name != lbName) break;
    found.push_back(rule);
  }
  return found;
}

std::vector<LbRule> LbRuleIndex::ofApp(const VrfAppKey& app) const {
  const std::set<LbRule>* sharing = byApp_.find(app);
  return sharing ? std::vector<LbRule>(sharing->begin(), sharing->end()) : std::vector<LbRule>();
}

}  // namespace Rova
