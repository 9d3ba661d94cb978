/*
 * Folds numbers and bytes into a running 32-bit hash, and writes text to streams.
 */
#include "platform/qor/Value.h"

#include <ostream>

namespace Qor {

U32 hashMix(U32 seed, U64 number) {
  constexpr U64 kGoldenRatio = 0x9e3779b97f4a7c15;
  // The 64-bit 1 keeps seed 0xffffffff from wrapping to a zero product.
  U64 mixed = ((seed + U64{1}) * kGoldenRatio) ^ number;
  mixed = (mixed ^ (mixed >> 32)) * kGoldenRatio;
  return static_cast<U32>(mixed >> 32);
}

U32 hashMix(U32 seed, std::string_view bytes) {
  for (const char byte : bytes) seed = hashMix(seed, static_cast<U8>(byte));
  // The length makes "ab", "c" mix differently from "a", "bc".
  return hashMix(seed, bytes.size());
}

std::ostream& put(std::ostream& stream, std::string_view text) { return stream << text; }

}  // namespace Qor
