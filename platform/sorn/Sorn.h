/// The overlay topology library: where a node stands in the fabric, and the numbers of a path.
#pragma once

#include "platform/qor/Entity.h"

namespace Sorn {

struct PathGroupPriority : Qor::Ordinal<PathGroupPriority, U16, UINT16_MAX, UINT16_MAX> {
  using Ordinal::Ordinal;
};

struct PathMtu : Qor::Ordinal<PathMtu, U16, 9194> {
  using Ordinal::Ordinal;
  [[noreturn]] static void throwOutOfRange() {
    Qor::throwRangeException(
        "Sorn::PathMtu::value < Sorn::PathMtu::minMtu or > Sorn::PathMtu::maxMtu not allowed");
  }
};

using PathGroupId = U32;
using SegmentLabel = U32;

QOR_ENUM(SornRole, unset, spoke, controller, regionHub, zoneHub);

/// A field that is 0 is not set.
struct SornNodeInfo {
  SornRole role = SornRole::unset;
  U8 region = 0;
  U16 zone = 0;
  U16 site = 0;
  QOR_VALUE(SornNodeInfo, role, region, zone, site);
};

/// What the fabric allows a peer of one role.
struct SornWanFabricRuleStatus {
  SornRole role = SornRole::unset;
  bool interRegion = false;
  bool interZone = false;
  bool interSite = false;
  bool refused = false;
  QOR_VALUE(SornWanFabricRuleStatus, role, interRegion, interZone, interSite, refused);
};

class SornNodeStatus : public Qor::Entity {
 public:
  QOR_ENTITY(SornNodeStatus);
  QOR_ATTR(258, nodeInfo, SornNodeInfo);  ///< This router's own.
  QOR_VALUES(267, wanFabricRuleStatus, SornWanFabricRuleStatus, role);
};

}  // namespace Sorn
