#include "pathid/tests/PersistenceFixture.h"

namespace Rova {
namespace {

class WriterTask : public PersistenceFixture {
 protected:
  WriterTask() { reboot(); }

  const Brumo::TimerTask& task() const { return *pathSm->persistenceWriterTask(); }
};

TEST_F(WriterTask, ALoneChangeWaitsAndASecondEndsTheWait) {
  assign(1, 1);
  scheduler->runFor(kFlushDelay - 1);
  EXPECT_EQ(table(), SqlRows());
  scheduler->runFor(1);
  EXPECT_EQ(table(), (SqlRows{{1, endpointText(1)}}));
  EXPECT_FALSE(task().taskScheduled());

  assign(2, 2);
  assign(3, 3);
  scheduler->runUntilIdle();
  expectTablesEqualStores();
  EXPECT_EQ(task().taskName(), "RovaPersistenceWriterTask:paths");
  EXPECT_EQ(task().taskWorkCount(), 3U);
}

TEST_F(WriterTask, WritesTwoRowsBetweenYieldsAndLetsTheLastOneWait) {
  for (U16 n = 1; n <= 5; ++n) assign(n, n);
  int batchesLeft = 0;
  scheduler->yieldScriptIs([&] { return batchesLeft-- <= 0; });
  for (const auto& [batches, left] : {std::pair(0, 5U), {1, 3U}, {1, 1U}}) {
    batchesLeft = batches;
    ASSERT_TRUE(scheduler->runOne());
    EXPECT_EQ(task().taskWorkPending(), left);
    EXPECT_EQ(table().size(), 5 - left);
  }
  EXPECT_FALSE(scheduler->runOne());

  scheduler->yieldScriptIs({});
  scheduler->runFor(kFlushDelay);
  expectTablesEqualStores();
}

TEST_F(WriterTask, ChangesOfOneKeyCostOneWriteAtMost) {
  assign(1, 1);
  assign(2, 2);
  settle();

  assign(3, 3);
  release(3);
  EXPECT_EQ(pathSm->pendingWrites(), 0U);

  release(1);
  assign(4, 1);
  EXPECT_EQ(pathSm->accumulator(1),
            (AccumulatorEntry{endpointText(4), PersistenceOperation::updatePersistenceOp}));

  release(2);
  assign(5, 2);
  release(5);
  settle();
  EXPECT_EQ(table(), (SqlRows{{1, endpointText(4)}}));
  EXPECT_EQ(task().taskWorkCount(), 4U);
}

TEST_F(WriterTask, AnEndpointThatMovesLeavesNoRowUnderItsOldIndex) {
  assign(1, 3);
  settle();
  assign(1, 5);
  settle();
  EXPECT_EQ(table(), (SqlRows{{5, endpointText(1)}}));
}

TEST_F(WriterTask, ARewrittenWanIdIsWrittenAndCanStillBeRemoved) {
  wanStore->wanIdIs(RovaWanId(1), local(1));
  wanStore->wanIdIs(RovaWanId(2), local(2));
  settle();
  wanStore->wanIdIs(RovaWanId(1), local(3));
  wanStore->wanIdIs(RovaWanId(2), local(4));
  wanStore->wanIdDel(RovaWanId(2));
  settle();
  EXPECT_EQ(table("wans"), (SqlRows{{1, localText(3)}}));
}

TEST_F(WriterTask, ARefusedRowIsTriedFiveTimesAndHoldsUpNoOther) {
  Database(path).run(
      "CREATE TRIGGER refuse BEFORE INSERT ON paths WHEN new.key < 3 "
      "BEGIN SELECT RAISE(ABORT, 'no'); END");
  const Testing::TraceCapture trace("RovaPersistenceSm");
  for (U16 n = 1; n <= 4; ++n) assign(n, n);
  int batches = 0;
  scheduler->yieldScriptIs([&] { return ++batches == 3; });
  scheduler->runOne();
  EXPECT_EQ(table(), (SqlRows{{3, endpointText(3)}, {4, endpointText(4)}}));

  scheduler->runUntilIdle();
  EXPECT_EQ(pathSm->pendingWrites(), 0U);
  EXPECT_THAT(trace.texts, testing::Contains("Failed to write key: 1 to the database").Times(5));
  EXPECT_THAT(trace.texts,
              testing::Contains("Failed to write key: 1 more than 5 times, ignoring this entry"));
}

TEST_F(WriterTask, ALockCostsNoWriteHoweverLongItIsHeld) {
  // They stop the batch at its start, at its first row and at its commit.
  U16 n = 0;
  for (const char* lock : {"BEGIN EXCLUSIVE", "BEGIN IMMEDIATE", "BEGIN; SELECT * FROM paths"}) {
    SCOPED_TRACE(lock);
    Database other(path);
    other.run(lock);
    for (const int last = n + 3; n < last; ++n) assign(n + 1, n + 1);
    const U64 runsBefore = task().run();
    scheduler->runFor(20 * kFlushDelay);
    EXPECT_EQ(task().run() - runsBefore, 21U);
    EXPECT_EQ(pathSm->pendingWrites(), 3U);

    other.run("END");
    settle();
    expectTablesEqualStores();
  }
}

TEST_F(WriterTask, AnUnavailableDiskCostsNoWrite) {
  const std::pair<std::string_view, int> faults[] = {
      {"write", SQLITE_FULL},    {"write", SQLITE_READONLY},   {"write", SQLITE_IOERR_WRITE},
      {"lock", SQLITE_LOCKED},   {"read", SQLITE_IOERR_READ},  {"sync", SQLITE_IOERR_FSYNC},
      {"open", SQLITE_CANTOPEN}, {"lock", SQLITE_IOERR_NOMEM},
  };
  U16 n = 0;
  for (const auto& fault : faults) {
    SCOPED_TRACE(sqlite3_errstr(fault.second));
    disk.scriptIs([&](auto call) { return call == fault.first ? fault.second : SQLITE_OK; });
    ++n;
    assign(n, n);
    scheduler->runFor(20 * kFlushDelay);
    EXPECT_EQ(pathSm->pendingWrites(), 1U);

    disk.scriptIs({});
    scheduler->runFor(kFlushDelay);
    expectTablesEqualStores();
  }
}

TEST_F(WriterTask, ARowOfACommitThatOnlySeemedToFailIsRemovedWithItsMapping) {
  bool committed = false;
  disk.scriptIs([&](auto call) {
    committed = committed || call == "delete";
    return committed && call == "unlock" ? SQLITE_IOERR_UNLOCK : SQLITE_OK;
  });
  assign(1, 1);
  scheduler->runFor(kFlushDelay);
  disk.scriptIs({});
  ASSERT_EQ(pathSm->pendingWrites(), 1U);
  ASSERT_EQ(table().size(), 1U);

  release(1);
  settle();
  EXPECT_EQ(table(), SqlRows());
}

TEST_F(WriterTask, ALostTableIsRebuiltFromTheStore) {
  const std::pair<const char*, std::function<void()>> losses[] = {
      {"removed", [&] { std::filesystem::remove(path); }},
      {"overwritten", [&] { directory.write("rova.db", std::string(8192, 'x')); }},
      {"dropped", [&] { Database(path).run("DROP TABLE paths; DROP TABLE wans"); }},
  };
  assign(100, 100);
  wanStore->wanIdIs(RovaWanId(100), local(100));
  settle();
  U16 n = 0;
  for (const auto& [name, lose] : losses) {
    SCOPED_TRACE(name);
    lose();
    ++n;
    assign(n, n);
    wanStore->wanIdIs(RovaWanId(n), local(n));
    settle();
    expectTablesEqualStores();
    EXPECT_EQ(Database(path).version("paths"), "1");
    EXPECT_EQ(Database(path).version("wans"), "1");
  }
}

TEST_F(WriterTask, DeleteAllEmptiesOnlyTheTable) {
  assign(1, 1);
  settle();
  assign(2, 2);
  pathSm->deleteAll();
  settle();
  EXPECT_EQ(table(), (SqlRows{{2, endpointText(2)}}));
  EXPECT_EQ(storedPaths().size(), 2U);
}

}  // namespace
}  // namespace Rova
