/*
 * Carries a machine's subscriptions and nested reactors through switching, dispatch and teardown.
 * Both hang in lists in the order in which they were added, and a switch or a zombie mark passes
 * down through the attachments. Ending a subscription takes two steps: it is first detached from
 * its publisher and loses its source, and it is deleted only once no handler of its owner is
 * running.
 */
#include "platform/fenna/Reactor.h"

namespace Fenna {
namespace {

/// Where ended subscriptions point to while they wait for their deletion.
Publisher nobody;

}  // namespace

Attachment::Attachment(Reactor& owner) : owner_(owner) {
  Attachment** link = &owner.attachments_;
  while (*link) link = &(*link)->next_;
  *link = this;
}

Attachment::~Attachment() {
  Attachment** link = &owner_.attachments_;
  while (*link != this) link = &(*link)->next_;
  *link = next_;
}

void Attachment::adopt(Reactor& reactor) const { reactor.parent_ = &owner_; }

// The mark is set directly because `qorDoZombieReactors` would run `onZombie`. It also silences
// the `forLife` subscriptions, which stay in their publishers' lists when the switch goes off.
void Attachment::disown(Reactor& reactor) {
  reactor.parent_ = nullptr;
  reactor.zombie_ = true;
  reactor.hasNotificationActiveIs(false);
}

void Reactor::Subscription::dispatch(const Change& change) noexcept {
  Reactor& owner = owner_;
  if (owner.zombie_) return;
  // The handler may drop the last outside reference to either reactor. Locals are destroyed in
  // reverse order, so the owner is released before its parent.
  const Ptr<Reactor> keepParent(owner.parent_);
  const Ptr<Reactor> keepOwner(&owner);
  // Restoring the old value keeps the flag set until the outermost handler returns, and only then
  // are ended subscriptions deleted.
  const bool nested = owner.dispatching_;
  owner.dispatching_ = true;
  deliver(owner, change);
  owner.dispatching_ = nested;
  if (owner.hasEndedSubscriptions_) owner.deleteEndedSubscriptions();
}

Reactor::~Reactor() {
  while (subscriptions_) delete std::exchange(subscriptions_, subscriptions_->nextOfOwner_);
}

void Reactor::retire() {
  hasNotificationActiveIs(false);
  doCleanup();
  // On a second call the mark is already set, so the delete handlers do not run again.
  qorDoZombieReactors(true);
}

void Reactor::hasNotificationActiveIs(bool on) {
  if (on == active_) return;
  active_ = on;
  for (Subscription* each = subscriptions_; each; each = each->nextOfOwner_) {
    // A `forLife` subscription listens in both states; adding it again does nothing.
    if (each->listens(on)) {
      each->publisher_->subscriberAdd(*each);
    } else {
      each->publisher_->subscriberRemove(*each);
    }
  }
  for (Attachment* each = attachments_; each; each = each->next_) each->hasNotificationActiveIs(on);
}

void Reactor::qorDoZombieReactors(bool zombie) {
  if (zombie == zombie_) return;
  zombie_ = zombie;
  for (Attachment* each = attachments_; each; each = each->next_) each->qorDoZombieReactors(zombie);
  if (zombie) onZombie();
}

void Reactor::append(Subscription* subscription) {
  Subscription** link = &subscriptions_;
  while (*link) link = &(*link)->nextOfOwner_;
  *link = subscription;
  if (subscription->listens(active_)) subscription->publisher_->subscriberAdd(*subscription);
}

void Reactor::unwatch(const Ptr<const Node>& source) {
  for (Subscription* each = subscriptions_; each; each = each->nextOfOwner_) {
    if (each->source_ != source) continue;
    // Detached before the source is released, which may be the last reference to the publisher's
    // owner. The destructor still calls `publisher_`, hence the swap to `nobody`.
    std::exchange(each->publisher_, &nobody)->subscriberRemove(*each);
    each->source_ = nullptr;
    hasEndedSubscriptions_ = true;
  }
  deleteEndedSubscriptions();
}

// Handlers are not called for differences between the two entities, and each moved subscription
// joins the end of the new publisher's list.
void Reactor::rewatch(const Node& from, const Ptr<const Node>& to, Publisher& publisher) {
  for (Subscription* each = subscriptions_; each; each = each->nextOfOwner_) {
    if (each->source_.get() != &from) continue;
    std::exchange(each->publisher_, &publisher)->subscriberRemove(*each);
    each->source_ = to;
    if (each->listens(active_)) publisher.subscriberAdd(*each);
  }
}

void Reactor::deleteEndedSubscriptions() {
  if (dispatching_) return;  // One of them may be the handler that is running.
  hasEndedSubscriptions_ = false;
  for (Subscription** link = &subscriptions_; *link;) {
    if ((*link)->source_) {
      link = &(*link)->nextOfOwner_;
    } else {
      delete std::exchange(*link, (*link)->nextOfOwner_);
    }
  }
}

}  // namespace Fenna
