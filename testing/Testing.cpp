/*
 * Gives tests temporary directories and scoped replacements of process-wide hooks, and holds the
 * main function that runs them. The capture classes install a sink when built and put back the one
 * they found when destroyed, so nested captures must end in reverse order. main() adds a listener
 * that compares the allocated nodes before and after each test, and silences logs and traces
 * unless the environment asks for them.
 */
#include "testing/Testing.h"

#include <fstream>

#include "platform/toggle/Toggle.h"

namespace Testing {

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path() / "rova-test-XXXXXX";
  // mkdtemp() replaces the X characters in place, so path_ can be taken only afterwards.
  QOR_ASSERT(mkdtemp(pattern.data()) != nullptr);
  path_ = pattern;
}

TempDir::~TempDir() { std::filesystem::remove_all(path_); }

std::string TempDir::write(const std::string& name, std::string_view content) const {
  // The temporary stream closes at the end of the statement, so the file is complete before its
  // path is returned.
  std::ofstream(path_ / name, std::ios::binary) << content;
  return path_ / name;
}

TraceCapture::TraceCapture(std::string facility)
    : facility_(std::move(facility)),
      previous_(Qor::traceSinkIs([this](const Qor::TraceMessage& message) {
        // The sink receives the messages of all facilities, so others are dropped here.
        if (message.facility != facility_) return;
        texts.push_back(message.text);
        lines.push_back(message.stringValue());
      })) {
  EXPECT_TRUE(Qor::traceLevelIs(facility_, 9)) << "no trace facility " << facility_;
}

TraceCapture::~TraceCapture() {
  Qor::traceLevelIs(facility_, 0);
  Qor::traceSinkIs(previous_);
}

SyslogCapture::SyslogCapture()
    : previous_(Qor::logSinkIs([this](int, const std::string& line) { lines.push_back(line); })) {}

SyslogCapture::~SyslogCapture() { Qor::logSinkIs(previous_); }

ToggleOff::ToggleOff(const std::string& name, const std::string& file) {
  // Doubled braces are literal ones in fmt: the name Foo writes {"Foo": false}.
  directory_.write(file, fmt::format(R"({{"{}": false}})", name));
  Toggles::directoryIs(directory_.path());
}

// Runs before directory_ is destroyed, so the toggles stop pointing at the directory before it is
// removed.
ToggleOff::~ToggleOff() { Toggles::directoryIs({}); }

namespace {

class LeakCheck : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    // Counts are kept by type name, so a failure shows which type was left over.
    before_ = Qor::AllocTrackTypeInfo::liveNodes();
  }

  void OnTestEnd(const testing::TestInfo&) override {
    EXPECT_EQ(Qor::AllocTrackTypeInfo::liveNodes(), before_) << "nodes were left allocated";
  }

  std::map<std::string, std::size_t> before_;
};

}  // namespace
}  // namespace Testing

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  // GoogleTest takes ownership of the listener, so nothing here deletes it.
  testing::UnitTest::GetInstance()->listeners().Append(new Testing::LeakCheck);
  Qor::logSinkIs({});
  Qor::traceSinkIs({});
  // To follow a test: ROVA_TRACE=1 build/test/peers-tests --gtest_filter=...
  if (std::getenv("ROVA_TRACE")) {
    // The variable only has to exist; its value is not looked at.
    for (const std::string& facility : Qor::traceFacilities()) Qor::traceLevelIs(facility, 9);
    Qor::traceSinkIs(
        [](const Qor::TraceMessage& message) { fmt::print("{}\n", message.stringValue()); });
  }
  return RUN_ALL_TESTS();
}
