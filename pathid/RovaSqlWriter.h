/// One key/value table of an SQLite file, and that table's row in "VersionInfo". Several writers
/// may share a file: none holds a connection between two pieces of work.
///
/// Nothing is retried here. An operation that fails returns false, and `failure` tells why. A file
/// that SQLite calls corrupt, or no database, is replaced by one that holds what still reads of the
/// other writers' tables, and each of them hears of it.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "platform/fenna/Node.h"

struct sqlite3;

namespace Rova {

/// As wide as SQLite's own keys, so that a row which someone else wrote can be deleted too.
using SqlKey = std::int64_t;
using SqlRows = std::map<SqlKey, std::string>;

enum class SqlFailure {
  none,
  unavailable,  ///< A lock, a full or failing disk: the same statement may succeed later.
  refused,      ///< The fault lies with the statement.
  damaged,      ///< The file is beyond use.
};

class RovaSqlWriter : public Fenna::Node {
 public:
  /// Opens nothing. Throws Qor::RangeException unless `tableName` is a plain SQL identifier.
  RovaSqlWriter(std::string dbPath, std::string tableName);
  ~RovaSqlWriter() override;

  /// Called when another writer has replaced the file, which may have cost this table its rows.
  void whenFileReplacedIs(std::function<void()> handler) { whenFileReplaced_ = std::move(handler); }

  // Each of these opens and closes a connection of its own.

  /// 0 when none is recorded; nothing when the file cannot be read at present.
  Qor::Optional<U32> version();
  bool versionIs(U32 version);
  /// A table that does not exist has no rows. A failure leaves `rows` empty.
  bool readAll(SqlRows* rows);
  bool deleteAll();

  // A batch, which is one transaction: `preWrite`, the rows, `postWrite`.

  /// Creates the table, as part of the batch, when it is missing.
  bool preWrite();
  /// Both leave the row holding `value`, whether or not it was there.
  bool addEntry(SqlKey key, const std::string& value);
  bool updateEntry(SqlKey key, const std::string& value);
  bool deleteEntry(SqlKey key);
  /// Commits and closes.
  bool postWrite();
  /// Discards what is not committed.
  void closeSqliteConnection();
  /// Ends a batch that was left open, and keeps its rows.
  void cleanup();

  // What the latest connection met with.

  SqlFailure failure() const { return failure_; }
  bool foundTableGone() const { return tableMissing_ || failure_ == SqlFailure::damaged; }

 private:
  class Statement;

  struct Closer {
    void operator()(sqlite3* connection) const;
  };

  void createSqliteConnection();
  void replaceDamagedFile() const;
  bool copyOtherTablesTo(const std::string& fresh) const;
  bool tableExists();
  bool createTable();
  bool beginTransaction();
  bool endTransaction();
  bool inTransaction() const;
  Qor::Optional<U32> selectVersion();
  bool selectRows(SqlRows& rows);

  /// A statement that could not be prepared fails at its first step.
  Statement prepareStmt(const std::string& command);
  bool execute(const std::string& command);
  /// Passes an SQLite result on, and keeps the kind of a failure.
  int note(int result);
  std::string errorText() const;

  const std::string dbPath_;
  const std::string tableName_;
  const std::string fileKey_;
  const std::string versionInfoTableName_ = "VersionInfo";
  std::function<void()> whenFileReplaced_;
  std::unique_ptr<sqlite3, Closer> connection_;
  SqlFailure failure_ = SqlFailure::none;
  bool tableMissing_ = false;
};

}  // namespace Rova
