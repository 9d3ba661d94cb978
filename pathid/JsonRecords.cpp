/*
 * Turns path endpoints and local interface records into JSON text and back. A writer streams the
 * members into a buffer, and the text is copied out with its length. A reader parses the whole
 * text into a document, then looks up each member and checks its type before using the value. Text
 * that fails at any of these points gives an empty record and a trace.
 */
#include "pathid/JsonRecords.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPersistenceSm");

namespace Rova {
namespace {

using Json = rapidjson::Value;

/// Unlike Qor::JsonWriter it leaves bytes that are no UTF-8 alone, so every name reads back as is.
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void writeString(Writer& writer, const char* name, std::string_view value) {
  writer.Key(name);
  writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

void writeWanId(Writer& writer, const char* name, RovaWanId wanId) {
  writer.Key(name);
  writer.Uint(wanId.value());
}

// Empty text is an error, and so is text left over after the JSON value: {} x is refused as a
// whole.
bool parse(std::string_view text, rapidjson::Document& document) {
  // The parser would take a NUL for the end, and its recursive form has no limit of depth.
  return text.find('\0') == std::string_view::npos &&
         !document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size()).HasParseError();
}

/// JSON null when `object` is none or lacks the member.
const Json& memberOf(const Json& object, const char* name) {
  // Static, so that the reference outlives the call. It is no object itself, so lookups can be
  // chained: with "remoteWanId" missing, asking the result for "wanId" gives null again, and one
  // type check covers both cases.
  static const Json kAbsent;
  if (!object.IsObject()) return kAbsent;
  const auto member = object.FindMember(name);
  return member == object.MemberEnd() ? kAbsent : member->value;
}

// Only for a value that IsString() has accepted. The view points into the document and must not
// outlive it.
std::string_view textOf(const Json& string) {
  return {string.GetString(), string.GetStringLength()};
}

Qor::Optional<Kerno::IpGenAddr> addressOf(const Json& value) {
  if (!value.IsString()) return std::nullopt;
  try {
    return Kerno::IpGenAddr::fromText(textOf(value));
  } catch (const Qor::ParseException&) {
    return std::nullopt;
  }
}

}  // namespace

std::string toJson(const PathEndpoint& endpoint) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  // The order of these calls is the order of the members in the text, and so part of the stored
  // format.
  writer.StartObject();
  writeWanId(writer, "localWanId", endpoint.localWanId);
  writeString(writer, "remotePeerIp", endpoint.remotePeerIp.stringValue());
  writer.Key("remoteWanId");
  writer.StartObject();
  writeWanId(writer, "wanId", endpoint.remoteWanId.wanId);
  writer.Key("fromRemotePeer");
  writer.Bool(endpoint.remoteWanId.fromRemotePeer);
  writer.EndObject();
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

std::string toJson(const LocalIntfInfo& info) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  writeString(writer, "localIp", info.localIp.stringValue());
  writeString(writer, "localIntf", info.localIntf.stringValue());
  writeString(writer, "pgName", info.pgName);
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

PathEndpoint pathEndpointFromJson(std::string_view text) {
  if (rapidjson::Document record; parse(text, record)) {
    const Json& localWanId = memberOf(record, "localWanId");
    const Json& remote = memberOf(record, "remoteWanId");
    const Json& remoteWanId = memberOf(remote, "wanId");
    // IsUint() also turns down -1, 1.0 and 4294967296, so GetUint() below gets a value that fits.
    if (!localWanId.IsUint() || !remoteWanId.IsUint()) {
      QOR_TRACE(8, "Invalid wanId found for pathEndpoint");
      return {};
    }
    const auto remotePeerIp = addressOf(memberOf(record, "remotePeerIp"));
    const Json& fromRemotePeer = memberOf(remote, "fromRemotePeer");
    if (remotePeerIp && fromRemotePeer.IsBool()) {
      return {RovaWanId(localWanId.GetUint()),
              *remotePeerIp,
              {RovaWanId(remoteWanId.GetUint()), fromRemotePeer.GetBool()}};
    }
  }
  QOR_TRACE(8, "Failed to parse pathEndpoint from json");
  return {};
}

LocalIntfInfo localIntfInfoFromJson(std::string_view text) {
  if (rapidjson::Document record; parse(text, record)) {
    const Json& address = memberOf(record, "localIp");
    const Json& localIntf = memberOf(record, "localIntf");
    const Json& pgName = memberOf(record, "pgName");
    const auto localIp = addressOf(address);
    // The special case below compares the text and not the address, so 0:0:0:0:0:0:0:0 is kept as
    // parsed. It is reached only if addressOf() has accepted "::" too.
    if (localIp && localIntf.IsString() && pgName.IsString()) {
      // Stored files may have "::" for the unset address of an interface.
      return {textOf(address) == "::" ? Kerno::IpGenAddr() : *localIp,
              Kerno::IntfId(textOf(localIntf)), String(textOf(pgName))};
    }
  }
  QOR_TRACE(8, "Failed to parse localIntfInfo from json");
  return {};
}

}  // namespace Rova
