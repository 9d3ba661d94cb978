/// Child state machines, which their parent owns and switches with itself.
///
/// A child tears down when it is removed. What it calls back then must still be whole, so a parent
/// removes such children in its `doCleanup` and does not leave them to its destructor.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/fenna/Reactor.h"
#include "platform/qor/Collections.h"

namespace QorFenna {

/// At most one child.
template <class Sm>
class Child final : Fenna::Attachment {
 public:
  explicit Child(Fenna::Reactor& owner) : Attachment(owner) {}

  /// The old child is gone before the new one is made.
  template <class... Args>
  void emplace(Args&&... args) {
    del();
    child_ = Fenna::make<Sm>(std::forward<Args>(args)...);
  }

  void del() { child_ = nullptr; }

  const Fenna::Ptr<Sm>& get() const { return child_; }
  Sm* operator->() const { return child_.get(); }
  explicit operator bool() const { return child_ != nullptr; }

 private:
  void hasNotificationActiveIs(bool on) override {
    if (child_) child_->hasNotificationActiveIs(on);
  }

  Fenna::Ptr<Sm> child_;
};

/// Children by key; the key is the first argument of their constructor.
template <class Key, class Sm>
class ChildMap final : Fenna::Attachment {
 public:
  explicit ChildMap(Fenna::Reactor& owner) : Attachment(owner) {}

  /// The key's child, constructed from `(key, args...)` when there is none. A child's entities are
  /// fixed for its life: asking for it with others throws the reinstantiation error.
  template <class... Args>
  Fenna::Ptr<Sm> is(const Key& key, Args&&... args) {
    Inputs inputs{identityOf(args)...};
    if (const Inputs* held = inputs_.find(key)) {
      const auto differing = std::ranges::mismatch(*held, inputs).in1;
      if (differing != held->end()) {
        Qor::throwMutatorReinstantiating(typeid(Sm), differing - held->begin() + 1);
      }
      return children_.get(key);
    }
    auto child = Fenna::make<Sm>(key, std::forward<Args>(args)...);
    inputs_[key] = std::move(inputs);
    children_[key] = child;
    return child;
  }

  /// Returns the child, which lives on while the caller holds it.
  Fenna::Ptr<Sm> del(const Key& key) {
    inputs_.erase(key);
    return children_.take(key).value_or(nullptr);
  }

  void delAll() {
    while (const auto key = children_.firstKey()) del(*key);
  }

  /// Null when there is none, as while the key's child is being constructed or torn down.
  Fenna::Ptr<Sm> get(const Key& key) const { return children_.get(key); }
  bool contains(const Key& key) const { return children_.contains(key); }
  bool empty() const { return children_.empty(); }
  std::size_t size() const { return children_.size(); }
  auto begin() const { return children_.begin(); }
  auto end() const { return children_.end(); }

 private:
  using Inputs = std::vector<const void*>;

  template <class Arg>
  static const void* identityOf(const Arg& arg) {
    if constexpr (Fenna::kIsPtr<Arg>) return arg.get();
    return nullptr;
  }

  void hasNotificationActiveIs(bool on) override {
    for (const auto& [key, child] : children_) child->hasNotificationActiveIs(on);
  }

  Qor::Map<Key, Inputs> inputs_;
  Qor::Map<Key, Fenna::Ptr<Sm>> children_;
};

}  // namespace QorFenna
