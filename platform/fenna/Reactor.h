/// The base of every state machine and nested reactor. It owns the subscriptions, and with them
/// the life cycle that all machines share:
///
///  - a subscription is live from the `watch` call on, usually in the constructor;
///  - `hasNotificationActiveIs` suspends and resumes them, and those of the children, but for
///    those made `Lasting::forLife`, which last until the destructor;
///  - when the last reference goes, notifications are switched off, `doCleanup` runs and the
///    nested reactors are marked as zombies, all before the first destructor.
#pragma once

#include <type_traits>

#include "platform/fenna/Publisher.h"

namespace Fenna {

class Reactor;

/// A member of a reactor that holds other reactors and passes the switches on to them.
class Attachment {
 public:
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

 protected:
  explicit Attachment(Reactor& owner);
  ~Attachment();

  Reactor& owner() const { return owner_; }

  /// Subscribes on behalf of the owner.
  template <class Source, class Attr, class Handler>
  void watch(const Ptr<Source>& source, const Attr& attribute, Handler handler,
             Lasting lasting = Lasting::whileSwitchedOn);

  /// Makes the owner outlive every handler of `reactor`, until `disown`.
  void adopt(Reactor& reactor) const;
  /// Silences `reactor` for good, without running its delete handler.
  static void disown(Reactor& reactor);

 private:
  friend class Reactor;

  virtual void hasNotificationActiveIs(bool on) = 0;
  virtual void qorDoZombieReactors(bool /*zombie*/) {}

  Reactor& owner_;
  Attachment* next_ = nullptr;
};

class Reactor : public Node {
 public:
  bool hasNotificationActive() const { return active_; }
  /// Changes made while notifications are off are not replayed. Lasting subscriptions stay.
  void hasNotificationActiveIs(bool on);

  bool isZombie() const { return zombie_; }
  /// A zombie ignores notifications. Marking runs the delete handlers of the nested reactors, in
  /// the order in which their collections are declared, and then `onZombie`.
  void qorDoZombieReactors(bool zombie);

  /// Tears down now, whoever still holds the machine, so that a successor can take over.
  /// `doCleanup` runs again when the last reference goes.
  void retire();

 protected:
  Reactor() = default;
  ~Reactor() override;

  /// Calls `handler` on every change of one attribute of `source`; a null source is not watched.
  /// The handler is a member function or any callable that takes
  ///
  ///     for a single value    ()      or  (const Value& was, const Value& now)
  ///     for a collection      (key)   or  (key, const Value* was, const Value* now)
  ///
  /// where a null pointer means that there was, or is, no entry. Publications nest, so `now` is
  /// what this change stored and the attribute may have moved on since.
  template <class Source, class Attr, class Handler>
  requires(!std::is_member_function_pointer_v<Handler>) void watch(
      const Ptr<Source>& source, const Attr& attribute, Handler handler,
      Lasting lasting = Lasting::whileSwitchedOn) {
    subscribe(source, attribute, std::move(handler), lasting);
  }

  // One form for each arity, so that the right one is picked from a set of overloaded handlers.
  template <class Source, class Attr, class Self>
  requires(!Attr::kKeyed) void watch(const Ptr<Source>& source, const Attr& attribute,
                                     void (Self::*handler)(),
                                     Lasting lasting = Lasting::whileSwitchedOn) {
    subscribe(source, attribute, handler, lasting);
  }
  template <class Source, class Attr, class Self, class Was, class Now>
  requires(!Attr::kKeyed) void watch(const Ptr<Source>& source, const Attr& attribute,
                                     void (Self::*handler)(Was, Now),
                                     Lasting lasting = Lasting::whileSwitchedOn) {
    subscribe(source, attribute, handler, lasting);
  }
  template <class Source, class Attr, class Self, class Key>
  requires(Attr::kKeyed) void watch(const Ptr<Source>& source, const Attr& attribute,
                                    void (Self::*handler)(Key),
                                    Lasting lasting = Lasting::whileSwitchedOn) {
    subscribe(source, attribute, handler, lasting);
  }
  template <class Source, class Attr, class Self, class Key, class Was, class Now>
  requires(Attr::kKeyed) void watch(const Ptr<Source>& source, const Attr& attribute,
                                    void (Self::*handler)(Key, Was, Now),
                                    Lasting lasting = Lasting::whileSwitchedOn) {
    subscribe(source, attribute, handler, lasting);
  }

  /// Ends every subscription to `source`.
  void unwatch(const Ptr<const Node>& source);
  /// Moves every subscription from one entity to another of the same type.
  void rewatch(const Node& from, const Ptr<const Node>& to, Publisher& publisher);

  /// Removes what the machine wrote.
  virtual void doCleanup() {}
  /// A nested reactor's delete handler: runs once, when it is marked as a zombie.
  virtual void onZombie() {}

 private:
  friend class Attachment;

  /// Keeps its source alive, so a publisher never dies under a subscriber.
  class Subscription : public Subscriber {
   public:
    Subscription(Reactor& owner, Ptr<const Node> source, Publisher& publisher, Qor::AttributeId id,
                 Lasting lasting)
        : Subscriber(id, lasting),
          owner_(owner),
          source_(std::move(source)),
          publisher_(&publisher) {}
    virtual ~Subscription() { publisher_->subscriberRemove(*this); }

    // NOLINTNEXTLINE(misc-new-delete-overloads): the slab needs the sized form of delete.
    static void* operator new(std::size_t size) { return ZuSlab::slabAlloc(size); }
    static void operator delete(void* block, std::size_t size) { ZuSlab::slabFree(block, size); }

   private:
    friend class Reactor;

    void dispatch(const Change& change) noexcept final;
    virtual void deliver(Reactor& owner, const Change& change) = 0;

    /// Whether it should be in its publisher's list while the owner's switch is `on`.
    bool listens(bool on) const { return source_ && (on || lasting() == Lasting::forLife); }

    Reactor& owner_;
    Ptr<const Node> source_;  ///< Null once the subscription has ended.
    Publisher* publisher_;
    Subscription* nextOfOwner_ = nullptr;
  };

  template <class Attr, class Handler>
  class TypedSubscription;

  template <class Source, class Attr, class Handler>
  void subscribe(const Ptr<Source>& source, const Attr& attribute, Handler handler,
                 Lasting lasting) {
    static_assert(std::is_base_of_v<typename Attr::Owner, Source>, "not an attribute of source");
    if (!source) return;
    append(new TypedSubscription<Attr, Handler>(*this, source, source->publisher(), attribute.id,
                                                std::move(handler), lasting));
  }

  void append(Subscription* subscription);
  void deleteEndedSubscriptions();
  void lastUserGone() final { retire(); }

  bool active_ : 1 = true;
  bool zombie_ : 1 = false;
  bool hasEndedSubscriptions_ : 1 = false;
  bool dispatching_ : 1 = false;
  Subscription* subscriptions_ = nullptr;
  Attachment* attachments_ = nullptr;
  Reactor* parent_ = nullptr;
};

/// Turns an untyped change into the arguments that its handler asks for.
template <class Attr, class Handler>
class Reactor::TypedSubscription final : public Subscription {
 public:
  TypedSubscription(Reactor& owner, Ptr<const Node> source, Publisher& publisher,
                    Qor::AttributeId id, Handler handler, Lasting lasting)
      : Subscription(owner, std::move(source), publisher, id, lasting),
        handler_(std::move(handler)) {}

 private:
  void deliver(Reactor& owner, const Change& change) override {
    if constexpr (std::is_member_function_pointer_v<Handler>) {
      unpack(change, bind(owner, handler_));
    } else {
      unpack(change, handler_);
    }
  }

  template <class Self, class... Params>
  static auto bind(Reactor& owner, void (Self::*member)(Params...)) {
    return [&self = static_cast<Self&>(owner), member](Params... args) { (self.*member)(args...); };
  }

  template <class Callable>
  static void unpack(const Change& change, Callable&& call) {
    const auto* was = static_cast<const typename Attr::Value*>(change.oldValue);
    const auto* now = static_cast<const typename Attr::Value*>(change.newValue);
    if constexpr (std::is_invocable_v<Callable>) {
      call();
    } else if constexpr (!Attr::kKeyed) {
      call(*was, *now);
    } else if constexpr (std::is_invocable_v<Callable, const typename Attr::Key&>) {
      call(*static_cast<const typename Attr::Key*>(change.key));
    } else {
      call(*static_cast<const typename Attr::Key*>(change.key), was, now);
    }
  }

  Handler handler_;
};

template <class Source, class Attr, class Handler>
void Attachment::watch(const Ptr<Source>& source, const Attr& attribute, Handler handler,
                       Lasting lasting) {
  owner_.subscribe(source, attribute, std::move(handler), lasting);
}

/// A reactor for code that is no state machine and only wants to be told of changes.
class Observer final : public Reactor {
 public:
  using Reactor::unwatch;
  using Reactor::watch;
};

}  // namespace Fenna
