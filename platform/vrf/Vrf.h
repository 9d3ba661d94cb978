/// The router's two maps between VRF names and VRF ids. The default VRF has id 0.
#pragma once

#include "platform/kerno/Kerno.h"
#include "platform/qor/Entity.h"
#include "platform/tessel/Tessel.h"

namespace Vrf {

struct VrfId : Qor::Ordinal<VrfId, U32, 0x00ffffff> {
  using Ordinal::Ordinal;

  [[noreturn]] static void throwOutOfRange() {
    Qor::throwRangeException("VrfId::value > 0x00ffffff not allowed");
  }
};

namespace VrfIdMap {

/// A table in shared memory.
class Status : public Qor::Entity, public Tessel::TesselMapBase {
 public:
  QOR_ENTITY(Status);
  MEMPA_MAP(258, vrfIdToName, VrfId, L3::VrfName);
};

class NameToIdMapWrapper : public Qor::Entity {
 public:
  QOR_ENTITY(NameToIdMapWrapper);
  QOR_MAP(258, vrfNameToId, L3::VrfName, VrfId);
};

}  // namespace VrfIdMap
}  // namespace Vrf
