/// State dumps: machines describe themselves, line by line, into a context that the host owns.
#pragma once

#include <fmt/format.h>

#include "platform/fenna/Node.h"

namespace Brumo {

struct DumpContext {
  bool verbose = false;
  U32 listLimit = 100;     ///< The entries printed per list, unless verbose.
  bool truncated = false;  ///< Set by a dump that cut a list short.
  std::string text;

  /// Writes `indent` blanks and the text, which brings its own line feed.
  template <class... Args>
  void print(U32 indent, fmt::format_string<Args...> format, Args&&... args) {
    text.append(indent, ' ');
    text += fmt::format(format, std::forward<Args>(args)...);
  }

  /// Dumps a child machine; an entity or a null pointer gets one line.
  template <class T>
  void printChild(U32 indent, const Fenna::Ptr<T>& child) {
    if constexpr (requires { child->dumpState(*this, indent); }) {
      if (child) return child->dumpState(*this, indent);
    }
    print(indent, "{}{}\n", Qor::typeName(typeid(T)), child ? "" : ": NULL");
  }
};

/// Appends a text in the form of printf(3), for the dumps whose lines are given as such formats.
void _objDumpPrintf(DumpContext& context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace Brumo
