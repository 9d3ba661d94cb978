// The tables of the types that the machines exchange, registered when the library is loaded.
#include "platform/qor/TypeModule.h"
#include "types/RovaTypes.h"

namespace Rova {

const bool kRovaTypes = Qor::qorModuleIs<
    PathGroupInfo, RemoteViaConfig, RovaRemote, RovaPathInfo, PathIdConfig, PathIdStatus,
    PathConfigEntry, PathConfig, PathConfigDir, PathResolutionVrfStatus, PathResolutionStatus,
    SiteGroupStatusEntry, SiteGroupStatus, PolicyToVrf, VrfToPolicy, PathAddrToPathKeySet,
    RovaWanIdRefCntr, SrcToIntfMappingVrfEntry, RovaDb, RovaStatusDir, RovaLifecycleInfo,
    RovaChildSmDeleteStatus, PathViaPairLifecycleInfo, PgLifecycleInfo>("RovaTypes");

}  // namespace Rova
