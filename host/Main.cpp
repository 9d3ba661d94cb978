// rova-host: runs the library under the stand-in agent, from a script.
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <bit>
#include <fstream>
#include <iostream>

#include "host/Script.h"
#include "platform/qor/Log.h"
#include "platform/qor/Trace.h"
#include "platform/toggle/Toggle.h"

namespace {

// Also the exit status when the script file cannot be read or the host throws while it is being
// set up.
constexpr int kBadScript = 1;
constexpr int kBadOption = 2;

/// Has `apply` take each value of an option; what it throws makes the option a bad one.
template <class Apply>
void addOption(CLI::App& app, const std::string& name, const std::string& valueName,
               const std::string& description, Apply apply) {
  // CLI11 calls this while it parses. A ValidationError is one of its ParseErrors, so it ends in
  // the handler that returns kBadOption; a Qor::Exception let through would miss that handler.
  const auto applyEach = [=](const std::vector<std::string>& values) {
    try {
      for (const std::string& value : values) apply(value);
    } catch (const Qor::Exception& error) {
      throw CLI::ValidationError(name, error.what());
    }
  };
  // The vector gathers repeated uses of the option, while one value per use keeps the option from
  // swallowing the SCRIPT argument behind it.
  app.add_option_function<std::vector<std::string>>(name, applyEach, description)
      ->type_name(valueName)
      ->allow_extra_args(false);
}

U32 pathLimitIn(std::string_view text) {
  const U64 limit = Qor::parseUnsigned(text, Rova::RovaPathIndex::max);
  // Exactly one bit must be set: 4096 passes, 4095 does not, and neither does 0.
  if (!std::has_single_bit(limit)) Qor::CharRange::cannotConvert(text, "a power of two");
  return static_cast<U32>(limit);
}

void enableTrace(std::string_view setting) {
  // Only the first '=' separates, so a second one would become part of the level and go to its
  // conversion.
  const std::size_t equals = setting.find('=');
  if (equals == std::string_view::npos) Qor::CharRange::cannotConvert(setting, "FACILITY=LEVEL");
  const std::string_view facility = setting.substr(0, equals);
  if (!Qor::traceLevelIs(facility, Qor::fromWord<U8>(setting.substr(equals + 1)))) {
    Qor::CharRange::cannotConvert(
        facility, fmt::format("one of {}", fmt::join(Qor::traceFacilities(), ", ")));
  }
}

}  // namespace

int main(int argc, char** argv) {
  Rova::HostOptions options;
  std::string scriptName;
  std::string toggles;
  // Installing an empty sink hands back the one in place. It is kept so that --trace can restore
  // it; without that option traces stay off.
  const Qor::TraceSink standardError = Qor::traceSinkIs({});

  CLI::App app("Runs the Rova library from a script, on a virtual clock.", "rova-host");
  addOption(app, "--db", "FILE", "The SQLite file; a temporary one by default",
            [&](const std::string& path) { options.dbPath = path; });
  addOption(app, "--max-path-index", "N", "Path indexes stay below this power of two (4096)",
            [&](const std::string& text) { options.maxPathIndex = pathLimitIn(text); });
  addOption(app, "--max-wan-id", "N", "WAN ids stay below this (256)",
            [&](const std::string& text) { options.maxWanId = Qor::fromWord<U16>(text); });
  addOption(app, "--max-lb-index", "N", "The highest load-balance id (4096)",
            [&](const std::string& text) { options.maxLbIndex = Qor::fromWord<U16>(text); });
  app.add_option("--toggles", toggles, "Where the toggle files are")->check(CLI::ExistingDirectory);
  addOption(app, "--trace", "FACILITY=LEVEL", "Print traces on standard error",
            [&](const std::string& setting) {
              enableTrace(setting);
              Qor::traceSinkIs(standardError);
            });
  addOption(
      app, "--without", "NEIGHBOUR", "Leave routing, ipsec, hardware or probes to the script",
      [&](const std::string& name) { options.without.insert(Rova::NeighbourInstance(name)); });
  app.add_option("SCRIPT", scriptName, "A command a line; - is standard input")
      ->required()
      ->check(CLI::ExistingFile | CLI::IsMember({"-"}));
  app.failure_message(CLI::FailureMessage::help);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // A request for help also arrives as a ParseError. For it exit() prints the text and returns
    // 0, so it does not count as a bad option.
    return app.exit(error) == 0 ? 0 : kBadOption;
  }

  Toggles::directoryIs(toggles);
  Qor::logSinkIs([](int, const std::string& line) { std::cerr << '%' << line << '\n'; });
  try {
    std::ifstream file;
    // A stream that was never opened is not in a failed state, so "-" gets past the check below,
    // and is_open() then selects standard input.
    if (scriptName != "-") file.open(scriptName);
    if (!file) throw Qor::Exception("cannot read " + scriptName);
    // Created inside the try block, so that a Qor::Exception from its constructor is reported like
    // one from the script.
    Rova::Host host(options);
    std::istream& script = file.is_open() ? file : std::cin;
    return Rova::runScript(host, script, scriptName, std::cout, std::cerr) ? 0 : kBadScript;
  } catch (const Qor::Exception& error) {
    std::cerr << "rova-host: " << error.what() << '\n';
    return kBadScript;
  }
}
