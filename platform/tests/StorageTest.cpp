/*
 * Compares a map, a block allocator and a shared table with simple expectations while they change
 * under use. The map is changed during a walk and then run beside std::map; the allocator's blocks
 * carry marks that show an overlap; the table is damaged on purpose, then read, written and
 * mended. Random choices come from a fixed seed, so a failure repeats.
 */
#include <map>
#include <random>
#include <set>

#include "platform/pomo/Pomo.h"
#include "platform/tests/Fixtures.h"

namespace Sample {
namespace {

using testing::ElementsAre;

TEST(Walk, SurvivesRemovalAndInsertionAndResumesAtAKeyThatIsGone) {
  Qor::Map<int, std::string> map;
  for (int key = 0; key < 1000; key += 10) map[key] = std::string(50, 'v');

  std::vector<int> seen;
  for (const auto& [key, value] : map.from(955)) {
    // The walk holds on to the current entry: `value` is still read after its key has been erased.
    map.erase(key);
    EXPECT_EQ(value.size(), 50U);
    seen.push_back(key);
    if (key == 960) {
      map.erase(970);
      // 975 lies ahead of the walk and is met, 5 lies behind and is not; 970 is gone before the
      // walk gets there.
      map[975] = map[5] = std::string(50, 'w');
    }
  }
  EXPECT_THAT(seen, ElementsAre(960, 975, 980, 990));
  EXPECT_EQ(map.keyFrom(3), 5);
  EXPECT_EQ(map.keyAfter(950), std::nullopt);
}

TEST(Map, AgreesWithTheStandardOneThroughGrowthAndDecay) {
  std::mt19937 random(1);
  Qor::Map<int, std::string> map;
  std::map<int, std::string> model;
  const auto keyAt = [&](auto place) {
    return place == model.end() ? std::nullopt : Qor::Optional<int>(place->first);
  };
  int key = 0;
  for (int step = 0; step < 40000; ++step) {
    // Mostly near the last key, upwards and downwards, where the search takes its short cuts.
    key = random() % 8 == 0 ? int(random() % 600) : key + int(random() % 5) - 2;
    // Phases of 5000 steps alternate. In a growing one about 15 of 16 steps insert; at step 7000,
    // in a shrinking one, about 1 of 16 does and the others take.
    if (const bool growing = step / 5000 % 2 == 0; growing == (random() % 16 != 0)) {
      const auto [value, isNew] = map.findOrInsert(key);
      // contains() has to come before model[key], which adds a missing key with an empty string; a
      // new value in `map` must be empty too.
      ASSERT_EQ(isNew, !model.contains(key));
      ASSERT_EQ(value, model[key]);
      value = model[key] = std::to_string(step);
    } else {
      const auto node = model.extract(key);
      ASSERT_EQ(map.take(key), node ? Qor::Optional<std::string>(node.mapped()) : std::nullopt);
    }
    const int asked = key + int(random() % 5) - 2;
    ASSERT_EQ(map.keyFrom(asked), keyAt(model.lower_bound(asked)));
    ASSERT_EQ(map.keyAfter(asked), keyAt(model.upper_bound(asked)));
    ASSERT_EQ(map.size(), model.size());
    if (step % 500 == 0) {
      ASSERT_EQ(decltype(model)(map.begin(), map.end()), model);
    }
  }
}

TEST(Slab, BlocksNeverOverlapAndEmptyPagesServeOtherSizes) {
  std::mt19937 random(1);
  std::set<std::uintptr_t> pages;
  std::size_t pagesAfterFirstRound = 0;
  for (const std::size_t size : {ZuSlab::kLargestPooled, 1UL, 9UL, 24UL, 100UL, 424UL}) {
    std::vector<std::pair<char*, char>> live;
    const auto freeOne = [&] {
      std::swap(live[random() % live.size()], live.back());
      const auto [block, mark] = live.back();
      // A block still filled with its own mark was not overwritten through another one. The check
      // has to come before poolFree() gives up the memory.
      EXPECT_EQ(std::string(block, size), std::string(size, mark));
      ZuSlab::poolFree(block, size);
      live.pop_back();
    };
    while (live.size() < 2000) {
      auto* block = static_cast<char*>(ZuSlab::poolAlloc(size));
      live.emplace_back(block, static_cast<char>(random()));
      std::fill_n(block, size, live.back().second);
      pages.insert(reinterpret_cast<std::uintptr_t>(block) / 4096);
      if (random() % 3 == 0) freeOne();
    }
    while (!live.empty()) freeOne();
    // Each round frees its blocks before the next begins, so later sizes must get by on as many
    // pages as the first round used.
    if (pagesAfterFirstRound == 0) pagesAfterFirstRound = pages.size();
    EXPECT_EQ(pages.size(), pagesAfterFirstRound) << size;
  }
}

TEST(SharedTable, AFaultFailsTheReadsThatItCoversAndNoWrite) {
  const auto table = PomoTessel::PomoSessStateStatus::PomoSessStateStatusIs();
  const auto observer = Fenna::make<Fenna::Observer>();
  std::vector<U16> heard;
  observer->watch(table, PomoTessel::PomoSessStateStatus::sessionStateId,
                  [&](const Pomo::PomoSessKey& key) { heard.push_back(key.pathIndex); });
  const auto session = [](U16 pathIndex) { return Pomo::PomoSessKey{0, pathIndex, 0}; };
  for (const U16 index : {1, 2, 3}) table->sessionStateIs({session(index), true});
  const auto walk = [&] {
    std::vector<U16> walked;
    try {
      for (const auto& [key, state] : table->sessionState()) walked.push_back(key.pathIndex);
    } catch (const Mempa::CorruptionDetected&) {
      // 0 marks a walk that ended in a fault; no session here uses it as its index.
      walked.push_back(0);
    }
    return walked;
  };

  table->corruptionOfKeyIs(session(2));
  EXPECT_TRUE(table->sessionState(session(1)).active);
  EXPECT_THROW(table->sessionState(session(2)), Mempa::CorruptionDetected);
  EXPECT_THROW(table->sessionStateHas(session(2)), Mempa::CorruptionDetected);
  EXPECT_THROW(table->sessionState().keyAfter(session(1)), Mempa::CorruptionDetected);
  EXPECT_THAT(walk(), ElementsAre(1, 0));

  table->corruptionIs();
  EXPECT_THROW(table->sessionState(session(1)), Mempa::CorruptionDetected);
  EXPECT_THAT(walk(), ElementsAre(0));
  // Writes go on while reads fail: after these two the table holds 2, 3 and 4.
  table->sessionStateIs({session(4), true});
  table->sessionStateDel(session(1));
  table->doCorruptionDetected("the table is damaged");
  // The reads that threw above are not counted, just the explicit report.
  EXPECT_EQ(table->corruptionReports(), 1U);
  EXPECT_EQ(table->lastCorruptionReport(), "the table is damaged");

  heard.clear();
  table->corruptionDel();
  EXPECT_THAT(heard, ElementsAre(2, 3, 4));  // Mended, the table is written anew.
  EXPECT_THAT(walk(), ElementsAre(2, 3, 4));
  table->corruptionIs();
  table->sessionStateDelAll();
  // empty() answers even on the damaged table, where a walk still fails.
  EXPECT_TRUE(table->sessionState().empty());
  EXPECT_THAT(walk(), ElementsAre(0));
}

}  // namespace
}  // namespace Sample
