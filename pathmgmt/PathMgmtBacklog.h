/// What a path-via pair has queued, and what it remembers of the vias that it has taken up.
#pragma once

#include "platform/qor/Entity.h"
#include "types/RovaValues.h"

namespace Rova {

QOR_ENUM(BacklogOperation, BacklogUpdate, BacklogDelete);
QOR_ENUM(BacklogType, BacklogNone, BacklogLocalIntf, BacklogRemoteVia);

/// The outcome of a pass over a queue, or of the work on one element.
struct Result {
  bool yield = false;            ///< It stopped before it was done.
  U32 numElementsProcessed = 0;  ///< The pairings made.
  QOR_VALUE(Result, yield, numElementsProcessed);
};

struct LocalIntfBacklogElem {
  RovaWanId localWanId;
  Kerno::IpGenAddr localIp;
  BacklogOperation operation = BacklogOperation::BacklogUpdate;
  bool inactiveStatus = false;  ///< Held back until its queue has nothing else.
  QOR_VALUE(LocalIntfBacklogElem, localWanId, localIp, operation, inactiveStatus);
};

struct RemoteViaInfoKey {
  Kerno::IpGenAddr remoteAddr;
  RemoteWanId remoteWanId;
  QOR_VALUE(RemoteViaInfoKey, remoteAddr, remoteWanId);
};

struct RemoteViaInfo {
  RovaWanEndpoint remoteEncap;
  RemoteViaType remoteViaType = RemoteViaType::staticVia;
  String ipsecProfile;
  QOR_VALUE(RemoteViaInfo, remoteEncap, remoteViaType, ipsecProfile);
};

struct RemoteViaInfoShadowElem {
  RemoteViaInfoKey key;
  RemoteViaInfo viaInfo;
  QOR_VALUE(RemoteViaInfoShadowElem, key, viaInfo);
};

struct RemoteViaBacklogElem {
  RemoteViaInfoKey key;
  RemoteViaInfo viaInfo;
  bool ipsecProfileChanged = false;
  BacklogOperation operation = BacklogOperation::BacklogUpdate;
  bool inactiveStatus = false;  ///< Held back until its queue has nothing else.
  QOR_VALUE(RemoteViaBacklogElem, key, viaInfo, ipsecProfileChanged, operation, inactiveStatus);
};

/// The vias of one peer that a pair has taken up.
struct RemoteViaWanIdInfo {
  Kerno::IpGenAddr remoteAddr;
  Qor::Set<RemoteWanId> wanIdInfo;
  QOR_VALUE(RemoteViaWanIdInfo, remoteAddr, wanIdInfo);
};

/// Each queue holds one element per key: the newest.
class PathMgmtBacklog : public Qor::Entity {
 public:
  QOR_ENTITY(PathMgmtBacklog);
  QOR_KEY(130, rovaPathViaPair, RovaPathViaPair);
  QOR_ATTR(131, allTaskDone, bool);
  QOR_VALUES(132, localIntfBacklog, LocalIntfBacklogElem, localWanId);
  QOR_VALUES(133, remoteViaBacklog, RemoteViaBacklogElem, key);
  QOR_COUNTER(134, inactiveLocalIntfBacklogCount, U32);
  QOR_COUNTER(135, inactiveRemoteViaBacklogCount, U32);
  QOR_COUNTER(136, scheduleReview, U32);  ///< Every change wakes the pair's machine.
};

Ptr<PathMgmtBacklog> pathMgmtBacklogFactory(const RovaPathViaPair& rovaPathViaPair);

}  // namespace Rova
