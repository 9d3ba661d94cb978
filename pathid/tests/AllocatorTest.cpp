/*
 * Tests the allocator of path indexes, first alone and then inside whole routers. The fixture
 * plays the requester: a test may put indexes in the store, starts the machine with a limit,
 * writes or withdraws requests, and reads the answers straight back without running a scheduler. A
 * limit of n offers the indexes 1 to n - 1, so that 0 can stand for no answer. The last two tests
 * instead look at the indexes of a router that restarts, reboots or loses peers.
 */
#include "pathgroup/RovaPathGroupDirSm.h"
#include "pathid/RovaPathIdAllocatorSm.h"
#include "testing/Router.h"

namespace Rova {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using testing::StartsWith;

const auto kExceeded = StartsWith("VEXO_ROVA_PATH_LIMIT_EXCEEDED");
const auto kNormal = StartsWith("VEXO_ROVA_PATH_LIMIT_NORMAL");

Kerno::IpGenAddr peer(U32 n) { return Kerno::IpAddr(0xc0000000 + n); }

// By default the endpoints share local WAN id 1, so references(1) counts all their requests.
PathEndpoint to(U32 peerNumber, U32 localWanId = 1, U32 remoteWanId = 1) {
  return {RovaWanId(localWanId), peer(peerNumber), {RovaWanId(remoteWanId), true}};
}

/// An allocator whose requests the test writes. The router's directory only counts its references.
class Allocator : public testing::Test {
 protected:
  Allocator() {
    router.start();
    // Must precede start(), which passes the allocator `db` but not the store.
    db->rovaPathIdStoreIs(store);
  }

  void start(U32 maxPathIndex) {
    sm = rovaPathIdAllocatorSmFactory(requests, answers, db, router.directory(), maxPathIndex);
  }

  void stored(const PathEndpoint& endpoint, U16 index) {
    store->pathEndpointToIndexIs(endpoint, RovaPathIndex(index));
  }

  /// Returns the answer; 0 for none.
  int request(const PathEndpoint& endpoint, const String& group = "g",
              const RovaPathViaPair& pair = {"g", "g"}) {
    const auto info = rovaPathInfoFactory(group, endpoint);
    info->pathViaPairIs(pair);
    requests->pathIdConfigEntryIs({endpoint, group, info});
    return answerTo(endpoint);
  }

  void withdraw(const PathEndpoint& endpoint) { requests->pathIdConfigEntryDel(endpoint); }

  int answerTo(const PathEndpoint& endpoint) const {
    return answers->pathIdStatusEntry(endpoint).pathIndex.value();
  }

  U32 references(U32 wanId) const {
    const auto counter = router.state().rovaDb()->wanIdRefCntr(RovaWanId(wanId));
    return counter ? counter->value() : 0;
  }

  std::vector<int> freeIndexes() const {
    std::vector<int> indexes;
    for (const RovaPathIndex index : sm->freePathId()) indexes.push_back(index.value());
    return indexes;
  }

  Testing::SyslogCapture syslog;
  Testing::Router router;
  const Ptr<PathIdConfig> requests = pathIdConfigFactory();
  const Ptr<PathIdStatus> answers = pathIdStatusFactory();
  const Ptr<RovaPathIdStore> store = RovaPathIdStore::RovaPathIdStoreIs();
  const Ptr<RovaDb> db = rovaDbFactory("db");
  Ptr<RovaPathIdAllocatorSm> sm;
};

TEST_F(Allocator, StoredIndexesAreKeptForTheirEndpointsEvenAboveTheLimit) {
  stored(to(1), 2);
  stored(to(2), 5);
  stored(to(3), 100);
  start(8);
  // Limit 8 offers 1 to 7, and 2 and 5 are taken. The 100 lies outside, but stays with to(3).
  EXPECT_THAT(freeIndexes(), ElementsAre(1, 3, 4, 6, 7));
  EXPECT_EQ(request(to(4)), 1);
  EXPECT_EQ(request(to(2)), 5);
  EXPECT_EQ(request(to(3)), 100);

  // The answer goes, but index 1 stays with to(4) in the store. So to(5) gets 3, the next free
  // one, and to(4) gets 1 back.
  withdraw(to(4));
  EXPECT_EQ(answerTo(to(4)), 0);
  EXPECT_EQ(request(to(5)), 3);
  EXPECT_EQ(request(to(4)), 1);
}

TEST_F(Allocator, TheLimitIsAPowerOfTwoUpTo4096) {
  start(4096);
  EXPECT_EQ(sm->freePathId().size(), 4095U);
  EXPECT_THROW(start(8192), Qor::RangeException);
  EXPECT_DEATH(start(6), "has_single_bit");
}

TEST_F(Allocator, TheInitialPassAnswersWhatIsRequestedAndNothingElse) {
  answers->pathIdStatusEntryIs({to(9), RovaPathIndex(1), "old"});
  stored(to(2), 1);
  request(to(1));
  request(to(2));
  start(2);
  // Limit 2 offers only index 1, which the store keeps for to(2). So to(1) waits, the old answer
  // for to(9) goes, and both requests hold a reference.
  sm->handleInitialized();
  EXPECT_THAT(Testing::keysOf(answers->pathIdStatusEntry()), ElementsAre(to(2)));
  EXPECT_THAT(sm->pendingPathIdAllocate(), ElementsAre(to(1)));
  EXPECT_EQ(references(1), 2U);

  sm = nullptr;
  EXPECT_THAT(answers->pathIdStatusEntry(), IsEmpty());
  EXPECT_THAT(store->pathEndpointToIndex(), ElementsAre(Pair(to(2), RovaPathIndex(1))));
}

TEST_F(Allocator, EachRequestHoldsOneReferenceHoweverOftenItIsRewritten) {
  start(2);
  // to(1) takes the only index and to(2) waits. The second round rewrites both: the answer follows
  // the new group, but the count stays 2.
  for (const char* group : {"first", "second"}) {
    EXPECT_EQ(request(to(1), group), 1);
    EXPECT_EQ(request(to(2), group), 0);
    EXPECT_EQ(answers->pathIdStatusEntry(to(1)).pgName, group);
    EXPECT_EQ(references(1), 2U);
  }
  withdraw(to(2));
  withdraw(to(1));
  EXPECT_EQ(references(1), 0U);
}

TEST_F(Allocator, AtTheLimitEndpointsWaitAndEachWithdrawalServesOne) {
  start(4);
  // Indexes 1 to 3 go to the first three; to(4) and to(5) wait, and only the first of them is
  // logged.
  for (U32 n = 1; n <= 5; ++n) EXPECT_EQ(request(to(n)), n <= 3 ? n : 0);
  EXPECT_THAT(syslog.lines, ElementsAre(AllOf(kExceeded, testing::HasSubstr("limit of 3."))));

  // Index 2 passes to to(4), the longest waiting, and the store forgets to(2). No return to normal
  // is logged while to(5) waits.
  withdraw(to(2));
  EXPECT_EQ(answerTo(to(4)), 2);
  EXPECT_FALSE(store->pathEndpointToIndexHas(to(2)));
  EXPECT_THAT(syslog.lines, ElementsAre(kExceeded));
  withdraw(to(1));
  EXPECT_EQ(answerTo(to(5)), 1);
  EXPECT_THAT(syslog.lines, ElementsAre(kExceeded, kNormal));

  // Giving up is no recovery.
  request(to(6));
  withdraw(to(6));
  request(to(7));
  EXPECT_THAT(syslog.lines, ElementsAre(kExceeded, kNormal, kExceeded, kExceeded));
}

TEST_F(Allocator, OnlyAnIndexThatNobodyRequestsIsReclaimedAndOnlyWhenNoneIsFree) {
  stored(to(1), 1);
  stored(to(2), 2);
  start(4);
  EXPECT_EQ(request(to(3)), 3);
  withdraw(to(3));
  EXPECT_EQ(request(to(3)), 3);
  EXPECT_EQ(request(to(1)), 1);

  // No index is free now: 1 and 3 are requested, but 2 is only stored for to(2). It goes to to(4),
  // and to(2) comes back to nothing.
  EXPECT_EQ(request(to(4)), 2);
  EXPECT_EQ(request(to(2)), 0);
}

TEST_F(Allocator, AReclaimedWanIdFreesItsIndexesOnceAndBehindTheOthers) {
  stored(to(1, 6), 4);
  stored(to(1, 7), 1);
  stored(to(2, 7), 2);
  stored(to(1, 8, 7), 3);
  start(8);
  request(to(1, 6));
  request(to(1, 8, 7));
  // Only the local WAN id counts: indexes 1 and 2 are freed and queue behind 5, 6 and 7, while
  // index 3, whose remote id is 7, stays.
  sm->cleanupStalePathId(RovaWanId(7));
  EXPECT_THAT(freeIndexes(), ElementsAre(5, 6, 7, 1, 2));
  EXPECT_THAT(Testing::keysOf(store->pathEndpointToIndex()), ElementsAre(to(1, 6), to(1, 8, 7)));

  // These five use up the free list. Had 1 or 2 been listed twice, to(6) would get that instead of
  // the 3 just withdrawn.
  for (U32 n = 1; n <= 5; ++n) request(to(n));
  withdraw(to(1, 8, 7));
  EXPECT_EQ(request(to(6)), 3);
}

// Each hook is paired with the positions in `waiting` that it must drop. A group hook matches the
// request's group or either name of its pair, so entry 4, with group a and the pair b, c, goes
// with any of the three.
TEST_F(Allocator, EachDeleteHookDropsItsOwnWaitingEndpoints) {
  const RovaPathViaPair own{"a", "a"};
  const RovaPathViaPair imported{"b", "c"};
  const struct {
    PathEndpoint endpoint;
    String group;
    RovaPathViaPair pair;
  } waiting[] = {
      {to(1, 1, 1), "a", own}, {to(1, 1, 2), "a", own},      {to(1, 2, 1), "a", own},
      {to(2, 2, 1), "a", own}, {to(1, 3, 1), "a", imported}, {to(1, 4, 1), "b", {"b", "b"}},
  };
  const RemoteWanId via{RovaWanId(1), true};
  const std::pair<std::function<void()>, std::vector<int>> hooks[] = {
      {[&] { sm->handlePathGroupDelete("a"); }, {0, 1, 2, 3, 4}},
      {[&] { sm->handlePathGroupDelete("b"); }, {4, 5}},
      {[&] { sm->handlePathGroupDelete("c"); }, {4}},
      {[&] { sm->handlePathViaPairDelete(imported); }, {4}},
      {[&] { sm->handleLocalIntfDelete(RovaWanId(2)); }, {2, 3}},
      {[&] { sm->handleRemoteViaDelete("a", own, peer(1), via); }, {0, 2}},
      {[&] { sm->handleRemoteViaDelete("a", imported, peer(1), via); }, {4}},
      {[&] { sm->handleRemotePeerDelete("a", own, peer(1)); }, {0, 1, 2}},
      {[&] { sm->handleRemotePeerDelete("b", imported, peer(1)); }, {}},
  };
  // Limit 1 offers no index at all, so every request waits.
  start(1);
  requests->pathIdConfigEntryIs({to(1, 9), "without path info"});
  for (const auto& [hook, expected] : hooks) {
    for (const auto& [endpoint, group, pair] : waiting) request(endpoint, group, pair);
    hook();
    std::vector<int> dropped;
    for (int i = 0; i < std::ssize(waiting); ++i) {
      if (!sm->pendingPathIdAllocate().contains(waiting[i].endpoint)) dropped.push_back(i);
    }
    EXPECT_EQ(dropped, expected);
  }
  // Dropped endpoints are still requested: entries 0 and 1 keep their references to WAN id 1, one
  // each.
  EXPECT_EQ(references(1), 2U);
}

TEST_F(Allocator, AWaitingEndpointGoesWithTheGroupsOfItsLatestRequest) {
  start(1);
  request(to(1), "a", {"a", "a"});
  request(to(1), "b", {"c", "b"});
  sm->handlePathGroupDelete("a");
  sm->handlePathViaPairDelete({"a", "a"});
  EXPECT_THAT(sm->pendingPathIdAllocate(), ElementsAre(to(1)));
  sm->handlePathViaPairDelete({"c", "b"});
  EXPECT_THAT(sm->pendingPathIdAllocate(), IsEmpty());

  request(to(2), "b", {"c", "b"});
  sm->handlePathGroupDelete("c");
  EXPECT_THAT(sm->pendingPathIdAllocate(), IsEmpty());
}

TEST_F(Allocator, AnIndexPassesAlongAnyNumberOfEndpointsThatAreWithdrawnWhenAnswered) {
  constexpr U32 kLast = 20'000;
  start(2);
  for (U32 n = 1; n <= kLast; ++n) request(to(n));
  const auto refuser = Fenna::make<Fenna::Observer>();
  // The observer withdraws each endpoint but the last as soon as it is answered. The one
  // withdrawal of to(1) thus sets off 19,998 more, and a handover that nested would go that deep
  // on the stack.
  refuser->watch(answers, PathIdStatus::pathIdStatusEntryId, [&](const PathEndpoint& endpoint) {
    if (endpoint != to(kLast)) withdraw(endpoint);
  });
  withdraw(to(1));
  EXPECT_EQ(answerTo(to(kLast)), 1);
  EXPECT_EQ(references(1), 1U);
}

TEST(StickyIndexes, EveryPathHasItsIndexBackAfterARestartAndAfterAReboot) {
  Testing::Router router;
  router.start();
  // Against the order in which a fresh start would find them.
  for (const int n : {3, 2, 1}) {
    const String name = fmt::format("Ethernet{}", n);
    router.intfIs(name, fmt::format("10.0.{}.2/24", n));
    router.localIntfIs("internet", name);
    router.staticViaIs("internet", fmt::format("192.0.2.{}", n), fmt::format("198.51.100.{}", n));
    router.run();
  }
  const auto indexes = router.indexes();
  // Three interfaces times three peers.
  ASSERT_EQ(indexes.size(), 9U);

  router.restart();
  router.run();
  EXPECT_EQ(router.indexes(), indexes);
  router.reboot();
  router.run();
  EXPECT_EQ(router.indexes(), indexes);
}

TEST(StickyIndexes, APathThatWaitsGetsTheIndexOfOneThatGoes) {
  Testing::Router router({.maxPathIndex = 2});
  router.intfIs("Ethernet1", "10.0.1.2/24");
  router.localIntfIs("internet", "Ethernet1");
  router.start();
  for (const char* last : {"1", "2", "3"}) {
    router.staticViaIs("internet", String("192.0.2.") + last, String("198.51.100.") + last);
    router.run();
  }
  // Both go before the router runs again, and index 1 must still reach the third peer.
  router.staticPeerDel("internet", "192.0.2.1");
  router.staticPeerDel("internet", "192.0.2.2");
  router.run();
  EXPECT_THAT(router.indexes(), ElementsAre(Pair("internet 10.0.1.2>198.51.100.3", 1)));
}

}  // namespace
}  // namespace Rova
