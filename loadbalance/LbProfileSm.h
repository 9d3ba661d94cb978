/// Joins rules, site groups and load-balance profiles into `LbProfileStatus`: per remote router,
/// application profile and VRF, an LB id, the constraints and the priority of each path.
///
/// Each rule entry writes the entries of its application with the paths and constraints of its own
/// profile. An entry outlives its paths, so that a router that flaps keeps its LB id; it goes with
/// its rule or its profile, and the application's other rules are applied again. A key that finds
/// no free id waits for one.
#pragma once

#include <deque>

#include "loadbalance/LbRuleIndex.h"
#include "platform/qorfenna/ReactorMap.h"
#include "types/RovaTypes.h"

namespace Rova {

class LbProfileSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(LbProfileSm);
  /// LB ids run from 1 to `maxLbIndex`.
  LbProfileSm(Ptr<const RovaStatusDir> rovaStatusDir, Ptr<const SiteGroupStatus> siteGroupStatus,
              Ptr<const RovaCliConfig> cliConfig, Ptr<RovaDb> rovaDb,
              Ptr<LbProfileStatus> lbProfileStatus, U16 maxLbIndex);
  ~LbProfileSm() override;

  U16 maxLbIndex() const { return maxLbIndex_; }
  bool initialized() const { return initialized_; }

 private:
  class NestedSm_RovaRuleStatus;
  class NestedSm_SiteGroupStatusEntry;
  class NestedSm_LoadBalanceProfile;

  static VrfAppKey appOf(const LbProfileKey& lbKey) { return {lbKey.vrfId, lbKey.appProfileId}; }

  // LbProfileSm.cpp: what the inputs set off.
  void initializeFreeLbIds();
  void handleInitialized();
  void handleVrfNameToId(const L3::VrfName& vrfName);

  // LbProfileJoin.cpp: which entries a change concerns.
  void handleRovaRuleEntry(const Halvo::HalvoRuleEntry& ruleEntry, const L3::VrfName& vrfName,
                           U32 vrfId);
  void applyRuleEntry(const LbRule& rule, bool remove,
                      const Kerno::IpGenAddr* onlyRouter = nullptr);
  void handleLbRovaRuleEntries(const String& lbName);
  void handleVrfLbIdStatus(const SiteGroupKey& siteGroupKey, RovaPathIndex pathIndex,
                           const L3::VrfName& vrfName, bool removePath);
  void withdrawRules(const std::vector<LbRule>& rules);
  void shrinkApplication(const VrfAppKey& app);
  std::vector<LbRule> liveRulesOf(const VrfAppKey& app) const;
  std::set<SiteGroupKey> siteGroupsOf(const LbRule& rule, const LoadBalanceProfile* profile,
                                      const Kerno::IpGenAddr* onlyRouter) const;
  std::vector<String> pathGroupsTo(const Kerno::IpGenAddr& router) const;
  bool ranksPathTo(const LbRule& rule, const Kerno::IpGenAddr& router) const;
  bool isWanted(const LbProfileKey& lbKey) const;
  void serveWaitingKeys();
  void forgetUnwantedKeys(const Kerno::IpGenAddr& router);
  void onZombie() override;

  // LbProfileEntries.cpp: the entries and their ids.
  Ptr<LbProfileStatusEntry> createLbIdStatus(const LbProfileKey& lbKey, const String& lbName);
  Ptr<LbProfileStatusEntry> createWithFreeLbId(const LbProfileKey& lbKey);
  void deleteLbIdStatus(const LbProfileKey& lbKey);
  void addLbIdPath(const LbProfileKey& lbKey, const String& lbName, const String& pgName,
                   RovaPathIndex pathIndex);
  void deleteLbIdPath(const LbProfileKey& lbKey, RovaPathIndex pathIndex);
  void updateLbIdPath(const LbProfileKey& lbKey, const String& lbName, const String& pgName,
                      RovaPathIndex pathIndex, bool removePath);
  void updateLbIdGenId(const LbProfileKey& lbKey);

  const Ptr<const RovaStatusDir> rovaStatusDir_;
  const Ptr<const SiteGroupStatus> siteGroupStatus_;
  const Ptr<const RovaCliConfig> cliConfig_;
  const Ptr<RovaDb> rovaDb_;
  const Ptr<LbProfileStatus> lbProfileStatus_;
  const U16 maxLbIndex_;

  /// First in, first out, so that the forwarding plane is long done with an id that comes again.
  std::deque<U16> freeLbId_;
  Qor::Set<LbProfileKey> waitingKeys_;

  LbRuleIndex rules_;
  /// The keys that have an entry or wait for one.
  Qor::Set<std::pair<VrfAppKey, Kerno::IpGenAddr>> routersByApp_;
  Qor::Set<std::pair<Kerno::IpGenAddr, String>> pathGroupsByRouter_;

  // The rules come first: at teardown they take every entry with them.
  QorFenna::ReactorMap<L3::VrfName, NestedSm_RovaRuleStatus> rovaRuleStatus_;
  QorFenna::ReactorMap<SiteGroupKey, NestedSm_SiteGroupStatusEntry> siteGroupStatusEntry_;
  QorFenna::ReactorMap<String, NestedSm_LoadBalanceProfile> loadBalanceProfile_;
  bool initialized_ = false;
};

Ptr<LbProfileSm> lbProfileSmFactory(const Ptr<const RovaStatusDir>& rovaStatusDir,
                                    const Ptr<const SiteGroupStatus>& siteGroupStatus,
                                    const Ptr<const RovaCliConfig>& cliConfig,
                                    const Ptr<RovaDb>& rovaDb,
                                    const Ptr<LbProfileStatus>& lbProfileStatus, U16 maxLbIndex);

}  // namespace Rova
