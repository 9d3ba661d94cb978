// The accumulator of a persistence machine, and the task that writes it out.
#include <vector>

#include "pathid/RovaPersistenceSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPersistenceSm");

namespace Rova {
namespace {

constexpr auto kAdd = PersistenceOperation::addPersistenceOp;
constexpr auto kRemove = PersistenceOperation::removePersistenceOp;
constexpr auto kUpdate = PersistenceOperation::updatePersistenceOp;

}  // namespace

/// What became of the keys of one transaction. None of it counts until the commit.
struct RovaPersistenceBaseSm::Batch {
  // Rows given up are left out: they cost no write, so they take no room in the batch.
  std::size_t processed() const { return written.size() + refused.size(); }

  std::vector<SqlKey> written;
  std::vector<SqlKey> refused;
  std::vector<SqlKey> givenUp;
  // Where the next batch starts. Unset when the walk has reached the end, which sends the next one
  // back to the beginning.
  Qor::Optional<SqlKey> stopKey;
};

void RovaPersistenceBaseSm::addToAccumulator(SqlKey key, std::string data,
                                             PersistenceOperation operation) {
  QOR_TRACE(8, "key : {} data : {} operation : {}", key, data, operation);
  const auto [entry, isNew] = accumulator_.findOrInsert(key);
  // The add has not been written, so both changes vanish together. A task that is already
  // scheduled may then find the accumulator empty, and just returns.
  if (!isNew && entry.operation == kAdd && operation == kRemove) {
    QOR_TRACE(3, "Deleting an add operation from accumulator. key : {}", key);
    accumulator_.erase(key);
    return;
  }
  // The file may still have the row, so a remove followed by an add becomes one update with the
  // new data.
  if (!isNew && entry.operation != kAdd && operation == kAdd) {
    operation = kUpdate;
    QOR_TRACE(3, "Updated the operation type to {} due to exising entry with operation type {}",
              operation, entry.operation);
  }
  // Replaced as a whole, so attempts counted against the older data are not carried over.
  entry = {std::move(data), operation};
  persistenceWriterTask_->scheduleTaskLowestDelay(flushDelay());
}

void RovaPersistenceBaseSm::removeRow(SqlKey key) { addToAccumulator(key, {}, kRemove); }

Qor::Seconds RovaPersistenceBaseSm::flushDelay() const {
  // With a maxBatchSize_ of 100, 99 entries wait for the full delay and the hundredth brings it
  // down to 0. While the table is in doubt even a full batch waits.
  return accumulator_.size() >= maxBatchSize_ && !tableInDoubt_ ? 0 : maxFlushDelay_;
}

void RovaPersistenceBaseSm::flush() {
  QOR_TRACE(7, "tableName : {}", tableName_);
  // Comes before the check for an empty accumulator, so a table in doubt is seen to even when
  // nothing waits to be written.
  if (tableInDoubt_ && !resync()) return reschedule(maxFlushDelay_);
  if (accumulator_.empty()) {
    QOR_TRACE(8, "No entries found in the acumulator, skipping flush now");
    return;
  }
  // Refused rows stay in the accumulator, but cannot keep the loop going for good: their attempts
  // are counted until they are given up.
  while (!persistenceWriterTask_->taskShouldYield() && !accumulator_.empty()) {
    if (!processOneAccumulatorBatch()) {
      QOR_TRACE(8, "Failed to process batch, yielding now and re-trying");
      tableInDoubt_ = writer_->foundTableGone();
      return reschedule(maxFlushDelay_);
    }
  }
  if (!accumulator_.empty()) reschedule(flushDelay());
}

void RovaPersistenceBaseSm::reschedule(Qor::Seconds delay) {
  QOR_TRACE(8, "Re-scheduling the task after a delay of {}", delay);
  persistenceWriterTask_->taskWorkPendingIs(static_cast<U32>(pendingWrites()));
  persistenceWriterTask_->scheduleTaskDelay(delay);
}

/// False when the trouble lies with the database and not with a row. That costs no attempt.
bool RovaPersistenceBaseSm::processOneAccumulatorBatch() {
  QOR_TRACE(7, "tableName : {}", tableName_);
  if (!writer_->preWrite()) {
    QOR_TRACE(8, "Failed to initialize writer, skipping batch processing");
    return false;
  }
  const Qor::Optional<Batch> batch = writer_->foundTableGone() ? std::nullopt : writeBatch();
  if (!batch) {
    writer_->closeSqliteConnection();
    return false;
  }
  // Moves on even if the commit fails, so one stretch of keys does not hold up the rest. With
  // batches of two and keys 1 to 5, the walk takes 1 and 2, then 3 and 4, then 5, and only then
  // returns to whatever is left of the first two.
  persistenceWriterBookmark_ = batch->stopKey;
  return commit(*batch);
}

Qor::Optional<RovaPersistenceBaseSm::Batch> RovaPersistenceBaseSm::writeBatch() {
  Batch batch;
  const auto& bookmark = persistenceWriterBookmark_;
  for (const auto& [key, entry] : bookmark ? accumulator_.from(*bookmark) : accumulator_.begin()) {
    if (batch.processed() >= maxBatchSize_) {
      batch.stopKey = key;
      break;
    }
    // With a maxWriteAttempts_ of 3, a row refused three times is dropped at the fourth visit
    // without another try.
    if (entry.writeAttempts >= maxWriteAttempts_) {
      QOR_TRACE(8, "Failed to write key: {} more than {} times, ignoring this entry", key,
                entry.writeAttempts);
      batch.givenUp.push_back(key);
    } else if (write(key, entry)) {
      batch.written.push_back(key);
    } else {
      QOR_TRACE(8, "Failed to write key: {} to the database", key);
      // Any other failure is not held against the row: the batch is abandoned, no attempt is
      // counted, and its entries stay for a later try.
      if (writer_->failure() != SqlFailure::refused) return std::nullopt;
      batch.refused.push_back(key);
    }
  }
  return batch;
}

bool RovaPersistenceBaseSm::write(SqlKey key, const AccumulatorEntry& entry) {
  QOR_TRACE(8, "Processing key: {}, value: {}", key, entry.data);
  if (entry.operation == kRemove) return writer_->deleteEntry(key);
  if (entry.operation == kUpdate) return writer_->updateEntry(key, entry.data);
  return writer_->addEntry(key, entry.data);
}

bool RovaPersistenceBaseSm::commit(const Batch& batch) {
  if (!writer_->postWrite()) {
    QOR_TRACE(8, "Failed to flush {} accumulator entries to the file", batch.processed());
    // A commit can fail after its rows have reached the file, so no removal may cancel these.
    for (const SqlKey key : batch.written) {
      PersistenceOperation& operation = accumulator_[key].operation;
      if (operation == kAdd) operation = kUpdate;
    }
    return false;
  }
  QOR_TRACE(8, "Entries processed: {}, Entries written successfully: {}", batch.processed(),
            batch.written.size());
  persistenceWriterTask_->taskWorkCountInc(batch.written.size());
  for (const SqlKey key : batch.written) accumulator_.erase(key);
  for (const SqlKey key : batch.givenUp) accumulator_.erase(key);
  for (const SqlKey key : batch.refused) ++accumulator_[key].writeAttempts;
  return true;
}

}  // namespace Rova
