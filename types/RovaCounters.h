/// The forwarding plane's load-balance counters, their snapshots, and the request for one.
#pragma once

#include "platform/dorvo/Dorvo.h"
#include "platform/qor/Entity.h"
#include "types/RovaValues.h"

namespace Rova {

struct RovaLbProfileCounterKey : Qor::Ordinal<RovaLbProfileCounterKey, U32> {
  using Ordinal::Ordinal;
};

struct RovaPathCounterEntry {
  RovaPathIndex pathIndex;
  U64 outBytes = 0;
  U64 outPkts = 0;
  double throughput = 0;
  U64 flows = 0;
  Qor::Seconds timestamp = 0;
  QOR_VALUE(RovaPathCounterEntry, pathIndex, outBytes, outPkts, throughput, flows, timestamp);
};

/// The counters of one profile; its path counters are a table in shared memory of their own.
class RovaLbProfileCounterEntry : public Qor::Entity, public Dorvo::DorvoValueMapBase {
 public:
  QOR_ENTITY(RovaLbProfileCounterEntry);
  QOR_KEY(258, key, RovaLbProfileCounterKey);
  QOR_ATTR(259, outBytes, U64);
  QOR_ATTR(260, outPkts, U64);
  QOR_ATTR(261, timestamp, Qor::Seconds);
  MEMPA_VALUES(262, pathCounter, RovaPathCounterEntry, pathIndex);
};

class RovaCounterSnapShotRequest : public Qor::Entity {
 public:
  QOR_ENTITY(RovaCounterSnapShotRequest);
  QOR_ATTR(258, requestTime, Qor::Seconds);  ///< Each change is a request.
};

}  // namespace Rova

namespace RovaDorvo {

class RovaCounters : public Qor::Entity {
 public:
  QOR_ENTITY(RovaCounters);
  QOR_CHILDREN(258, lbProfileCounter, Rova::RovaLbProfileCounterEntry);
  QOR_CHILDREN(259, lbProfileCounterSnapShot, Rova::RovaLbProfileCounterEntry);
};

}  // namespace RovaDorvo
