/*
 * Fills a message's format with its arguments, in order, and passes the line and its severity to
 * one process-wide sink, at first syslog.
 */
#include "platform/qor/Log.h"

#include <syslog.h>

#include <utility>

namespace Qor {
namespace {

constexpr std::size_t kUsualLength = 256;

LogSink& currentSink() {
  static auto* sink = new LogSink(writeToSyslog);  // Outlives the machines with static storage.
  return *sink;
}

}  // namespace

void writeToSyslog(int severity, const std::string& line) { syslog(severity, "%s", line.c_str()); }

LogSink logSinkIs(LogSink sink) { return std::exchange(currentSink(), std::move(sink)); }

void LogHandle::log(std::initializer_list<std::string> arguments) const {
  std::string line;
  line.reserve(kUsualLength);
  line.append(record_.id).append(": ");
  std::string_view format = record_.format;
  for (const std::string& argument : arguments) {
    const std::size_t placeholder = format.find('%');
    QOR_ASSERT(placeholder != std::string_view::npos);
    line.append(format.substr(0, placeholder)).append(argument);
    // Drops the '%' and the one letter after it: "%s is %s" leaves " is %s" for the next argument.
    // The letter does not matter here, since the arguments are already text.
    format.remove_prefix(placeholder + 2);
  }
  QOR_ASSERT(format.find('%') == std::string_view::npos);
  line += format;
  if (currentSink()) currentSink()(record_.severity, line);
}

}  // namespace Qor
