#include "platform/stun/Stun.h"

#include <fmt/ranges.h>

namespace Stun {

std::string TransactionId::hexString() const { return fmt::format("{:02x}", fmt::join(bytes, "")); }

TransactionId TransactionId::fromText(std::string_view text) {
  TransactionId id;
  if (text.size() != 2 * id.bytes.size()) {
    Qor::CharRange::cannotConvert(text, "24 hexadecimal digits");
  }
  for (U8& byte : id.bytes) {
    byte = Qor::fromWord<U8>(fmt::format("0x{}", text.substr(0, 2)));
    text.remove_prefix(2);
  }
  return id;
}

}  // namespace Stun
