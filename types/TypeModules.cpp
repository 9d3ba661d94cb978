// The tables of the library's entity types, registered when it is loaded.
#include "platform/qor/TypeModule.h"
#include "types/RovaBgp.h"
#include "types/RovaConfig.h"
#include "types/RovaCounters.h"
#include "types/RovaTypes.h"

namespace Rova {

const bool kRovaTypes = Qor::qorModuleIs<
    PathGroupInfo, RemoteViaConfig, RovaRemote, RovaPathInfo, PathIdConfig, PathIdStatus,
    PathConfigEntry, PathConfig, PathConfigDir, PathResolutionVrfStatus, PathResolutionStatus,
    SiteGroupStatusEntry, SiteGroupStatus, PolicyToVrf, VrfToPolicy, PathAddrToPathKeySet,
    RovaWanIdRefCntr, SrcToIntfMappingVrfEntry, RovaDb, RovaStatusDir, RovaLifecycleInfo,
    RovaChildSmDeleteStatus, PathViaPairLifecycleInfo, PgLifecycleInfo>("RovaTypes");

const bool kRovaHwTypes =
    Qor::qorModuleIs<HwPathStatusEntry, HwPathStatus, LbProfileStatusEntry, LbProfileStatus>(
        "RovaHwTypes");

const bool kRovaStun =
    Qor::qorModuleIs<RovaStunViaConfig, RovaStunInput, StunServerProfile, StunBrkeyToPathIndexSet>(
        "RovaStun");

const bool kRovaConfig =
    Qor::qorModuleIs<IntfStunProfileMap, IpStunProfileMap, RovaStaticViaConfig, PathGroupConfig,
                     LoadBalanceProfile, RovaCliConfig>("RovaConfig");

const bool kRovaBgp =
    Qor::qorModuleIs<RovaDynamicViaConfig, RovaBgpPathGroup, RovaBgpInput, RovaBgpOutput>(
        "RovaBgp");

const bool kRovaStatus = Qor::qorModuleIs<PathStatusEntry, PathStatus, PathStatusDir,
                                          PeerStatusEntry, PeerStatus, VrfStatus>("RovaStatus");

const bool kRovaStores = Qor::qorModuleIs<RovaPathIdStore, WanIdToLocalIntfInfo>("RovaStores");

const bool kRovaCounters = Qor::qorModuleIs<RovaLbProfileCounterEntry, RovaCounterSnapShotRequest,
                                            RovaDorvo::RovaCounters>("RovaCounters");

}  // namespace Rova
