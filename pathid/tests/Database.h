/// A connection of the test's own, to prepare, lock and inspect the file that the machines use.
#pragma once

#include <sqlite3.h>

#include "pathid/RovaSqlWriter.h"
#include "testing/Testing.h"

namespace Testing {

class Database {
 public:
  using Records = std::vector<std::vector<std::string>>;

  explicit Database(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &connection_), SQLITE_OK);
  }
  Database(const Database&) = delete;
  ~Database() { sqlite3_close(connection_); }

  Records run(const std::string& sql) {
    const auto collect = [](void* records, int columns, char** texts, char**) {
      auto& record = static_cast<Records*>(records)->emplace_back();
      for (int i = 0; i < columns; ++i) record.emplace_back(texts[i] ? texts[i] : "");
      return 0;
    };
    Records records;
    EXPECT_EQ(sqlite3_exec(connection_, sql.c_str(), collect, &records, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(connection_);
    return records;
  }

  /// The first column of the first record; empty when there is none.
  std::string value(const std::string& sql) {
    const Records records = run(sql);
    return records.empty() ? "" : records[0][0];
  }

  /// None when the table does not exist.
  Rova::SqlRows rows(const std::string& table) {
    Rova::SqlRows rows;
    if (value("SELECT name FROM sqlite_master WHERE name = '" + table + "'").empty()) return rows;
    for (const auto& row : run("SELECT * FROM " + table)) rows[std::stoll(row[0])] = row[1];
    return rows;
  }

  std::string version(const std::string& table) {
    return value("SELECT version FROM VersionInfo WHERE tableName = '" + table + "'");
  }

 private:
  sqlite3* connection_ = nullptr;
};

}  // namespace Testing
