/*
 * Keeps the stored rows of WAN ids in step with the WAN id store. Changes to the store become
 * queued row operations, one row per WAN id, with the interface as JSON text. The two reconcile
 * methods work in opposite directions: on a reboot the rows fill the store, on an agent restart
 * the store dictates the rows.
 */
#include "pathid/JsonRecords.h"
#include "pathid/RovaPersistenceSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPersistenceSm");

namespace Rova {
namespace {

/// The directory gives out no WAN id beyond 16 bits.
constexpr SqlKey kMaxWanIdKey = std::numeric_limits<U16>::max();

SqlKey keyOf(RovaWanId wanId) { return wanId.value() & kMaxWanIdKey; }

}  // namespace

RovaWanIdPersistenceSm::RovaWanIdPersistenceSm(Ptr<Brumo::TaskScheduler> scheduler, String dbPath,
                                               String tableName, U32 supportedTableVersion,
                                               Ptr<WanIdToLocalIntfInfo> rovaWanIdStore)
    : RovaPersistenceBaseSm(std::move(scheduler), std::move(dbPath), std::move(tableName),
                            supportedTableVersion),
      rovaWanIdStore_(std::move(rovaWanIdStore)) {
  QOR_ASSERT(rovaWanIdStore_ != nullptr);
  watch(rovaWanIdStore_, WanIdToLocalIntfInfo::wanIdId, &RovaWanIdPersistenceSm::handleWanId);
  // Comes after the store is set and watched, since both reconcile methods use it.
  handleInitialized();
}

void RovaWanIdPersistenceSm::reconcileOnReboot(const SqlRows& rows) {
  QOR_TRACE_ENTRY(7);
  Qor::Map<LocalIntfInfo, RovaWanId> wanIds;
  // Keys ascend, so of two rows for one interface the higher wins: with 2 and 5, the exchange at 5
  // hands back 2, and row 2 is deleted.
  for (const auto& [key, text] : rows) {
    const LocalIntfInfo info = localIntfInfoFromJson(text);
    // The range is tested on the full 64-bit key, before it is made a RovaWanId, and the row is
    // deleted by that same key.
    if (!info || key < 1 || key > kMaxWanIdKey) {
      QOR_TRACE(8, "Failed to parse json for wanId: {}, deleting entry from db", key);
      removeRow(key);
    } else if (const RovaWanId loser = std::exchange(wanIds[info], RovaWanId(key))) {
      QOR_TRACE(8, "wanId: {} duplicates wanId: {}, deleting entry from db", loser, key);
      removeRow(keyOf(loser));
    }
  }
  // Emptied first, so that no id without a surviving row stays.
  rovaWanIdStore_->wanIdDelAll();
  for (const auto& [info, wanId] : wanIds) rovaWanIdStore_->wanIdIs(wanId, info);
}

void RovaWanIdPersistenceSm::reconcileOnAgentRestart(const SqlRows& rows) {
  QOR_TRACE_ENTRY(7);
  SqlRows wanted;
  for (const auto& [wanId, info] : rovaWanIdStore_->wanId()) wanted[keyOf(wanId)] = toJson(info);
  queueDifference(rows, wanted);
}

void RovaWanIdPersistenceSm::handleWanId(RovaWanId wanId, const LocalIntfInfo* was,
                                         const LocalIntfInfo* now) {
  QOR_TRACE(7, "wanId: {}", wanId);
  if (!readComplete()) return;
  // A null `now` means that the id was deleted; a null `was`, that it is new.
  if (!now) {
    QOR_TRACE(3, "Removing WanId : {}", wanId);
    return removeRow(keyOf(wanId));
  }
  std::string text = toJson(*now);
  QOR_TRACE(3, "Adding WanId : {} LocalIntfInfo : {}", wanId, text);
  // As an add, a rewrite could be cancelled by a removal, which would leave the old row behind.
  addToAccumulator(
      keyOf(wanId), std::move(text),
      was ? PersistenceOperation::updatePersistenceOp : PersistenceOperation::addPersistenceOp);
}

Ptr<RovaWanIdPersistenceSm> rovaWanIdPersistenceSmFactory(
    const Ptr<Brumo::TaskScheduler>& scheduler, const String& dbPath, const String& tableName,
    U32 supportedTableVersion, const Ptr<WanIdToLocalIntfInfo>& rovaWanIdStore) {
  return RovaWanIdPersistenceSm::RovaWanIdPersistenceSmIs(scheduler, dbPath, tableName,
                                                          supportedTableVersion, rovaWanIdStore);
}

}  // namespace Rova
