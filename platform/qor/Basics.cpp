/*
 * Turns type identities into readable names and broken rules into exceptions or a stop of the
 * process, and reads the wall clock.
 */
#include "platform/qor/Basics.h"

#include <cxxabi.h>
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace Qor {

std::string typeName(const std::type_info& type) {
  // The demangler allocates with malloc, hence the free; it returns null on failure, and the raw
  // name then serves.
  const std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, nullptr), &std::free);
  return name ? name.get() : type.name();
}

void throwRangeException(const std::string& text) { throw RangeException(text); }

void throwMutatorArgNullPointerException(const std::type_info& type, AttributeId id) {
  throw MutatorException(fmt::format("{}: null argument for attribute {}", typeName(type), id));
}

void throwMutatorReinstantiating(const std::type_info& type, std::size_t argument) {
  throw MutatorException(
      fmt::format("{}: reinstantiated with another argument {}", typeName(type), argument));
}

void assertionFailed(const char* condition, const char* file, int line) {
  fmt::print(stderr, "{}:{}: assertion failed: {}\n", file, line, condition);
  std::abort();
}

Seconds System::currentTimeUtc() {
  // The clock's integer ticks become a double, so fractions survive: 1500 ms gives 1.5.
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<Seconds>(sinceEpoch).count();
}

}  // namespace Qor
