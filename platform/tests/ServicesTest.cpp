/*
 * Checks what the program puts out as traces, dumps and log records, and how toggles and next-hop
 * reports follow changes in what they depend on. The trace ring and the toggle directory are
 * shared by the whole process, so tests compare the newest messages or set the directory anew. The
 * next-hop test collects reports through an observer and empties the list between steps.
 */
#include <syslog.h>
#include <unistd.h>

#include "platform/brumo/Dump.h"
#include "platform/routing/Nexthop.h"
#include "platform/tests/Fixtures.h"
#include "platform/toggle/Toggle.h"

namespace Sample {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Testing::ip;
using testing::IsEmpty;

QOR_TRACE_FACILITY("Sample");

TEST(Trace, ReachesSinkAndRingAndFormatsNothingWhenOff) {
  const Testing::TraceCapture capture("Sample");
  Qor::traceLevelIs("Sample", 3);
  int formatted = 0;
  // Level 4 is above the limit of 3, so the arguments are not even evaluated: `formatted` stays 0
  // and the next trace prints 1.
  QOR_TRACE(4, "off {}", ++formatted);
  QOR_TRACE(3, "on {} {}", ++formatted, Colour::blue);
  EXPECT_THAT(capture.texts, ElementsAre("on 1 blue"));
  EXPECT_THAT(Brevlog::ring().back().stringValue(), HasSubstr("TestBody(): on 1 blue"));

  // One line more than the ring holds, so message 0 is pushed out and 1 becomes the oldest.
  for (std::size_t line = 0; line <= Brevlog::kRingSize; ++line) QOR_TRACE(0, "{}", line);
  EXPECT_EQ(Brevlog::ring().size(), Brevlog::kRingSize);
  EXPECT_EQ(Brevlog::ring().front().text, "1");
  EXPECT_FALSE(Qor::traceLevelIs("NoSuchFacility", 1));
}

std::vector<std::string> namedTraces() {
  QOR_TRACE_FUNCTION("void Sample::Named::handleIt(U32)");
  const Testing::TraceCapture capture("Sample");
  std::vector<std::string> functions;
  QOR_TRACE_ENTRY(0);
  QOR_TRACE(0, "");
  // The lambda is a function of its own, yet its trace carries the name given in the enclosing
  // scope.
  [] { QOR_TRACE(0, "inside"); }();
  const auto ring = Brevlog::ring();
  for (auto message = ring.end() - 3; message != ring.end(); ++message) {
    functions.push_back(message->stringValue());
  }
  return functions;
}

TEST(Trace, AFunctionMayGiveTheNameThatItsTracesCarry) {
  EXPECT_THAT(namedTraces(), ElementsAre("Sample 0 void Sample::Named::handleIt(U32)",
                                         "Sample 0 void Sample::Named::handleIt(U32): ",
                                         "Sample 0 void Sample::Named::handleIt(U32): inside"));
}

TEST(Dump, APrintfFormatAddsItsTextToTheDump) {
  Brumo::DumpContext context;
  context.print(0, "first\n");
  // `%*c` takes its width from the arguments: 3 and a blank make three blanks. The 300 characters
  // must arrive uncut.
  Brumo::_objDumpPrintf(context, "%*cwide: #%u %s\n", 3, ' ', 12U, std::string(300, 'x').c_str());
  Brumo::_objDumpPrintf(context, "%s", "");
  EXPECT_EQ(context.text, "first\n   wide: #12 " + std::string(300, 'x') + "\n");
}

TEST(Log, ReachesSyslogRepeatsIncluded) {
  static constexpr Qor::LogDescriptor kRecord{"ID", "%s has %n.", "", "", LOG_DEBUG};
  const auto logTwice = [] {
    // LOG_PERROR copies each record to standard error, where EXPECT_EXIT looks for its pattern.
    // The death test runs all this in a child process, which _exit ends.
    openlog("test", LOG_PERROR, LOG_USER);
    Qor::logSinkIs(Qor::writeToSyslog);
    // The argument holds directives itself and must come out as plain text: "%n%s has 7."
    for (int twice = 0; twice < 2; ++twice) Qor::log(Qor::LogHandle(kRecord), "%n%s", 7);
    _exit(0);
  };
  EXPECT_EXIT(logTwice(), testing::ExitedWithCode(0), "(test: ID: %n%s has 7.\n){2}");
}

TEST(Toggle, IsReadOnceAndFallsBackToItsDefault) {
  const Testing::TempDir directory;
  const Toggles::Toggle toggle("Feature", "F.json", true);
  Toggles::directoryIs(directory.path());
  EXPECT_TRUE(toggle.enabled());

  for (const auto& [content, enabled] :
       std::vector<std::pair<std::string, bool>>{{R"({"Feature": false})", false},
                                                 {R"({"Feature": false)", true},
                                                 {R"({"Feature": 0})", true},
                                                 {R"({"Other": false})", true},
                                                 {"[false]", true},
                                                 {std::string(1'000'000, '['), true}}) {
    // Taken before the file changes. In the first round it is true although the new file says
    // false, and it stays true until directoryIs() drops the remembered answers.
    const bool cached = toggle.enabled();
    directory.write("F.json", content);
    EXPECT_EQ(Toggles::getToggleState("Feature", "F.json", true), cached);
    Toggles::directoryIs(directory.path());
    EXPECT_EQ(toggle.enabled(), enabled) << content.substr(0, 20);
  }
  Toggles::directoryIs({});
}

TEST(FibMonitor, ReportsTheAddressesWhoseResolutionChanged) {
  using Tessel::Fib::FecId;
  const auto status = Routing::NexthopVrfStatus::NexthopVrfStatusIs("default");
  const auto fib = Tessel::FibGen::ForwardingStatus::ForwardingStatusIs();
  const auto backlog = Routing::NexthopBacklog::NexthopBacklogIs();
  status->nexthopIs({ip("10.0.0.1"), FecId(1)});
  const auto helper =
      Routing::FibMonitorHelperSm::FibMonitorHelperSmIs("Rova", status, backlog, fib, nullptr);

  Events reported;
  const auto client = Fenna::make<Fenna::Observer>();
  client->watch(backlog, Routing::NexthopBacklog::backlogId, [&](const Kerno::IpGenAddr& addr) {
    reported.push_back(addr.stringValue());
    backlog->backlogDel(addr);
  });
  const auto take = [&] { return std::exchange(reported, {}); };

  status->nexthopIs({ip("10.0.0.2"), FecId()});
  EXPECT_THAT(take(), IsEmpty());
  status->nexthopIs({ip("10.0.0.2"), FecId(1)});
  fib->fecIs({FecId(1)});
  EXPECT_THAT(take(), ElementsAre("10.0.0.2", "10.0.0.1", "10.0.0.2"));
  status->nexthopIs({ip("10.0.0.2"), FecId(2)});
  fib->fecIs({FecId(1), {{.hop = ip("10.9.9.9")}}});
  EXPECT_THAT(take(), ElementsAre("10.0.0.2", "10.0.0.1"));
  status->nexthopDel(ip("10.0.0.2"));
  fib->fecIs({FecId(2)});
  fib->fecDel(FecId(1));
  EXPECT_THAT(take(), ElementsAre("10.0.0.2", "10.0.0.1"));
}

}  // namespace
}  // namespace Sample
