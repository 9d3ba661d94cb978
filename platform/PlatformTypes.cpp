// The tables of the platform's entity types.
#include "platform/classification/Classification.h"
#include "platform/halvo/Halvo.h"
#include "platform/ipsec/Ipsec.h"
#include "platform/pomo/Pomo.h"
#include "platform/qor/Dir.h"
#include "platform/qor/TypeModule.h"
#include "platform/routing/Nexthop.h"
#include "platform/routing/Routing.h"
#include "platform/sorn/Sorn.h"
#include "platform/stun/Stun.h"
#include "platform/vrf/Vrf.h"
#include "platform/vxlan/Vxlan.h"

using Qor::qorModuleIs;

namespace Qor {
// The call is made while this file's globals are initialised; the constant is there because
// namespace scope takes declarations, not bare statements. As a namespace-scope const it has
// internal linkage, and each namespace holds its own, so the same name can be used again below
// without a clash.
const bool kRegistered = qorModuleIs<Dir>("Qor");
}

namespace Arp {
const bool kRegistered = qorModuleIs<InputConfigVrf, InputConfig>("Arp");
}

namespace Classification {
const bool kRegistered =
    qorModuleIs<FeaturePolicy, AppliedPolicy, FeaturePolicyDir, AppProfileIdMap>("Classification");
}

namespace Halvo {
const bool kRegistered =
    qorModuleIs<AppProfilePolicyRuleConfig, PolicyConfig, VrfConfig, HalvoCliConfig, HalvoDb,
                HalvoCommonDir, HalvoRuleStatus, HalvoStatusDir, RemoteVtepMtuEntry,
                DirectPathRemoteVtepMtuStatus>("Halvo");
}

namespace Interface {
// The module string is written by hand and need not match the namespace: "Intf" stands here for
// Interface, and "Pomo" further down for PomoTessel. Renaming a namespace leaves its string as it
// was.
const bool kRegistered =
    qorModuleIs<IntfStatus, AllIntfStatusDir, Ip::IpIntfStatus, Ip::Status, Ip6::Status>("Intf");
}

namespace Ipsec {
const bool kRegistered =
    qorModuleIs<Path::PathConnConfig, Path::PathStatus, Path::PathStatusDir, Controller::Status>(
        "Ipsec");
}

namespace PomoTessel {
const bool kRegistered = qorModuleIs<PomoSessStateStatus, PomoSessStatus>("Pomo");
}

namespace Routing {
// Qualifiers such as Hardware:: and Bgp:: are looked up from Routing outwards, so this line
// depends on the namespace around it.
const bool kRegistered =
    qorModuleIs<NexthopVrfConfig, NexthopConfig, NexthopVrfStatus, NexthopStatus,
                Tessel::FibGen::ForwardingStatus, Hardware::VrfStatus, Hardware::RouteStatus, Route,
                RouteInput, Bgp::BgpPeerAfiSafiState, Bgp::BgpPeerAfiSafiStateTable>("Routing");
}

namespace Sorn {
const bool kRegistered = qorModuleIs<SornNodeStatus>("Sorn");
}

namespace Stun {
const bool kRegistered = qorModuleIs<StunRequest, ClientAppConfig, StunResponse, ClientAppStatus,
                                     StunClientStatus, ServerStatus, StunUserStatus>("Stun");
}

namespace Vrf {
// The qualifier matters: other modules above also register a type called Status.
const bool kRegistered = qorModuleIs<VrfIdMap::Status, VrfIdMap::NameToIdMapWrapper>("Vrf");
}

namespace Vxlan {
const bool kRegistered = qorModuleIs<VtiStatus, VtiStatusDir>("Vxlan");
}
