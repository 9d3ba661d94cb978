/// Synchronous change notification: a publisher calls the subscribers of one attribute, in the
/// order in which they subscribed, before the mutator returns.
///
/// Publications nest, and subscribers may come and go inside one: a removed subscriber is not
/// called any more, an added one misses the change in flight.
#pragma once

#include "platform/fenna/Node.h"

namespace Fenna {

/// One change of one attribute. The pointers stay valid throughout the publication.
struct Change {
  const void* key;       ///< Null unless the attribute is a collection.
  const void* oldValue;  ///< Null for a new entry.
  const void* newValue;  ///< Null for a removed entry.
};

/// How long a reactor's subscription lasts (Reactor.h). Either way a zombie hears nothing.
enum class Lasting : bool {
  whileSwitchedOn,  ///< Follows `hasNotificationActiveIs`; what changes meanwhile is missed.
  forLife,          ///< From the `watch` call to the destructor, whatever the switch says.
};

class Subscriber {
 public:
  explicit Subscriber(Qor::AttributeId attribute, Lasting lasting = Lasting::whileSwitchedOn)
      : lasting_(lasting == Lasting::forLife), attribute_(attribute) {}
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

  bool isSubscribed() const { return serial_ != 0; }
  Lasting lasting() const { return lasting_ ? Lasting::forLife : Lasting::whileSwitchedOn; }

 protected:
  ~Subscriber() = default;

  /// An exception that escapes a handler ends the process.
  virtual void dispatch(const Change& change) noexcept = 0;

 private:
  friend class Publisher;

  Subscriber* previous_ = nullptr;
  Subscriber* next_ = nullptr;
  U64 serial_ : 47 = 0;  ///< Rises along the list; 0 while not subscribed.
  U64 lasting_ : 1;
  U64 attribute_ : 16;
};

class Publisher {
 public:
  Publisher() = default;
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  /// Both take constant time, and do nothing when the subscriber is in or out already.
  void subscriberAdd(Subscriber& subscriber);
  void subscriberRemove(Subscriber& subscriber);

  /// False when certainly nobody watches the attribute, which spares a mutator its copies.
  bool mayBeWatched(Qor::AttributeId attribute) const { return (watched_ & bit(attribute)) != 0; }

  /// The caller keeps the publisher alive.
  void publishChangeRecursive(Qor::AttributeId attribute, const Change& change);

 private:
  /// Where a publication in progress goes on.
  struct Cursor {
    Subscriber* next;
    Cursor* outer;
  };

  static U64 bit(Qor::AttributeId attribute) { return U64{1} << (attribute % 64); }

  Subscriber* first_ = nullptr;  ///< Its `previous_` is the last one.
  Cursor* innermost_ = nullptr;
  U64 watched_ = 0;
};

}  // namespace Fenna
