/// The vocabulary that every other header uses: number types, type names and the kinds of trouble.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

using U8 = std::uint8_t;
using U16 = std::uint16_t;
using U32 = std::uint32_t;
using U64 = std::uint64_t;
using S16 = std::int16_t;
using S32 = std::int32_t;

namespace Qor {

using AttributeId = U16;
using Seconds = double;

template <class T>
using Optional = std::optional<T>;

/// The qualified name of a C++ type, such as "Rova::PathKey".
std::string typeName(const std::type_info& type);

struct Exception : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A value that its type does not hold.
struct RangeException : Exception {
  using Exception::Exception;
};

/// A text that is no value of its type.
struct ParseException : RangeException {
  using RangeException::RangeException;
};

/// A change that an attribute refuses.
struct MutatorException : Exception {
  using Exception::Exception;
};

[[noreturn]] void throwRangeException(const std::string& text);
[[noreturn]] void throwMutatorArgNullPointerException(const std::type_info& type, AttributeId id);
[[noreturn]] void throwMutatorReinstantiating(const std::type_info& type, std::size_t argument);
[[noreturn]] void assertionFailed(const char* condition, const char* file, int line);

namespace System {
Seconds currentTimeUtc();
}  // namespace System

}  // namespace Qor

/// Stops the agent on a broken invariant, in every build. Not for what the outside can cause.
#define QOR_ASSERT(...) \
  ((__VA_ARGS__) ? void() : ::Qor::assertionFailed(#__VA_ARGS__, __FILE__, __LINE__))
/// The same, for an invariant whose failure has words of its own.
#define QOR_ASSERT_TEXT(condition, text) \
  ((condition) ? void() : ::Qor::assertionFailed(text, __FILE__, __LINE__))
