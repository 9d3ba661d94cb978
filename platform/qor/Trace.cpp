/*
 * Carries each trace message from its handle to the text sink and then into a ring of the latest
 * ones. Sink, ring and levels are one process-wide state. A handle keeps a pointer to its
 * facility's level there, so a change by `traceLevelIs` shows at its next test.
 */
#include "platform/qor/Trace.h"

#include <deque>
#include <map>
#include <utility>

namespace Qor {
namespace {

struct Tracing {
  std::map<std::string, int, std::less<>> levels;
  TraceSink sink = [](const TraceMessage& message) {
    std::fputs((message.stringValue() + '\n').c_str(), stderr);
  };
  std::deque<TraceMessage> ring;
};

Tracing& tracing() {
  static auto* state = new Tracing;  // Outlives the machines with static storage.
  return *state;
}

void deliver(TraceMessage message) {
  Tracing& state = tracing();
  if (state.sink) state.sink(message);
  // Makes room first, so the ring never exceeds kRingSize.
  if (state.ring.size() == Brevlog::kRingSize) state.ring.pop_front();
  state.ring.push_back(std::move(message));
}

}  // namespace

std::string TraceMessage::stringValue() const {
  return fmt::format("{} {} {}{}{}", facility, level, function, signatureOnly ? "" : ": ", text);
}

TraceSink traceSinkIs(TraceSink sink) { return std::exchange(tracing().sink, std::move(sink)); }

bool traceLevelIs(std::string_view facility, int level) {
  // A lookup with [] would add the unknown facility instead of reporting it.
  const auto found = tracing().levels.find(facility);
  if (found == tracing().levels.end()) return false;
  found->second = level;
  return true;
}

std::vector<std::string> traceFacilities() {
  std::vector<std::string> names;
  for (const auto& [name, level] : tracing().levels) names.push_back(name);
  return names;
}

// Enters a new facility at level 0. The pointer stays valid because a std::map does not move its
// elements and none is erased.
TraceHandle::TraceHandle(const char* facility)
    : facility_(facility), level_(&tracing().levels[facility]) {}

void TraceHandle::write(int level, const char* function, std::string text) const {
  deliver({facility_, level, function, std::move(text)});
}

void TraceHandle::writeSignature(int level, const char* function) const {
  deliver({facility_, level, function, {}, /*signatureOnly=*/true});
}

}  // namespace Qor

std::vector<Qor::TraceMessage> Brevlog::ring() {
  return {Qor::tracing().ring.begin(), Qor::tracing().ring.end()};
}
