/// The two persistence machines on one file, with their stores and a scheduler.
#pragma once

#include "pathid/JsonRecords.h"
#include "pathid/RovaPersistenceSm.h"
#include "pathid/tests/Database.h"
#include "pathid/tests/FaultyDisk.h"

namespace Rova {

class PersistenceFixture : public testing::Test {
 protected:
  using Database = Testing::Database;

  static constexpr Qor::Seconds kFlushDelay = 5;

  static PathEndpoint endpoint(U32 n) {
    return {RovaWanId(1), Kerno::IpAddr(0x0a000000 + n), {RovaWanId(n), true}};
  }
  static LocalIntfInfo local(U32 n) {
    return {{}, Testing::intf(fmt::format("Ethernet{}", n)), "internet"};
  }
  static std::string endpointText(U32 n) { return toJson(endpoint(n)); }
  static std::string localText(U32 n) { return toJson(local(n)); }

  void stop() {
    pathSm = nullptr;
    wanSm = nullptr;
  }

  /// The stores survive.
  void restart(U32 version = 1) {
    stop();
    pathSm = rovaPathIdPersistenceSmFactory(scheduler, path, "paths", version, pathStore);
    wanSm = rovaWanIdPersistenceSmFactory(scheduler, path, "wans", version, wanStore);
  }

  /// Only the file survives.
  void reboot(U32 version = 1) {
    pathStore = RovaPathIdStore::RovaPathIdStoreIs();
    wanStore = WanIdToLocalIntfInfo::WanIdToLocalIntfInfoIs();
    restart(version);
  }

  void assign(U32 n, U16 index) {
    pathStore->pathEndpointToIndexIs(endpoint(n), RovaPathIndex(index));
  }
  void release(U32 n) { pathStore->pathEndpointToIndexDel(endpoint(n)); }

  void settle() { scheduler->runFor(3 * kFlushDelay); }

  SqlRows table(const std::string& name = "paths") const { return Database(path).rows(name); }

  void tableIs(const std::string& name, const SqlRows& rows) const {
    const auto writer = Fenna::make<RovaSqlWriter>(path, name);
    ASSERT_TRUE(writer->deleteAll() && writer->preWrite());
    for (const auto& [key, text] : rows) writer->addEntry(key, text);
    ASSERT_TRUE(writer->postWrite());
  }

  SqlRows storedPaths() const {
    SqlRows rows;
    for (const auto& [key, index] : pathStore->pathEndpointToIndex()) {
      rows[index.value()] = toJson(key);
    }
    return rows;
  }

  SqlRows storedWans() const {
    SqlRows rows;
    for (const auto& [wanId, info] : wanStore->wanId()) rows[wanId.value()] = toJson(info);
    return rows;
  }

  void expectTablesEqualStores() const {
    EXPECT_EQ(pathSm->pendingWrites() + wanSm->pendingWrites(), 0U);
    EXPECT_EQ(table("paths"), storedPaths());
    EXPECT_EQ(table("wans"), storedWans());
  }

  Testing::TempDir directory;
  Testing::FaultyDisk disk;
  std::string path = directory.path() / "rova.db";
  const Ptr<Brumo::TaskScheduler> scheduler = Brumo::TaskScheduler::TaskSchedulerIs();
  Ptr<RovaPathIdStore> pathStore;
  Ptr<WanIdToLocalIntfInfo> wanStore;
  Ptr<RovaPathIdPersistenceSm> pathSm;
  Ptr<RovaWanIdPersistenceSm> wanSm;
};

}  // namespace Rova
