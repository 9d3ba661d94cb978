/*
 * Reads and writes one data table of an SQLite file, and that table's row in a version table which
 * the writers of the file share. Calls on the whole table or its version open a connection and
 * close it again, while a batch keeps one open from preWrite() to postWrite(), with the entry
 * calls in between. The results of statements pass through note(), which keeps the kind of failure
 * in `failure_`. Closing a connection that met damage replaces the file, so this happens in one
 * place, and the other writers of the file are then called back.
 */
#include "pathid/RovaSqlWriter.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaSqlWriter");

namespace Rova {
namespace {

std::string sqliteErrorStr(sqlite3* connection) {
  // A failed open leaves no connection, yet callers such as tableExists() still ask for a text
  // afterwards.
  if (!connection) return "Invalid database connection";
  return fmt::format("SQLite error: {}", sqlite3_errmsg(connection));
}

SqlFailure failureOf(int result) {
  // The first group is about locks, disk or memory and may pass by itself, so the file is left
  // alone. Only `damaged` makes closeSqliteConnection() replace the file. A missing table gives
  // SQLITE_ERROR and thus counts as refused. The cases are primary codes: with extended result
  // codes turned on, SQLITE_IOERR_READ would end up in the default.
  switch (result) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return SqlFailure::none;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_NOMEM: return SqlFailure::unavailable;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return SqlFailure::damaged;
    default: return SqlFailure::refused;
  }
}

/// A table's name cannot be bound as a parameter, so it becomes part of the statements' texts.
bool isPlainIdentifier(const std::string& name) {
  const auto isLetter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  const auto isLetterOrDigit = [&](char c) { return isLetter(c) || (c >= '0' && c <= '9'); };
  // `path_ids` passes; `2paths` fails on its first character, and `order` because it is an SQL
  // keyword and the statements do not quote the name. The test for empty must come before front().
  return !name.empty() && isLetter(name.front()) &&
         std::all_of(name.begin(), name.end(), isLetterOrDigit) &&
         sqlite3_keyword_check(name.data(), static_cast<int>(name.size())) == 0;
}

bool isReservedTableName(const std::string& name, const std::string& versionInfoTableName) {
  // SQLite ignores case in table names, so another spelling of the version table's name is still
  // that table. The underscore is escaped because it is a wildcard in LIKE: `sqlite_x` is
  // reserved, `sqlitex` is not.
  return sqlite3_stricmp(name.c_str(), versionInfoTableName.c_str()) == 0 ||
         sqlite3_strlike("sqlite\\_%", name.c_str(), '\\') == 0;
}

/// A data table, and the version table.
constexpr const char* kCreateDataTable =
    "CREATE TABLE IF NOT EXISTS {} (key INTEGER NOT NULL PRIMARY KEY, value TEXT NOT NULL )";
// The primary key lets INSERT OR REPLACE keep a single row per table name.
constexpr const char* kCreateVersionTable =
    "CREATE TABLE IF NOT EXISTS {} (tableName TEXT NOT NULL PRIMARY KEY, version INTEGER NOT NULL "
    ")";

/// A connection to a damaged file with a new one attached, through which whatever still reads is
/// copied over. The new file is opened as the damaged one is, so that one must be writable too.
class Salvage {
 public:
  Salvage(const std::string& damaged, const std::string& fresh) {
    sqlite3* handle = nullptr;
    // ATTACH takes over these flags; without SQLITE_OPEN_CREATE it could not make the new file.
    const int opened = sqlite3_open_v2(damaged.c_str(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    connection_.reset(handle);
    attached_ = opened == SQLITE_OK && step("ATTACH DATABASE ? AS fresh", fresh) == SQLITE_DONE;
  }

  bool isAttached() const { return attached_; }

  std::vector<std::string> tableNames() {
    // The names are collected first, so that the statement is finalized before copyTable() starts
    // its transactions. An error ends the loop just as the last row does, and the names read until
    // then are still used.
    std::vector<std::string> names;
    const Statement list = prepare("SELECT name FROM main.sqlite_master WHERE type = 'table'");
    while (list && sqlite3_step(list.get()) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0));
      if (name) names.emplace_back(name);
    }
    return names;
  }

  bool createTable(const char* create, const std::string& table) {
    return run(fmt::format(fmt::runtime(create), "fresh." + table));
  }

  /// All of it, or nothing.
  bool copyTable(const std::string& table) {
    // The INSERT fails as soon as a part of the old table does not read. The ROLLBACK then takes
    // back the new table too, so that a table with some of its rows missing cannot pass for a
    // complete one.
    if (run("BEGIN") && createTable(kCreateDataTable, table) &&
        run(fmt::format("INSERT INTO fresh.{0} SELECT key, value FROM main.{0}", table)) &&
        run("COMMIT")) {
      return true;
    }
    run("ROLLBACK");
    return false;
  }

  void copyVersion(const std::string& versionTable, const std::string& table) {
    // The result is ignored, since a table without a version row simply reads as version 0 in
    // selectVersion().
    step(fmt::format("INSERT INTO fresh.{0} SELECT tableName, version FROM main.{0} WHERE "
                     "tableName = ?",
                     versionTable),
         table);
  }

  // SQLite refuses to detach a database that is still in a transaction or in use by a statement,
  // so success also means that the copy is finished.
  bool detach() { return run("DETACH DATABASE fresh"); }

 private:
  using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

  Statement prepare(const std::string& command) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection_.get(), command.c_str(), -1, &statement, nullptr);
    return {statement, sqlite3_finalize};
  }

  /// With one text parameter.
  int step(const std::string& command, const std::string& text) {
    const Statement statement = prepare(command);
    if (!statement) return SQLITE_ERROR;
    sqlite3_bind_text(statement.get(), 1, text.c_str(), -1, SQLITE_STATIC);
    return sqlite3_step(statement.get());
  }

  bool run(const std::string& command) {
    return sqlite3_exec(connection_.get(), command.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> connection_{nullptr, sqlite3_close};
  bool attached_ = false;
};

/// The writers of each file, so that all of them hear when it is replaced.
std::map<std::string, std::set<RovaSqlWriter*>>& writersOfFile() {
  // There is no lock here, so the writers of a process belong on one thread.
  static std::map<std::string, std::set<RovaSqlWriter*>> writers;
  return writers;
}

std::string fileKey(const std::string& path) {
  // Different spellings of a path must give one key, or writers of the same file would not hear of
  // each other: `run/../ids.db` and `ids.db` become the same absolute path. Symbolic links are not
  // resolved.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

}  // namespace

/// A prepared statement. It must be gone before its connection is closed.
class RovaSqlWriter::Statement {
 public:
  Statement(RovaSqlWriter& writer, sqlite3_stmt* handle)
      : writer_(writer), handle_(handle, sqlite3_finalize) {}

  /// Binds the parameters in order. Texts are not copied: they must last until the final step.
  template <class... Values>
  Statement& bind(const Values&... values) {
    int parameter = 0;
    // The fold over the comma runs from left to right, so the values meet the question marks in
    // the order of the arguments.
    if (handle_) (bindOne(++parameter, values), ...);
    return *this;
  }

  // A statement that could not be prepared gives SQLITE_MISUSE without noting it, so that
  // `failure_` keeps the cause which prepareStmt() noted.
  int step() { return handle_ ? writer_.note(sqlite3_step(handle_.get())) : SQLITE_MISUSE; }
  /// Runs a statement that gives no rows.
  bool run() { return step() == SQLITE_DONE; }

  std::int64_t integerAt(int column) const { return sqlite3_column_int64(handle_.get(), column); }

  std::string textAt(int column) const {
    // The text is fetched before its size, because the fetch may convert the value and so change
    // the byte count. The explicit size keeps zero bytes inside the text, and NULL becomes an
    // empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_.get(), column));
    return text ? std::string(text, sqlite3_column_bytes(handle_.get(), column)) : std::string();
  }

 private:
  void bindOne(int parameter, std::int64_t value) {
    sqlite3_bind_int64(handle_.get(), parameter, value);
  }

  void bindOne(int parameter, const std::string& value) {
    sqlite3_bind_text64(handle_.get(), parameter, value.data(), value.size(), SQLITE_STATIC,
                        SQLITE_UTF8);
  }

  RovaSqlWriter& writer_;
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> handle_;
};

RovaSqlWriter::RovaSqlWriter(std::string dbPath, std::string tableName)
    : dbPath_(std::move(dbPath)), tableName_(std::move(tableName)), fileKey_(fileKey(dbPath_)) {
  // The check comes before the registration: a constructor that throws runs no destructor, and the
  // pointer would stay in the registry.
  if (!isPlainIdentifier(tableName_) || isReservedTableName(tableName_, versionInfoTableName_)) {
    Qor::throwRangeException(
        fmt::format("table name '{}' is reserved or is not a plain SQL identifier", tableName_));
  }
  writersOfFile()[fileKey_].insert(this);
}

RovaSqlWriter::~RovaSqlWriter() {
  auto& writers = writersOfFile();
  const auto file = writers.find(fileKey_);
  file->second.erase(this);
  if (file->second.empty()) writers.erase(file);
}

// The connection.

void RovaSqlWriter::Closer::operator()(sqlite3* connection) const {
  if (sqlite3_close(connection) != SQLITE_OK) {
    QOR_TRACE(8, "Failed to close the database connection, {}", sqliteErrorStr(connection));
  }
}

void RovaSqlWriter::createSqliteConnection() {
  QOR_TRACE_ENTRY(8);
  // Both describe the current connection only. They outlive its close, so that callers can still
  // look at them, and start over here.
  failure_ = SqlFailure::none;
  tableMissing_ = false;
  sqlite3* handle = nullptr;
  const int result = sqlite3_open(dbPath_.c_str(), &handle);
  connection_.reset(handle);
  if (result != SQLITE_OK) {
    QOR_TRACE(8, "Failed to open a database connection, {}", errorText());
    // sqlite3_open() hardly looks at the content, so damage shows up in the first statement
    // instead. A failure here therefore never leads to a replaced file.
    failure_ = SqlFailure::unavailable;
    closeSqliteConnection();
  }
}

void RovaSqlWriter::closeSqliteConnection() {
  QOR_TRACE_ENTRY(8);
  if (!connection_) {
    QOR_TRACE(8, "Database connection is already closed.");
    return;
  }
  connection_.reset();
  // The file is replaced only once our own connection to it is gone. `failure_` stays `damaged`
  // afterwards, but a second close returns early above and does not replace the file again.
  if (failure_ == SqlFailure::damaged) replaceDamagedFile();
}

/// The damage may lie in another writer's table as well as in ours: a new file takes over what
/// still reads of the others, with their versions, and ours starts anew. Where nothing can be read
/// the file just goes. Either way every other writer of the file is told.
void RovaSqlWriter::replaceDamagedFile() const {
  const std::string fresh = dbPath_ + "-fresh";
  std::error_code error;
  // A copy that was interrupted earlier may have left this file, and its old tables would get in
  // the way of the new ones.
  std::filesystem::remove(fresh, error);
  const bool copied = copyOtherTablesTo(fresh);
  // The journal belongs to the damaged file. If it were still there after the rename, SQLite could
  // take it for an unfinished transaction of the new file and play it back into that.
  std::filesystem::remove(dbPath_ + "-journal", error);
  if (copied) std::filesystem::rename(fresh, dbPath_, error);
  // After a copy, `error` holds the result of the rename. In the fallback both files go, and the
  // next open creates an empty database.
  if (!copied || error) {
    std::filesystem::remove(fresh, error);
    std::filesystem::remove(dbPath_, error);
    QOR_TRACE(8, "Removing the damaged database {}: {}", dbPath_, error.message());
  } else {
    QOR_TRACE(8, "Replacing the damaged database {} by what reads of its other tables", dbPath_);
  }
  // A callback must not destroy its own writer, since that would erase the set element on which
  // the loop stands.
  for (RovaSqlWriter* other : writersOfFile()[fileKey_]) {
    if (other != this && other->whenFileReplaced_) other->whenFileReplaced_();
  }
}

/// Each table that reads in full, and its version row if that reads too. Table names come from
/// the file, so only those that could be ours are taken.
bool RovaSqlWriter::copyOtherTablesTo(const std::string& fresh) const {
  Salvage salvage(dbPath_, fresh);
  if (!salvage.isAttached()) return false;
  const bool versioned = salvage.createTable(kCreateVersionTable, versionInfoTableName_);
  for (const std::string& table : salvage.tableNames()) {
    // The order matters: copyTable() does the work and puts the name into SQL text, so it comes
    // after the checks of the name.
    if (table == tableName_ || !isPlainIdentifier(table) ||
        isReservedTableName(table, versionInfoTableName_) || !salvage.copyTable(table)) {
      continue;
    }
    QOR_TRACE(8, "Kept table {} of the damaged database {}", table, dbPath_);
    if (versioned) salvage.copyVersion(versionInfoTableName_, table);
  }
  // The connection closes when `salvage` goes out of scope, which is before the caller renames the
  // new file.
  return salvage.detach();
}

RovaSqlWriter::Statement RovaSqlWriter::prepareStmt(const std::string& command) {
  QOR_TRACE(8, "Command: {}", command);
  sqlite3_stmt* handle = nullptr;
  const int size = static_cast<int>(command.size() + 1);
  if (connection_ && note(sqlite3_prepare_v2(connection_.get(), command.c_str(), size, &handle,
                                             nullptr)) != SQLITE_OK) {
    QOR_TRACE(8, "Failed to prepare statement, {}", errorText());
  }
  // The handle is null without a connection or after a failed prepare; the statement then fails in
  // step(), so callers need no check here.
  return {*this, handle};
}

bool RovaSqlWriter::execute(const std::string& command) {
  return connection_ && note(sqlite3_exec(connection_.get(), command.c_str(), nullptr, nullptr,
                                          nullptr)) == SQLITE_OK;
}

int RovaSqlWriter::note(int result) {
  const SqlFailure failure = failureOf(result);
  // Damage sticks until the next connection. If an insert meets SQLITE_CORRUPT and the END after
  // it fails with SQLITE_ERROR, the close must still see the damage. A success does not clear an
  // earlier failure either.
  if (failure != SqlFailure::none && failure_ != SqlFailure::damaged) failure_ = failure;
  return result;
}

std::string RovaSqlWriter::errorText() const { return sqliteErrorStr(connection_.get()); }

// The table as a whole.

bool RovaSqlWriter::tableExists() {
  Statement query = prepareStmt("SELECT * FROM sqlite_master where type='table' AND name = ?;");
  const int result = query.bind(tableName_).step();
  // Three outcomes are told apart: found, missing, and unknown after an error. An unknown table
  // gives false and leaves `tableMissing_` false, so callers do not mistake it for an absent one.
  tableMissing_ = result == SQLITE_DONE;
  if (result == SQLITE_ROW) {
    QOR_TRACE(8, "Found table: {} in database: {}", tableName_, dbPath_);
  } else if (tableMissing_) {
    QOR_TRACE(8, "Table: {} not present in db: {}", tableName_, dbPath_);
  } else {
    QOR_TRACE(8, "Error while checking table existence {}", errorText());
  }
  return result == SQLITE_ROW;
}

bool RovaSqlWriter::createTable() {
  QOR_TRACE(8, "{}", tableName_);
  if (!execute(fmt::format(fmt::runtime(kCreateDataTable), tableName_))) {
    QOR_TRACE(8, "Unable to create table {}. {}", tableName_, errorText());
    return false;
  }
  QOR_TRACE(8, "Table {} exists/created in database: {}", tableName_, dbPath_);
  return true;
}

bool RovaSqlWriter::readAll(SqlRows* rows) {
  QOR_TRACE_ENTRY(8);
  createSqliteConnection();
  // A missing table is a successful read without rows; a failed lookup is not.
  const bool read = tableExists() ? selectRows(*rows) : tableMissing_;
  if (tableMissing_) QOR_TRACE(8, "No persistent data file found. Starting fresh.");
  // An error midway leaves the first rows in the map, and a caller would take them for the whole
  // table.
  if (!read) rows->clear();
  closeSqliteConnection();
  return read;
}

bool RovaSqlWriter::selectRows(SqlRows& rows) {
  Statement query = prepareStmt(fmt::format("SELECT * FROM {}", tableName_));
  int result = query.step();
  for (; result == SQLITE_ROW; result = query.step()) {
    // The key is the table's rowid, so a plain scan gives ascending keys and the end is the right
    // hint. A wrong hint would cost only time. Columns 0 and 1 rely on the order in
    // `kCreateDataTable`.
    rows.emplace_hint(rows.end(), query.integerAt(0), query.textAt(1));
  }
  if (result != SQLITE_DONE) {
    QOR_TRACE(8, "Failed to read entries from the table {}, {}", tableName_, errorText());
    return false;
  }
  QOR_TRACE(8, "Read all entries from the database successfully");
  return true;
}

bool RovaSqlWriter::deleteAll() {
  QOR_TRACE_ENTRY(8);
  createSqliteConnection();
  bool empty = false;
  if (tableExists()) {
    QOR_TRACE(8, "Deleting all the entries from table : {}", tableName_);
    empty = prepareStmt(fmt::format("DELETE FROM {}", tableName_)).run();
  } else if (tableMissing_) {
    QOR_TRACE(8, "No persistent data file found. Skipping delete all command.");
    empty = true;
  }
  closeSqliteConnection();
  return empty;
}

// Its version.

Qor::Optional<U32> RovaSqlWriter::version() {
  createSqliteConnection();
  // The statement lives inside selectVersion(), so it is finalized before the connection is
  // closed.
  const Qor::Optional<U32> version = selectVersion();
  closeSqliteConnection();
  if (version) QOR_TRACE(8, "Version of table {} is {}", tableName_, *version);
  return version;
}

Qor::Optional<U32> RovaSqlWriter::selectVersion() {
  Statement query =
      prepareStmt(fmt::format("SELECT version from {} WHERE tableName=?", versionInfoTableName_));
  if (query.bind(tableName_).step() == SQLITE_ROW) return static_cast<U32>(query.integerAt(0));
  // No value means that the version is unknown for now, and 0 that none is recorded. In a new file
  // the version table is missing, the prepare is refused, and the result is 0. Damage gives 0 as
  // well, because the close that follows replaces the file.
  if (failure_ == SqlFailure::unavailable) return std::nullopt;
  if (failure_ == SqlFailure::damaged) {
    QOR_TRACE(8,
              "Error while getting version for table: {} due to {}. Trying to delete and re-create "
              "the db file.",
              tableName_, errorText());
  } else {
    QOR_TRACE(8, "No version information found for table: {}", tableName_);
  }
  return 0;
}

bool RovaSqlWriter::versionIs(U32 version) {
  QOR_TRACE(8, "New version of table {} is {}", tableName_, version);
  const std::string create = fmt::format(fmt::runtime(kCreateVersionTable), versionInfoTableName_);
  const std::string insert = fmt::format(
      "INSERT OR REPLACE INTO {} ( tableName, version ) VALUES ( ?, ? );", versionInfoTableName_);

  createSqliteConnection();
  bool recorded = false;
  // The version table may be missing, because the file is new or has just been replaced.
  if (!execute(create)) {
    QOR_TRACE(8, "Unable to create version table {}, {}", versionInfoTableName_, errorText());
  } else if (!prepareStmt(insert).bind(tableName_, version).run()) {
    QOR_TRACE(8, "Failed to set version information for table: {}, {}", tableName_, errorText());
  } else {
    QOR_TRACE(8, "Updated version information for table: {} with version: {}", tableName_, version);
    recorded = true;
  }
  closeSqliteConnection();
  return recorded;
}

// Batches.

bool RovaSqlWriter::preWrite() {
  createSqliteConnection();
  // Inside the transaction, looking for the table needs no file lock of its own.
  if (beginTransaction() && (tableExists() || (tableMissing_ && createTable()))) return true;
  // Closing also rolls back a transaction that has begun. After success both stay open for the
  // entries, and postWrite() has to end them.
  closeSqliteConnection();
  return false;
}

bool RovaSqlWriter::postWrite() {
  // The commit must come before the close, which would drop the batch.
  const bool committed = endTransaction();
  closeSqliteConnection();
  return committed;
}

void RovaSqlWriter::cleanup() {
  QOR_TRACE_ENTRY(8);
  if (!connection_) return;
  // The connection was checked first because inTransaction() hands it straight to SQLite.
  if (inTransaction()) {
    QOR_TRACE(8, "Pending transaction found, commiting changes");
    endTransaction();
  }
  QOR_TRACE(8, "Stale SQLite connection found, closing it");
  closeSqliteConnection();
}

bool RovaSqlWriter::inTransaction() const { return sqlite3_get_autocommit(connection_.get()) == 0; }

bool RovaSqlWriter::beginTransaction() {
  QOR_TRACE_ENTRY(8);
  if (execute("BEGIN TRANSACTION;")) return true;
  QOR_TRACE(8, "Failed to begin a transaction, {}", errorText());
  return false;
}

bool RovaSqlWriter::endTransaction() {
  QOR_TRACE_ENTRY(8);
  // SQLite may roll back by itself after errors such as a full disk. The batch is then lost
  // although no END has failed, and the caller must hear of it.
  if (connection_ && !inTransaction()) {
    QOR_TRACE(8, "Transaction has already ended or rolled back");
    return false;
  }
  if (execute("END TRANSACTION;")) return true;
  QOR_TRACE(8,
            "End transaction failed, {}, none of the writes after the latest beginTransaction() "
            "have been written to the database",
            errorText());
  return false;
}

bool RovaSqlWriter::addEntry(SqlKey key, const std::string& value) {
  QOR_TRACE(8, "key: {}, value: {}", key, value);
  Statement insert = prepareStmt(
      fmt::format("INSERT OR REPLACE INTO {} ( key, value ) VALUES ( ?, ? )", tableName_));
  if (!insert.bind(key, value).run()) {
    QOR_TRACE(8, "Failed to add entry with key: {} and value: {}, {}", key, value, errorText());
    return false;
  }
  QOR_TRACE(8, "Added key and value pair to the database");
  return true;
}

bool RovaSqlWriter::updateEntry(SqlKey key, const std::string& value) {
  QOR_TRACE(8, "key: {}, value: {}", key, value);
  Statement update = prepareStmt(fmt::format("UPDATE {} SET value = ? WHERE key = ?", tableName_));
  if (!update.bind(value, key).run()) {
    QOR_TRACE(8, "Failed to update entry with key: {} and value: {}, {}", key, value, errorText());
    return false;
  }
  // The count covers matched rows, even those whose value stays the same. An update of key 7
  // without a row 7 changes 0 rows, and so becomes an add.
  if (sqlite3_changes(connection_.get()) == 0) return addEntry(key, value);
  QOR_TRACE(8, "Updated key and value pair in the database");
  return true;
}

bool RovaSqlWriter::deleteEntry(SqlKey key) {
  QOR_TRACE(8, "key: {}", key);
  // A key without a row is no failure: the statement still runs to its end.
  if (!prepareStmt(fmt::format("DELETE FROM {} WHERE key = ?", tableName_)).bind(key).run()) {
    QOR_TRACE(8, "Failed to delete entry with key: {}, {}", key, errorText());
    return false;
  }
  QOR_TRACE(8, "Deleted key and value pair from the database");
  return true;
}

}  // namespace Rova
