// The tables of status, stores and counters, registered when the library is loaded.
#include "platform/qor/TypeModule.h"
#include "types/RovaCounters.h"
#include "types/RovaHwTypes.h"
#include "types/RovaStatus.h"
#include "types/RovaStores.h"

namespace Rova {

// The constant exists so that its initialiser makes the registering call; a new entity type has to
// be added to such a list.
const bool kRovaHwTypes =
    Qor::qorModuleIs<HwPathStatusEntry, HwPathStatus, LbProfileStatusEntry, LbProfileStatus>(
        "RovaHwTypes");

// Parents and children are each listed by themselves, from the single entry up to the directory.
const bool kRovaStatus = Qor::qorModuleIs<PathStatusEntry, PathStatus, PathStatusDir,
                                          PeerStatusEntry, PeerStatus, VrfStatus>("RovaStatus");

const bool kRovaStores = Qor::qorModuleIs<RovaPathIdStore, WanIdToLocalIntfInfo>("RovaStores");

// RovaCounters comes from another namespace but holds entries of the first type listed, so both
// are in one module.
const bool kRovaCounters = Qor::qorModuleIs<RovaLbProfileCounterEntry, RovaCounterSnapShotRequest,
                                            RovaDorvo::RovaCounters>("RovaCounters");

}  // namespace Rova
