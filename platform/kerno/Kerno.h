/// The basic networking types: addresses, interface ids and VRF names.
#pragma once

#include <array>

#include "platform/qor/Value.h"

namespace Kerno {

QOR_ENUM(AddressFamily, none, ipv4, ipv6);

/// An IPv4 address.
class IpAddr {
 public:
  IpAddr() = default;
  /// The first octet is the most significant byte.
  explicit IpAddr(U32 value) : value_(value) {}

  U32 value32() const { return value_; }
  explicit operator bool() const { return value_ != 0; }
  auto operator<=>(const IpAddr&) const = default;

  U32 hash(U32 seed = 0) const { return Qor::hashMix(seed, value_); }
  std::string stringValue() const;
  static IpAddr fromText(std::string_view text);

 private:
  U32 value_ = 0;
};

/// An IPv4 or IPv6 address, or the unset address: the default, false, and not 0.0.0.0.
class IpGenAddr {
 public:
  IpGenAddr() = default;
  IpGenAddr(IpAddr ipv4) : family_(AddressFamily::ipv4), words_{ipv4.value32()} {}

  AddressFamily family() const { return family_; }
  bool isV4() const { return family_ == AddressFamily::ipv4; }
  /// 0.0.0.0 unless the address is IPv4.
  IpAddr v4Addr() const { return IpAddr(isV4() ? words_[0] : 0); }
  /// The last 32 bits: the whole of an IPv4 address.
  U32 low32() const { return isV4() ? words_[0] : words_[3]; }
  /// True for 0.0.0.0, for :: and for the unset address.
  bool isZero() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0; }

  explicit operator bool() const { return family_ != AddressFamily::none; }

  // Addresses are what most keys start with, and one number settles the order of all but IPv6.
  bool operator==(const IpGenAddr& other) const { return std::is_eq(*this <=> other); }
  std::strong_ordering operator<=>(const IpGenAddr& other) const {
    return isV4() || lead() != other.lead() ? lead() <=> other.lead() : compareWords(other);
  }

  U32 hash(U32 seed = 0) const;
  /// The unset address is the empty text.
  std::string stringValue() const;
  static IpGenAddr fromText(std::string_view text);

 private:
  using Words = std::array<U32, 4>;

  U64 lead() const { return static_cast<U64>(family_) << 32 | words_[0]; }
  [[gnu::pure]] std::strong_ordering compareWords(const IpGenAddr& other) const;

  AddressFamily family_ = AddressFamily::none;
  Words words_{};  ///< Most significant first, in host byte order.
};

/// An interface's IPv4 address, such as 10.0.0.1/24. The zero value, false, means no address.
struct IpAddrWithMask {
  IpAddr address;
  U8 length = 0;

  explicit operator bool() const { return *this != IpAddrWithMask(); }
  auto operator<=>(const IpAddrWithMask&) const = default;

  U32 hash(U32 seed = 0) const { return Qor::hashMix(address.hash(seed), length); }
  std::string stringValue() const;
  static IpAddrWithMask fromText(std::string_view text);
};

/// An interface, known by its name. The default has the empty name and is false.
class IntfId {
 public:
  IntfId() = default;
  explicit IntfId(std::string_view name) : name_(name) {}

  /// "Et1" for "Ethernet1".
  std::string shortName() const;

  explicit operator bool() const { return !name_.empty(); }
  auto operator<=>(const IntfId&) const = default;

  U32 hash(U32 seed = 0) const { return name_.hash(seed); }
  const std::string& stringValue() const { return name_; }
  static IntfId fromText(std::string_view text) { return IntfId(text); }

 private:
  Fenna::String name_;
};

/// A subinterface is named after its parent, a dot and a number: "Ethernet1.100".
struct SubIntfId {
  static bool isSubIntfId(const IntfId& intf);
  static IntfId parentIntfId(const IntfId& intf);
};

std::ostream& operator<<(std::ostream& stream, const Qor::Atom auto& value) {
  return Qor::put(stream, value.stringValue());
}

}  // namespace Kerno

namespace L3 {

using VrfName = Qor::BoundedString<100>;

inline constexpr const char* kDefaultVrf = "default";

}  // namespace L3
