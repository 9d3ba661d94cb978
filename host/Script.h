/// Runs a script on a host: a command a line, as docs/scripts.md describes them.
#pragma once

#include <iosfwd>

#include "host/Host.h"

namespace Rova {

/// Runs the script to its end or to its first bad line, which it reports on `errors` as
/// "NAME:LINE: what is wrong", and then stops the library in order. Returns whether all went well.
bool runScript(Host& host, std::istream& script, const std::string& name, std::ostream& output,
               std::ostream& errors);

}  // namespace Rova
