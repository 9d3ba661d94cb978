#pragma once

#include "testing/Testing.h"

namespace Rova {

/// Collects the messages of one trace facility, at every level, each as one line with the level and
/// the function that wrote it.
class TraceLines {
 public:
  explicit TraceLines(std::string facility)
      : facility_(std::move(facility)),
        previous_(Qor::traceSinkIs([this](const Qor::TraceMessage& message) {
          if (message.facility == facility_) lines.push_back(message.stringValue());
        })) {
    EXPECT_TRUE(Qor::traceLevelIs(facility_, 9)) << "no trace facility " << facility_;
  }
  TraceLines(const TraceLines&) = delete;
  TraceLines& operator=(const TraceLines&) = delete;
  ~TraceLines() {
    Qor::traceLevelIs(facility_, 0);
    Qor::traceSinkIs(previous_);
  }

  std::vector<std::string> lines;

 private:
  std::string facility_;
  Qor::TraceSink previous_;
};

}  // namespace Rova
