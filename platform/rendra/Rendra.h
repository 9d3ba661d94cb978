/// The CLI renderer: builds the answer to a command as one JSON object, then delivers it whole.
#pragma once

#include "platform/qor/Json.h"

namespace rendra {

class PrinterV2 {
 public:
  explicit PrinterV2(int fd) : fd_(fd) { json_.beginObject(); }

  /// A member that is an object, which `writeMembers` fills.
  template <class WriteMembers>
  void object(std::string_view name, WriteMembers writeMembers) {
    json_.key(name);
    json_.beginObject();
    writeMembers();
    json_.endObject();
  }

  void string(std::string_view name, std::string_view value);
  void boolean(std::string_view name, bool value);
  void number(std::string_view name, U64 value);

  /// Writes the document and a newline, however little the descriptor takes at a time. Throws
  /// Qor::Exception when the reader has gone, or when a non-blocking descriptor stays full.
  void finish();

 private:
  const int fd_;
  Qor::JsonWriter json_;
};

}  // namespace rendra
