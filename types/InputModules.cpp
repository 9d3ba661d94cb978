// The tables of configuration and of what BGP and STUN tell, registered when the library is loaded.
#include "platform/qor/TypeModule.h"
#include "types/RovaBgp.h"
#include "types/RovaConfig.h"
#include "types/RovaStun.h"

namespace Rova {

const bool kRovaConfig =
    Qor::qorModuleIs<IntfStunProfileMap, IpStunProfileMap, RovaStaticViaConfig, PathGroupConfig,
                     LoadBalanceProfile, RovaCliConfig>("RovaConfig");

const bool kRovaBgp =
    Qor::qorModuleIs<RovaDynamicViaConfig, RovaBgpPathGroup, RovaBgpInput, RovaBgpOutput>(
        "RovaBgp");

const bool kRovaStun =
    Qor::qorModuleIs<RovaStunViaConfig, RovaStunInput, StunServerProfile, StunBrkeyToPathIndexSet>(
        "RovaStun");

}  // namespace Rova
