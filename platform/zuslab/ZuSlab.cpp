#include "platform/zuslab/ZuSlab.h"

#include <memory_resource>

#if defined(__SANITIZE_ADDRESS__)
#define ZUSLAB_PLAIN_HEAP
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUSLAB_PLAIN_HEAP
#endif
#endif

namespace ZuSlab {
namespace {

constexpr std::size_t kAlignment = alignof(void*);

std::pmr::memory_resource& slab() {
#ifdef ZUSLAB_PLAIN_HEAP
  return *std::pmr::new_delete_resource();
#else
  // Never destroyed: objects with static storage may return their blocks after main().
  static auto* pool =
      new std::pmr::unsynchronized_pool_resource({.largest_required_pool_block = 512});
  return *pool;
#endif
}

}  // namespace

void* slabAlloc(std::size_t size) { return slab().allocate(size, kAlignment); }

void slabFree(void* block, std::size_t size) noexcept {
  slab().deallocate(block, size, kAlignment);
}

}  // namespace ZuSlab
