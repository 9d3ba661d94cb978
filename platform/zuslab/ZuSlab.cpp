#include "platform/zuslab/ZuSlab.h"

#include <array>
#include <new>
#include <utility>

#include "platform/qor/Basics.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZUSLAB_PLAIN_HEAP
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUSLAB_PLAIN_HEAP
#endif
#endif

namespace ZuSlab {
namespace {

#ifdef ZUSLAB_PLAIN_HEAP
constexpr bool kPlainHeap = true;
#else
constexpr bool kPlainHeap = false;
#endif

constexpr std::size_t kGrain = alignof(void*);
constexpr std::size_t kPageSize = 4096;

/// Holds blocks of one size. It is aligned to its own size, so a block's address leads to it.
class alignas(kPageSize) Page {
 public:
  explicit Page(std::size_t blockSize) : blockSize_(static_cast<U32>(blockSize)) {}

  static Page& of(void* block) {
    const auto offset = reinterpret_cast<std::uintptr_t>(block) % kPageSize;
    return *reinterpret_cast<Page*>(static_cast<std::byte*>(block) - offset);
  }

  bool isEmpty() const { return inUse_ == 0; }
  bool isFull() const { return inUse_ + blockSize_ > sizeof room_; }

  /// Without returned blocks, those in use lie side by side at the start.
  void* take() {
    void* block =
        returned_ ? static_cast<void*>(std::exchange(returned_, returned_->next)) : room_ + inUse_;
    inUse_ += blockSize_;
    return block;
  }

  void giveBack(void* block) {
    returned_ = new (block) Returned{returned_};
    inUse_ -= blockSize_;
  }

  void join(Page*& list) {
    next_ = std::exchange(list, this);
    linkToUs_ = &list;
    if (next_) next_->linkToUs_ = &next_;
  }

  void leaveList() {
    *linkToUs_ = next_;
    if (next_) next_->linkToUs_ = linkToUs_;
  }

 private:
  struct Returned {
    Returned* next;
  };

  Page* next_ = nullptr;
  Page** linkToUs_ = nullptr;
  Returned* returned_ = nullptr;
  U32 inUse_ = 0;  ///< In bytes.
  U32 blockSize_;
  std::byte room_[kPageSize - 32];
};

static_assert(sizeof(Page) == kPageSize);

// Never destroyed: objects with static storage may return their blocks after main().
std::array<Page*, kLargestPooled / kGrain + 1> pagesWithRoom;  // By block size, in grains.
Page* sparePages = nullptr;

bool isPooled(std::size_t size) { return !kPlainHeap && size > 0 && size <= kLargestPooled; }

std::size_t grainsOf(std::size_t size) { return (size + kGrain - 1) / kGrain; }

/// Pages come in batches, since the heap loses up to one of them to the alignment.
void* takeSparePage() {
  constexpr std::size_t kBatch = 16;
  if (!sparePages) {
    auto* batch =
        static_cast<Page*>(::operator new(kBatch* kPageSize, std::align_val_t(kPageSize)));
    for (std::size_t page = kBatch; page-- > 0;) (new (batch + page) Page(0))->join(sparePages);
  }
  Page* page = sparePages;
  page->leaveList();
  return page;
}

}  // namespace

void* slabAlloc(std::size_t size) {
  return isPooled(size) ? poolAlloc(size) : ::operator new(size);
}

void slabFree(void* block, std::size_t size) noexcept {
  isPooled(size) ? poolFree(block, size) : ::operator delete(block);
}

void* poolAlloc(std::size_t size) {
  Page*& pages = pagesWithRoom[grainsOf(size)];
  if (!pages) (new (takeSparePage()) Page(grainsOf(size) * kGrain))->join(pages);
  void* block = pages->take();
  if (pages->isFull()) pages->leaveList();
  return block;
}

void poolFree(void* block, std::size_t size) noexcept {
  Page& page = Page::of(block);
  if (page.isFull()) page.join(pagesWithRoom[grainsOf(size)]);
  page.giveBack(block);
  if (page.isEmpty()) {
    page.leaveList();
    page.join(sparePages);
  }
}

}  // namespace ZuSlab
