#include <fstream>

#include "pathid/tests/PersistenceFixture.h"

namespace Rova {
namespace {

class PersistenceStartUp : public PersistenceFixture {
 protected:
  /// Leaves a file whose path table takes several pages.
  void populate(U32 version = 1) {
    reboot(version);
    pathSm->maxBatchSizeIs(1000);
    for (U16 n = 1; n <= 100; ++n) assign(n, n);
    wanStore->wanIdIs(RovaWanId(1), local(1));
    wanStore->wanIdIs(RovaWanId(65535), local(2));
    settle();
    stop();
  }
};

TEST_F(PersistenceStartUp, RebootAndRestartKeepEveryMappingAndWriteNothing) {
  populate();
  const SqlRows paths = storedPaths();
  const SqlRows wans = storedWans();
  disk.scriptIs([](auto call) {
    EXPECT_NE(call, "write");
    return SQLITE_OK;
  });
  for (const bool isReboot : {true, false}) {
    isReboot ? reboot() : restart();
    settle();
    EXPECT_EQ(storedPaths(), paths);
    EXPECT_EQ(storedWans(), wans);
    EXPECT_TRUE(pathStore->readComplete() && wanStore->readComplete());
  }
}

TEST_F(PersistenceStartUp, AStoreThatWasNotReadCompletelyIsReplacedByTheTable) {
  populate();
  assign(200, 200);
  wanStore->wanIdIs(RovaWanId(7), local(7));
  pathStore->readCompleteIs(false);
  wanStore->readCompleteIs(false);
  restart();
  EXPECT_EQ(storedPaths().size(), 100U);
  expectTablesEqualStores();
}

TEST_F(PersistenceStartUp, AfterARestartTheTablesFollowTheStores) {
  reboot();
  for (U16 n = 1; n <= 5; ++n) {
    assign(n, n);
    wanStore->wanIdIs(RovaWanId(n), local(n));
  }
  stop();
  EXPECT_EQ(table(), SqlRows());

  // Right, another's, unreadable, differently written, under a stale key, unknown, and 5 missing.
  tableIs("paths", {{1, endpointText(1)},
                    {2, endpointText(9)},
                    {3, "{"},
                    {4, " " + endpointText(4)},
                    {6, endpointText(5)},
                    {65537, endpointText(8)}});
  tableIs("wans", {{1, localText(1)}, {2, "{"}, {6, localText(5)}, {65539, localText(3)}});
  restart();
  EXPECT_EQ(pathSm->pendingWrites(), 6U);
  settle();
  EXPECT_EQ(storedPaths().size(), 5U);
  EXPECT_EQ(storedWans().size(), 5U);
  expectTablesEqualStores();
}

TEST_F(PersistenceStartUp, ARebootSkipsAndDeletesUnreadableAndDuplicateRows) {
  const SqlKey beyond32Bits = (SqlKey(1) << 32) + 7;
  tableIs("paths", {{-1, endpointText(1)},
                    {0, endpointText(2)},
                    {1, "{"},
                    {2, "[]"},
                    {3, endpointText(7)},
                    {7, endpointText(7)},
                    {4096, endpointText(8)},
                    {4097, endpointText(3)},
                    {65536 + 7, endpointText(4)},
                    {beyond32Bits, endpointText(5)}});
  tableIs("wans", {{-1, localText(1)},
                   {0, localText(2)},
                   {1, R"({"localIp":"nowhere","localIntf":"Et1","pgName":"g"})"},
                   {3, localText(7)},
                   {7, localText(7)},
                   {65536 + 7, localText(4)},
                   {beyond32Bits, localText(5)}});
  reboot();
  EXPECT_EQ(storedPaths(), (SqlRows{{7, endpointText(7)}, {4096, endpointText(8)}}));
  EXPECT_EQ(storedWans(), (SqlRows{{7, localText(7)}}));

  assign(9, 1);
  settle();
  expectTablesEqualStores();
}

TEST_F(PersistenceStartUp, RowsOfAnOlderVersionAreKeptAndThoseOfANewerAreCleared) {
  populate(1);
  reboot(2);
  EXPECT_EQ(storedPaths().size(), 100U);
  EXPECT_EQ(Database(path).version("paths"), "2");

  reboot(1);
  EXPECT_EQ(storedPaths(), SqlRows());
  EXPECT_EQ(Database(path).version("paths"), "1");
  expectTablesEqualStores();
}

TEST_F(PersistenceStartUp, ANewerTableThatCannotBeClearedIsNeitherReadNorRelabelledNorWritten) {
  populate(2);
  const SqlRows newer = table();
  Database(path).run(
      "CREATE TRIGGER refuse BEFORE DELETE ON paths BEGIN SELECT RAISE(ABORT, 'no'); END");
  reboot(1);
  EXPECT_EQ(storedPaths(), SqlRows());
  assign(200, 1);
  settle();
  EXPECT_EQ(table(), newer);
  EXPECT_EQ(Database(path).version("paths"), "2");

  Database(path).run("DROP TRIGGER refuse");
  settle();
  expectTablesEqualStores();
  EXPECT_EQ(Database(path).version("paths"), "1");
}

TEST_F(PersistenceStartUp, AnUpgradeOnAFullDiskKeepsItsRowsAndIsLabelledLater) {
  populate(1);
  disk.scriptIs([](auto call) { return call == "write" ? SQLITE_FULL : SQLITE_OK; });
  reboot(2);
  settle();
  EXPECT_EQ(storedPaths().size(), 100U);

  disk.scriptIs({});
  settle();
  EXPECT_EQ(Database(path).version("paths"), "2");
  expectTablesEqualStores();
}

TEST_F(PersistenceStartUp, APassingErrorNeverRemovesTheFile) {
  populate();
  const SqlRows paths = table();
  for (int failing = 1, calls = 1; calls >= failing; ++failing) {
    calls = 0;
    disk.scriptIs([&](auto) { return ++calls == failing ? SQLITE_IOERR : SQLITE_OK; });
    reboot();
    disk.scriptIs({});
    ASSERT_EQ(table(), paths) << "call " << failing;
    // A load that came to nothing must be known as such, and not pass for an empty table.
    ASSERT_TRUE(storedPaths() == paths || (storedPaths().empty() && pathSm->pendingWrites() > 0));
  }
}

TEST_F(PersistenceStartUp, ABadFileEndsWithTablesEqualToTheStoresOnceTheFaultIsLifted) {
  Qor::Optional<Database> other;
  const auto overwriteFrom = [&](std::size_t offset) {
    std::fstream(path, std::ios::in | std::ios::out).seekp(offset) << std::string(4096, '\xff');
  };
  const struct {
    const char* name;
    std::function<void()> cause;
    std::function<void()> lift = [] {};
  } faults[] = {
      {"garbage", [&] { overwriteFrom(0); }},
      {"bad page", [&] { overwriteFrom(std::filesystem::file_size(path) - 4096); }},
      {"truncated", [&] { std::filesystem::resize_file(path, 5000); }},
      {"emptied", [&] { std::filesystem::resize_file(path, 0); }},
      {"newer", [&] { Database(path).run("UPDATE VersionInfo SET version = 9"); }},
      {"bad rows", [&] { Database(path).run("UPDATE paths SET value = x'00ff', key = -key"); }},
      {"locked", [&] { other.emplace(path).run("BEGIN EXCLUSIVE"); }, [&] { other.reset(); }},
      {"not to be opened",
       [&] { std::filesystem::remove(path), std::filesystem::create_directory(path); },
       [&] { EXPECT_TRUE(std::filesystem::remove(path)); }},
  };
  for (const auto& fault : faults) {
    for (const bool isReboot : {true, false}) {
      SCOPED_TRACE(fmt::format("{} at a {}", fault.name, isReboot ? "reboot" : "restart"));
      std::filesystem::remove(path);
      populate();
      fault.cause();
      isReboot ? reboot() : restart();
      EXPECT_TRUE(pathStore->readComplete() && wanStore->readComplete());
      assign(200, 200);
      wanStore->wanIdIs(RovaWanId(9), local(9));
      settle();

      fault.lift();
      settle();
      EXPECT_EQ(storedPaths().size(), isReboot ? 1U : 101U);
      expectTablesEqualStores();
      EXPECT_EQ(Database(path).version("paths"), "1");
      EXPECT_EQ(Database(path).value("PRAGMA integrity_check"), "ok");
    }
  }
}

// The two tables share the file. Damage to one, or to the whole file, costs what still reads of
// the other nothing, whether a start or a batch meets it, and whichever machine meets it first.
TEST_F(PersistenceStartUp, ADamagedTableCostsTheOtherTableOfTheFileNothing) {
  const auto overwrite = [&](std::size_t page) {
    const std::size_t size = std::stoul(Database(path).value("PRAGMA page_size"));
    std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).seekp((page - 1) * size)
        << std::string(size, '\xff');
  };
  const auto rootPageOf = [&](const char* table) {
    return std::stoul(Database(path).value(
        fmt::format("SELECT rootpage FROM sqlite_master WHERE name = '{}'", table)));
  };
  const struct {
    const char* damage;
    std::function<void()> cause;
    bool pathsRead;  ///< Still.
    bool wansRead;
  } damages[] = {
      {"the root page of the path ids", [&] { overwrite(rootPageOf("paths")); }, false, true},
      {"the root page of the WAN ids", [&] { overwrite(rootPageOf("wans")); }, true, false},
      {"the first page", [&] { overwrite(1); }, false, false},
  };
  for (const auto& [damage, cause, pathsRead, wansRead] : damages) {
    for (const bool atStart : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, met {}", damage, atStart ? "at a start" : "by a batch"));
      std::filesystem::remove(path);
      reboot();
      assign(1, 1);
      assign(2, 2);
      wanStore->wanIdIs(RovaWanId(1), local(1));
      wanStore->wanIdIs(RovaWanId(2), local(2));
      settle();
      const SqlRows paths = storedPaths(), wans = storedWans();

      if (atStart) {
        stop();
        cause();
        reboot();
        EXPECT_EQ(storedPaths(), pathsRead ? paths : SqlRows());
        EXPECT_EQ(storedWans(), wansRead ? wans : SqlRows());
      } else {
        cause();
        // The first to write meets the damage.
        if (pathsRead) {
          wanStore->wanIdIs(RovaWanId(3), local(3));
        } else {
          assign(3, 3);
        }
      }
      settle();
      expectTablesEqualStores();
      EXPECT_EQ(Database(path).value("PRAGMA integrity_check"), "ok");
      EXPECT_EQ(Database(path).version("paths"), "1");
      EXPECT_EQ(Database(path).version("wans"), "1");

      const SqlRows pathsNow = storedPaths(), wansNow = storedWans();
      reboot();
      EXPECT_EQ(storedPaths(), pathsNow);
      EXPECT_EQ(storedWans(), wansNow);
    }
  }
}

TEST_F(PersistenceStartUp, AFailedLoadIsMadeGoodWithoutAnyFurtherChange) {
  reboot();
  assign(1, 1);
  {
    Database other(path);
    other.run("BEGIN EXCLUSIVE");
    restart();
    settle();
    EXPECT_GT(pathSm->pendingWrites(), 0U);
  }
  settle();
  EXPECT_EQ(table(), (SqlRows{{1, endpointText(1)}}));
}

TEST_F(PersistenceStartUp, ATableNameMustBeAPlainIdentifier) {
  const auto create = [&](const char* name) {
    rovaPathIdPersistenceSmFactory(scheduler, path, name, 1, RovaPathIdStore::RovaPathIdStoreIs());
  };
  for (const char* name : {"", "1st", "a b", "a-b", "main.t", "t; DROP TABLE wans", "select",
                           "versioninfo", "SQLite_x"}) {
    EXPECT_THROW(create(name), Qor::RangeException) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_NO_THROW(create("_Path_ids2"));
}

}  // namespace
}  // namespace Rova
