// Each line is a row that the library finds at boot: "P" for the table of path ids or "W" for that
// of WAN ids, the key, a blank and the value. Whatever they hold, the configured path comes up, no
// id is given twice, and the tables end up as a copy of the stores.
#include <sqlite3.h>

#include <charconv>

#include "fuzz/Fuzz.h"
#include "pathid/RovaPersistenceSm.h"

namespace {

using Rova::Host;

class Database {
 public:
  explicit Database(const std::filesystem::path& path) {
    QOR_ASSERT(sqlite3_open(path.c_str(), &connection_) == SQLITE_OK);
  }
  Database(const Database&) = delete;
  ~Database() { sqlite3_close(connection_); }

  /// Returns the first column of the first row, if there is one.
  std::int64_t run(const std::string& sql, std::string_view parameter = {}) {
    sqlite3_stmt* statement = nullptr;
    QOR_ASSERT(sqlite3_prepare_v2(connection_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK);
    sqlite3_bind_text(statement, 1, parameter.data(), static_cast<int>(parameter.size()), nullptr);
    const bool hasRow = sqlite3_step(statement) == SQLITE_ROW;
    const std::int64_t result = hasRow ? sqlite3_column_int64(statement, 0) : 0;
    QOR_ASSERT(sqlite3_finalize(statement) == SQLITE_OK);
    return result;
  }

  std::size_t rowsOf(const char* table) {
    return run(fmt::format("SELECT count(*) FROM {}", table));
  }

 private:
  sqlite3* connection_ = nullptr;
};

void plantRows(Database& database, std::string_view input) {
  database.run("BEGIN");
  for (const char* table : {Host::kPathIdTable, Host::kWanIdTable}) {
    database.run(fmt::format(
        "CREATE TABLE {} (key INTEGER NOT NULL PRIMARY KEY, value TEXT NOT NULL)", table));
  }
  while (!input.empty()) {
    std::string_view value = Fuzz::takeUntil(input, '\n');
    const std::string_view head = Fuzz::takeUntil(value, ' ');
    if (head.empty()) continue;
    std::int64_t key = 0;
    std::from_chars(head.begin() + 1, head.end(), key);
    const char* table = head.front() == 'P' ? Host::kPathIdTable : Host::kWanIdTable;
    database.run(fmt::format("REPLACE INTO {} VALUES ({}, ?)", table, key), value);
  }
  database.run("COMMIT");
}

void bootPersistence(Host& host) {
  const Fenna::Ptr<Brumo::TaskScheduler> scheduler(&host.scheduler());
  const std::string dbPath = host.options().dbPath;
  const auto pathIds = Rova::rovaPathIdPersistenceSmFactory(
      scheduler, dbPath, Host::kPathIdTable, Host::kTableVersion, host.state().rovaPathIdStore());
  const auto wanIds = Rova::rovaWanIdPersistenceSmFactory(
      scheduler, dbPath, Host::kWanIdTable, Host::kTableVersion, host.state().rovaWanIdStore());
  host.run(pathIds->maxFlushDelay());
}

void bootWholeLibrary(Host& host) {
  Fuzz::startWithOnePath(host);
  QOR_ASSERT(host.state().rovaDb()->activePathInfo().size() == 1);
  QOR_ASSERT(host.stop());
}

template <class Map>
bool valuesDiffer(const Map& map) {
  std::set<typename Map::mapped_type> values;
  for (const auto& [key, value] : map) values.insert(value);
  return values.size() == map.size();
}

}  // namespace

void Fuzz::run(std::string_view input) {
  traceEverything();
  Host host({.maxPathIndex = 4, .maxWanId = 4, .maxLbIndex = 4});
  Database database(host.options().dbPath);
  plantRows(database, input);

  deservesWholeLibrary(input) ? bootWholeLibrary(host) : bootPersistence(host);

  const auto& pathIds = host.state().rovaPathIdStore()->pathEndpointToIndex();
  const auto& wanIds = host.state().rovaWanIdStore()->wanId();
  QOR_ASSERT(valuesDiffer(pathIds) && valuesDiffer(wanIds));
  QOR_ASSERT(database.rowsOf(Host::kPathIdTable) == pathIds.size());
  QOR_ASSERT(database.rowsOf(Host::kWanIdTable) == wanIds.size());
}
