// The life cycle of a persistence machine: the version check, the load, and the way back from a
// table in doubt.
#include "pathid/RovaPersistenceSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPersistenceSm");

namespace Rova {
namespace {

constexpr Brumo::TaskPriority kWriterTaskPriority = 3;

}  // namespace

RovaPersistenceBaseSm::RovaPersistenceBaseSm(Ptr<Brumo::TaskScheduler> scheduler, String dbPath,
                                             String tableName, U32 supportedTableVersion)
    : dbPath_(std::move(dbPath)),
      tableName_(std::move(tableName)),
      supportedTableVersion_(supportedTableVersion),
      persistenceWriterTask_(Brumo::TimerTask::TimerTaskIs(
          std::move(scheduler), kWriterTaskPriority, "RovaPersistenceWriterTask:" + tableName_)) {
  watch(persistenceWriterTask_, Brumo::Task::runId, &RovaPersistenceBaseSm::flush);
}

void RovaPersistenceBaseSm::handleInitialized() {
  QOR_TRACE(7, "tableName : {}", tableName_);
  QOR_TRACE(8, "Creating SQL writer with dbPath: {} and tableName: {}", dbPath_, tableName_);
  writer_ = Fenna::make<RovaSqlWriter>(dbPath_, tableName_);
  writer_->whenFileReplacedIs([this] {
    tableInDoubt_ = true;
    persistenceWriterTask_->scheduleTaskLowestDelay(maxFlushDelay_);
  });
  sync();
}

void RovaPersistenceBaseSm::doCleanup() {
  QOR_TRACE(7, "doCleanup");
  writer_ = nullptr;
}

void RovaPersistenceBaseSm::deleteAll() {
  QOR_TRACE(7, "tableName: {}", tableName_);
  writer_->deleteAll();
}

void RovaPersistenceBaseSm::sync() {
  QOR_TRACE(7, "tableName : {}", tableName_);
  Qor::Optional<SqlRows> rows = loadTable();
  if (!rows) QOR_TRACE(0, "Failed to load data from file, persistence failed");

  if (!readComplete()) {
    // Paths cannot wait for the disk: without rows this is a first boot.
    reconcileOnReboot(std::move(rows).value_or(SqlRows()));
    QOR_TRACE(7, "readComplete: {}", true);
    readCompleteIs(true);
  } else if (rows) {
    reconcileOnAgentRestart(*rows);
  }
  if (tableInDoubt_) persistenceWriterTask_->scheduleTaskLowestDelay(maxFlushDelay_);
}

bool RovaPersistenceBaseSm::resync() {
  const Qor::Optional<SqlRows> rows = loadTable();
  if (tableInDoubt_) return false;
  accumulator_.clear();
  persistenceWriterBookmark_.reset();
  reconcileOnAgentRestart(*rows);
  return true;
}

/// Gives the rows, if they can be read. The doubt ends only when the table also exists under our
/// version; on a full disk, say, the rows are good and the doubt stays.
Qor::Optional<SqlRows> RovaPersistenceBaseSm::loadTable() {
  const Qor::Optional<U32> version = writer_->version();
  if (!version) return std::nullopt;
  if (*version > supportedTableVersion_) {
    QOR_TRACE(8, "Clearing persistence data. Database version: {}, ROVA supported version: {}",
              *version, supportedTableVersion_);
    if (!writer_->deleteAll()) return std::nullopt;
  }
  const bool labelled =
      *version == supportedTableVersion_ || writer_->versionIs(supportedTableVersion_);

  SqlRows rows;
  if (!writer_->readAll(&rows)) return std::nullopt;
  // An empty batch creates the table, so that a later one can tell that it has vanished.
  const bool exists = !writer_->foundTableGone() || (writer_->preWrite() && writer_->postWrite());
  tableInDoubt_ = !labelled || !exists;
  return rows;
}

void RovaPersistenceBaseSm::queueDifference(const SqlRows& rows, const SqlRows& wanted) {
  for (const auto& [key, text] : rows) {
    if (wanted.contains(key)) continue;
    QOR_TRACE(8, "The store has nothing for key: {}, value: {}, deleting entry from db", key, text);
    removeRow(key);
  }
  for (const auto& [key, text] : wanted) {
    const auto row = rows.find(key);
    if (row == rows.end()) {
      addToAccumulator(key, text, PersistenceOperation::addPersistenceOp);
    } else if (row->second != text) {
      addToAccumulator(key, text, PersistenceOperation::updatePersistenceOp);
    }
  }
}

}  // namespace Rova
