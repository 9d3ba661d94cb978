/// Gives each requested path endpoint a sticky index below the limit, or has it wait for one.
/// Reads `PathIdConfig`; writes `PathIdStatus` and the path id store.
#pragma once

#include "platform/fenna/Reactor.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaPathGroupDirSm;

class RovaPathIdAllocatorSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaPathIdAllocatorSm);
  RovaPathIdAllocatorSm(Ptr<const PathIdConfig> pathIdConfig, Ptr<PathIdStatus> pathIdStatus,
                        Ptr<RovaDb> rovaDb, RovaPathGroupDirSm& pgDirSm, U32 maxPathIndex);

  /// Frees the stored indexes of a WAN id that is being reclaimed.
  void cleanupStalePathId(RovaWanId wanId);

  // Each drops the waiting endpoints of something that is about to go.
  void handlePathGroupDelete(const String& pgName);
  void handlePathViaPairDelete(const RovaPathViaPair& pair);
  void handleLocalIntfDelete(RovaWanId localWanId);
  void handleRemoteViaDelete(const String& pgName, const RovaPathViaPair& pair,
                             const Kerno::IpGenAddr& remotePeerIp, RemoteWanId remoteWanId);
  void handleRemotePeerDelete(const String& pgName, const RovaPathViaPair& pair,
                              const Kerno::IpGenAddr& remotePeerIp);
};

Ptr<RovaPathIdAllocatorSm> rovaPathIdAllocatorSmFactory(const Ptr<const PathIdConfig>& pathIdConfig,
                                                        const Ptr<PathIdStatus>& pathIdStatus,
                                                        const Ptr<RovaDb>& rovaDb,
                                                        RovaPathGroupDirSm& pgDirSm,
                                                        U32 maxPathIndex);

}  // namespace Rova
