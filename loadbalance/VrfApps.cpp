// The VRF status, which gives the names behind the ids in a load-balance key.
#include "loadbalance/RovaLoadBalancerSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaLoadBalancerSm");

namespace Rova {

/// Null when there is none, or when the status directory asks us to keep away from it.
Ptr<VrfStatus> RovaLoadBalancerSm::writableVrfStatus() const {
  const auto statusDir = Fenna::dynamicCast<RovaStatusDir>(halvoStatusDir_);
  return statusDir && !statusDir->skip() ? statusDir->rovaVrfStatus() : nullptr;
}

void RovaLoadBalancerSm::handleHalvoRuleEntry(const Halvo::HalvoRuleEntry& ruleEntry,
                                              const String& profileName, const L3::VrfName& vrfName,
                                              bool remove) {
  QOR_TRACE_ENTRY(8);
  const auto vrfStatus = writableVrfStatus();
  if (!vrfStatus) return;
  const VrfAppKey key{vrfNameToId_.get(vrfName), ruleEntry.appProfileId};
  vrfStatus->vrfIdToNameIs(key.vrfId, vrfName);
  if (remove) {
    vrfAppsByVrf_.erase({vrfName, key});
    vrfStatus->vrfAppDel(key);
  } else {
    vrfAppsByVrf_.insert({vrfName, key});
    vrfStatus->vrfAppIs({key, vrfName, profileName});
  }
}

void RovaLoadBalancerSm::handleHalvoVrfPolicyMapping(const L3::VrfName& vrfName,
                                                     const String& policyName, bool remove) {
  if (!remove || halvoStatusDir_->skip()) return;
  QOR_TRACE(8, "Remove vrfName: {} policyName: {}", vrfName, policyName);
  deleteVrfApps(vrfName);
}

/// Takes over the records of an earlier run, so that they go like our own.
void RovaLoadBalancerSm::adoptVrfApps() {
  const auto vrfStatus = writableVrfStatus();
  if (!vrfStatus) return;
  for (const auto& [key, app] : vrfStatus->vrfApp()) vrfAppsByVrf_.insert({app.vrfName, key});
}

void RovaLoadBalancerSm::deleteVrfApps(const L3::VrfName& vrfName,
                                       const std::function<bool(const VrfAppKey&)>& keep) {
  const auto vrfStatus = writableVrfStatus();
  if (!vrfStatus) return;
  for (const auto& [owner, key] : vrfAppsByVrf_.from({vrfName, {}})) {
    if (owner != vrfName) break;
    if (keep && keep(key)) continue;
    vrfAppsByVrf_.erase({vrfName, key});
    // The VRF id may have passed to another VRF, and the record with it.
    if (vrfStatus->vrfApp(key).vrfName == vrfName) vrfStatus->vrfAppDel(key);
  }
}

/// The records made under an id that the VRF has no more.
void RovaLoadBalancerSm::deleteVrfAppsOfOtherIds(const L3::VrfName& vrfName) {
  const U32 vrfId = vrfNameToId_.get(vrfName);
  deleteVrfApps(vrfName, [&](const VrfAppKey& key) { return key.vrfId == vrfId; });
}

/// The records of an earlier run that no rule entry has written again.
void RovaLoadBalancerSm::deleteVrfAppsWithoutEntry() {
  Qor::Optional<L3::VrfName> visited;
  for (const auto& [vrfName, key] : vrfAppsByVrf_) {
    if (visited == vrfName) continue;
    Qor::Set<VrfAppKey> carried;
    if (const auto ruleStatus = halvoStatusDir_->halvoRuleStatus(vrfName)) {
      const U32 vrfId = vrfNameToId_.get(vrfName);
      for (const auto& entry : ruleStatus->halvoRuleEntry()) {
        carried.insert({vrfId, entry.appProfileId});
      }
    }
    deleteVrfApps(visited.emplace(vrfName),
                  [&](const VrfAppKey& each) { return carried.contains(each); });
  }
}

}  // namespace Rova
