/// The rule entries of all VRFs, found by what an event knows: a VRF, an application, a
/// load-balance profile or a path group that the profile ranks. It reads the profiles and writes
/// nothing.
///
/// An application is an application profile id within one VRF id, and has one status entry per
/// remote router. Its rules share those entries, and each that is applied writes them as its own
/// profile has them.
#pragma once

#include <set>
#include <vector>

#include "types/RovaConfig.h"
#include "types/RovaHwTypes.h"
#include "types/RovaStatus.h"

namespace Rova {

/// A rule entry with its VRF, and the VRF id under which it was applied.
struct LbRule {
  L3::VrfName vrfName;
  U32 vrfId = 0;
  Halvo::HalvoRuleEntry entry;

  const String& lbName() const { return entry.actionName; }
  VrfAppKey app() const { return {vrfId, entry.appProfileId}; }
  LbProfileKey lbKey(const Kerno::IpGenAddr& router) const {
    return {router, entry.appProfileId, vrfId};
  }
  QOR_VALUE(LbRule, vrfName, vrfId, entry);
};

class LbRuleIndex {
 public:
  explicit LbRuleIndex(Ptr<const RovaCliConfig> cliConfig) : cliConfig_(std::move(cliConfig)) {}

  /// Files the rule under the path groups that its profile ranks now, and under no others.
  void add(const LbRule& rule);
  void del(const LbRule& rule);

  std::vector<LbRule> ofVrf(const L3::VrfName& vrfName) const;
  std::vector<LbRule> ofProfile(const String& lbName) const;
  std::vector<LbRule> ofApp(const VrfAppKey& app) const;

  /// Calls `visit(vrfName)` for every VRF with a rule that ranks the path group.
  template <class Visit>
  void forEachVrfRanking(const String& pgName, Visit visit) const {
    Qor::Optional<L3::VrfName> visited;
    for (const auto& [group, rule] : byPathGroup_.from({pgName, {}})) {
      if (group != pgName) break;
      if (visited != rule.vrfName) visit(visited.emplace(rule.vrfName));
    }
  }

  /// Calls `visit(rule)` for every rule of the VRF that ranks the path group.
  template <class Visit>
  void forEachRuleRanking(const String& pgName, const L3::VrfName& vrfName, Visit visit) const {
    for (const auto& [group, rule] : byPathGroup_.from({pgName, {vrfName}})) {
      if (group != pgName || rule.vrfName != vrfName) break;
      visit(rule);
    }
  }

 private:
  const Ptr<const RovaCliConfig> cliConfig_;
  Qor::Map<LbRule, std::vector<String>> rules_;  ///< Each with the groups that it is filed under.
  Qor::Map<VrfAppKey, std::set<LbRule>> byApp_;
  Qor::Set<std::pair<String, LbRule>> byProfile_;
  Qor::Set<std::pair<String, LbRule>> byPathGroup_;
};

}  // namespace Rova
