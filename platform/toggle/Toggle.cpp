/*
 * Answers toggles from a process-wide cache that reads a toggle's file once; directoryIs() empties
 * it and raises the generation, which tells a Toggle that its own copy of the answer is stale.
 */
#include "platform/toggle/Toggle.h"

#include <rapidjson/document.h>

#include <fstream>
#include <map>
#include <sstream>

namespace Toggles {
namespace {

struct Cache {
  std::filesystem::path directory;
  std::map<std::pair<std::string, std::string>, bool> states;
  // Starts at 1 because a Toggle starts at 0, so its first enabled() looks the answer up.
  U64 generation = 1;
};

Cache& cache() {
  static auto* state = new Cache;  // Outlives the machines with static storage.
  return *state;
}

Qor::Optional<bool> readToggle(const std::string& name, const std::string& file) {
  if (cache().directory.empty()) return std::nullopt;
  std::ostringstream text;
  text << std::ifstream(cache().directory / file).rdbuf();
  rapidjson::Document toggles;
  // Iterative parsing keeps deep nesting off the call stack.
  toggles.Parse<rapidjson::kParseIterativeFlag>(text.str().c_str());
  if (toggles.HasParseError() || !toggles.IsObject()) return std::nullopt;
  const auto toggle = toggles.FindMember(name.c_str());
  if (toggle == toggles.MemberEnd() || !toggle->value.IsBool()) return std::nullopt;
  return toggle->value.GetBool();
}

}  // namespace

void directoryIs(std::filesystem::path directory) {
  // The generation counts on; if it started over, a Toggle could meet its old number and keep a
  // stale answer.
  cache() = {std::move(directory), {}, cache().generation + 1};
}

bool getToggleState(const std::string& name, const std::string& file, bool byDefault) {
  const auto [state, isNew] = cache().states.try_emplace({file, name});
  if (isNew) state->second = readToggle(name, file).value_or(byDefault);
  return state->second;
}

bool Toggle::enabled() const {
  if (generation_ != cache().generation) {
    generation_ = cache().generation;
    enabled_ = getToggleState(name_, file_, byDefault_);
  }
  return enabled_;
}

}  // namespace Toggles
