/// Tracing. A message that its facility's level lets through goes, with the name of the function
/// that wrote it, to the text sink and to a ring buffer. One that does not costs a single test.
///
///     QOR_TRACE_FACILITY("RovaPathSm");          // once per .cpp
///     QOR_TRACE(8, "Allocated wanId {}", wanId);
///
/// A function is named as the compiler spells its signature, unless it says otherwise:
///
///     QOR_TRACE_FUNCTION("void Rova::RovaPathGroupSm::handleInitialized()");
///
/// A line reads "RovaPathSm 8 void Rova::RovaPathGroupSm::handleInitialized(): text". An empty text
/// still follows the signature with ": "; an entry trace is the signature alone:
///
///     QOR_TRACE(8, "");     // ...handleInitialized():
///     QOR_TRACE_ENTRY(8);   // ...handleInitialized()
#pragma once

#include <fmt/format.h>

#include <functional>
#include <vector>

#include "platform/qor/Basics.h"

namespace Qor {

struct TraceMessage {
  std::string facility;
  int level;
  std::string function;  ///< Its signature.
  std::string text;
  bool signatureOnly = false;  ///< Without a text, not even an empty one.

  /// All of it in one line.
  std::string stringValue() const;
};

using TraceSink = std::function<void(const TraceMessage&)>;

/// Replaces the text sink, at first standard error, and returns the old one. It may be empty.
TraceSink traceSinkIs(TraceSink sink);

/// Lets the messages of levels 0 to `level` through; -1 lets none. Every facility starts at 0.
/// Returns false for a facility that does not exist.
bool traceLevelIs(std::string_view facility, int level);

std::vector<std::string> traceFacilities();

/// Handles of one name share their level.
class TraceHandle {
 public:
  explicit TraceHandle(const char* facility);

  bool enabled(int level) const { return level <= *level_; }
  void write(int level, const char* function, std::string text) const;
  void writeSignature(int level, const char* function) const;

 private:
  const char* facility_;
  const int* level_;
};

}  // namespace Qor

namespace Brevlog {

inline constexpr std::size_t kRingSize = 1024;

/// The latest trace messages, oldest first.
std::vector<Qor::TraceMessage> ring();

}  // namespace Brevlog

/// The name that QOR_TRACE_FUNCTION gives the function around it; none out here.
inline constexpr const char* kQorTraceFunction = nullptr;

#define QOR_TRACE_FACILITY(name) static const ::Qor::TraceHandle kTraceHandle(name)

/// Names the function in its traces, and in those of the lambdas inside it, by `signature`.
#define QOR_TRACE_FUNCTION(signature) \
  [[maybe_unused]] static constexpr const char* kQorTraceFunction = signature

#define QOR_TRACE_SIGNATURE (kQorTraceFunction ? kQorTraceFunction : __PRETTY_FUNCTION__)

#define QOR_TRACE(level, ...)                                                       \
  (__builtin_expect(kTraceHandle.enabled(level), 0)                                 \
       ? kTraceHandle.write(level, QOR_TRACE_SIGNATURE, ::fmt::format(__VA_ARGS__)) \
       : void())

/// Traces the function's signature alone.
#define QOR_TRACE_ENTRY(level)                                   \
  (__builtin_expect(kTraceHandle.enabled(level), 0)              \
       ? kTraceHandle.writeSignature(level, QOR_TRACE_SIGNATURE) \
       : void())
