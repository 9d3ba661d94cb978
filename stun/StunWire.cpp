/*
 * Turns a sender's WAN id, router id, group name and port into the bytes of a STUN request, and
 * reads all but the port back. Both directions rest on `toBytes` and `toU32`, which must agree on
 * the byte order. Transaction ids are read at a fixed offset, attributes by type, and the two ids
 * among them only after a length check.
 */
#include "stun/StunWire.h"

#include <limits>
#include <vector>

namespace Rova::StunWire {
namespace {

template <class Number>
std::string toBytes(Number number) {
  std::string bytes;
  // `shift` must be signed, as the loop ends when it drops to -8. The port 4793, 0x12b9, gives
  // 0x12 and then 0xb9.
  for (int shift = 8 * (sizeof(Number) - 1); shift >= 0; shift -= 8) {
    bytes += static_cast<char>(number >> shift);
  }
  return bytes;
}

/// The number in the first four of `bytes`.
U32 toU32(const auto& bytes) {
  U32 number = 0;
  // Without the cast to U8, a byte such as 0xb9 would widen to a negative number where char is
  // signed, and overwrite the higher bytes.
  for (std::size_t at = 0; at < sizeof(U32); ++at)
    number = number << 8 | static_cast<U8>(bytes[at]);
  return number;
}

Stun::Tlv tlvOf(U16 type, const String& value) {
  return {type, static_cast<U16>(value.size()), value};
}

bool holdsU32(const Stun::Tlv& tlv) {
  return tlv.length == sizeof(U32) && tlv.value.size() == sizeof(U32);
}

}  // namespace

Stun::TransactionId transactionId(RovaWanId wanId, Kerno::IpAddr routerId) {
  const std::string text = toBytes(wanId.value()) + toBytes(routerId.value32());
  const std::vector<U8> bytes(text.begin(), text.end());
  Stun::TransactionId tid;
  tid.setBytes(0, bytes.data(), bytes.size());
  return tid;
}

RovaWanId wanIdOf(const Stun::TransactionId& tid) {
  std::array<U8, sizeof(U32)> wanId{};
  tid.copyBytes(0, wanId.data(), wanId.size());
  return RovaWanId(toU32(wanId));
}

Stun::Tlv routerIdTlv(Kerno::IpAddr routerId) {
  return tlvOf(kRouterIdType, toBytes(routerId.value32()));
}

Qor::Optional<Stun::Tlv> pgNameTlv(const String& pgName) {
  // `tlvOf` narrows the size to 16 bits: 65536 would go out as length 0.
  if (pgName.size() > std::numeric_limits<U16>::max()) return std::nullopt;
  return tlvOf(kPgNameType, pgName);
}

Stun::Tlv wanIdTlv(RovaWanId wanId) { return tlvOf(kWanIdType, toBytes(wanId.value())); }

Stun::Tlv sourcePortTlv(U16 port) { return tlvOf(kSourcePortType, toBytes(port)); }

Sender senderOf(std::span<const Stun::Tlv> tlvs) {
  Sender sender;
  for (const Stun::Tlv& tlv : tlvs) {
    if (tlv.type == kRouterIdType && holdsU32(tlv)) {
      sender.routerId = Kerno::IpAddr(toU32(tlv.value.stringValue()));
    } else if (tlv.type == kWanIdType && holdsU32(tlv)) {
      sender.wanId = RovaWanId(toU32(tlv.value.stringValue()));
    } else if (tlv.type == kPgNameType && !sender.pgName) {
      sender.pgName = tlv.value;
    }
  }
  return sender;
}

}  // namespace Rova::StunWire
