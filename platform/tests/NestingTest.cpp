/*
 * Tests reactors that belong to other reactors. A `Gardener` follows a collection of a `Tree`, and
 * its maps make a `LeafReactor` for an entry that comes and retire it when the entry goes.
 * Reactors and handlers write to one event list, which the fixture owns and `take` empties, so a
 * test checks the order of events as well as their number.
 */
#include "platform/qorfenna/Children.h"
#include "platform/qorfenna/EntryWatch.h"
#include "platform/qorfenna/ReactorMap.h"
#include "platform/tests/Fixtures.h"

namespace Sample {
namespace {

using Fenna::make;
using Fenna::Ptr;
using testing::ElementsAre;
using testing::IsEmpty;

struct Gardener;

struct LeafReactor : Qor::NotifieeConst<Leaf, Gardener> {
  LeafReactor(Ptr<const Leaf> leaf, Gardener& gardener);
  void log(const char* what);
  void onZombie() override { log("gone"); }
};

// Having `onNotifierReplaced` lets the map keep this reactor when another leaf takes over its key.
// By the time it runs, `notifier()` is the new leaf, hence "y replaces x".
struct RebindingReactor : LeafReactor {
  using LeafReactor::LeafReactor;
  void onNotifierReplaced(const Leaf& old) { log(("replaces " + old.name()).c_str()); }
};

struct Gardener : Fenna::Reactor {
  explicit Gardener(Events& events) : events(events) {}
  using Reactor::unwatch;

  // A null `was` means that the entry has come and a null `now` that it has gone; either is logged
  // as -1.
  void handleSize(const std::string& key, const S16* was, const S16* now) {
    events.push_back(fmt::format("{} {}>{}", key, was ? *was : -1, now ? *now : -1));
  }

  Events& events;
  std::function<void(const std::string&)> onEvent = [](const std::string&) {};
  // Declared after `onEvent`, and so destroyed before it, because a reactor that logs its end
  // calls `onEvent`.
  QorFenna::ReactorMap<std::string, LeafReactor> leaves{*this};
  QorFenna::ReactorMap<std::string, RebindingReactor> grafts{*this};
  QorFenna::EntryWatch<Leaf, S16> sizes{*this};
};

// Defined down here because `log` needs the complete `Gardener`.
LeafReactor::LeafReactor(Ptr<const Leaf> leaf, Gardener& gardener)
    : NotifieeConst(std::move(leaf), gardener) {
  watch(notifier(), Leaf::sizeId, [this] { log("grew"); });
  log("new");
}

void LeafReactor::log(const char* what) {
  const std::string event = notifier()->name() + " " + what;
  // Runs before the event is recorded, so a test can remove the entry or drop the owner in the
  // middle of a handler.
  owner().onEvent(event);
  owner().events.push_back(event);
}

class Nesting : public testing::Test {
 protected:
  Events take() { return std::exchange(events, {}); }

  // Declared first, so that it outlives the gardener, which holds a reference to it.
  Events events;
  Ptr<Tree> tree = Tree::TreeIs();
  Ptr<Gardener> gardener = make<Gardener>(events);
};

TEST_F(Nesting, OneReactorLivesAsLongAsEachEntry) {
  const auto a = tree->leafIs("a");
  gardener->leaves.follow(tree, Tree::leafId);
  tree->leafIs("b")->sizeIs(1);
  tree->leafDel("a");
  // The test still holds this leaf, but its reactor went with the entry, so nothing is logged.
  a->sizeIs(1);
  EXPECT_THAT(take(), ElementsAre("a new", "b new", "b grew", "a gone"));

  gardener->hasNotificationActiveIs(false);
  tree->leafIs("b")->sizeIs(2);
  gardener->hasNotificationActiveIs(true);
  tree->leafIs("b")->sizeIs(3);
  // The mark already ends the leaf reactors; dropping the gardener afterwards must not log "b
  // gone" a second time.
  gardener->qorDoZombieReactors(true);
  gardener = nullptr;
  EXPECT_THAT(take(), ElementsAre("b grew", "b gone"));
}

TEST_F(Nesting, AReplacedEntityGetsANewReactorUnlessItCanRebind) {
  const auto x = Leaf::LeafIs("x");
  const auto y = Leaf::LeafIs("y");
  tree->graftIs("k", x);
  gardener->leaves.follow(tree, Tree::graftId);
  gardener->grafts.follow(tree, Tree::graftId);
  take();
  tree->graftIs("k", y);
  x->sizeIs(1);
  y->sizeIs(1);
  // The plain map retires x's reactor and makes one for y, while the other map rebinds its own.
  // The change to x then goes unheard, and the change to y is heard once through each map.
  EXPECT_THAT(take(), ElementsAre("x gone", "y new", "y replaces x", "y grew", "y grew"));
}

TEST_F(Nesting, FollowingAnotherSourceDropsWhatItLacks) {
  tree->leafIs("a");
  gardener->leaves.follow(tree, Tree::leafId);
  const auto other = Tree::TreeIs();
  other->leafIs("b");
  gardener->unwatch(tree);
  gardener->leaves.follow(other, Tree::leafId);
  // The old tree is no longer followed, so this leaf gets no reactor.
  tree->leafIs("c");
  EXPECT_THAT(take(), ElementsAre("a new", "a gone", "b new"));
}

TEST_F(Nesting, AFirstPassMayRemoveItsOwnEntry) {
  gardener->leaves.follow(tree, Tree::leafId);
  // Removes the entry while its reactor is still in its constructor. "a gone" must wait until "a
  // new" is recorded, and the second call finds nothing to delete.
  gardener->onEvent = [&](const std::string&) { tree->leafDel("a"); };
  tree->leafIs("a");
  EXPECT_THAT(take(), ElementsAre("a new", "a gone"));
  EXPECT_TRUE(gardener->leaves.empty());
}

TEST_F(Nesting, TheOwnerOutlivesTheHandlerThatDropsIt) {
  gardener->leaves.follow(tree, Tree::leafId);
  const auto a = tree->leafIs("a");
  // Drops the last reference to the owner inside a leaf's handler. The handler still uses
  // `owner()` afterwards, so the teardown, and with it "a gone", has to wait for its return.
  gardener->onEvent = [&](const std::string&) { gardener = nullptr; };
  a->sizeIs(1);
  EXPECT_THAT(take(), ElementsAre("a new", "a grew", "a gone"));
}

TEST_F(Nesting, EntryWatchReportsChangesComingsAndGoings) {
  const auto a = tree->leafIs("a");
  gardener->sizes.follow(tree, Tree::leafId, Leaf::sizeId, &Gardener::handleSize);
  // Entries that are there at the start are not reported.
  EXPECT_THAT(events, IsEmpty());
  a->sizeIs(6);
  tree->leafIs("b");
  tree->leafDel("a");
  a->sizeIs(7);
  // Ending the watch is not reported as the going of b.
  gardener = nullptr;
  EXPECT_THAT(take(), ElementsAre("a 5>6", "b -1>5", "a 6>-1"));
}

TEST_F(Nesting, ALastingEntryWatchHearsWhileSwitchedOffButNotOnceAZombie) {
  const auto a = tree->leafIs("a");
  gardener->sizes.follow(tree, Tree::leafId, Leaf::sizeId, &Gardener::handleSize,
                         Fenna::Lasting::forLife);
  gardener->hasNotificationActiveIs(false);
  a->sizeIs(6);
  tree->leafIs("b");
  gardener->hasNotificationActiveIs(true);
  tree->leafDel("a");
  // The switch does not silence a lasting watch, so it is the zombie mark below that keeps the
  // removal of b out of the log.
  gardener->hasNotificationActiveIs(false);
  gardener->qorDoZombieReactors(true);
  tree->leafDel("b");
  EXPECT_THAT(take(), ElementsAre("a 5>6", "b -1>5", "a 6>-1"));
}

TEST_F(Nesting, ChildrenAreMadeOnceSwitchedAndReplacedInOrder) {
  struct Worker : Fenna::Reactor {
    Worker(int id, const Ptr<Tree>& tree, Events& events) : id(id), events(events) {
      watch(tree, Tree::titleId, [this] { log("saw"); });
      log("made");
    }
    void doCleanup() override { log("cleaned"); }
    void log(const char* what) { events.push_back(fmt::format("{} {}", id, what)); }
    int id;
    Events& events;
  };
  struct Parent : Fenna::Reactor {
    QorFenna::ChildMap<int, Worker> many{*this};
    QorFenna::Child<Worker> one{*this};
  };

  const auto parent = make<Parent>();
  // The second call finds child 1 and makes nothing, so "1 made" is logged once.
  EXPECT_EQ(parent->many.is(1, tree, events), parent->many.is(1, tree, events));
  // Asking for an existing child with different arguments is an error, and no second worker is
  // made.
  EXPECT_THROW(parent->many.is(1, Tree::TreeIs(), events), Qor::MutatorException);
  parent->one.emplace(2, tree, events);
  // Worker 2 is cleaned up before worker 3 is made, so the two never overlap.
  parent->one.emplace(3, tree, events);
  EXPECT_THAT(take(), ElementsAre("1 made", "2 made", "2 cleaned", "3 made"));

  // The parent's switch reaches its children: neither worker sees the next title.
  parent->hasNotificationActiveIs(false);
  tree->titleIs("unseen");
  parent->hasNotificationActiveIs(true);
  parent->many.del(1);
  tree->titleIs("seen");
  EXPECT_THAT(take(), ElementsAre("1 cleaned", "3 saw"));
}

}  // namespace
}  // namespace Sample
