/// The words and punctuation of the text form, for the templates of Value.h.
///
/// A word is bare, or in double quotes with the escapes \", \\ and \xNN.
#pragma once

#include <functional>
#include <vector>

#include "platform/qor/Basics.h"

namespace Qor {

/// Appends `word`, in quotes if it would not read back otherwise.
void writeWord(std::string& out, std::string_view word);

bool parseBool(std::string_view word);
double parseReal(std::string_view word);
/// Decimal, or hexadecimal after "0x".
U64 parseUnsigned(std::string_view word, U64 max);
std::int64_t parseSigned(std::string_view word, std::int64_t min, std::int64_t max);

/// The unread rest of a text. Blanks between its pieces are skipped.
class CharRange {
 public:
  explicit CharRange(std::string_view text) : rest_(text) {}

  std::string_view rest() const { return rest_; }

  /// Takes `punctuation` if it comes next.
  bool accept(char punctuation);
  void need(char punctuation);
  void needEnd();
  std::string word();
  /// Takes a bare word and the `punctuation` after it, or nothing at all.
  Optional<std::string_view> wordBefore(char punctuation);
  /// Reads `open`, elements separated by commas, and `close`.
  void readList(char open, char close, const std::function<void()>& readElement);

  [[noreturn]] static void cannotConvert(std::string_view text, std::string_view wanted);

 private:
  void skipBlanks();
  std::string_view bareWord();
  std::string quotedWord();

  std::string_view rest_;
};

/// The names of a record and its fields.
class RecordType {
 public:
  RecordType(const std::type_info& type, std::string_view fieldNames);

  const std::string& name() const { return name_; }
  const std::string& fieldName(std::size_t position) const { return fieldNames_[position]; }

  /// Reads the frame of the record and calls `readField(position)` for each value in it. An error
  /// inside a value is thrown again with the field's name.
  void read(CharRange& text, const std::function<void(std::size_t)>& readField) const;

 private:
  std::size_t positionOf(std::string_view fieldName) const;

  std::string name_;
  std::vector<std::string> fieldNames_;
};

/// The names of an enumeration's values.
class EnumType {
 public:
  /// `enumerators` is the list as C++ spells it, such as "first = 1, second".
  EnumType(std::string_view name, std::string_view enumerators);

  /// A value without a name gives its number.
  std::string stringValue(U8 value) const;
  /// Takes an enumerator's name or number.
  U8 valueOf(std::string_view word) const;

 private:
  std::string name_;
  std::vector<std::pair<std::string, U8>> enumerators_;
};

}  // namespace Qor
