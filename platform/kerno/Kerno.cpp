/*
 * Converts addresses and interface names to and from text. Addresses are held in host byte order,
 * so the conversions swap words wherever inet_pton or inet_ntop is used. Text that does not parse
 * ends in `cannotConvert`, except that the empty text is the unset `IpGenAddr`.
 */
#include "platform/kerno/Kerno.h"

#include <arpa/inet.h>
#include <fmt/compile.h>

namespace Kerno {
namespace {

constexpr const char* kDigits = "0123456789";

bool parseAddress(int family, std::string_view text, void* bytes) {
  // inet_pton would stop at a NUL and accept what comes before it.
  return text.find('\0') == std::string_view::npos &&
         inet_pton(family, std::string(text).c_str(), bytes) == 1;
}

}  // namespace

// Every change of a path's state logs three addresses, and inet_ntop goes through printf.
std::string IpAddr::stringValue() const {
  // Fits the longest text, 255.255.255.255. No NUL is written, so `end` marks where the text
  // stops.
  std::array<char, INET_ADDRSTRLEN> text{};
  char* end = fmt::format_to(text.data(), FMT_COMPILE("{}.{}.{}.{}"), value_ >> 24,
                             value_ >> 16 & 0xff, value_ >> 8 & 0xff, value_ & 0xff);
  return {text.data(), end};
}

IpAddr IpAddr::fromText(std::string_view text) {
  U32 bigEndian = 0;
  if (!parseAddress(AF_INET, text, &bigEndian)) {
    Qor::CharRange::cannotConvert(text, "an IPv4 address");
  }
  return IpAddr(ntohl(bigEndian));
}

// Reached only when neither address is IPv4 and family and first word are equal.
std::strong_ordering IpGenAddr::compareWords(const IpGenAddr& other) const {
  return words_ <=> other.words_;
}

U32 IpGenAddr::hash(U32 seed) const { return Qor::hashOf(words_, Qor::hashOf(family_, seed)); }

std::string IpGenAddr::stringValue() const {
  if (!*this) return {};
  if (isV4()) return v4Addr().stringValue();
  Words bigEndian = words_;
  for (U32& word : bigEndian) word = htonl(word);
  std::array<char, INET6_ADDRSTRLEN> text{};
  return inet_ntop(AF_INET6, bigEndian.data(), text.data(), text.size());
}

IpGenAddr IpGenAddr::fromText(std::string_view text) {
  IpGenAddr address;
  if (text.empty()) return address;
  const bool v4 = text.find(':') == std::string_view::npos;
  // IPv4 fills the first word only. The other three stay zero, which `isZero` and `hash` rely on.
  if (!parseAddress(v4 ? AF_INET : AF_INET6, text, address.words_.data())) {
    Qor::CharRange::cannotConvert(text, "an IP address");
  }
  address.family_ = v4 ? AddressFamily::ipv4 : AddressFamily::ipv6;
  for (U32& word : address.words_) word = ntohl(word);
  return address;
}

std::string IpAddrWithMask::stringValue() const { return fmt::format("{}/{}", address, length); }

IpAddrWithMask IpAddrWithMask::fromText(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) Qor::CharRange::cannotConvert(text, "address/length");
  return {IpAddr::fromText(text.substr(0, slash)),
          static_cast<U8>(Qor::parseUnsigned(text.substr(slash + 1), 32))};
}

std::string IntfId::shortName() const {
  const std::string& name = name_;
  const std::size_t number = name.find_first_of(kDigits);
  // In "Ethernet1" the first digit is at 8, giving "Et1"; "Ethernet1.100" gives "Et1.100". Names
  // without a digit, or with at most two characters before it, stay whole.
  if (number == std::string::npos || number <= 2) return name;
  return name.substr(0, 2) + name.substr(number);
}

bool SubIntfId::isSubIntfId(const IntfId& intf) {
  const std::string& name = intf.stringValue();
  // Finds the last character that is not a digit, which must be a dot with text on both sides:
  // "Ethernet1.100" passes, "Ethernet1." and ".100" do not.
  const std::size_t dot = name.find_last_not_of(kDigits);
  return dot != std::string::npos && name[dot] == '.' && dot > 0 && dot + 1 < name.size();
}

IntfId SubIntfId::parentIntfId(const IntfId& intf) {
  const std::string& name = intf.stringValue();
  // Cuts at the dot that `isSubIntfId` found; any other interface is its own parent.
  return isSubIntfId(intf) ? IntfId(name.substr(0, name.rfind('.'))) : intf;
}

}  // namespace Kerno
