/*
 * Reads and writes the words of the text form and matches them with the names of fields and
 * enumerators. A CharRange is a cursor over text that it does not own; what it reads is cut from
 * the front of its rest. RecordType and EnumType use one to split the lists of names they are
 * built from, and RecordType then drives the caller's cursor through a record and leaves each
 * value to a callback. Text that does not convert ends in a ParseException, which names what was
 * expected.
 */
#include "platform/qor/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Qor {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isPrintable(char c) { return c >= ' ' && c <= '~'; }

bool isBare(char c) {
  return isPrintable(c) && std::string_view(R"( ,=()[]"\#)").find(c) == std::string_view::npos;
}

// The number must fill the whole word: "12x" stops at the 'x' and gives nothing. So do an empty
// word, and a number too large for the type.
template <class Number, class... Base>
Optional<Number> numberIn(std::string_view word, Base... base) {
  Number number{};
  const auto [end, error] = std::from_chars(word.begin(), word.end(), number, base...);
  if (error != std::errc() || end != word.end()) return std::nullopt;
  return number;
}

/// Throws the exception in flight again, as what it is, with the name of the field in front.
[[noreturn]] void rethrowFromDeserializeAttr(const RangeException& error, std::string_view field) {
  const std::string text = fmt::format("{}: {}", field, error.what());
  // A ParseException is caught as a RangeException too, so its kind has to be asked for, or
  // callers could no longer tell the two apart.
  if (dynamic_cast<const ParseException*>(&error)) throw ParseException(text);
  throw RangeException(text);
}

}  // namespace

void writeWord(std::string& out, std::string_view word) {
  // An empty word needs quotes, because `word` refuses a bare one without characters.
  if (!word.empty() && std::ranges::all_of(word, isBare)) {
    out += word;
    return;
  }
  out += '"';
  for (const char c : word) {
    if (c == '"' || c == '\\') out += '\\';
    // The cast keeps a byte above 0x7f from being formatted as a negative number: 0xc3 becomes
    // \xc3. There are always two digits, which is what `quotedWord` takes.
    out += isPrintable(c) ? std::string(1, c) : fmt::format("\\x{:02x}", static_cast<U8>(c));
  }
  out += '"';
}

bool parseBool(std::string_view word) {
  if (word != "true" && word != "false") CharRange::cannotConvert(word, "true or false");
  return word == "true";
}

double parseReal(std::string_view word) {
  const auto number = numberIn<double>(word);
  // std::from_chars also reads "inf" and "nan", which are refused here.
  if (!number || !std::isfinite(*number)) CharRange::cannotConvert(word, "a number");
  return *number;
}

U64 parseUnsigned(std::string_view word, U64 max) {
  const auto number =
      word.starts_with("0x") ? numberIn<U64>(word.substr(2), 16) : numberIn<U64>(word, 10);
  if (!number) CharRange::cannotConvert(word, "an unsigned number");
  if (*number > max) throwRangeException(fmt::format("{} is not in 0 to {}", word, max));
  return *number;
}

std::int64_t parseSigned(std::string_view word, std::int64_t min, std::int64_t max) {
  const auto number = numberIn<std::int64_t>(word, 10);
  if (!number) CharRange::cannotConvert(word, "a whole number");
  if (*number < min || *number > max) {
    throwRangeException(fmt::format("{} is not in {} to {}", word, min, max));
  }
  return *number;
}

void CharRange::cannotConvert(std::string_view text, std::string_view wanted) {
  throw ParseException(fmt::format("expected {}, not '{}'", wanted, text));
}

void CharRange::skipBlanks() {
  while (!rest_.empty() && isBlank(rest_.front())) rest_.remove_prefix(1);
}

bool CharRange::accept(char punctuation) {
  skipBlanks();
  if (!rest_.starts_with(punctuation)) return false;
  rest_.remove_prefix(1);
  return true;
}

void CharRange::need(char punctuation) {
  if (!accept(punctuation)) cannotConvert(rest_, fmt::format("'{}'", punctuation));
}

void CharRange::needEnd() {
  skipBlanks();
  if (!rest_.empty()) cannotConvert(rest_, "the end of the text");
}

std::string_view CharRange::bareWord() {
  skipBlanks();
  const std::string_view word(rest_.begin(), std::ranges::find_if_not(rest_, isBare));
  rest_.remove_prefix(word.size());
  return word;
}

std::string CharRange::quotedWord() {
  const auto take = [this](std::size_t count) {
    if (rest_.size() < count) cannotConvert(rest_, "a closing quote");
    const std::string_view taken = rest_.substr(0, count);
    rest_.remove_prefix(count);
    return taken;
  };
  std::string word;
  // The opening quote is already taken. Only a character fresh from the text can end the word; an
  // escaped quote replaces `c` inside the loop and is appended. Without a closing quote, `take`
  // runs out of text and throws.
  for (char c = take(1)[0]; c != '"'; c = take(1)[0]) {
    if (c == '\\' && (c = take(1)[0]) == 'x') {
      // For \x41 the two digits become "0x41", which is 65, an 'A'.
      c = static_cast<char>(parseUnsigned(fmt::format("0x{}", take(2)), UINT8_MAX));
    }
    word += c;
  }
  return word;
}

std::string CharRange::word() {
  if (accept('"')) return quotedWord();
  const std::string_view word = bareWord();
  if (word.empty()) cannotConvert(rest_, "a value");
  return std::string(word);
}

Optional<std::string_view> CharRange::wordBefore(char punctuation) {
  // Reads on a copy, so that a word without the punctuation stays unread for whoever takes it as a
  // value.
  CharRange ahead = *this;
  const std::string_view word = ahead.bareWord();
  if (word.empty() || !ahead.accept(punctuation)) return std::nullopt;
  *this = ahead;
  return word;
}

void CharRange::readList(char open, char close, const std::function<void()>& readElement) {
  need(open);
  // An empty list ends here without a call of `readElement`. After a comma there has to be another
  // element.
  if (accept(close)) return;
  do {
    readElement();
  } while (accept(','));
  need(close);
}

RecordType::RecordType(const std::type_info& type, std::string_view fieldNames)
    : name_(typeName(type)) {
  CharRange names(fieldNames);
  do {
    fieldNames_.push_back(names.word());
  } while (names.accept(','));
}

std::size_t RecordType::positionOf(std::string_view fieldName) const {
  const auto found = std::ranges::find(fieldNames_, fieldName);
  if (found == fieldNames_.end()) {
    CharRange::cannotConvert(fieldName, fmt::format("one of {}", fmt::join(fieldNames_, ", ")));
  }
  return static_cast<std::size_t>(found - fieldNames_.begin());
}

void RecordType::read(CharRange& text, const std::function<void(std::size_t)>& readField) const {
  // The record's name may be left out. The test uses a copy, since `readList` needs the '('
  // itself.
  if (CharRange ahead = text; !ahead.accept('(')) {
    if (const std::string given = text.word(); given != name_) {
      CharRange::cannotConvert(given, fmt::format("{}({})", name_, fmt::join(fieldNames_, ", ")));
    }
  }
  std::size_t position = 0;
  text.readList('(', ')', [&] {
    // A named value moves the position, and unnamed ones go on from there: with the fields a, b
    // and c, "(b=5, 6)" gives 5 to b and 6 to c. A field that is not mentioned gets no call.
    if (const auto fieldName = text.wordBefore('=')) position = positionOf(*fieldName);
    if (position == fieldNames_.size()) CharRange::cannotConvert(text.rest(), "no further field");
    try {
      readField(position);
    } catch (const RangeException& error) {
      // Each level of nested records puts its own field in front, so the message reads from the
      // outermost field to the innermost.
      rethrowFromDeserializeAttr(error, fieldNames_[position]);
    }
    ++position;
  });
}

EnumType::EnumType(std::string_view name, std::string_view enumerators) : name_(name) {
  CharRange list(enumerators);
  U8 value = 0;
  do {
    std::string enumerator = list.word();
    // As in C++, a name without a number follows the one before it: "first = 1, second" gives 1
    // and 2.
    if (list.accept('=')) value = static_cast<U8>(parseUnsigned(list.word(), UINT8_MAX));
    enumerators_.emplace_back(std::move(enumerator), value++);
  } while (list.accept(','));
}

std::string EnumType::stringValue(U8 value) const {
  for (const auto& [name, number] : enumerators_) {
    // If two names share a number, the one listed first is written.
    if (number == value) return name;
  }
  return std::to_string(value);
}

U8 EnumType::valueOf(std::string_view word) const {
  std::vector<std::string_view> names;
  for (const auto& [name, number] : enumerators_) {
    // A number has to be that of an enumerator, in plain decimal: "1" matches, "01" and "0x1" do
    // not.
    if (word == name || word == std::to_string(number)) return number;
    names.emplace_back(name);
  }
  CharRange::cannotConvert(word, fmt::format("a {} ({})", name_, fmt::join(names, ", ")));
}

}  // namespace Qor
