/*
 * Keeps subscribers in an intrusive list whose first node points back to the last, so adding and
 * removing need no search. Serials rise along the list, which lets a publication stop at the first
 * subscriber added after it began. Publications in progress form a stack of cursors, and a removal
 * moves on those that were about to visit the removed node.
 */
#include "platform/fenna/Publisher.h"

namespace Fenna {
namespace {

U64 lastSerial = 0;

}  // namespace

void Publisher::subscriberAdd(Subscriber& subscriber) {
  if (subscriber.isSubscribed()) return;
  subscriber.serial_ = ++lastSerial;
  subscriber.next_ = nullptr;
  if (first_) {
    subscriber.previous_ = first_->previous_;
    subscriber.previous_->next_ = &subscriber;
  } else {
    first_ = &subscriber;
  }
  first_->previous_ = &subscriber;
  watched_ |= bit(subscriber.attribute_);
}

void Publisher::subscriberRemove(Subscriber& subscriber) {
  if (!subscriber.isSubscribed()) return;
  subscriber.serial_ = 0;
  for (Cursor* cursor = innermost_; cursor; cursor = cursor->outer) {
    if (cursor->next == &subscriber) cursor->next = subscriber.next_;
  }
  (subscriber.next_ ? subscriber.next_ : first_)->previous_ = subscriber.previous_;
  (&subscriber == first_ ? first_ : subscriber.previous_->next_) = subscriber.next_;
  // Bits are cleared only with the last subscriber, since attributes can share one: 130 and 194
  // both give bit 2.
  if (!first_) watched_ = 0;
}

void Publisher::publishChangeRecursive(Qor::AttributeId attribute, const Change& change) {
  const U64 newestAtStart = lastSerial;
  Cursor cursor{first_, innermost_};
  innermost_ = &cursor;
  while (cursor.next && cursor.next->serial_ <= newestAtStart) {
    // The cursor moves on before the call, so the handler may remove its own subscription.
    Subscriber* subscriber = std::exchange(cursor.next, cursor.next->next_);
    if (subscriber->attribute_ == attribute) subscriber->dispatch(change);
  }
  innermost_ = cursor.outer;
}

}  // namespace Fenna
