/// Writes one JSON document, which is valid whatever bytes its strings hold.
#pragma once

#include <memory>

#include "platform/qor/Basics.h"

namespace Qor {

class JsonWriter {
 public:
  JsonWriter();
  ~JsonWriter();

  void beginObject();
  void key(std::string_view name);
  void endObject();
  void beginArray();
  void endArray();

  void null();
  void boolean(bool value);
  void number(U64 value);
  void number(std::int64_t value);
  void number(double value);
  /// A byte that is not part of well-formed UTF-8 becomes U+FFFD.
  void string(std::string_view bytes);

  /// The document so far, without blanks or line breaks.
  std::string text() const;

 private:
  struct Output;
  std::unique_ptr<Output> output_;
};

}  // namespace Qor
