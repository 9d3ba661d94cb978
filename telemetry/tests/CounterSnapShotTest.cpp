/*
 * Drives the counter snapshot machine with a real task scheduler. A test fills live profile
 * counters, sets a request time and runs the scheduler; copies() then shows which path counters
 * reached the snapshots and with which time. The machine writes only into snapshot entries that
 * exist already, so the helpers create those first. With a scheduler that always asks for a yield,
 * one run of the task copies one path counter, which lets a test change the tables between two
 * steps of a walk.
 */
#include "telemetry/RovaCounterSnapShotSm.h"
#include "testing/Testing.h"

namespace Rova {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class CounterSnapShot : public testing::Test {
 protected:
  /// A profile with its snapshot entry, whose paths have all carried traffic.
  Ptr<RovaLbProfileCounterEntry> addProfile(U32 key, std::initializer_list<U16> paths) {
    // Without this entry the machine would pass the profile by, since a request does not create
    // snapshots.
    counters->lbProfileCounterSnapShotIs(RovaLbProfileCounterKey(key));
    auto live = counters->lbProfileCounterIs(RovaLbProfileCounterKey(key));
    for (const U16 path : paths) live->pathCounterIs({RovaPathIndex(path), 1500, 1});
    return live;
  }

  Ptr<RovaLbProfileCounterEntry> snapShot(U32 key) const {
    return counters->lbProfileCounterSnapShot(RovaLbProfileCounterKey(key));
  }

  /// Every path counter of the snapshots, as "profile/path@time".
  std::vector<std::string> copies() const {
    // The list has the order of the two tables, so it also shows the order of a walk when compared
    // with ElementsAre.
    std::vector<std::string> all;
    for (const auto& [key, entry] : counters->lbProfileCounterSnapShot()) {
      for (const auto& [path, counter] : entry->pathCounter()) {
        all.push_back(fmt::format("{}/{}@{}", key, path, counter.timestamp));
      }
    }
    return all;
  }

  void requestInSlicesOfOne(Qor::Seconds time) {
    // The yield answer is in place before the request, so the first slice already stops after one
    // path counter.
    scheduler->yieldScriptIs([] { return true; });
    request->requestTimeIs(time);
  }

  Ptr<Brumo::TaskScheduler> scheduler = Fenna::make<Brumo::TaskScheduler>();
  Ptr<RovaDorvo::RovaCounters> counters = Fenna::make<RovaDorvo::RovaCounters>();
  Ptr<RovaCounterSnapShotRequest> request = Fenna::make<RovaCounterSnapShotRequest>();
  // Declared last, so it is built after the three objects that it uses and destroyed before them.
  Ptr<RovaCounterSnapShotSm> sm = rovaCounterSnapShotSmFactory(scheduler, counters, request);
};

TEST_F(CounterSnapShot, CopiesTotalsAndPathCountersWithTheTimeOfTheRequest) {
  const auto live = addProfile(1, {});
  live->outBytesIs(9000);
  live->outPktsIs(6);
  live->pathCounterIs({RovaPathIndex(4), 3000, 2, 1.5, 7, 11});
  // Path 9 exists only in the snapshot. It keeps its time of 5 below: a request adds and
  // overwrites but does not remove what the live table lacks.
  snapShot(1)->pathCounterIs({.pathIndex = RovaPathIndex(9), .timestamp = 5});

  request->requestTimeIs(60);
  scheduler->runUntilIdle();

  EXPECT_EQ(snapShot(1)->outBytes(), 9000);
  EXPECT_EQ(snapShot(1)->outPkts(), 6);
  EXPECT_EQ(snapShot(1)->timestamp(), 60);
  // Only the first two counts are copied. The live values 1.5, 7 and 11 stay behind, and the last
  // field takes the request time.
  EXPECT_EQ(snapShot(1)->pathCounter(RovaPathIndex(4)),
            (RovaPathCounterEntry{RovaPathIndex(4), 3000, 2, 0, 0, 60}));
  EXPECT_THAT(copies(), ElementsAre("1/4@60", "1/9@5"));
}

TEST_F(CounterSnapShot, SkipsProfilesWithoutSnapShotEntryOrPathCounter) {
  addProfile(1, {1});
  counters->lbProfileCounterSnapShotDel(RovaLbProfileCounterKey(1));
  const auto idle = addProfile(2, {});
  idle->outBytesIs(9000);
  // A counter with nothing but default values is no path counter to the walk, so even the 9000
  // bytes of the profile's total are not copied.
  idle->pathCounterIs({});
  addProfile(3, {1});

  request->requestTimeIs(60);
  scheduler->runUntilIdle();

  EXPECT_FALSE(snapShot(1));
  EXPECT_EQ(snapShot(2)->outBytes(), 0);
  EXPECT_THAT(copies(), ElementsAre("3/1@60"));
}

TEST_F(CounterSnapShot, ARequestFromBeforeTheStartIsNotServed) {
  addProfile(1, {1});
  request->requestTimeIs(60);
  // The new machine starts with the time 60 already set, which it must not take for a new request.
  // The old one goes before the scheduler has run its task.
  sm = rovaCounterSnapShotSmFactory(scheduler, counters, request);
  scheduler->runUntilIdle();
  EXPECT_THAT(copies(), IsEmpty());
}

TEST_F(CounterSnapShot, EachSliceGoesOnWhereTheLastStopped) {
  addProfile(0, {5, 6});
  addProfile(7, {1, 2});
  requestInSlicesOfOne(60);

  for (std::size_t slices = 1; slices <= 4; ++slices) {
    ASSERT_TRUE(scheduler->runOne());
    EXPECT_EQ(copies().size(), slices);
  }
  // Two profiles with two paths make four slices; no empty fifth one follows.
  EXPECT_FALSE(scheduler->runOne());
}

TEST_F(CounterSnapShot, ResumesAfterABookmarkedPathThatHasGone) {
  const auto live = addProfile(1, {1, 2, 3});
  requestInSlicesOfOne(60);
  scheduler->runOne();

  // Path 1 is copied and path 2 comes next. With path 2 gone, the walk must go on at path 3 and
  // neither stop nor start again.
  live->pathCounterDel(RovaPathIndex(2));
  scheduler->runOne();
  EXPECT_THAT(copies(), ElementsAre("1/1@60", "1/3@60"));
}

TEST_F(CounterSnapShot, TheProfileAfterABookmarkedOneThatHasGoneIsCopiedWhole) {
  addProfile(1, {5, 6});
  addProfile(2, {1, 7});
  requestInSlicesOfOne(60);
  scheduler->runOne();

  // The walk stands within profile 1, after path 5. If that position were applied to profile 2,
  // its path 1 would be left out. The copy 1/5 stays, though its live profile is gone.
  counters->lbProfileCounterDel(RovaLbProfileCounterKey(1));
  scheduler->runUntilIdle();
  EXPECT_THAT(copies(), ElementsAre("1/5@60", "2/1@60", "2/7@60"));
}

TEST_F(CounterSnapShot, ARequestDuringAWalkStartsItAgain) {
  addProfile(1, {1, 2});
  addProfile(2, {1});
  requestInSlicesOfOne(60);
  scheduler->runOne();

  request->requestTimeIs(61);
  // This slice copies path 1 again with the new time. A walk that merely went on would have copied
  // path 2.
  scheduler->runOne();
  EXPECT_THAT(copies(), ElementsAre("1/1@61"));
  scheduler->runUntilIdle();
  EXPECT_THAT(copies(), ElementsAre("1/1@61", "1/2@61", "2/1@61"));
}

TEST_F(CounterSnapShot, APathCounterThatCannotBeReadIsSkippedAndTheWalkGoesOn) {
  const auto live = addProfile(1, {1, 2, 3});
  addProfile(2, {1});
  live->corruptionOfKeyIs(RovaPathIndex(2));
  requestInSlicesOfOne(60);
  scheduler->runUntilIdle();
  EXPECT_THAT(copies(), ElementsAre("1/1@60", "1/3@60", "2/1@60"));
  EXPECT_EQ(live->corruptionReports(), 1U);
  EXPECT_THAT(live->lastCorruptionReport(), HasSubstr("the entry 2 is damaged"));

  live->corruptionDel();
  // Once the damage is gone, a new request also copies path 2, so skipping it left no lasting
  // mark.
  request->requestTimeIs(61);
  scheduler->runUntilIdle();
  EXPECT_THAT(copies(), ElementsAre("1/1@61", "1/2@61", "1/3@61", "2/1@61"));
}

TEST_F(CounterSnapShot, AProfileWhosePathCountersCannotBeReadIsSkipped) {
  const auto live = addProfile(1, {1, 2});
  live->outBytesIs(9000);
  addProfile(2, {1});
  live->corruptionIs();
  request->requestTimeIs(60);
  scheduler->runUntilIdle();
  EXPECT_THAT(copies(), ElementsAre("2/1@60"));
  // The totals are held back together with the path counters, so a snapshot does not mix new
  // totals with old paths.
  EXPECT_EQ(snapShot(1)->outBytes(), 0);
  EXPECT_EQ(live->corruptionReports(), 1U);
  EXPECT_THAT(live->lastCorruptionReport(), HasSubstr("the table is damaged"));

  live->corruptionDel();
  request->requestTimeIs(61);
  scheduler->runUntilIdle();
  EXPECT_THAT(copies(), ElementsAre("1/1@61", "1/2@61", "2/1@61"));
  EXPECT_EQ(snapShot(1)->outBytes(), 9000);
}

}  // namespace
}  // namespace Rova
