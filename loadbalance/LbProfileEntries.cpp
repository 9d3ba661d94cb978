// Writes the status entries, and takes and returns their LB ids.
#include "loadbalance/LbProfileSm.h"
#include "platform/qor/Trace.h"

// Keeps the pool of free LB ids in step with the status entries and writes each entry's
// constraints, path priorities and generation. An id leaves the pool when an entry is made and
// returns when that entry is deleted. Creating and deleting also maintain the index of routers by
// application and the set of waiting keys. Path changes look the entry up again and do nothing for
// a key that has none.
QOR_TRACE_FACILITY("RovaLbSm");

namespace Rova {
namespace {

constexpr const char* kCreateLbIdStatus =
    "Fenna::Ptr<Rova::LbProfileStatusEntry> Rova::LbProfileSm::createLbIdStatus(const "
    "Rova::LbProfileKey&, const Fenna::String&)";

}  // namespace

/// The key's entry, with fresh constraints; null while the key waits for an LB id.
Ptr<LbProfileStatusEntry> LbProfileSm::createLbIdStatus(const LbProfileKey& lbKey,
                                                        const String& lbName) {
  QOR_TRACE(7, "LbKey: {} lbName: {}", lbKey, lbName);
  const auto profile = cliConfig_->loadBalanceProfile(lbName);
  // Checked before the pool is touched, so a rule without a configured profile takes no id and
  // leaves no waiting key.
  if (!profile) return nullptr;
  auto entry = lbProfileStatus_->lbProfileStatusEntry(lbKey);
  if (!entry) entry = createWithFreeLbId(lbKey);
  if (!entry) return nullptr;
  entry->latencyIs(profile->latency());
  entry->jitterIs(profile->jitter());
  entry->lossRateIs(profile->lossRate());
  return entry;
}

Ptr<LbProfileStatusEntry> LbProfileSm::createWithFreeLbId(const LbProfileKey& lbKey) {
  QOR_TRACE_FUNCTION(kCreateLbIdStatus);
  // Recorded before the pool is checked, so that shrinkApplication and onZombie also find keys
  // that only wait.
  routersByApp_.insert({appOf(lbKey), lbKey.routerIp});
  if (freeLbId_.empty()) {
    if (waitingKeys_.insert(lbKey)) QOR_TRACE(0, "No free LbId for LbKey: {}", lbKey);
    return nullptr;
  }
  waitingKeys_.erase(lbKey);
  const U16 lbId = freeLbId_.front();
  freeLbId_.pop_front();
  auto entry = lbProfileStatus_->lbProfileStatusEntryIs(lbKey);
  entry->lbIndexIs(lbId);
  QOR_TRACE(7, "LbId: {}", lbId);
  return entry;
}

void LbProfileSm::deleteLbIdStatus(const LbProfileKey& lbKey) {
  QOR_TRACE(7, "Deleting LbKey: {}", lbKey);
  routersByApp_.erase({appOf(lbKey), lbKey.routerIp});
  waitingKeys_.erase(lbKey);
  // A key that was only waiting has no entry and hands back no id. With 7 and 8 free, deleting the
  // entry with id 3 leaves 7, 8, 3, so the next key gets 7.
  if (const auto entry = lbProfileStatus_->lbProfileStatusEntryDel(lbKey)) {
    freeLbId_.push_back(entry->lbIndex());
  }
}

void LbProfileSm::addLbIdPath(const LbProfileKey& lbKey, const String& lbName, const String& pgName,
                              RovaPathIndex pathIndex) {
  QOR_TRACE_ENTRY(8);
  const auto entry = lbProfileStatus_->lbProfileStatusEntry(lbKey);
  const auto profile = cliConfig_->loadBalanceProfile(lbName);
  // The path of a waiting key is dropped here; serveWaitingKeys applies the rules again once an id
  // is free.
  if (!entry || !profile) return;
  // 65535 for a group that the profile does not rank.
  const Sorn::PathGroupPriority priority = profile->pathGroupPriority(pgName);
  QOR_TRACE(7, "LbKey: {} lbName: {} pgName: {} pathIndex: {} priority: {}", lbKey, lbName, pgName,
            pathIndex, priority);
  entry->pathPriorityIs(pathIndex, priority);
}

void LbProfileSm::deleteLbIdPath(const LbProfileKey& lbKey, RovaPathIndex pathIndex) {
  QOR_TRACE(7, "LbKey: {} pathIndex: {}", lbKey, pathIndex);
  if (const auto entry = lbProfileStatus_->lbProfileStatusEntry(lbKey)) {
    entry->pathPriorityDel(pathIndex);
  }
}

void LbProfileSm::updateLbIdPath(const LbProfileKey& lbKey, const String& lbName,
                                 const String& pgName, RovaPathIndex pathIndex, bool removePath) {
  QOR_TRACE_ENTRY(8);
  if (removePath) {
    QOR_TRACE(7, "Delete path, SiteIp: {} App Profile Id: {} Vrf Id: {}", lbKey.routerIp,
              lbKey.appProfileId, lbKey.vrfId);
    deleteLbIdPath(lbKey, pathIndex);
  } else {
    QOR_TRACE(7, "Add path, SiteIp: {} App Profile Id: {} Vrf Id: {}", lbKey.routerIp,
              lbKey.appProfileId, lbKey.vrfId);
    // The result may be null, as addLbIdPath repeats the lookup.
    createLbIdStatus(lbKey, lbName);
    addLbIdPath(lbKey, lbName, pgName, pathIndex);
  }
  // Comes after the path change, so the new generation covers it; removals count too.
  updateLbIdGenId(lbKey);
}

void LbProfileSm::updateLbIdGenId(const LbProfileKey& lbKey) {
  QOR_TRACE(7, "LbKey: {}", lbKey);
  const auto entry = lbProfileStatus_->lbProfileStatusEntry(lbKey);
  if (!entry) {
    QOR_TRACE(7, "No status entry");
    return;
  }
  const U32 oldGenId = entry->genId();
  entry->genIdIs(oldGenId + 1);
  QOR_TRACE(7, "oldGenId: {}", oldGenId);
}

}  // namespace Rova
