/// The agent's framework for CLI commands.
#pragma once

#include "platform/fenna/Node.h"

namespace Agent {

class AgentCommandCallback : public Fenna::Node {
 public:
  /// Answers one command on `fd`. Parameters that make no sense throw Qor::RangeException before
  /// anything is written, and the host tells the user.
  virtual void handleCommand(U32 fd, const Fenna::String& params) = 0;
};

}  // namespace Agent
