/// The two machines that mirror a store into an SQLite table, and fill it from there after a
/// reboot.
///
/// The table is right only at a reboot, which shows in a store without `readComplete`. From then
/// on the store is: its changes are merged per key in the accumulator, and a timer task writes them
/// in small transactions. Whenever the table's content is in doubt, because it could not be loaded
/// or has vanished, that task first compares it with the store again.
#pragma once

#include "pathid/RovaSqlWriter.h"
#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"
#include "types/RovaStores.h"

namespace Rova {

QOR_ENUM(PersistenceOperation, addPersistenceOp, removePersistenceOp, updatePersistenceOp);

/// The write that one key waits for. An add promises that the table has no such row yet.
struct AccumulatorEntry {
  std::string data;
  PersistenceOperation operation = PersistenceOperation::addPersistenceOp;
  U16 writeAttempts = 0;  ///< The refusals since the entry last changed.
  QOR_VALUE(AccumulatorEntry, data, operation, writeAttempts);
};

class RovaPersistenceBaseSm : public Fenna::Reactor {
 public:
  /// The rows of one transaction; also how many must wait to be written without delay.
  U16 maxBatchSize() const { return maxBatchSize_; }
  void maxBatchSizeIs(U16 size) { maxBatchSize_ = size; }
  /// How long a lone change waits, and the pause after a failure.
  Qor::Seconds maxFlushDelay() const { return maxFlushDelay_; }
  void maxFlushDelayIs(Qor::Seconds delay) { maxFlushDelay_ = delay; }
  /// How often the database may refuse a row before it is given up.
  U16 maxWriteAttempts() const { return maxWriteAttempts_; }
  void maxWriteAttemptsIs(U16 attempts) { maxWriteAttempts_ = attempts; }

  /// The changes that are not written yet, plus one while the table is in doubt. Teardown drops
  /// them; an agent restart finds them again in the store.
  std::size_t pendingWrites() const { return accumulator_.size() + (tableInDoubt_ ? 1 : 0); }
  AccumulatorEntry accumulator(SqlKey key) const { return accumulator_.get(key); }
  const Ptr<Brumo::TimerTask>& persistenceWriterTask() const { return persistenceWriterTask_; }

  /// Empties the table, and neither the store nor the accumulator.
  void deleteAll();

 protected:
  RovaPersistenceBaseSm(Ptr<Brumo::TaskScheduler> scheduler, String dbPath, String tableName,
                        U32 supportedTableVersion);

  /// The last step of a subclass's constructor. Throws for a table name that SQL cannot take.
  void handleInitialized();
  void addToAccumulator(SqlKey key, std::string data, PersistenceOperation operation);
  void removeRow(SqlKey key);
  /// Queues the writes that turn `rows` into `wanted`.
  void queueDifference(const SqlRows& rows, const SqlRows& wanted);

 private:
  struct Batch;

  virtual bool readComplete() const = 0;
  virtual void readCompleteIs(bool complete) = 0;
  /// The table follows the store.
  virtual void reconcileOnAgentRestart(const SqlRows& rows) = 0;
  /// The store follows the table, and the rows that it cannot take are removed.
  virtual void reconcileOnReboot(const SqlRows& rows) = 0;

  void doCleanup() override;

  // RovaPersistenceBaseSm.cpp
  void sync();
  bool resync();
  Qor::Optional<SqlRows> loadTable();

  // PersistenceWriterTask.cpp
  Qor::Seconds flushDelay() const;
  void flush();
  void reschedule(Qor::Seconds delay);
  bool processOneAccumulatorBatch();
  Qor::Optional<Batch> writeBatch();
  bool write(SqlKey key, const AccumulatorEntry& entry);
  bool commit(const Batch& batch);

  const String dbPath_;
  const String tableName_;
  const U32 supportedTableVersion_;
  U16 maxBatchSize_ = 2;
  Qor::Seconds maxFlushDelay_ = 5.0;
  U16 maxWriteAttempts_ = 5;

  Ptr<RovaSqlWriter> writer_;
  const Ptr<Brumo::TimerTask> persistenceWriterTask_;
  Qor::Map<SqlKey, AccumulatorEntry> accumulator_;
  /// Where the next batch starts, so that rows which fail do not hold up the others.
  Qor::Optional<SqlKey> persistenceWriterBookmark_;
  /// While set, the accumulator is not all that the table lacks, and nothing is written.
  bool tableInDoubt_ = true;
};

/// Keeps each path index as a row that holds its endpoint.
class RovaPathIdPersistenceSm final : public RovaPersistenceBaseSm {
 public:
  FENNA_CREATOR(RovaPathIdPersistenceSm);
  RovaPathIdPersistenceSm(Ptr<Brumo::TaskScheduler> scheduler, String dbPath, String tableName,
                          U32 supportedTableVersion, Ptr<RovaPathIdStore> rovaPathIdStore);

 private:
  bool readComplete() const override { return rovaPathIdStore_->readComplete(); }
  void readCompleteIs(bool complete) override { rovaPathIdStore_->readCompleteIs(complete); }
  void reconcileOnAgentRestart(const SqlRows& rows) override;
  void reconcileOnReboot(const SqlRows& rows) override;
  void handlePathId(const PathEndpoint& endpoint, const RovaPathIndex* was,
                    const RovaPathIndex* now);

  const Ptr<RovaPathIdStore> rovaPathIdStore_;
};

Ptr<RovaPathIdPersistenceSm> rovaPathIdPersistenceSmFactory(
    const Ptr<Brumo::TaskScheduler>& scheduler, const String& dbPath, const String& tableName,
    U32 supportedTableVersion, const Ptr<RovaPathIdStore>& rovaPathIdStore);

/// Keeps each WAN id as a row that holds its local endpoint.
class RovaWanIdPersistenceSm final : public RovaPersistenceBaseSm {
 public:
  FENNA_CREATOR(RovaWanIdPersistenceSm);
  RovaWanIdPersistenceSm(Ptr<Brumo::TaskScheduler> scheduler, String dbPath, String tableName,
                         U32 supportedTableVersion, Ptr<WanIdToLocalIntfInfo> rovaWanIdStore);

 private:
  bool readComplete() const override { return rovaWanIdStore_->readComplete(); }
  void readCompleteIs(bool complete) override { rovaWanIdStore_->readCompleteIs(complete); }
  void reconcileOnAgentRestart(const SqlRows& rows) override;
  void reconcileOnReboot(const SqlRows& rows) override;
  void handleWanId(RovaWanId wanId, const LocalIntfInfo* was, const LocalIntfInfo* now);

  const Ptr<WanIdToLocalIntfInfo> rovaWanIdStore_;
};

Ptr<RovaWanIdPersistenceSm> rovaWanIdPersistenceSmFactory(
    const Ptr<Brumo::TaskScheduler>& scheduler, const String& dbPath, const String& tableName,
    U32 supportedTableVersion, const Ptr<WanIdToLocalIntfInfo>& rovaWanIdStore);

}  // namespace Rova
