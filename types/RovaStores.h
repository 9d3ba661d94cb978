/// The two stores that outlive the agent. The persistence machines mirror them into SQLite, and
/// set `readComplete` once they hold what was stored.
#pragma once

#include "platform/qor/Entity.h"
#include "types/RovaValues.h"

namespace Rova {

class RovaPathIdStore : public Qor::Entity {
 public:
  QOR_ENTITY(RovaPathIdStore);
  QOR_MAP(258, pathEndpointToIndex, PathEndpoint, RovaPathIndex);
  QOR_ATTR(259, readComplete, bool);
};

class WanIdToLocalIntfInfo : public Qor::Entity {
 public:
  QOR_ENTITY(WanIdToLocalIntfInfo);
  QOR_MAP(258, wanId, RovaWanId, LocalIntfInfo);
  QOR_ATTR(259, readComplete, bool);
};

}  // namespace Rova
