/// Watches one attribute of every entity of a collection, where a reactor class would be too much.
///
///     QorFenna::EntryWatch<PeerStatusEntry, RemoteViaType> viaTypes_{*this};
///     viaTypes_.follow(peerStatus_, PeerStatus::peerStatusEntryId, PeerStatusEntry::viaTypeId,
///                      &WayseerStatusSm::handleRovaPeerViaType);
#pragma once

#include <functional>

#include "platform/fenna/Reactor.h"
#include "platform/qor/Entity.h"

namespace QorFenna {

template <class Entity, class Value>
class EntryWatch final : Fenna::Attachment {
 public:
  using Key = typename Entity::KeyType;

  explicit EntryWatch(Fenna::Reactor& owner) : Attachment(owner) {}

  ~EntryWatch() {
    for (const auto& [key, relay] : relays_) disown(*relay);
  }

  /// Calls `handler(key, was, now)` when the attribute changes, when an entity comes (`was` is
  /// null) and when one goes (`now` is null). Those present now are bound without a call.
  /// `Lasting::forLife` keeps the whole watch on whatever the owner's switch says.
  template <class Source, class Entries, class Sm, class KeyParam>
  void follow(const Fenna::Ptr<Source>& source, const Entries& entries,
              const Qor::ScalarAttr<Entity, Value>& attribute,
              void (Sm::*handler)(KeyParam, const Value*, const Value*),
              Fenna::Lasting lasting = Fenna::Lasting::whileSwitchedOn) {
    if (!source) return;
    attribute_ = attribute;
    lasting_ = lasting;
    handler_ = std::bind_front(handler, &static_cast<Sm&>(owner()));
    const auto& table = entries.of(*source);
    watch(
        source, entries, [this, &table](const Key& key) { rebind(key, table.get(key)); }, lasting);
    for (const auto& [key, entity] : table) bind(key, entity);
  }

 private:
  struct Relay final : Fenna::Reactor {
    Relay(const EntryWatch& hub, Fenna::Ptr<const Entity> watched) : entity(std::move(watched)) {
      watch(
          entity, hub.attribute_,
          [this, &hub](const Value& was, const Value& now) {
            hub.handler_(Entity::keyAttr().of(*entity), &was, &now);
          },
          hub.lasting_);
    }

    Fenna::Ptr<const Entity> entity;
  };

  void bind(const Key& key, const Fenna::Ptr<const Entity>& entity) {
    const auto relay = relays_[key] = Fenna::make<Relay>(*this, entity);
    adopt(*relay);
    relay->hasNotificationActiveIs(owner().hasNotificationActive());
  }

  void rebind(const Key& key, const Fenna::Ptr<const Entity>& entity) {
    const auto old = relays_.get(key);
    if (old ? old->entity == entity : !entity) return;
    Qor::Optional<Value> was;
    Qor::Optional<Value> now;
    if (old) {
      was = attribute_.of(*old->entity);
      disown(*old);
      relays_.erase(key);
    }
    if (entity) {
      now = attribute_.of(*entity);
      bind(key, entity);
    }
    handler_(key, was ? &*was : nullptr, now ? &*now : nullptr);
  }

  void hasNotificationActiveIs(bool on) override {
    for (const auto& [key, relay] : relays_) relay->hasNotificationActiveIs(on);
  }

  void qorDoZombieReactors(bool zombie) override {
    for (const auto& [key, relay] : relays_) relay->qorDoZombieReactors(zombie);
  }

  Qor::ScalarAttr<Entity, Value> attribute_{};
  Fenna::Lasting lasting_ = Fenna::Lasting::whileSwitchedOn;
  std::function<void(const Key&, const Value*, const Value*)> handler_;
  Qor::Map<Key, Fenna::Ptr<Relay>> relays_;
};

}  // namespace QorFenna
