/*
 * Tests both ends of a CLI command: parsing its parameters, and delivering its answer through a
 * real pipe.
 */
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "platform/agent/AgentCommand.h"
#include "platform/rendra/Rendra.h"
#include "testing/Testing.h"

namespace {

TEST(CommandParams, ReadsKeysWithAndWithoutValues) {
  using Params = Agent::AgentCommandRequestCommandParams::Params;
  // A key with "=" and nothing after it has an empty value, a bare key has none, and the last of
  // two equal keys wins.
  const std::pair<const char*, Params> cases[] = {
      {" a=1\tb=fe80::1 ", {{"a", "1"}, {"b", "fe80::1"}}},
      {"", {}},
      {R"(a="two words" flag)", {{"a", "two words"}, {"flag", std::nullopt}}},
      {"a= b=", {{"a", ""}, {"b", ""}}},
      {"a=1 a=2", {{"a", "2"}}},
  };
  const auto parser = Agent::agentCommandRequestCommandParamsFactory();
  for (const auto& [text, params] : cases) {
    // One parser serves all the cases, so a parse must not keep keys from the one before.
    parser->parse(text);
    EXPECT_EQ(parser->params(), params) << text;
  }
  for (const char* text : {"=1", "a=1=2", "a=\"open", "a=1,b=2"}) {
    EXPECT_THROW(parser->parse(text), Qor::ParseException) << text;
  }
}

TEST(CommandPrinter, DeliversADocumentThatThePipeCannotHoldAtOnce) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // A full pipe now fails the write with EAGAIN, which sends the printer into its wait for room.
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  std::string received;
  std::thread reader([&] {
    char chunk[1000];
    for (ssize_t size = 0; (size = read(ends[0], chunk, sizeof chunk)) > 0;) {
      received.append(chunk, size);
    }
  });

  const std::string value(300'000, 'x');
  rendra::PrinterV2 printer(ends[1]);
  printer.string("long", value);
  printer.finish();
  // The reader's loop ends when the write end is closed; joining first would hang.
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_TRUE(received == R"({"long":")" + value + "\"}\n");
}

TEST(CommandPrinter, AReaderThatHasGoneIsAnErrorAndNoSignal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // With no read end left, the write raises SIGPIPE, which would end the test process if the
  // printer did not block it.
  close(ends[0]);
  EXPECT_THROW(rendra::PrinterV2(ends[1]).finish(), Qor::Exception);
  close(ends[1]);
}

}  // namespace
