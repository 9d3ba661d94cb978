/// The agent's framework for CLI commands: the base of a command's callback, and the parser of its
/// parameters.
#pragma once

#include "platform/qor/Entity.h"

namespace Agent {

class AgentCommandCallback : public Qor::Entity {
 public:
  using Self = AgentCommandCallback;

  QOR_FIXED(130, name, Fenna::String);
  QOR_FIXED(131, secondName, Fenna::String);

  /// Answers one command on `fd`. Parameters that make no sense throw Qor::RangeException before
  /// anything is written, and the host tells the user. An answer that cannot be delivered throws
  /// Qor::Exception.
  virtual void handleCommand(U32 fd, const Fenna::String& params) = 0;

 protected:
  AgentCommandCallback(Fenna::String name, Fenna::String secondName)
      : name_(std::move(name)), secondName_(std::move(secondName)) {}
};

/// Parameters are separated by blanks, each `key=value` or a key alone. A value is a word of the
/// text form, so it needs quotes around blanks and punctuation:
///
///     peer=10.0.0.2 pathGroup="dark fibre"
class AgentCommandRequestCommandParams : public Fenna::Node {
 public:
  using Params = Qor::Map<Fenna::String, Qor::Optional<Fenna::String>>;

  /// Throws Qor::ParseException. Of a key that is repeated, the last value counts.
  void parse(std::string_view text);

  const Params& params() const { return params_; }

 private:
  Params params_;
};

Fenna::Ptr<AgentCommandRequestCommandParams> agentCommandRequestCommandParamsFactory();

}  // namespace Agent
