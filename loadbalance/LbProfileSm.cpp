#include "loadbalance/LbProfileSm.h"

#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaLbSm");

namespace Rova {

/// Follows the rule entries of one VRF. One that comes, or comes back, with entries applies none
/// of them: each waits for its own change, or for another that walks all rule entries.
class LbProfileSm::NestedSm_RovaRuleStatus
    : public Qor::NotifieeConst<Halvo::HalvoRuleStatus, LbProfileSm> {
 public:
  NestedSm_RovaRuleStatus(const Ptr<const Halvo::HalvoRuleStatus>& ruleStatus, LbProfileSm& sm)
      : NotifieeConst(ruleStatus, sm), vrfId_(sm.rovaDb_->vrfNameToId(vrfName())) {
    watch(ruleStatus, Halvo::HalvoRuleStatus::halvoRuleEntryId,
          &NestedSm_RovaRuleStatus::handleRovaVrfRuleEntry);
    fileRuleEntries();
    handleInitialized();
  }

  void onNotifierReplaced(const Halvo::HalvoRuleStatus& /*old*/) {
    for (const LbRule& rule : owner().rules_.ofVrf(vrfName())) owner().rules_.del(rule);
    fileRuleEntries();
  }

  /// The VRF id is part of every key, so the entries move with it.
  void vrfIdIs(U32 vrfId) {
    if (std::exchange(vrfId_, vrfId) == vrfId) return;
    owner().withdrawRules(owner().rules_.ofVrf(vrfName()));
    for (const auto& ruleEntry : notifier()->halvoRuleEntry()) handleRovaVrfRuleEntry(ruleEntry);
    owner().serveWaitingKeys();
  }

 private:
  const L3::VrfName& vrfName() const { return notifier()->vrfName(); }

  void handleInitialized() {
    QOR_TRACE_ENTRY(8);
    initialized_ = true;
  }

  /// What the rules of the other VRFs find when a path or a profile changes.
  void fileRuleEntries() {
    for (const auto& ruleEntry : notifier()->halvoRuleEntry()) {
      owner().rules_.add({vrfName(), vrfId_, ruleEntry});
    }
  }

  void handleRovaVrfRuleEntry(const Halvo::HalvoRuleEntry& ruleEntry) {
    QOR_TRACE(7, "RovaRuleEntry: {}", ruleEntry);
    owner().handleRovaRuleEntry(ruleEntry, vrfName(), vrfId_);
  }

  /// At the machine's own teardown the rule status is still there, and its entries are applied
  /// once more; the machine then deletes what is left.
  void handleRovaRuleStatusDelete() {
    QOR_TRACE_ENTRY(8);
    if (owner().rovaStatusDir_->halvoRuleStatus(vrfName()) == notifier()) {
      for (const auto& ruleEntry : notifier()->halvoRuleEntry()) {
        owner().handleRovaRuleEntry(ruleEntry, vrfName(), vrfId_);
      }
      return;
    }
    owner().withdrawRules(owner().rules_.ofVrf(vrfName()));
    owner().serveWaitingKeys();
  }

  void onZombie() override { handleRovaRuleStatusDelete(); }

  U32 vrfId_;  ///< 0 for a VRF without id.
  bool initialized_ = false;
};

/// Follows the paths of one path group to one remote router. One that comes, or comes back, with
/// paths applies none of them: each waits for its own change, or for a rule or profile change.
class LbProfileSm::NestedSm_SiteGroupStatusEntry
    : public Qor::NotifieeConst<SiteGroupStatusEntry, LbProfileSm> {
 public:
  NestedSm_SiteGroupStatusEntry(const Ptr<const SiteGroupStatusEntry>& siteGroup, LbProfileSm& sm)
      : NotifieeConst(siteGroup, sm) {
    sm.pathGroupsByRouter_.insert({key().routerIp, key().name});
    watch(siteGroup, SiteGroupStatusEntry::pathIndexEntryId,
          &NestedSm_SiteGroupStatusEntry::handleSiteGroupPathEntry);
    handleInitialized();
  }

  void onNotifierReplaced(const SiteGroupStatusEntry& /*old*/) {}

 private:
  const SiteGroupKey& key() const { return notifier()->key(); }

  void handleInitialized() {
    QOR_TRACE_ENTRY(8);
    initialized_ = true;
  }

  void handleSiteGroupPathEntry(RovaPathIndex pathIndex) {
    QOR_TRACE(7, "PathIndex: {}", pathIndex);
    owner().rules_.forEachVrfRanking(key().name, [&](const L3::VrfName& vrfName) {
      QOR_TRACE(7, "Vrf: {}", vrfName);
      const bool removePath = !notifier()->pathIndexEntryHas(pathIndex);
      owner().handleVrfLbIdStatus(key(), pathIndex, vrfName, removePath);
    });
  }

  void handleSiteGroupClear() {
    QOR_TRACE_ENTRY(8);
    owner().pathGroupsByRouter_.erase({key().routerIp, key().name});
    owner().rules_.forEachVrfRanking(key().name, [&](const L3::VrfName& vrfName) {
      for (const auto& pathIndex : notifier()->pathIndexEntry()) {
        owner().handleVrfLbIdStatus(key(), pathIndex, vrfName, /*removePath=*/true);
      }
    });
    owner().forgetUnwantedKeys(key().routerIp);
  }

  void onZombie() override { handleSiteGroupClear(); }

  bool initialized_ = false;
};

/// Follows the priorities and constraints of one load-balance profile.
class LbProfileSm::NestedSm_LoadBalanceProfile
    : public Qor::NotifieeConst<LoadBalanceProfile, LbProfileSm> {
 public:
  NestedSm_LoadBalanceProfile(const Ptr<const LoadBalanceProfile>& profile, LbProfileSm& sm)
      : NotifieeConst(profile, sm) {
    watch(profile, LoadBalanceProfile::pathGroupPriorityId,
          &NestedSm_LoadBalanceProfile::handleLbPathGroupPriority);
    for (const auto& constraint : {LoadBalanceProfile::latencyId, LoadBalanceProfile::jitterId,
                                   LoadBalanceProfile::lossRateId}) {
      watch(profile, constraint, &NestedSm_LoadBalanceProfile::handleLbConstraints);
    }
    handleInitialized();
  }

  void onNotifierReplaced(const LoadBalanceProfile& /*old*/) {
    handleLbConstraints();
    if (!isZombie()) handleLbPathGroupPriority();
  }

 private:
  const String& lbName() const { return notifier()->profileName(); }

  void handleInitialized() {
    QOR_TRACE(8, "LbName: {}", lbName());
    owner().handleLbRovaRuleEntries(lbName());
    initialized_ = true;
  }

  void handleLbPathGroupPriority(const String& pgName) {
    QOR_TRACE(8, "LbName: {} pgName: {}", lbName(), pgName);
    owner().handleLbRovaRuleEntries(lbName());
  }

  void handleLbPathGroupPriority() {
    const auto& priorities = notifier()->pathGroupPriority();
    for (const auto& [pgName, priority] : priorities) handleLbPathGroupPriority(pgName);
    // A profile that ranks nothing must still shed the paths of the one that it replaces.
    if (priorities.empty()) owner().handleLbRovaRuleEntries(lbName());
  }

  /// Every router gets an entry here, also one that no ranked path group leads to.
  void handleLbConstraints() {
    QOR_TRACE(8, "LbName: {}", lbName());
    for (const LbRule& rule : owner().rules_.ofProfile(lbName())) {
      for (const auto& [key, siteGroup] : owner().siteGroupStatus_->siteGroupStatusEntry()) {
        const LbProfileKey lbKey = rule.lbKey(key.routerIp);
        const auto entry = owner().createLbIdStatus(lbKey, lbName());
        if (entry && !entry->pathPriority().empty()) owner().updateLbIdGenId(lbKey);
      }
    }
  }

  /// The applications of the profile's rules are then made whole, as when a rule goes.
  void handleLoadBalanceProfileDelete() {
    QOR_TRACE_ENTRY(8);
    const std::vector<LbRule> rules = owner().rules_.ofProfile(lbName());
    std::set<VrfAppKey> apps;
    for (const LbRule& rule : rules) {
      owner().rules_.add(rule);  // Filed again, under what the configuration ranks now.
      apps.insert(rule.app());
      for (const auto& [key, siteGroup] : owner().siteGroupStatus_->siteGroupStatusEntry()) {
        owner().deleteLbIdStatus(rule.lbKey(key.routerIp));
      }
    }
    for (const VrfAppKey& app : apps) owner().shrinkApplication(app);
    owner().serveWaitingKeys();
  }

  void onZombie() override { handleLoadBalanceProfileDelete(); }

  bool initialized_ = false;
};

LbProfileSm::LbProfileSm(Ptr<const RovaStatusDir> rovaStatusDir,
                         Ptr<const SiteGroupStatus> siteGroupStatus,
                         Ptr<const RovaCliConfig> cliConfig, Ptr<RovaDb> rovaDb,
                         Ptr<LbProfileStatus> lbProfileStatus, U16 maxLbIndex)
    : rovaStatusDir_(std::move(rovaStatusDir)),
      siteGroupStatus_(std::move(siteGroupStatus)),
      cliConfig_(std::move(cliConfig)),
      rovaDb_(std::move(rovaDb)),
      lbProfileStatus_(std::move(lbProfileStatus)),
      maxLbIndex_(maxLbIndex),
      rules_(cliConfig_),
      rovaRuleStatus_(*this),
      siteGroupStatusEntry_(*this),
      loadBalanceProfile_(*this) {
  // Entries of an earlier run hold ids that the fresh pool would give out again.
  lbProfileStatus_->lbProfileStatusEntryDelAll();
  initializeFreeLbIds();

  // The profiles come last: making their reactors is the initial pass.
  watch(rovaDb_, RovaDb::vrfNameToIdId, &LbProfileSm::handleVrfNameToId);
  rovaRuleStatus_.follow(rovaStatusDir_, RovaStatusDir::halvoRuleStatusId);
  siteGroupStatusEntry_.follow(siteGroupStatus_, SiteGroupStatus::siteGroupStatusEntryId);
  loadBalanceProfile_.follow(cliConfig_, RovaCliConfig::loadBalanceProfileId);
  handleInitialized();
}

LbProfileSm::~LbProfileSm() = default;

void LbProfileSm::initializeFreeLbIds() {
  for (U32 lbId = 1; lbId <= maxLbIndex_; ++lbId) freeLbId_.push_back(static_cast<U16>(lbId));
}

void LbProfileSm::handleInitialized() {
  QOR_TRACE_ENTRY(8);
  initialized_ = true;
}

void LbProfileSm::handleVrfNameToId(const L3::VrfName& vrfName) {
  if (const auto rules = rovaRuleStatus_.get(vrfName))
    rules->vrfIdIs(rovaDb_->vrfNameToId(vrfName));
}

Ptr<LbProfileSm> lbProfileSmFactory(const Ptr<const RovaStatusDir>& rovaStatusDir,
                                    const Ptr<const SiteGroupStatus>& siteGroupStatus,
                                    const Ptr<const RovaCliConfig>& cliConfig,
                                    const Ptr<RovaDb>& rovaDb,
                                    const Ptr<LbProfileStatus>& lbProfileStatus, U16 maxLbIndex) {
  return LbProfileSm::LbProfileSmIs(rovaStatusDir, siteGroupStatus, cliConfig, rovaDb,
                                    lbProfileStatus, maxLbIndex);
}

}  // namespace Rova
