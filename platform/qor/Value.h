/// Value types: records, enumerations, bounded numbers and bounded strings. Each says once what it
/// is made of, and gets equality, order, truth, hash, text form and parser from that.
///
///     struct PathKey {
///       Kerno::IpGenAddr srcAddr;
///       U16 dstPort = 0;
///       QOR_VALUE(PathKey, srcAddr, dstPort);
///     };
///
/// The text form is `Rova::PathKey(srcAddr=10.0.0.1, dstPort=4793)`. For people's sake the parser
/// also takes it without the type's name, without the fields' names, or with fields left out.
#pragma once

#include <fmt/format.h>

#include <compare>
#include <functional>
#include <iosfwd>
#include <limits>
#include <tuple>

#include "platform/fenna/Node.h"
#include "platform/fenna/String.h"
#include "platform/qor/Text.h"

namespace Qor {

/// A type that lists its fields with QOR_VALUE.
template <class T>
concept Record = requires {
  T::kFieldNames;
};

/// A type whose text form is one word, read back by `T::fromText`.
template <class T>
concept Atom = requires(const T& value) {
  T::fromText(value.stringValue());
};

/// An enumeration declared with QOR_ENUM.
template <class T>
concept Enumeration = requires(T value) {
  qorEnumType(value);
};

template <class T>
concept Sequence = !std::is_same_v<T, std::string> && requires(const T& values) {
  values.begin();
};

template <class T>
concept Printable = Record<T> || Atom<T> || Enumeration<T>;

/// Calls `visit(position, field)` for every field of a record.
template <class R, class Visit>
void forEachField(R& record, Visit&& visit) {
  std::apply(
      [&](auto&... fields) {
        std::size_t position = 0;
        (visit(position++, fields), ...);
      },
      std::remove_const_t<R>::fieldsOf(record));
}

template <Record R>
const RecordType& recordType() {
  static const RecordType type(typeid(R), R::kFieldNames);
  return type;
}

// Hash. It is the same in every run, except for entity references.

U32 hashMix(U32 seed, U64 number);
U32 hashMix(U32 seed, std::string_view bytes);

template <class T>
U32 hashOf(const T& value, U32 seed = 0) {
  if constexpr (Record<T>) {
    forEachField(value, [&](std::size_t, const auto& field) { seed = hashOf(field, seed); });
    return seed;
  } else if constexpr (Atom<T>) {
    return value.hash(seed);
  } else if constexpr (Sequence<T>) {
    for (const auto& element : value) seed = hashOf(element, seed);
    return seed;
  } else if constexpr (Fenna::kIsPtr<T>) {
    return hashMix(seed, reinterpret_cast<std::uintptr_t>(value.get()));
  } else if constexpr (std::is_floating_point_v<T>) {
    return hashMix(seed, std::hash<T>()(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return hashMix(seed, value);
  } else {
    return hashMix(seed, static_cast<U64>(value));
  }
}

// Text form.

template <class T>
void writeText(std::string& out, const T& value) {
  if constexpr (Record<T>) {
    const RecordType& type = recordType<T>();
    out += type.name() + '(';
    forEachField(value, [&](std::size_t position, const auto& field) {
      out += (position == 0 ? "" : ", ") + type.fieldName(position) + '=';
      writeText(out, field);
    });
    out += ')';
  } else if constexpr (Sequence<T>) {
    const char* separator = "";
    out += '[';
    for (const auto& element : value) writeText(out += std::exchange(separator, ", "), element);
    out += ']';
  } else if constexpr (Fenna::kIsPtr<T>) {
    if constexpr (requires { value->dedupValue(); }) {
      if (value) return writeText(out, value->dedupValue());
    }
    out += value ? fmt::format("{}", fmt::ptr(value.get())) : "null";
  } else {
    writeWord(out, fmt::format("{}", value));
  }
}

template <class T>
std::string toText(const T& value) {
  std::string text;
  writeText(text, value);
  return text;
}

// Parser.

/// Reads a value whose text form is one word.
template <class T>
T fromWord(std::string_view word) {
  if constexpr (Atom<T>) {
    return T::fromText(word);
  } else if constexpr (Enumeration<T>) {
    return static_cast<T>(qorEnumType(T()).valueOf(word));
  } else if constexpr (Fenna::kIsPtr<T>) {
    // An address in memory names nothing that a text could bring back.
    if (word != "null") CharRange::cannotConvert(word, "an entity reference");
    return nullptr;
  } else if constexpr (std::is_same_v<T, bool>) {
    return parseBool(word);
  } else if constexpr (std::is_floating_point_v<T>) {
    return parseReal(word);
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<T>(
        parseSigned(word, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  } else if constexpr (std::is_unsigned_v<T>) {
    return static_cast<T>(parseUnsigned(word, std::numeric_limits<T>::max()));
  } else {
    return T(word);
  }
}

template <class T>
void sequenceToValue(CharRange& text, T* value) {
  *value = T();
  if constexpr (Record<T>) {
    recordType<T>().read(text, [&](std::size_t wanted) {
      forEachField(*value, [&](std::size_t position, auto& field) {
        if (position == wanted) sequenceToValue(text, &field);
      });
    });
  } else if constexpr (Sequence<T>) {
    text.readList('[', ']', [&] {
      typename T::value_type element{};
      sequenceToValue(text, &element);
      if constexpr (requires { value->push_back(element); }) {
        value->push_back(element);
      } else {
        value->insert(element);
      }
    });
  } else {
    *value = fromWord<T>(text.word());
  }
}

/// The value that the whole of `text` stands for. Throws RangeException or ParseException.
template <class T>
T fromText(std::string_view text) {
  if constexpr (!Record<T> && !Sequence<T>) {
    if (!text.starts_with('"')) return fromWord<T>(text);  // Alone, a word needs no quotes.
  }
  CharRange range(text);
  T value{};
  sequenceToValue(range, &value);
  range.needEnd();
  return value;
}

/// What traces print: a type's own `stringValue` where it has one, else the text form.
template <Printable T>
std::string displayText(const T& value) {
  if constexpr (Enumeration<T>) {
    return qorEnumType(value).stringValue(static_cast<U8>(value));
  } else if constexpr (requires { value.stringValue(); }) {
    return value.stringValue();
  } else {
    return toText(value);
  }
}

std::ostream& put(std::ostream& stream, std::string_view text);

/// A number from 0 to `Max` that is a type of its own.
template <class Self, class Rep, Rep Max = std::numeric_limits<Rep>::max(), Rep Default = 0>
class Ordinal {
 public:
  static constexpr Rep max = Max;

  constexpr Ordinal() = default;
  constexpr explicit Ordinal(U64 value) : value_(static_cast<Rep>(value)) {
    if (value > Max) Self::throwOutOfRange();
  }

  constexpr Rep value() const { return value_; }
  constexpr explicit operator bool() const { return value_ != Default; }
  auto operator<=>(const Ordinal&) const = default;

  U32 hash(U32 seed = 0) const { return hashMix(seed, value_); }
  std::string stringValue() const { return std::to_string(value_); }
  static Self fromText(std::string_view text) { return Self(fromWord<U64>(text)); }
  friend std::ostream& operator<<(std::ostream& stream, const Ordinal& number) {
    return put(stream, number.stringValue());
  }

 private:
  [[noreturn]] static void throwOutOfRange() {
    throwRangeException(
        fmt::format("{0}::value < {0}::min or > {0}::max not allowed", typeName(typeid(Self))));
  }

  Rep value_ = Default;
};

/// A string of at most `MaxLength` bytes.
template <std::size_t MaxLength>
class BoundedString {
 public:
  static constexpr std::size_t maxLength() { return MaxLength; }

  BoundedString() = default;
  BoundedString(const char* literal) : BoundedString(Fenna::String(literal)) {}
  explicit BoundedString(Fenna::String bytes) : bytes_(std::move(bytes)) {
    if (bytes_.size() > MaxLength) {
      throwRangeException("Qor::String::bytes > maxLength() not allowed");
    }
  }

  const std::string& stringValue() const { return bytes_; }
  operator const Fenna::String&() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }
  auto operator<=>(const BoundedString&) const = default;

  U32 hash(U32 seed = 0) const { return bytes_.hash(seed); }
  static BoundedString fromText(std::string_view text) {
    return BoundedString(Fenna::String(text));
  }
  friend std::ostream& operator<<(std::ostream& stream, const BoundedString& text) {
    return put(stream, text.bytes_);
  }

 private:
  Fenna::String bytes_;
};

}  // namespace Qor

template <Qor::Printable T>
struct fmt::formatter<T> : fmt::formatter<fmt::string_view> {
  template <class Context>
  auto format(const T& value, Context& context) const -> decltype(context.out()) {
    return fmt::formatter<fmt::string_view>::format(Qor::displayText(value), context);
  }
};

template <class T>
requires Qor::Record<T> || Qor::Atom<T>
struct std::hash<T> {
  std::size_t operator()(const T& value) const { return Qor::hashOf(value); }
};

// The `template <class = void>` below keeps a header cheap: only what is called gets compiled.

/// Lists all fields of a record, in declaration order. The record stays an aggregate.
#define QOR_VALUE(Type, ...)                                                  \
  static constexpr const char* kFieldNames = #__VA_ARGS__;                    \
  static auto fieldsOf(auto& record) {                                        \
    auto& [__VA_ARGS__] = record;                                             \
    return ::std::tie(__VA_ARGS__);                                           \
  }                                                                           \
  template <class = void>                                                     \
  U32 hash(U32 seed = 0) const {                                              \
    return ::Qor::hashOf(*this, seed);                                        \
  }                                                                           \
  explicit operator bool() const { return *this != Type(); }                  \
  template <::std::same_as<Type> T>                                           \
  friend ::std::ostream& operator<<(::std::ostream& stream, const T& value) { \
    return ::Qor::put(stream, ::Qor::toText(value));                          \
  }                                                                           \
  bool operator==(const Type&) const = default;                               \
  auto operator<=>(const Type&) const = default

/// Declares an 8-bit enumeration that prints and parses by name.
#define QOR_ENUM(Type, ...)                                                                   \
  enum class Type : U8 { __VA_ARGS__ };                                                       \
  inline const ::Qor::EnumType& qorEnumType(Type) {                                           \
    static const ::Qor::EnumType type(#Type, #__VA_ARGS__);                                   \
    return type;                                                                              \
  }                                                                                           \
  inline ::std::string stringValue(Type value) { return ::Qor::displayText(value); }          \
  inline ::std::ostream& operator<<(::std::ostream& stream, Type value) {                     \
    return ::Qor::put(stream, stringValue(value));                                            \
  }                                                                                           \
  inline Type Type##Instance(::std::string_view name) {                                       \
    return static_cast<Type>(qorEnumType(Type()).valueOf(name));                              \
  }                                                                                           \
  inline Type Type##Instance(U32 number) { return Type##Instance(::std::to_string(number)); } \
  static_assert(true)
