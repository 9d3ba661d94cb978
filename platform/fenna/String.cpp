/*
 * Creates and frees the one counted block behind a non-empty string. The empty string gets no
 * block, so a null pointer is its only form and `empty()` need not look at bytes.
 */
#include "platform/fenna/String.h"

#include "platform/qor/Value.h"
#include "platform/zuslab/ZuSlab.h"

namespace Fenna {

String::String(std::string bytes) {
  if (!bytes.empty()) shared_ = new (ZuSlab::slabAlloc(sizeof(Shared))) Shared{1, std::move(bytes)};
}

void String::destroy(Shared* shared) noexcept {
  // Placement new built the block in slab memory, so the destructor is called by hand before the
  // memory goes back.
  shared->~Shared();
  ZuSlab::slabFree(shared, sizeof(Shared));
}

const std::string& String::noBytes() {
  static const std::string none;
  return none;
}

U32 String::hash(U32 seed) const { return Qor::hashMix(seed, *this); }

std::ostream& operator<<(std::ostream& stream, const String& text) {
  return Qor::put(stream, text);
}

}  // namespace Fenna
