// How long the library takes at scale. The number in a case's name is its paths. Each case checks
// its result, and a wrong one ends the program.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <chrono>

#include "bench/Load.h"
#include "pathid/JsonRecords.h"
#include "pathid/RovaPersistenceSm.h"
#include "platform/qor/Log.h"
#include "platform/qor/Trace.h"

namespace Bench {
namespace {

// Chosen to divide evenly: 4095 paths are 455 peers of 9 paths, or 13 peers in each of kManyGroups
// groups. Load drops remainders when it divides, so a size that is no multiple would configure
// fewer paths than verify() expects.
constexpr U32 kAllPaths = 4095;
constexpr U32 kManyGroups = 35;
// Shared by flush and flushRaw so that both are asked for the same batch size. BareTable writes
// 4095 rows in 2048 transactions, the last with a single row.
constexpr U16 kRowsPerTransaction = 2;

U32 pathsOf(const benchmark::State& state) { return static_cast<U32>(state.range(0)); }

// Call it once per iteration, because it sets the iteration's time and does not add to it.
// Whatever stays outside `work`, such as building a Load or verifying it, is not counted.
template <class Work>
void timed(benchmark::State& state, Work work) {
  const auto begun = std::chrono::steady_clock::now();
  work();
  state.SetIterationTime(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
}

/// A database whose tables exist and are empty, so that no start has to write.
class Database {
 public:
  // A host that has never started has nothing to stop, so this reboot just boots and starts it.
  Database() { owner_.reboot(); }
  const std::filesystem::path& path() const { return owner_.options().dbPath; }

 private:
  // Its destructor removes the temporary directory with the database in it. A Database must
  // therefore outlive every Load on its path, which is why it is declared first or passed in by
  // the caller.
  Rova::Host owner_;
};

// Large allocations that malloc maps separately are counted in hblkhd and not in uordblks, so both
// are needed. As doubles, two readings can be subtracted without wrapping around.
double heapInUse() { return static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd); }

/// Measured once, before anything else has run: later starts would reuse what the slab holds.
double bytesPerPath() {
  static const double bytes = [] {
    const Database database;
    Load load(1, kAllPaths, database.path());
    // Read after the load is configured, so the inputs do not count, only what the start allocates
    // and still holds at the end.
    const double before = heapInUse();
    load.coldStart();
    return (heapInUse() - before) / kAllPaths;
  }();
  return bytes;
}

/// Returns the longest task run of a typical start.
Qor::Seconds timeColdStarts(benchmark::State& state, U32 groups, const Database& database) {
  std::vector<Qor::Seconds> longest;
  for ([[maybe_unused]] auto _ : state) {
    // A running host refuses another start, so each iteration gets a new Load.
    Load load(groups, pathsOf(state), database.path());
    timed(state, [&] { longest.push_back(load.coldStart()); });
    // Past the limit the expected count stays put: a load of 8190 paths must end with exactly
    // 4095.
    load.verify(std::min(pathsOf(state), kAllPaths));
  }
  // The median keeps one disturbed start from deciding the result. With five starts it is the
  // third longest; with four, index 2 is the upper of the middle two.
  std::ranges::sort(longest);
  return longest[longest.size() / 2];
}

void cold(benchmark::State& state) {
  const Qor::Seconds longestSlice = timeColdStarts(state, 1, Database());
  // bytesPerPath() measures a load of this size, so the smaller case does not report it.
  if (pathsOf(state) == kAllPaths) {
    state.counters["bytesPerPath"] = bytesPerPath();
    state.counters["longestSliceMs"] = longestSlice * 1000;
  }
}

void groups(benchmark::State& state) { timeColdStarts(state, kManyGroups, Database()); }

void overLimit(benchmark::State& state) { timeColdStarts(state, 1, Database()); }

void flap(benchmark::State& state) {
  const Database database;
  Load load(1, pathsOf(state), database.path());
  load.coldStart();
  const U32 peers = pathsOf(state) / Load::kPathsPerPeer;
  const auto& programmed = load.state().hwPathStatus()->hwPathStatusList();
  U32 turn = 0;
  for ([[maybe_unused]] auto _ : state) {
    // With 63 paths there are 7 peers, so the turns go 0 to 6 and then begin again at 0.
    const U32 peer = turn++ % peers;
    timed(state, [&] {
      load.peerDel(0, peer);
      // The deletion has to be worked off before the peer returns, or the check below would look
      // too early. With 63 paths the hardware list must shrink to 54.
      load.run();
      require(programmed.size() == pathsOf(state) - Load::kPathsPerPeer, "the peer did not go");
      load.peerIs(0, peer);
      load.run();
    });
  }
  load.verify(pathsOf(state));
}

void reboot(benchmark::State& state) {
  const Database database;
  Load first(1, pathsOf(state), database.path());
  first.coldStart();
  // Fills the database for the loads below. `first` then stays alive as the reference for their
  // indexes.
  first.flush(UINT16_MAX);
  for ([[maybe_unused]] auto _ : state) {
    // Shares nothing with `first` but the database file, so equal indexes must have come from
    // there.
    Load load(1, pathsOf(state), database.path());
    timed(state, [&] { load.coldStart(); });
    load.verify(pathsOf(state));
    // coldStart() holds the writers back, so a row they wanted to write would still be pending
    // here.
    require(load.pathIdPersistence().pendingWrites() + load.wanIdPersistence().pendingWrites() == 0,
            "a reboot wants to write");
    require(load.state().rovaPathIdStore()->pathEndpointToIndex() ==
                first.state().rovaPathIdStore()->pathEndpointToIndex(),
            "a reboot changed indexes");
  }
}

void teardown(benchmark::State& state) {
  const Database database;
  for ([[maybe_unused]] auto _ : state) {
    Load load(1, pathsOf(state), database.path());
    load.coldStart();
    timed(state, [&] {
      load.state().cliConfig()->pathGroupConfigDelAll();
      load.run();
    });
    load.verify(0);
    require(load.state().rovaDb()->pathGroupInfo().empty(), "the group did not go");
  }
}

/// The path id table, through nothing but SQLite.
class BareTable {
 public:
  explicit BareTable(const Database& database) {
    require(sqlite3_open(database.path().c_str(), &db_) == SQLITE_OK, "cannot open the database");
    const std::string sql = fmt::format("INSERT INTO {} VALUES (?, ?)", Rova::Host::kPathIdTable);
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_, nullptr);
  }
  // A copy would finalize the same statement and close the same connection a second time.
  BareTable(const BareTable&) = delete;
  ~BareTable() {
    // SQLite will not close a connection that still has an unfinalized statement.
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }

  void write(const std::vector<std::string>& rows) {
    // The inner loop advances `row`, so the outer one has no step of its own. Five rows go as 1-2,
    // 3-4 and 5.
    for (std::size_t row = 0; row < rows.size();) {
      sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
      for (const auto end = std::min(row + kRowsPerTransaction, rows.size()); row < end; ++row) {
        sqlite3_bind_int(insert_, 1, static_cast<int>(row + 1));
        // SQLITE_STATIC makes SQLite use the string in place, so `rows` must not change until the
        // statement has stepped.
        sqlite3_bind_text(insert_, 2, rows[row].c_str(), -1, SQLITE_STATIC);
        sqlite3_step(insert_);
        // A statement must be reset before its parameters can be bound again for the next row.
        sqlite3_reset(insert_);
      }
      sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
  }

  U32 size() const {
    U32 rows = 0;
    const auto count = [](void* total, int, char**, char**) {
      ++*static_cast<U32*>(total);
      // Anything but zero would abort the query.
      return 0;
    };
    const std::string sql = fmt::format("SELECT key FROM {}", Rova::Host::kPathIdTable);
    sqlite3_exec(db_, sql.c_str(), count, &rows, nullptr);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

void flush(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    // The flush fills the tables, so each iteration needs an empty database to have the same rows
    // to write.
    const Database database;
    Load load(1, pathsOf(state), database.path());
    load.coldStart();
    timed(state, [&] { load.flush(kRowsPerTransaction); });
    require(BareTable(database).size() == pathsOf(state), "rows are missing");
  }
}

void flushRaw(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    const Database database;
    Load load(1, pathsOf(state), database.path());
    load.coldStart();
    std::vector<std::string> rows(pathsOf(state));
    for (const auto& [endpoint, index] : load.state().rovaPathIdStore()->pathEndpointToIndex()) {
      // Indexes start at 1: index 1 goes to rows[0], which write() stores under key 1 again. at()
      // throws if an index lies beyond the number of paths.
      rows.at(index.value() - 1) = Rova::toJson(endpoint);
    }
    BareTable table(database);
    // The load's own writers are still held back, so these inserts meet no existing keys.
    timed(state, [&] { table.write(rows); });
    require(table.size() == pathsOf(state), "rows are missing");
  }
}

void add(const char* name, void (*run)(benchmark::State&), std::initializer_list<U32> sizes) {
  auto* added = benchmark::RegisterBenchmark(name, run);
  for (const U32 paths : sizes) added->Arg(paths);
  // Without manual time the times that timed() sets would be ignored and the untimed setup would
  // count.
  added->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace Bench

int main(int argc, char** argv) {
  using namespace Bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  // Messages are still formatted; what a syslog daemon or a terminal costs is not ours to time.
  Qor::logSinkIs({});
  Qor::traceSinkIs({});
  bytesPerPath();

  add("cold", cold, {504, kAllPaths});
  add("groups", groups, {kAllPaths});
  add("overLimit", overLimit, {2 * kAllPaths});
  add("flap", flap, {63, kAllPaths});
  add("reboot", reboot, {kAllPaths});
  add("teardown", teardown, {kAllPaths});
  add("flush", flush, {kAllPaths});
  add("flushRaw", flushRaw, {kAllPaths});
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
