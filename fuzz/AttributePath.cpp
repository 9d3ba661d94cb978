// Each line is a path into the shared state and, after a tab, a value to store there; "-" in front
// deletes instead. A line that is refused changes nothing.
#include "fuzz/Fuzz.h"
#include "platform/qor/TypeData.h"

namespace {

std::string jsonOf(const Rova::SharedState& state) {
  Qor::JsonWriter json;
  Qor::writeEntity(json, &state);
  return json.text();
}

/// Returns whether the line was accepted.
bool apply(Rova::SharedState& state, std::string_view line) {
  const bool deletes = line.starts_with('-');
  if (deletes) line.remove_prefix(1);
  const std::string_view path = Fuzz::takeUntil(line, '\t');
  try {
    if (deletes) {
      Qor::delByPath(state, path);
    } else {
      Qor::setByPath(state, path, line.empty() ? std::nullopt : std::optional(line));
    }
  } catch (const Qor::Exception&) {
    return false;
  }
  QOR_ASSERT(Fuzz::isJson(Qor::getByPath(state, path)));
  return true;
}

}  // namespace

void Fuzz::run(std::string_view input) {
  const auto state = Rova::SharedState::SharedStateIs();
  state->renewInputs();
  state->renewOutputs();
  state->renewAgentState();

  std::string before = jsonOf(*state);
  while (!input.empty()) {
    const bool accepted = apply(*state, takeUntil(input, '\n'));
    std::string after = jsonOf(*state);
    QOR_ASSERT(accepted || after == before);
    before = std::move(after);
  }
  QOR_ASSERT(isJson(before));
}
