/// What every test uses: short ways to write values, and captures of traces, syslog and toggles.
///
/// The test program fails any test that leaves a node allocated.
#pragma once

#include <gmock/gmock.h>

#include <filesystem>
#include <vector>

#include "platform/kerno/Kerno.h"
#include "platform/qor/Log.h"
#include "platform/qor/Trace.h"

namespace Testing {

inline Kerno::IpGenAddr ip(std::string_view text) { return Kerno::IpGenAddr::fromText(text); }

inline Kerno::IntfId intf(std::string_view name) { return Kerno::IntfId(name); }

inline Kerno::IpAddrWithMask prefix(std::string_view text) {
  return Kerno::IpAddrWithMask::fromText(text);
}

/// The keys of a map, in order.
template <class Map>
auto keysOf(const Map& map) {
  std::vector<std::remove_cvref_t<decltype(map.begin()->first)>> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

/// A directory that goes with the test.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  /// Writes a file and returns its path.
  std::string write(const std::string& name, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

/// Collects the messages of one trace facility, at every level.
class TraceCapture {
 public:
  explicit TraceCapture(std::string facility);
  TraceCapture(const TraceCapture&) = delete;
  ~TraceCapture();

  std::vector<std::string> texts;
  std::vector<std::string> lines;  ///< Whole, with the level and the function that wrote them.

 private:
  std::string facility_;
  Qor::TraceSink previous_;
};

/// Collects syslog lines, which read "ID: text".
class SyslogCapture {
 public:
  SyslogCapture();
  SyslogCapture(const SyslogCapture&) = delete;
  ~SyslogCapture();

  std::vector<std::string> lines;

 private:
  Qor::LogSink previous_;
};

/// Switches one toggle off while it lives.
class ToggleOff {
 public:
  ToggleOff(const std::string& name, const std::string& file);
  ~ToggleOff();

 private:
  TempDir directory_;
};

}  // namespace Testing
