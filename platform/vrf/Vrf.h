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

/// What the map holds for an id. The map answers an id that it does not hold with the entry of
/// the invalid id, `VrfEntry(0xffffff)`.
struct VrfEntry {
  static constexpr U32 kInvalidVrfId = VrfId::max;

  explicit VrfEntry(U32 vrfId = kInvalidVrfId, L3::VrfName name = {})
      : vrfId(vrfId), name(std::move(name)) {}
  bool operator==(const VrfEntry&) const = default;

  U32 vrfId;
  L3::VrfName name;
};

/// A table in shared memory.
class Status : public Qor::Entity, public Tessel::TesselMapBase {
 public:
  QOR_ENTITY(Status);
  MEMPA_MAP(258, vrfIdToName, VrfId, L3::VrfName);

  /// Raises `Mempa::CorruptionDetected` where the table is damaged.
  VrfEntry vrfEntry(VrfId vrfId) const {
    const L3::VrfName* name = vrfIdToName().find(vrfId);
    return name ? VrfEntry(vrfId.value(), *name) : VrfEntry();
  }
};

/// What a machine put aside because the map could not name a VRF id, by key, until the map names
/// that id again: it does so for every id once it recovers from damage. `Key()` orders first.
template <class Key>
class WaitingForName {
 public:
  void hold(U32 vrfId, const Key& key) { held_.insert({vrfId, key}); }
  void drop(U32 vrfId, const Key& key) { held_.erase({vrfId, key}); }

  /// Calls `takeUp(key)` for each key held for `vrfId`, forgetting it first.
  template <class TakeUp>
  void takeUp(U32 vrfId, TakeUp&& takeUp) {
    for (const auto& [heldId, key] : held_.from({vrfId, Key()})) {
      if (heldId != vrfId) break;
      held_.erase({heldId, key});
      takeUp(key);
    }
  }

 private:
  Qor::Set<std::pair<U32, Key>> held_;
};

class NameToIdMapWrapper : public Qor::Entity {
 public:
  QOR_ENTITY(NameToIdMapWrapper);
  QOR_MAP(258, vrfNameToId, L3::VrfName, VrfId);
};

}  // namespace VrfIdMap
}  // namespace Vrf
