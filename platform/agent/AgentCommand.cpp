#include "platform/agent/AgentCommand.h"

namespace Agent {
namespace {

constexpr std::string_view kBlanks = " \t";

bool atEnd(const Qor::CharRange& text) {
  return text.rest().find_first_not_of(kBlanks) == std::string_view::npos;
}

/// A blank right after the '=' ends the parameter: the next word is a key, not its value.
Fenna::String readValue(Qor::CharRange& text) {
  const bool empty = atEnd(text) || text.rest().find_first_of(kBlanks) == 0;
  return empty ? "" : text.word();
}

}  // namespace

void AgentCommandRequestCommandParams::parse(std::string_view text) {
  params_.clear();
  for (Qor::CharRange rest(text); !atEnd(rest);) {
    const Fenna::String key = rest.word();
    params_[key] = rest.accept('=') ? Qor::Optional<Fenna::String>(readValue(rest)) : std::nullopt;
  }
}

Fenna::Ptr<AgentCommandRequestCommandParams> agentCommandRequestCommandParamsFactory() {
  return Fenna::make<AgentCommandRequestCommandParams>();
}

}  // namespace Agent
