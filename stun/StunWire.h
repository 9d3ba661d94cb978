/// What routers tell each other in a STUN binding request: who sends it, from which path group,
/// WAN id and port. Peers rely on every byte; all numbers go most significant byte first.
///
/// The transaction id is the WAN id, the router id and four zero bytes. The attributes are in the
/// comprehension-optional range, so an ordinary STUN server ignores them.
#pragma once

#include <span>

#include "platform/stun/Stun.h"
#include "types/RovaValues.h"

namespace Rova::StunWire {

inline constexpr U16 kRouterIdType = 0xfffa;
inline constexpr U16 kPgNameType = 0xfffb;
inline constexpr U16 kWanIdType = 0xfffc;
inline constexpr U16 kSourcePortType = 0xffff;

Stun::TransactionId transactionId(RovaWanId wanId, Kerno::IpAddr routerId);
RovaWanId wanIdOf(const Stun::TransactionId& tid);

Stun::Tlv routerIdTlv(Kerno::IpAddr routerId);
/// None for a name of 65536 bytes or more, whose length the attribute cannot carry.
Qor::Optional<Stun::Tlv> pgNameTlv(const String& pgName);
Stun::Tlv wanIdTlv(RovaWanId wanId);
Stun::Tlv sourcePortTlv(U16 port);

/// What the attributes of a request claim. What they do not say is unset.
struct Sender {
  Kerno::IpGenAddr routerId;
  RovaWanId wanId;
  Qor::Optional<String> pgName;
};

/// Takes whatever came off the wire. The last router id and WAN id count, skipping any that is not
/// four bytes long by both its length field and its value; of the group names the first counts.
Sender senderOf(std::span<const Stun::Tlv> tlvs);

}  // namespace Rova::StunWire
