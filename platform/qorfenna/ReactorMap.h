/// Nested reactors: one per entry of a collection, created and removed with the entry.
///
///     class NestedSm_RemoteBgp : public Qor::NotifieeConst<RovaDynamicViaConfig, Sm> { ... };
///     QorFenna::ReactorMap<Kerno::IpGenAddr, NestedSm_RemoteBgp> remoteBgp_{*this};
///     remoteBgp_.follow(filteredPeer_, RovaBgpFilteredPeer::routerId);
#pragma once

#include "platform/fenna/Reactor.h"
#include "platform/qor/Entity.h"

namespace Qor {

/// The base of a nested reactor. It watches one entity, its notifier, for the machine that owns
/// it. A derived class is constructed from `(notifier, owner)`, subscribes and makes its first
/// pass there, and overrides `onZombie` with its delete handler.
template <class NotifierType, class OwnerType>
class NotifieeConst : public Fenna::Reactor {
 public:
  using Notifier = NotifierType;
  using Owner = OwnerType;

  const Fenna::Ptr<const Notifier>& notifier() const { return notifier_; }

  /// Moves the subscriptions to another entity and returns the one that had them.
  Fenna::Ptr<const Notifier> notifierIs(Fenna::Ptr<const Notifier> notifier) {
    rewatch(*notifier_, notifier, notifier->publisher());
    return std::exchange(notifier_, std::move(notifier));
  }

 protected:
  NotifieeConst(Fenna::Ptr<const Notifier> notifier, Owner& owner)
      : notifier_(std::move(notifier)), owner_(owner) {}

  Owner& owner() const { return owner_; }

 private:
  Fenna::Ptr<const Notifier> notifier_;
  Owner& owner_;
};

}  // namespace Qor

namespace QorFenna {

/// When another entity takes the place of a watched one, its reactor is deleted and made anew,
/// unless it has `onNotifierReplaced(const Notifier& old)`: then it is re-bound and told.
template <class Key, class Nested>
class ReactorMap final : Fenna::Attachment {
 public:
  explicit ReactorMap(Fenna::Reactor& owner) : Attachment(owner) {}

  ~ReactorMap() {
    for (const auto& [key, reactor] : reactors_) disown(*reactor);
  }

  /// Keeps one reactor per entry of the collection from now on, and for no other key. To follow
  /// another source later, the owner first ends the subscription with `unwatch`.
  template <class Source, class Attr>
  void follow(const Fenna::Ptr<Source>& source, const Attr& entries) {
    if (!source) return delAll();
    const auto& table = entries.of(*source);
    watch(source, entries, [this, &table](const Key& key) { align(table, key); });
    for (const auto& [key, reactor] : reactors_) {
      if (!table.contains(key)) del(key);
    }
    for (const auto& [key, entity] : table) align(table, key);
  }

  /// Has a reactor watch `entity` under `key`.
  template <class Entity>
  void is(const Key& key, const Fenna::Ptr<Entity>& entity) {
    if (const auto present = reactors_.get(key)) {
      if (present->notifier() == entity) return;
      if constexpr (requires { present->onNotifierReplaced(*entity); }) {
        const auto old = present->notifierIs(entity);
        if (!present->isZombie()) present->onNotifierReplaced(*old);
        return;
      }
      del(key);
    }
    insert(key, Fenna::make<Nested>(entity, static_cast<typename Nested::Owner&>(owner())));
  }

  /// Takes the key's reactor out, then runs its delete handler.
  void del(const Key& key) {
    if (const auto reactor = reactors_.take(key)) {
      (*reactor)->qorDoZombieReactors(true);
      disown(**reactor);
    }
  }

  void delAll() {
    for (const auto& [key, reactor] : reactors_) del(key);
  }

  /// Null when there is none, as while the key's reactor is being constructed or deleted.
  Fenna::Ptr<Nested> get(const Key& key) const { return reactors_.get(key); }
  bool contains(const Key& key) const { return reactors_.contains(key); }
  bool empty() const { return reactors_.empty(); }
  std::size_t size() const { return reactors_.size(); }
  auto begin() const { return reactors_.begin(); }
  auto end() const { return reactors_.end(); }

 private:
  /// Goes by what the table holds now, since nested publications arrive out of order.
  template <class Table>
  void align(const Table& table, const Key& key) {
    const auto entity = table.get(key);
    if (!entity) return del(key);
    is(key, entity);
    if (table.get(key) != entity) align(table, key);  // The first pass has changed the entry.
  }

  void insert(const Key& key, const Fenna::Ptr<Nested>& reactor) {
    const auto [slot, isNew] = reactors_.findOrInsert(key);
    if (!isNew) return disown(*reactor);  // Its own first pass has set off a successor.
    slot = reactor;
    adopt(*reactor);
    reactor->hasNotificationActiveIs(owner().hasNotificationActive());
    reactor->qorDoZombieReactors(owner().isZombie());
  }

  void hasNotificationActiveIs(bool on) override {
    for (const auto& [key, reactor] : reactors_) reactor->hasNotificationActiveIs(on);
  }

  void qorDoZombieReactors(bool zombie) override {
    for (const auto& [key, reactor] : reactors_) reactor->qorDoZombieReactors(zombie);
  }

  Qor::Map<Key, Fenna::Ptr<Nested>> reactors_;
};

}  // namespace QorFenna
