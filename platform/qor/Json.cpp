/*
 * Builds a JSON text in memory through a RapidJSON writer, which places commas and colons by the
 * order of calls, so the caller must nest them properly and follow each key with one value.
 */
#include "platform/qor/Json.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>

namespace Qor {
namespace {

std::string wellFormedUtf8(std::string_view bytes) {
  std::string text;
  while (!bytes.empty()) {
    rapidjson::MemoryStream stream(bytes.data(), bytes.size());
    unsigned codePoint = 0;
    const bool valid = rapidjson::UTF8<>::Decode(stream, &codePoint);
    // A bad byte is skipped alone, so decoding resumes at the next one: 41 E2 82 42 becomes A, two
    // replacement characters and B.
    const std::size_t length = valid ? stream.Tell() : 1;
    text += valid ? bytes.substr(0, length) : "\uFFFD";
    bytes.remove_prefix(length);
  }
  return text;
}

}  // namespace

struct JsonWriter::Output {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
};

JsonWriter::JsonWriter() : output_(std::make_unique<Output>()) {}
JsonWriter::~JsonWriter() = default;

void JsonWriter::beginObject() { output_->writer.StartObject(); }
// A plain string will do: the writer tells names from values by their position in the object.
void JsonWriter::key(std::string_view name) { string(name); }
void JsonWriter::endObject() { output_->writer.EndObject(); }
void JsonWriter::beginArray() { output_->writer.StartArray(); }
void JsonWriter::endArray() { output_->writer.EndArray(); }

void JsonWriter::null() { output_->writer.Null(); }
void JsonWriter::boolean(bool value) { output_->writer.Bool(value); }
void JsonWriter::number(U64 value) { output_->writer.Uint64(value); }
void JsonWriter::number(std::int64_t value) { output_->writer.Int64(value); }

void JsonWriter::number(double value) {
  // JSON has no NaN or infinity; the writer would refuse them and leave the key without a value.
  if (!std::isfinite(value)) return null();
  output_->writer.Double(value);
}

void JsonWriter::string(std::string_view bytes) {
  const std::string text = wellFormedUtf8(bytes);
  output_->writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

std::string JsonWriter::text() const {
  return {output_->buffer.GetString(), output_->buffer.GetSize()};
}

}  // namespace Qor
