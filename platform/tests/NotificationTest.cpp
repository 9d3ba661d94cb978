/*
 * Tests how an entity publishes its changes: what counts as a change, in which order handlers run,
 * and what they may do meanwhile. Handlers run inside the mutator call, so a handler that changes
 * the tree starts a nested publication that finishes before the outer one goes on. The tests
 * record calls in `events` and compare the exact sequence.
 */
#include "platform/tests/Fixtures.h"

namespace Sample {
namespace {

using Fenna::make;
using Fenna::Observer;
using Fenna::Ptr;
using testing::ElementsAre;
using testing::IsEmpty;

class Notification : public testing::Test {
 protected:
  /// A subscriber of `title` that logs its name and then does `then`.
  Ptr<Observer> subscriber(
      const std::string& name, const std::function<void()>& then = [] {}) {
    // The returned pointer is the sole owner, so a test ends the subscription by clearing it.
    // `then` runs before the name is logged, which shows that a handler finishes even when `then`
    // drops its own observer.
    auto added = make<Observer>();
    added->watch(tree, Tree::titleId, [=, this] {
      then();
      events.push_back(name);
    });
    return added;
  }

  void logNotes(Observer& by) {
    by.watch(tree, Tree::noteId,
             [this](const std::string& key, const std::string* was, const std::string* now) {
               events.push_back(fmt::format("{}:{}>{}", key, textOf(was), textOf(now)));
             });
  }

  Ptr<Tree> tree = Tree::TreeIs();
  Ptr<Observer> observer = make<Observer>();
  Events events;
};

TEST_F(Notification, StoresFirstAndPublishesOnlyChangesOfTheWatchedAttribute) {
  observer->watch(tree, Tree::titleId, [&](const std::string& was, const std::string& now) {
    events.push_back(fmt::format("{}>{}={}", was, now, tree->title()));
  });
  observer->watch(tree, Tree::countId,
                  [&](U32 was, U32 now) { events.push_back(fmt::format("{}>{}", was, now)); });
  tree->titleIs("a");
  tree->titleIs("a");
  // Passes the publisher's filter, whose bit it shares with `title`, yet must not reach the
  // handler of `title`.
  tree->lookalikeIs(1);
  tree->titleIs("b");
  EXPECT_EQ(tree->countInc(0), 0U);
  // The counter wraps below zero: 0 less 1 is 4294967295, and the new value is returned.
  EXPECT_EQ(tree->countDec(1), UINT32_MAX);
  EXPECT_THAT(events, ElementsAre(">a=a", "a>b=b", "0>4294967295"));
}

TEST_F(Notification, CollectionsPublishEachRealChangeOnce) {
  logNotes(*observer);
  const auto logKey = [&](const std::string& key) { events.push_back(key); };
  observer->watch(tree, Tree::memberId, logKey);
  observer->watch(tree, Tree::tagId, logKey);
  observer->watch(tree, Tree::leafId, logKey);
  observer->watch(tree, Tree::graftId, logKey);

  // The second round repeats the first and must publish nothing. "absent" is never published,
  // since clearing a key that has no entry changes nothing.
  for (int twice = 0; twice < 2; ++twice) {
    tree->noteIs("n", "");
    tree->memberIs("m");
    tree->tagIs({.name = "t"});
    tree->leafIs("l")->sizeIs(9);
    tree->graftIs("g", tree->leaf("l"));
    tree->graftIs("absent", nullptr);
  }
  // "n:->" is a note going from no entry to an empty string, which counts as a change.
  EXPECT_THAT(std::exchange(events, {}), ElementsAre("n:->", "m", "t", "l", "g"));

  tree->noteIs("n", "x");
  tree->tagIs({.name = "t", .level = Level(2)});
  // The first round deletes what is there; the second finds nothing, returns empty results and
  // publishes nothing.
  for (const bool present : {true, false}) {
    EXPECT_EQ(tree->noteDel("n"), present ? "x" : "");
    EXPECT_EQ(tree->memberDel("m"), present);
    EXPECT_EQ(static_cast<bool>(tree->tagDel("t")), present);
    EXPECT_EQ(tree->leafDel("l") != nullptr, present);
    tree->graftIs("g", nullptr);
  }
  EXPECT_THAT(events, ElementsAre("n:>x", "t", "n:x>-", "m", "t", "l", "g"));
}

TEST_F(Notification, DelAllPublishesEveryEntryThatIsStillThere) {
  for (const char* key : {"c", "a", "b"}) tree->noteIs(key, "1");
  logNotes(*observer);
  // While the removal of "a" is being published, this removes "b" in a nested publication.
  // `noteDelAll` must then pass over "b", so that it is reported once.
  observer->watch(tree, Tree::noteId, [&] { tree->noteDel("b"); });
  tree->noteDelAll();
  EXPECT_THAT(events, ElementsAre("a:1>-", "b:1>-", "c:1>-"));
}

TEST_F(Notification, NestedPublicationsEachCarryTheirOwnValues) {
  observer->watch(tree, Tree::noteId, [&](const std::string& key) {
    if (tree->note(key) == "first") tree->noteIs(key, "second");
    if (tree->note(key) == "second") tree->noteDel(key);
  });
  // Subscribed after the handler that makes the changes, so the innermost change is logged first.
  // Each line must still show the values of its own publication, not the latest ones.
  logNotes(*observer);
  tree->noteIs("k", "first");
  EXPECT_THAT(events, ElementsAre("k:second>-", "k:first>second", "k:->first"));
}

TEST_F(Notification, AnArgumentMayPointIntoTheErasedEntry) {
  const std::string name(100, 'k');  // On the heap, where the sanitizer sees it.
  tree->noteIs(name, name);
  tree->leafIs(name)->sizeIs(42);
  logNotes(*observer);
  observer->watch(tree, Tree::leafId, [&](const std::string& key, const Ptr<Leaf>* was, auto*) {
    events.push_back(fmt::format("{}={}", key, (*was)->size()));
  });

  // The key passed in lives in the entry that is being erased, so it must stay readable until the
  // handlers have run.
  tree->noteDel(*tree->note().find(name));
  // A plain reference, so the tree is the leaf's only owner and the deletion takes away the object
  // that holds the name.
  const Leaf& leaf = *tree->leaf(name);
  tree->leafDel(leaf.name());
  EXPECT_THAT(events, ElementsAre(name + ":" + name + ">-", name + "=42"));
}

TEST_F(Notification, SubscribersMayComeAndGoDuringAPublication) {
  Ptr<Observer> a, b, c, d, late;
  a = subscriber("a", [&] { b = nullptr; });
  b = subscriber("b");
  c = subscriber("c", [&] {
    c = nullptr;  // Its own handler goes on to log.
    late = subscriber("late");
  });
  d = subscriber("d", [&] { d->unwatch(tree); });

  tree->titleIs("1");
  // b was dropped before its turn, and "late" joined during the publication, so neither is called.
  // c and d still finish the handlers in which they leave.
  EXPECT_THAT(std::exchange(events, {}), ElementsAre("a", "c", "d"));
  tree->titleIs("2");
  EXPECT_THAT(events, ElementsAre("a", "late"));
}

TEST_F(Notification, ARemovalInANestedPublicationHoldsForTheOuterOne) {
  Ptr<Observer> b;
  const auto a = subscriber("a", [&] {
    if (tree->title() == "inner") b = nullptr;
    // Inside the nested publication the title is already "inner", so this changes nothing and the
    // recursion stops.
    tree->titleIs("inner");
  });
  b = subscriber("b");
  const auto c = subscriber("c");
  tree->titleIs("outer");
  // The first "a" and "c" come from the nested publication, the second pair from the outer one,
  // which must skip b as well.
  EXPECT_THAT(events, ElementsAre("a", "c", "a", "c"));
}

TEST_F(Notification, ThePublisherOutlivesItsPublication) {
  Tree* const dying = tree.get();
  observer->watch(tree, Tree::titleId, [&] {
    // Gives up the test's reference and the subscription together. The publication itself must
    // keep the tree alive for the read through `dying` below.
    observer->unwatch(std::exchange(tree, nullptr));
    events.push_back(dying->title());
  });
  dying->titleIs("last words");
  EXPECT_THAT(events, ElementsAre("last words"));
}

TEST_F(Notification, SwitchingOnTwiceSubscribesOnceAndReplaysNothing) {
  const auto a = subscriber("a");
  // Observers start switched on, so this must not subscribe a second time; title "1" is logged
  // once.
  a->hasNotificationActiveIs(true);
  tree->titleIs("1");
  a->hasNotificationActiveIs(false);
  tree->titleIs("2");
  a->hasNotificationActiveIs(true);
  EXPECT_THAT(events, ElementsAre("a"));
  tree->titleIs("3");
  a->qorDoZombieReactors(true);
  tree->titleIs("4");
  EXPECT_THAT(events, ElementsAre("a", "a"));
}

TEST_F(Notification, ALastingSubscriptionIgnoresTheSwitchButNotTheZombieMark) {
  const auto both = make<Observer>();
  both->watch(tree, Tree::titleId, [this] { events.push_back("switched"); });
  both->watch(
      tree, Tree::titleId, [this] { events.push_back("lasting"); }, Fenna::Lasting::forLife);
  both->hasNotificationActiveIs(false);
  tree->titleIs("1");
  both->hasNotificationActiveIs(true);
  tree->titleIs("2");
  both->qorDoZombieReactors(true);
  tree->titleIs("3");
  // Title "1" reaches the lasting handler alone. For title "2" it runs first, because switching on
  // again put the other subscription behind it.
  EXPECT_THAT(events, ElementsAre("lasting", "lasting", "switched"));
}

TEST_F(Notification, TeardownMayTakeReferencesAndSetOffHandlers) {
  struct Machine : Fenna::Reactor {
    Machine(Ptr<Tree> tree, Events& events) : tree(std::move(tree)), events(events) {
      watch(this->tree, Tree::titleId, [&events] { events.emplace_back("own handler"); });
    }
    ~Machine() override {
      // Takes and releases a reference inside the destructor, which must not start a second
      // destruction.
      events.push_back(fmt::format("gone {}", Ptr<Machine>(this)->isZombie()));
    }
    // The zombie mark comes before the cleanup, so the machine's own handler stays silent while
    // "other" hears the change.
    void doCleanup() override { Ptr<Machine>(this)->tree->titleIs("cleaned"); }

    Ptr<Tree> tree;
    Events& events;
  };
  const auto other = subscriber("other");
  for (const bool atomic : {true, false}) {
    Fenna::ThreadControl::tsp_ = atomic;
    // The result is not kept, so the machine is torn down at once.
    make<Machine>(tree, events);
    EXPECT_THAT(events, ElementsAre("other", "gone true"));
    // Resets the title so that "cleaned" is a change again in the next round; "other" logs this
    // too, hence the clearing after it.
    tree->titleIs("");
    events.clear();
  }
}

TEST_F(Notification, AConstructorThatThrowsLeavesNoSubscription) {
  struct Machine : Fenna::Reactor {
    Machine(const Ptr<Tree>& tree, Events& events) {
      watch(tree, Tree::titleId, [&events] { events.emplace_back("called"); });
      Qor::throwRangeException("no");
    }
  };
  EXPECT_THROW(make<Machine>(tree, events), Qor::RangeException);
  tree->titleIs("1");
  EXPECT_THAT(events, IsEmpty());
  // Only the fixture's reference is left, so the failed constructor's subscription has released
  // its own.
  EXPECT_EQ(tree->useCount(), 1U);
}

TEST_F(Notification, AnEscapingExceptionAndABrokenInvariantEndTheProcess) {
  // 10 is above the limit of `Level`, so the handler throws, and the exception ends the process
  // instead of reaching the caller of `titleIs`.
  const auto thrower = subscriber("a", [] { Level(10); });
  EXPECT_DEATH(tree->titleIs("1"), "RangeException");
  EXPECT_DEATH(QOR_ASSERT(tree == nullptr), "assertion failed: tree == nullptr");
}

}  // namespace
}  // namespace Sample
