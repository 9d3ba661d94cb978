/*
 * Turns path index assignments into table rows, with the index as key and the endpoint as JSON
 * text, and back. Changes of the store reach handlePathId(), which queues row writes in the base
 * class. After a load the base calls one of the two reconcile methods: on a reboot the rows fill
 * the store, on an agent restart the store decides the rows.
 */
#include "pathid/JsonRecords.h"
#include "pathid/RovaPersistenceSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPersistenceSm");

namespace Rova {

RovaPathIdPersistenceSm::RovaPathIdPersistenceSm(Ptr<Brumo::TaskScheduler> scheduler, String dbPath,
                                                 String tableName, U32 supportedTableVersion,
                                                 Ptr<RovaPathIdStore> rovaPathIdStore)
    : RovaPersistenceBaseSm(std::move(scheduler), std::move(dbPath), std::move(tableName),
                            supportedTableVersion),
      rovaPathIdStore_(std::move(rovaPathIdStore)) {
  QOR_ASSERT(rovaPathIdStore_ != nullptr);
  watch(rovaPathIdStore_, RovaPathIdStore::pathEndpointToIndexId,
        &RovaPathIdPersistenceSm::handlePathId);
  // Must come last: it loads the table at once through this class's overrides, which use the
  // store.
  handleInitialized();
}

void RovaPathIdPersistenceSm::reconcileOnReboot(const SqlRows& rows) {
  QOR_TRACE_ENTRY(7);
  rovaPathIdStore_->pathEndpointToIndexDelAll();
  for (const auto& [key, text] : rows) {
    const PathEndpoint endpoint = pathEndpointFromJson(text);
    // Index 0 means none, as the test of `loser` shows, so key 0 is no valid row.
    if (!endpoint || key < 1 || key > RovaPathIndex::max) {
      QOR_TRACE(8, "Failed to parse json for pathId: {}, deleting entry from db", key);
      removeRow(key);
      continue;
    }
    // A crash between two batches can leave an endpoint under both its old and its new index.
    if (const RovaPathIndex loser = rovaPathIdStore_->pathEndpointToIndex(endpoint)) {
      QOR_TRACE(8, "pathId: {} duplicates pathId: {}, deleting entry from db", loser, key);
      removeRow(loser.value());
    }
    // If rows 3 and 9 hold one endpoint and 3 comes first, 9 finds 3 as the loser; row 3 goes and
    // 9 stays.
    rovaPathIdStore_->pathEndpointToIndexIs(endpoint, RovaPathIndex(key));
  }
}

void RovaPathIdPersistenceSm::reconcileOnAgentRestart(const SqlRows& rows) {
  QOR_TRACE_ENTRY(7);
  SqlRows wanted;
  for (const auto& [endpoint, index] : rovaPathIdStore_->pathEndpointToIndex()) {
    wanted[index.value()] = toJson(endpoint);
  }
  queueDifference(rows, wanted);
}

void RovaPathIdPersistenceSm::handlePathId(const PathEndpoint& endpoint, const RovaPathIndex* was,
                                           const RovaPathIndex* now) {
  QOR_TRACE(7, "endPoint: {}", endpoint);
  if (!readComplete()) return;
  // An endpoint that moves from index 3 to 9 has both values: row 3 is removed and row 9 added.
  if (was) {
    QOR_TRACE(3, "Removing PathId : {}", *was);
    removeRow(was->value());
  }
  if (now) {
    QOR_TRACE(3, "Adding PathId : {} PathEndpoint : {}", *now, endpoint);
    addToAccumulator(now->value(), toJson(endpoint), PersistenceOperation::addPersistenceOp);
  }
}

Ptr<RovaPathIdPersistenceSm> rovaPathIdPersistenceSmFactory(
    const Ptr<Brumo::TaskScheduler>& scheduler, const String& dbPath, const String& tableName,
    U32 supportedTableVersion, const Ptr<RovaPathIdStore>& rovaPathIdStore) {
  return RovaPathIdPersistenceSm::RovaPathIdPersistenceSmIs(scheduler, dbPath, tableName,
                                                            supportedTableVersion, rovaPathIdStore);
}

}  // namespace Rova
