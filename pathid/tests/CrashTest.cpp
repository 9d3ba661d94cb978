// One life of the agent, with a disaster at each of its calls to the disk in turn.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "pathid/JsonRecords.h"
#include "pathid/tests/Database.h"
#include "pathid/tests/FaultyDisk.h"
#include "testing/Router.h"

namespace Rova {
namespace {

namespace fs = std::filesystem;
using Testing::Database;
using Testing::Router;

// The rows of both tables, whether read from a file or rebuilt from the live stores, so that the
// two can be compared.
struct Tables {
  SqlRows paths;
  SqlRows wanIds;

  bool operator==(const Tables&) const = default;
  friend void PrintTo(const Tables& tables, std::ostream* out) {
    *out << testing::PrintToString(std::tie(tables.paths, tables.wanIds));
  }
};

// A file that does not exist yet reads as two empty tables.
Tables tablesIn(const fs::path& file) {
  Database database(file);
  return {database.rows(Host::kPathIdTable), database.rows(Host::kWanIdTable)};
}

// Writes the stores in the form of the tables, and checks on the way that no index has two
// endpoints and no interface two WAN ids.
Tables storesOf(const Router& router) {
  Tables tables;
  for (const auto& [endpoint, index] : router.state().rovaPathIdStore()->pathEndpointToIndex()) {
    EXPECT_TRUE(tables.paths.emplace(index.value(), toJson(endpoint)).second)
        << "index " << index << " is given twice";
  }
  std::set<LocalIntfInfo> locals;
  for (const auto& [wanId, local] : router.state().rovaWanIdStore()->wanId()) {
    EXPECT_TRUE(locals.insert(local).second) << local << " has two WAN ids";
    tables.wanIds[wanId.value()] = toJson(local);
  }
  return tables;
}

void addIntf(Router& router, int n) {
  const String name = fmt::format("Ethernet{}", n);
  router.intfIs(name, fmt::format("10.0.{}.2/24", n));
  router.localIntfIs("internet", name);
}

void addPeer(Router& router, int n) {
  router.staticViaIs("internet", fmt::format("192.0.2.{}", n), fmt::format("198.51.100.{}", n));
}

/// Fills an empty file, with other numbers than the second life would pick without it.
void firstLife(Router& router) {
  router.start();
  for (const int n : {2, 1}) {
    addIntf(router, n);
    addPeer(router, n);
    router.run();
  }
}

/// Boots from that file. A WAN id changes hands, rows are added, rewritten and deleted, and the
/// agent restarts with writes pending.
void secondLife(Router& router) {
  for (const int n : {1, 2}) {
    addIntf(router, n);
    addPeer(router, n);
  }
  router.start();
  router.run();
  addPeer(router, 3);
  router.run();
  router.group("internet")->localIntfDel(Testing::intf("Ethernet2"));
  router.staticPeerDel("internet", "192.0.2.2");
  router.run();
  addIntf(router, 3);
  router.run();
  router.restart();
  router.run();
}

struct Life {
  const char* name;
  void (*live)(Router&);
  bool startsFromFile;
};

// SetUp runs the life once undisturbed and lists its disk calls, each with what was committed
// before it. The tests then live it again with a kill or an error at a chosen call, which relies
// on the calls coming in the same order each time.
class Crash : public testing::TestWithParam<Life> {
 protected:
  struct Call {
    std::string_view name;
    Tables committed;  ///< By the time it is made.
  };

  void SetUp() override {
    if (GetParam().startsFromFile) {
      Router router(options());
      firstLife(router);
      ASSERT_TRUE(router.stop());
      fs::rename(file, seed);
    }
    recordCalls();
  }

  HostOptions options() const { return {.dbPath = file, .maxPathIndex = 8, .maxWanId = 3}; }

  void resetFile() const {
    fs::remove(file);
    // A journal left by a killed run must go too, or SQLite would roll it back into the fresh
    // file.
    fs::remove(file.string() + "-journal");
    if (GetParam().startsFromFile) fs::copy_file(seed, file);
  }

  /// Returns the stores at the end.
  Tables live() const {
    Router router(options());
    GetParam().live(router);
    // Two interfaces times two peers, in either life: the second ends with interfaces 1 and 3 and
    // peers 1 and 3.
    EXPECT_EQ(router.paths().size(), 4U);
    EXPECT_TRUE(router.stop());
    return storesOf(router);
  }

  /// A transaction is committed with the deletion of its journal.
  void recordCalls() {
    resetFile();
    Tables committed = tablesIn(file);
    const fs::path copy = directory.path() / "copy.db";
    bool lookingAtCopy = false;
    disk.scriptIs([&](std::string_view name) {
      // Reading the copy goes through the same disk, and without the flag those calls would be
      // listed as the agent's.
      if (lookingAtCopy) return SQLITE_OK;
      calls.push_back({name, committed});
      // The script runs before the deletion is carried out. The main file is already complete, and
      // the copy lacks the journal, so it reads as committed. The new content counts from the next
      // call on.
      if (name == "delete") {
        lookingAtCopy = true;
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
        committed = tablesIn(copy);
        lookingAtCopy = false;
      }
      return SQLITE_OK;
    });
    undisturbed = live();
    disk.scriptIs({});
    // After stop(), the file must hold all that the stores hold.
    ASSERT_EQ(committed, undisturbed);
  }

  /// Boots. Once for each content it also goes on, with known and unknown endpoints side by side.
  void expectBootFrom(const Tables& committed) {
    Router router(options());
    router.start();
    EXPECT_EQ(storesOf(router), committed);
    EXPECT_EQ(Database(file).value("PRAGMA integrity_check"), "ok");
    if (!continuedFrom.emplace(committed.paths, committed.wanIds).second) return;

    addIntf(router, 1);
    addIntf(router, 4);
    addPeer(router, 1);
    router.run();
    EXPECT_EQ(router.paths().size(), 2U);
    EXPECT_TRUE(router.stop());
    EXPECT_EQ(tablesIn(file), storesOf(router));
  }

  Testing::TempDir directory;
  const fs::path file = directory.path() / "rova.db";
  const fs::path seed = directory.path() / "seed.db";
  Testing::FaultyDisk disk;
  std::vector<Call> calls;
  Tables undisturbed;
  std::set<std::pair<SqlRows, SqlRows>> continuedFrom;
};

TEST_P(Crash, AKilledAgentLeavesExactlyWhatItHadCommitted) {
  int kills = 0;
  // Starts at 1, since a kill before the first call would leave just the reset file.
  for (std::size_t point = 1; point < calls.size() && !HasFailure(); ++point) {
    // After any other call the files are as they were at the point before.
    const std::string_view previous = calls[point - 1].name;
    if (previous != "write" && previous != "truncate" && previous != "delete" &&
        previous != "open") {
      continue;
    }
    SCOPED_TRACE(fmt::format("killed at call {}, after a {}", point, previous));
    resetFile();
    // The kill hits a child, which has its own copy of the script and the fixture; the parent then
    // looks at the files.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      // With point 2, calls 0 and 1 go through and call 2 is never carried out.
      disk.scriptIs([left = point](auto) mutable { return left-- == 0 ? raise(SIGKILL) : 0; });
      live();
      // Reached only if the life ended unkilled, which the check of the status below reports.
      // `_exit` leaves the fixture's destructors to the parent.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    expectBootFrom(calls[point].committed);
    ++kills;
  }
  RecordProperty("kills", kills);
}

TEST_P(Crash, AFailedCallToTheDiskLosesNoWrite) {
  for (std::size_t point = 0; point < calls.size() && !HasFailure(); ++point) {
    SCOPED_TRACE(fmt::format("failed call {}, a {}", point, calls[point].name));
    resetFile();
    const Testing::TraceCapture trace("RovaPersistenceSm");
    // Just one call fails: once past 0, the unsigned counter wraps round to its largest value.
    disk.scriptIs([left = point](auto) mutable { return left-- == 0 ? SQLITE_IOERR : SQLITE_OK; });
    const Tables stores = live();
    disk.scriptIs({});
    // Only a boot that cannot read the file may number anything anew.
    if (!testing::Value(trace.texts, testing::Contains(testing::StartsWith("Failed to load")))) {
      EXPECT_EQ(stores, undisturbed);
    }
    // Whatever numbers the life ended with must be on disk, even when a failed load made it start
    // anew.
    expectBootFrom(stores);
  }
  RecordProperty("failedCalls", static_cast<int>(calls.size()));
}

INSTANTIATE_TEST_SUITE_P(Disk, Crash,
                         testing::Values(Life{"FirstBoot", firstLife, false},
                                         Life{"LaterBoot", secondLife, true}),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace Rova
