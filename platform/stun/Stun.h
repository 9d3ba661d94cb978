/// The STUN library: the requests that its client sends for us and the answers that it gets, and
/// the binding requests that its server has seen from others.
#pragma once

#include <array>
#include <vector>

#include "platform/kerno/Kerno.h"
#include "platform/qor/Entity.h"

namespace Stun {

/// Twelve bytes; as text, 24 hexadecimal digits.
struct TransactionId {
  std::array<U8, 12> bytes{};

  auto operator<=>(const TransactionId&) const = default;

  U32 hash(U32 seed = 0) const { return Qor::hashOf(bytes, seed); }
  /// Writes `count` bytes from `from` at `offset`, which must leave room for them.
  void setBytes(std::size_t offset, const U8* from, std::size_t count);
  /// Reads `count` bytes at `offset` into `to`.
  void copyBytes(std::size_t offset, U8* to, std::size_t count) const;
  std::string hexString() const;
  std::string stringValue() const { return hexString(); }
  static TransactionId fromText(std::string_view text);
};

/// An attribute as it came off the wire: `length` need not be the size of `value`.
struct Tlv {
  U16 type = 0;
  U16 length = 0;
  Fenna::String value;
  QOR_VALUE(Tlv, type, length, value);
};

// The client.

class StunRequest : public Qor::Entity {
 public:
  QOR_ENTITY(StunRequest);
  QOR_KEY(258, transactionId, TransactionId);
  QOR_ATTR(259, sourceAddress, Kerno::IpGenAddr);
  QOR_ATTR(260, sourcePort, U16);
  QOR_ATTR(261, sourceIntf, Kerno::IntfId);
  QOR_SET(262, serverProfile, Fenna::String);
  QOR_SET(263, tlv, Tlv);
  QOR_ATTR(264, creationTime, Qor::Seconds);
  QOR_COUNTER(265, version, U16);  ///< A change makes the client send the request again.
};

class ClientAppConfig : public Qor::Entity {
 public:
  QOR_ENTITY(ClientAppConfig);
  QOR_CHILDREN(259, stunRequest, StunRequest);
};

class StunResponse : public Qor::Entity {
 public:
  QOR_ENTITY(StunResponse);
  QOR_KEY(258, transactionId, TransactionId);
  QOR_ATTR(259, sourceAddress, Kerno::IpGenAddr);
  QOR_ATTR(260, sourcePort, U16);
  QOR_ATTR(261, publicAddress, Kerno::IpGenAddr);
  QOR_ATTR(262, publicPort, U16);
};

class ClientAppStatus : public Qor::Entity {
 public:
  QOR_ENTITY(ClientAppStatus);
  QOR_CHILDREN(259, stunResponse, StunResponse);
};

class StunClientStatus : public Qor::Entity {
 public:
  QOR_ENTITY(StunClientStatus);
  QOR_ATTR(260, enabled, bool);
};

// The server.

struct StunResponseKey {
  Fenna::String name;
  Kerno::IpGenAddr addr;
  QOR_VALUE(StunResponseKey, name, addr);
};

struct StunBindingResponse {
  StunResponseKey key;
  TransactionId transactionId;
  Kerno::IpGenAddr sourceAddress;  ///< Where the request came from, after any NAT.
  U16 sourcePort = 0;
  std::vector<Tlv> tlv;
  QOR_VALUE(StunBindingResponse, key, transactionId, sourceAddress, sourcePort, tlv);
};

class ServerStatus : public Qor::Entity {
 public:
  QOR_ENTITY(ServerStatus);
  QOR_VALUES(281, bindingInfo, StunBindingResponse, key);
};

class StunUserStatus : public Qor::Entity {
 public:
  QOR_ENTITY(StunUserStatus);
  QOR_SET(258, brkeysInUse, StunResponseKey);
};

}  // namespace Stun
