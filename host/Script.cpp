/*
 * Reads a script line by line and turns each line into a call on the host or on its shared state.
 * runScript() passes a line to execute(), which cuts off the comment, splits off the first word,
 * finds it in kCommands and returns the text to print. Commands report trouble by throwing a
 * Qor::Exception, and runScript() adds the script's name and line number to it. The host is
 * stopped at the end whether or not the script got through.
 */
#include "host/Script.h"

#include <fmt/ranges.h>

#include <istream>
#include <map>
#include <ostream>

#include "platform/mempa/Mempa.h"
#include "platform/qor/TypeData.h"

namespace Rova {
namespace {

using Text = std::string_view;

constexpr Text kBlanks = " \t\r";

Text trimmed(Text text) {
  // In a text of blanks only the search finds nothing, and min() turns that into removing
  // everything. The search from the end then gives npos, whose + 1 wraps to 0 and yields an empty
  // text.
  text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
  return text.substr(0, text.find_last_not_of(kBlanks) + 1);
}

/// The line up to the first '#' that is not in quotes.
Text withoutComment(Text line) {
  bool quoted = false;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (quoted && line[at] == '\\') {
      // Skips the escaped character, so that \" does not end the quotes: in "a\"#b" # note, only
      // the second '#' starts a comment.
      ++at;
    } else if (line[at] == '"') {
      quoted = !quoted;
    } else if (line[at] == '#' && !quoted) {
      return line.substr(0, at);
    }
  }
  return line;
}

/// The first word, and what follows it.
std::pair<Text, Text> split(Text text) {
  const Text word = Qor::leadingPath(text);
  return {word, trimmed(text.substr(word.size()))};
}

void needNothing(Text rest) { Qor::CharRange(rest).needEnd(); }

Text onlyPath(Text arguments) {
  const auto [path, rest] = split(arguments);
  needNothing(rest);
  return path;
}

using Row = std::array<std::string, 7>;

Row rowOf(const SharedState& state, const PathConfigEntry& path) {
  const auto info = state.rovaDb()->activePathInfo(path.pathIndex());
  const auto status = state.pathStatusEntry(path.pathIndex());
  // A configured path may have no database info or status yet; a dash then holds the column.
  return {path.pathIndex().stringValue(),
          info ? info->pgName() : "-",
          info ? info->pathEndpoint().remotePeerIp.stringValue() : "-",
          path.pathKey().srcAddr.stringValue(),
          path.pathKey().dstAddr.stringValue(),
          status ? RovaPathEnumStringHelper::pathRouteStateToStr(status->pathRouteState()) : "-",
          status ? status->pathMtu().stringValue() : "-"};
}

std::string pathTable(const SharedState& state) {
  std::map<RovaPathIndex, Row> rows;
  // The headings sit under the default index, which puts them ahead of the greater indexes and
  // lets them count towards the column widths.
  rows[{}] = {"Index", "Group", "Peer", "Source", "Destination", "Route state", "MTU"};
  for (const auto& [vrfName, config] : state.pathConfigDir()->pathConfig()) {
    // Gathering the paths of all VRFs in one map lists them by index and not VRF by VRF.
    for (const auto& [index, path] : config->pathConfigEntry()) rows[index] = rowOf(state, *path);
  }

  std::array<std::size_t, std::tuple_size_v<Row>> widths{};
  for (const auto& [index, row] : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string table;
  for (const auto& [index, row] : rows) {
    // The last column is left out of the padding so that lines do not end in blanks. Under
    // "Index", an index 12 is filled up to five characters, and two blanks separate it from the
    // next column.
    for (std::size_t i = 0; i + 1 < row.size(); ++i) {
      table += fmt::format("{:{}}  ", row[i], widths[i]);
    }
    table += row.back() + '\n';
  }
  return table;
}

void stop(Host& host) {
  // Turns the result into an exception, so that a failed stop is reported like any other bad
  // command.
  if (!host.stop()) throw Qor::Exception("the database did not take all changes");
}

/// Each returns what it prints.
struct Command {
  Text name;
  bool takesArguments;
  std::string (*run)(Host& host, Text arguments);
};

// Makes a Command function out of a Host method that takes and returns nothing; it prints nothing.
template <void (Host::*Action)()>
std::string act(Host& host, Text /*arguments*/) {
  (host.*Action)();
  return {};
}

std::string set(Host& host, Text arguments) {
  const auto [path, value] = split(arguments);
  // A path on its own passes no value at all, which is distinct from passing an empty text.
  Qor::setByPath(host.state(), path, value.empty() ? std::nullopt : Qor::Optional<Text>(value));
  return {};
}

std::string del(Host& host, Text arguments) {
  Qor::delByPath(host.state(), onlyPath(arguments));
  return {};
}

std::string get(Host& host, Text arguments) {
  return Qor::getByPath(host.state(), onlyPath(arguments));
}

/// The shared-memory table at the path, which is the table or one of its entries.
std::pair<Mempa::Table&, Qor::Optional<std::string>> tableAt(Host& host, Text arguments) {
  const Text path = onlyPath(arguments);
  auto [entity, key] = Qor::placeByPath(host.state(), path);
  auto* table = dynamic_cast<Mempa::Table*>(entity.get());
  if (!table) throw Qor::Exception(fmt::format("{} is no table in shared memory", path));
  return {*table, std::move(key)};
}

std::string corrupt(Host& host, Text arguments) {
  auto [table, key] = tableAt(host, arguments);
  table.corruptionIs(std::move(key));
  return {};
}

std::string recover(Host& host, Text arguments) {
  Mempa::Table& table = tableAt(host, arguments).first;
  table.corruptionDel();
  const std::size_t reports = table.corruptionReports();
  if (reports == 0) return "no reports of damage";
  return fmt::format("{} report{} of damage, the last: {}", reports, reports == 1 ? "" : "s",
                     table.lastCorruptionReport());
}

std::string run(Host& host, Text arguments) {
  // Without an argument the due tasks run and no time passes.
  const Qor::Seconds seconds = arguments.empty() ? 0 : Qor::parseReal(arguments);
  if (seconds < 0) Qor::throwRangeException("time does not run backwards");
  host.run(seconds);
  return {};
}

constexpr Command kCommands[] = {
    {"set", true, set},
    {"del", true, del},
    {"get", true, get},
    {"start", false, act<&Host::start>},
    {"run", true, run},
    {"corrupt", true, corrupt},
    {"recover", true, recover},
    {"restart", false, act<&Host::restart>},
    {"reboot", false, act<&Host::reboot>},
    {"stop", false, [](Host& host, Text) { return stop(host), std::string(); }},
    {"show", true, [](Host& host, Text params) { return host.show(String(params)); }},
    {"dump", false, [](Host& host, Text) { return host.dump(); }},
    {"paths", false, [](Host& host, Text) { return pathTable(host.state()); }},
};

std::string execute(Host& host, Text line) {
  const auto [name, arguments] = split(trimmed(withoutComment(line)));
  if (name.empty()) return {};
  std::vector<Text> names;
  for (const Command& command : kCommands) {
    // Names are gathered during the search so that the message for an unknown command can list
    // them all, in table order.
    names.push_back(command.name);
    if (command.name != name) continue;
    // Checked before the command runs, so a line such as "stop now" fails without stopping
    // anything.
    if (!command.takesArguments) needNothing(arguments);
    return command.run(host, arguments);
  }
  throw Qor::Exception(fmt::format("no command '{}'; there are {}", name, fmt::join(names, ", ")));
}

}  // namespace

bool runScript(Host& host, std::istream& script, const std::string& name, std::ostream& output,
               std::ostream& errors) {
  // The lambda below reads this by reference, so a message carries the line reached at that
  // moment. A failure of the final stop is reported under the last line read, or 0 for an empty
  // script.
  std::size_t number = 0;
  const auto attempt = [&](const auto& step) {
    try {
      step();
      return true;
    } catch (const Qor::Exception& error) {
      errors << fmt::format("{}:{}: {}\n", name, number, error.what());
      return false;
    }
  };
  // The attempt encloses the whole loop, so the first line that throws ends the script; later
  // lines are not read.
  const bool ranThrough = attempt([&] {
    for (std::string line; std::getline(script, line);) {
      ++number;
      const std::string printed = execute(host, line);
      // A newline is added only to output that lacks one, and a command that prints nothing leaves
      // no blank line. Flushing keeps the output in order with messages on the error stream.
      output << printed << (printed.empty() || printed.ends_with('\n') ? "" : "\n") << std::flush;
    }
  });
  // Kept in a variable of its own: written directly into the && below, the stop would be skipped
  // after a bad line.
  const bool stopped = attempt([&] { stop(host); });
  return ranThrough && stopped;
}

}  // namespace Rova
