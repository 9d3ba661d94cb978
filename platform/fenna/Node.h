/// Reference-counted nodes, the base of every entity and state machine, and the pointer to them.
#pragma once

#include <atomic>
#include <compare>
#include <concepts>
#include <utility>

#include "platform/fenna/ThreadControl.h"
#include "platform/qor/AllocTrack.h"
#include "platform/zuslab/ZuSlab.h"

namespace Fenna {

template <class T>
class Ptr;

class Node {
 public:
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // NOLINTNEXTLINE(misc-new-delete-overloads): the slab needs the sized form of delete.
  static void* operator new(std::size_t size) { return ZuSlab::slabAlloc(size); }
  static void operator delete(void* block, std::size_t size) { ZuSlab::slabFree(block, size); }

  U32 useCount() const { return users_; }

 protected:
  Node() = default;
  virtual ~Node() = default;

  /// Runs before the destructors, while the node is still whole.
  virtual void lastUserGone() {}

 private:
  template <class T>
  friend class Ptr;
  template <class T, class... Args>
  friend Ptr<T> make(Args&&... args);

  void addUser() const {
    if (ThreadControl::tsp_) [[unlikely]] {
      ++std::atomic_ref(users_);
    } else {
      ++users_;
    }
  }

  void dropUser() const {
    if ((ThreadControl::tsp_ ? --std::atomic_ref(users_) : --users_) == 0) lastUserGoneImpl();
  }

  void lastUserGoneImpl() const;

  mutable U32 users_ = 1;
  Qor::AllocTrackTypeInfo::Tracker tracker_ = 0;
};

/// Holds one reference to a node, or none. `T` may be incomplete until the pointer is followed.
template <class T>
class Ptr {
 public:
  using element_type = T;

  Ptr() = default;
  Ptr(std::nullptr_t) {}
  explicit Ptr(T* node) : node_(node) { retain(); }
  Ptr(const Ptr& other) : node_(other.node_) { retain(); }
  Ptr(Ptr&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  template <class U>
  requires std::convertible_to<U*, T*> Ptr(Ptr<U> other)
      : node_(std::exchange(other.node_, nullptr)) {}

  ~Ptr() {
    if (node_) node_->dropUser();
  }

  /// The old node is released last, so that its teardown already sees the new one.
  Ptr& operator=(Ptr other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }

  T* get() const { return static_cast<T*>(const_cast<Node*>(node_)); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return node_ != nullptr; }

  template <class U>
  bool operator==(const Ptr<U>& other) const {
    return node_ == other.node_;
  }
  bool operator==(std::nullptr_t) const { return node_ == nullptr; }

  /// Dedup handles go by the value that they stand for, so that their order is the same in every
  /// run; other nodes go by identity.
  std::strong_ordering operator<=>(const Ptr& other) const {
    if constexpr (requires(T & node) { node.dedupValue(); }) {
      if (node_ && other.node_) return get()->dedupValue() <=> other->dedupValue();
    }
    return std::compare_three_way()(node_, other.node_);
  }

 private:
  template <class U>
  friend class Ptr;
  template <class U, class... Args>
  friend Ptr<U> make(Args&&... args);

  void retain() const {
    if (node_) node_->addUser();
  }

  const Node* node_ = nullptr;
};

/// Creates a node on the slab and counts it under its type.
template <class T, class... Args>
Ptr<T> make(Args&&... args) {
  Node* node = new T(std::forward<Args>(args)...);
  node->tracker_ = Qor::AllocTrackTypeInfo::trackerOf<T>();
  Qor::AllocTrackTypeInfo::trackAllocation(node->tracker_);
  Ptr<T> owner;
  owner.node_ = node;
  return owner;
}

/// The node as a `T`; null when it is something else.
template <class T, class U>
Ptr<T> dynamicCast(const Ptr<U>& node) {
  return Ptr<T>(dynamic_cast<T*>(node.get()));
}

template <class T>
inline constexpr bool kIsPtr = false;
template <class T>
inline constexpr bool kIsPtr<Ptr<T>> = true;

}  // namespace Fenna

/// Declares the creator `Type::TypeIs(arguments...)`.
#define FENNA_CREATOR(Type)                                    \
  template <class... Args>                                     \
  static ::Fenna::Ptr<Type> Type##Is(Args&&... args) {         \
    return ::Fenna::make<Type>(::std::forward<Args>(args)...); \
  }                                                            \
  static_assert(true)
