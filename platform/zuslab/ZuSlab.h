/// The slab allocator: small blocks come from pools of equal sizes, large ones from the heap.
/// Under AddressSanitizer every block comes from the heap, so that it sees each object.
#pragma once

#include <cstddef>

namespace ZuSlab {

void* slabAlloc(std::size_t size);
void slabFree(void* block, std::size_t size) noexcept;

/// The pools themselves, for sizes from 1 to `kLargestPooled`. A page that has become empty serves
/// any size next, so years of churn neither scatter the blocks nor strand memory in one pool.
inline constexpr std::size_t kLargestPooled = 512;
void* poolAlloc(std::size_t size);
void poolFree(void* block, std::size_t size) noexcept;

/// Lets a standard container take its nodes from the slab.
template <class T>
struct Allocator {
  using value_type = T;

  Allocator() = default;
  template <class U>
  Allocator(const Allocator<U>&) {}

  T* allocate(std::size_t count) { return static_cast<T*>(slabAlloc(count * sizeof(T))); }
  void deallocate(T* block, std::size_t count) { slabFree(block, count * sizeof(T)); }
  bool operator==(const Allocator&) const = default;
};

}  // namespace ZuSlab
