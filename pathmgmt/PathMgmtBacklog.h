/// What a path-via pair has queued, and what it remembers of the vias that it has taken up.
#pragma once

#include "platform/qor/Entity.h"
#include "types/RovaValues.h"

namespace Rova {

QOR_ENUM(BacklogOperation, BacklogUpdate, BacklogDelete);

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

}  // namespace Rova
