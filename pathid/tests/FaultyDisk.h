/// While it lives, SQLite's default VFS: it passes everything to the real one, but first asks a
/// script about each call that touches the disk.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <string_view>

namespace Testing {

class FaultyDisk {
 public:
  /// Gets the name of the call, and returns SQLITE_OK or the error with which it shall fail.
  using Script = std::function<int(std::string_view call)>;

  explicit FaultyDisk(Script script = {});
  FaultyDisk(const FaultyDisk&) = delete;
  ~FaultyDisk();

  /// It may be empty.
  void scriptIs(Script script) { script_ = std::move(script); }
  int ask(std::string_view call) const { return script_ ? script_(call) : SQLITE_OK; }

 private:
  Script script_;
  sqlite3_vfs vfs_;
};

}  // namespace Testing
