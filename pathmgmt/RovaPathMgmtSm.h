/// The machine of one path-via pair. It queues every change of a local endpoint and of a remote
/// via, and, in its group's task, pairs each with all of the other kind and asks the directory for
/// the paths.
#pragma once

#include "pathmgmt/PathMgmtBacklog.h"
#include "platform/brumo/Dump.h"
#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"
#include "types/RovaConfig.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaPathGroupDirSm;
class RovaPathGroupSm;

class RovaPathMgmtSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaPathMgmtSm);
  RovaPathMgmtSm(RovaPathViaPair rovaPathViaPair, String pgName, Ptr<Brumo::Task> pathMgmtTask,
                 Ptr<const PathGroupConfig> pathGroupConfig, Ptr<const RovaRemote> remoteVias,
                 Ptr<PathGroupInfo> pathGroupInfo, Ptr<RovaDb> rovaDb,
                 Ptr<PgLifecycleInfo> pgLifecycleInfo,
                 Ptr<PathViaPairLifecycleInfo> pathViaPairLcInfo, RovaPathGroupDirSm& pgDirSm,
                 RovaPathGroupSm& pgSm);

  void dumpState(Brumo::DumpContext& context, U32 indent) const;

 private:
  /// Adds, refreshes or withdraws the path of one pairing (PathOperation.cpp).
  void handlePathOperation(BacklogOperation operation, RovaWanId localWanId,
                           const PathGroupLocalInfo& local, const RemoteViaInfoKey& remote,
                           const RemoteViaInfo& viaInfo, bool ipsecProfileChanged);

  const RovaPathViaPair rovaPathViaPair_;
  const String pgName_;
  const Ptr<RovaDb> rovaDb_;
  RovaPathGroupDirSm& pgDirSm_;
};

Ptr<RovaPathMgmtSm> rovaPathMgmtSmFactory(
    const RovaPathViaPair& rovaPathViaPair, const String& pgName,
    const Ptr<Brumo::Task>& pathMgmtTask, const Ptr<const PathGroupConfig>& pathGroupConfig,
    const Ptr<const RovaRemote>& remoteVias, const Ptr<PathGroupInfo>& pathGroupInfo,
    const Ptr<RovaDb>& rovaDb, const Ptr<PgLifecycleInfo>& pgLifecycleInfo,
    const Ptr<PathViaPairLifecycleInfo>& pathViaPairLcInfo, RovaPathGroupDirSm& pgDirSm,
    RovaPathGroupSm& pgSm);

}  // namespace Rova
