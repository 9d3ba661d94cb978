/// What crosses the boundary to the forwarding plane: the paths that it has programmed, and the
/// load-balance profiles that it is to apply.
#pragma once

#include "platform/sorn/Sorn.h"
#include "types/RovaValues.h"

namespace Rova {

/// A path as the hardware sees it.
struct HwPathKey {
  Kerno::IpGenAddr srcAddr;
  Kerno::IpGenAddr dstAddr;
  U32 vrfId = 0;
  U16 dstPort = 0;
  QOR_VALUE(HwPathKey, srcAddr, dstAddr, vrfId, dstPort);
};

class HwPathStatusEntry : public Qor::Entity {
 public:
  QOR_ENTITY(HwPathStatusEntry);
  QOR_KEY(130, hwPathIndex, RovaPathIndex);
  QOR_ATTR(131, hwPathKey, HwPathKey);
  QOR_ATTR(132, useDefaultDstPort, bool);
  QOR_ATTR(133, hwArpIndex, U32);  ///< The path is programmed while this is not 0.
  QOR_ATTR(134, ipsecEncapId, U32);
  QOR_ATTR(135, updateVersion, U32);
};

class HwPathStatus : public Qor::Entity {
 public:
  QOR_ENTITY(HwPathStatus);
  QOR_KEY(130, name, String);
  QOR_CHILDREN(131, hwPathStatusList, HwPathStatusEntry);
};

/// The paths for one application profile of one VRF to one remote router.
class LbProfileStatusEntry : public Qor::Entity {
 public:
  QOR_ENTITY(LbProfileStatusEntry);
  QOR_KEY(130, lbKey, LbProfileKey);
  QOR_ATTR(131, genId, U32);  ///< Rises after each change of the paths.
  QOR_ATTR(132, lbIndex, U16);
  QOR_ATTR(133, latency, U32);
  QOR_ATTR(134, jitter, U32);
  QOR_ATTR(135, lossRate, U32);
  QOR_MAP(136, pathPriority, RovaPathIndex, Sorn::PathGroupPriority);
};

class LbProfileStatus : public Qor::Entity {
 public:
  QOR_ENTITY(LbProfileStatus);
  QOR_KEY(130, name, String);
  QOR_CHILDREN(131, lbProfileStatusEntry, LbProfileStatusEntry);
};

struct FecId : Qor::Ordinal<FecId, U32> {
  using Ordinal::Ordinal;
};

Ptr<HwPathStatusEntry> hwPathStatusEntryFactory(RovaPathIndex hwPathIndex);
Ptr<HwPathStatus> hwPathStatusFactory(const String& name);
Ptr<LbProfileStatusEntry> lbProfileStatusEntryFactory(const LbProfileKey& lbKey);
Ptr<LbProfileStatus> lbProfileStatusFactory(const String& name);

}  // namespace Rova
