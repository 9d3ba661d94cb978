/*
 * Copies parts of a transaction ID in and out, and converts the whole to and from hexadecimal
 * text.
 */
#include "platform/stun/Stun.h"

#include <fmt/ranges.h>

#include <algorithm>

namespace Stun {

void TransactionId::setBytes(std::size_t offset, const U8* from, std::size_t count) {
  // Subtracting, not adding, keeps a huge `count` from wrapping round. With offset 8, a count of 4
  // passes and 5 fails.
  QOR_ASSERT(offset <= bytes.size() && count <= bytes.size() - offset);
  std::copy_n(from, count, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

void TransactionId::copyBytes(std::size_t offset, U8* to, std::size_t count) const {
  QOR_ASSERT(offset <= bytes.size() && count <= bytes.size() - offset);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, to);
}

std::string TransactionId::hexString() const { return fmt::format("{:02x}", fmt::join(bytes, "")); }

TransactionId TransactionId::fromText(std::string_view text) {
  TransactionId id;
  if (text.size() != 2 * id.bytes.size()) {
    Qor::CharRange::cannotConvert(text, "24 hexadecimal digits");
  }
  for (U8& byte : id.bytes) {
    // The length check above guarantees two digits for each byte; "1f" is read as "0x1f" and gives
    // 31.
    byte = Qor::fromWord<U8>(fmt::format("0x{}", text.substr(0, 2)));
    text.remove_prefix(2);
  }
  return id;
}

}  // namespace Stun
