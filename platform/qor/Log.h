/// Syslog messages, for the operator. They reach syslog(3) through a sink that can be replaced.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <initializer_list>

#include "platform/qor/Basics.h"

namespace Qor {

struct LogDescriptor {
  /// The recommended action of a message that needs none.
  static constexpr const char* kNoAction = "\x01";

  const char* id;
  const char* format;  ///< With %n for a number, %a an address, %s a string, %u an unsigned.
  const char* explanation;
  const char* recommendedAction;
  int severity;  ///< On the syslog scale.
};

/// Gets the severity and the line, which reads "ID: text".
using LogSink = std::function<void(int severity, const std::string& line)>;

void writeToSyslog(int severity, const std::string& line);

/// Replaces the sink, at first `writeToSyslog`, and returns the old one. It may be empty.
LogSink logSinkIs(LogSink sink);

/// Emits one kind of message. Nothing is rate-limited: a repeat is news too.
class LogHandle {
 public:
  constexpr explicit LogHandle(const LogDescriptor& record) : record_(record) {}

  const LogDescriptor& record() const { return record_; }
  void log(std::initializer_list<std::string> arguments) const;

 private:
  const LogDescriptor& record_;
};

std::string logText(const auto& argument) {
  if constexpr (requires { argument.stringValue(); }) {
    return argument.stringValue();
  } else {
    return fmt::to_string(argument);
  }
}

/// The arguments come in the order of the format's placeholders.
template <class... Args>
void log(const LogHandle& handle, const Args&... arguments) {
  handle.log({logText(arguments)...});
}

}  // namespace Qor
