/// The two machines that mirror a store into an SQLite table, and fill it from there after a
/// reboot.
#pragma once

#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"
#include "types/RovaStores.h"

namespace Rova {

class RovaPersistenceBaseSm : public Fenna::Reactor {
 public:
  Qor::Seconds maxFlushDelay() const;
  /// The changes that are not written yet.
  std::size_t pendingWrites() const;
};

class RovaPathIdPersistenceSm : public RovaPersistenceBaseSm {
 public:
  FENNA_CREATOR(RovaPathIdPersistenceSm);
  RovaPathIdPersistenceSm(Ptr<Brumo::TaskScheduler> scheduler, String dbPath, String tableName,
                          U32 supportedTableVersion, Ptr<RovaPathIdStore> rovaPathIdStore);
};

Ptr<RovaPathIdPersistenceSm> rovaPathIdPersistenceSmFactory(
    const Ptr<Brumo::TaskScheduler>& scheduler, const String& dbPath, const String& tableName,
    U32 supportedTableVersion, const Ptr<RovaPathIdStore>& rovaPathIdStore);

class RovaWanIdPersistenceSm : public RovaPersistenceBaseSm {
 public:
  FENNA_CREATOR(RovaWanIdPersistenceSm);
  RovaWanIdPersistenceSm(Ptr<Brumo::TaskScheduler> scheduler, String dbPath, String tableName,
                         U32 supportedTableVersion, Ptr<WanIdToLocalIntfInfo> rovaWanIdStore);
};

Ptr<RovaWanIdPersistenceSm> rovaWanIdPersistenceSmFactory(
    const Ptr<Brumo::TaskScheduler>& scheduler, const String& dbPath, const String& tableName,
    U32 supportedTableVersion, const Ptr<WanIdToLocalIntfInfo>& rovaWanIdStore);

}  // namespace Rova
