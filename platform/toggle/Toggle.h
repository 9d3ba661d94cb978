/// Feature toggles. A toggle file is a JSON object of names and booleans, such as
/// `{"IpsecPat": false}`. A missing or malformed file, or a missing name, gives the default.
#pragma once

#include <filesystem>

#include "platform/qor/Basics.h"

namespace Toggles {

/// Names the directory of the toggle files, at first none, and forgets what has been read.
void directoryIs(std::filesystem::path directory);

/// Reads the toggle's file on first use and remembers the answer.
bool getToggleState(const std::string& name, const std::string& file, bool byDefault);

/// A toggle that is cheap enough to ask for every path.
class Toggle {
 public:
  constexpr Toggle(const char* name, const char* file, bool byDefault)
      : name_(name), file_(file), byDefault_(byDefault) {}

  bool enabled() const;

 private:
  const char* name_;
  const char* file_;
  bool byDefault_;
  mutable bool enabled_ = false;
  mutable U64 generation_ = 0;
};

}  // namespace Toggles
