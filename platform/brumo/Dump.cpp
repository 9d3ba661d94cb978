/*
 * Appends printf-style text to a dump by formatting twice: once to learn the length, once into the
 * grown string.
 */
#include "platform/brumo/Dump.h"

#include <cstdarg>
#include <cstdio>

namespace Brumo {

void _objDumpPrintf(DumpContext& context, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  // The measuring call uses up `arguments`, so the second pass needs a copy taken before it.
  std::va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  if (length > 0) {
    const std::size_t end = context.text.size();
    context.text.resize(end + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(context.text.data() + end, static_cast<std::size_t>(length) + 1, format, again);
    context.text.pop_back();  // The terminating null.
  }
  va_end(again);
}

}  // namespace Brumo
