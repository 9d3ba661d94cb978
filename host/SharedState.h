/// Everything that the host mounts for the library, under the names by which a script reaches it.
#pragma once

#include "platform/classification/Classification.h"
#include "platform/ipsec/Ipsec.h"
#include "platform/pomo/Pomo.h"
#include "platform/qor/Dir.h"
#include "platform/routing/Nexthop.h"
#include "platform/routing/Routing.h"
#include "platform/vxlan/Vxlan.h"
#include "types/RovaBgp.h"
#include "types/RovaConfig.h"
#include "types/RovaCounters.h"
#include "types/RovaTypes.h"

namespace Rova {

class SharedState : public Qor::PlainEntity {
 public:
  QOR_ENTITY(SharedState);

  // Inputs. They outlive a reboot.
  QOR_FIXED(130, cliConfig, Ptr<RovaCliConfig>);
  QOR_FIXED(131, sornNodeStatus, Ptr<Sorn::SornNodeStatus>);
  QOR_FIXED(132, ipStatus, Ptr<Ip::Status>);
  QOR_FIXED(133, ip6Status, Ptr<Ip6::Status>);
  QOR_FIXED(134, allIntfStatusDir, Ptr<Interface::AllIntfStatusDir>);
  QOR_FIXED(135, routingHwRouteStatus, Ptr<Routing::Hardware::RouteStatus>);
  QOR_FIXED(136, vrfIdMapStatus, Ptr<Vrf::VrfIdMap::Status>);
  QOR_FIXED(137, vrfNameStatus, Ptr<Vrf::VrfIdMap::NameToIdMapWrapper>);
  QOR_FIXED(138, rovaBgpInput, Ptr<RovaBgpInput>);
  QOR_FIXED(139, bgpPeerStateDir, Ptr<Qor::Dir>);
  QOR_FIXED(140, stunClientStatus, Ptr<Stun::StunClientStatus>);
  QOR_FIXED(141, stunClientAppStatusDir, Ptr<Qor::Dir>);
  QOR_FIXED(142, stunServerStatus, Ptr<Stun::ServerStatus>);
  QOR_FIXED(143, vtiStatusDir, Ptr<Vxlan::VtiStatusDir>);
  QOR_FIXED(144, appProfileIdMap, Ptr<Classification::AppProfileIdMap>);
  QOR_FIXED(145, halvoCommonDir, Ptr<Halvo::HalvoCommonDir>);
  QOR_FIXED(146, pomoSessStatus, Ptr<PomoTessel::PomoSessStatus>);
  QOR_FIXED(147, rovaCounter, Ptr<RovaDorvo::RovaCounters>);
  QOR_FIXED(148, snapShotRequest, Ptr<RovaCounterSnapShotRequest>);

  // Inputs that a neighbour writes, unless it is switched off.
  QOR_FIXED(149, nexthopStatus, Ptr<Routing::NexthopStatus>);
  QOR_FIXED(150, forwardingGenStatus, Ptr<Tessel::FibGen::ForwardingStatus>);
  QOR_FIXED(151, ipsecPathStatusDir, Ptr<Ipsec::Path::PathStatusDir>);
  QOR_FIXED(152, hwPathStatus, Ptr<HwPathStatus>);
  QOR_FIXED(153, pomoSessStateStatus, Ptr<PomoTessel::PomoSessStateStatus>);

  // Outputs and stores. They outlive a restart.
  QOR_FIXED(258, rovaStatusDir, Ptr<RovaStatusDir>);
  QOR_FIXED(259, pathStatusDir, Ptr<PathStatusDir>);
  QOR_FIXED(260, peerStatus, Ptr<PeerStatus>);
  QOR_FIXED(261, vrfStatus, Ptr<VrfStatus>);
  QOR_FIXED(262, lbProfileStatus, Ptr<LbProfileStatus>);
  QOR_FIXED(263, pathConfigDir, Ptr<PathConfigDir>);
  QOR_FIXED(264, pathResolutionStatus, Ptr<PathResolutionStatus>);
  QOR_FIXED(265, siteGroupStatus, Ptr<SiteGroupStatus>);
  QOR_FIXED(266, nexthopConfig, Ptr<Routing::NexthopConfig>);
  QOR_FIXED(267, routeInput, Ptr<Routing::RouteInput>);
  QOR_FIXED(268, arpInputConfig, Ptr<Arp::InputConfig>);
  QOR_FIXED(269, ipsecPathConfigDir, Ptr<Ipsec::Path::PathConnConfig>);
  QOR_FIXED(270, ipsecControllerStatus, Ptr<Ipsec::Controller::Status>);
  QOR_FIXED(271, rovaBgpOutput, Ptr<RovaBgpOutput>);
  QOR_FIXED(272, rovaStunClientConfig, Ptr<Stun::ClientAppConfig>);
  QOR_FIXED(273, rovaStunInput, Ptr<RovaStunInput>);
  QOR_FIXED(274, rovaStunUserStatus, Ptr<Stun::StunUserStatus>);
  QOR_FIXED(275, rovaFeaturePolicyDir, Ptr<Classification::FeaturePolicyDir>);
  QOR_FIXED(276, remoteVtepMtuStatus, Ptr<Halvo::DirectPathRemoteVtepMtuStatus>);
  QOR_FIXED(277, rovaPathIdStore, Ptr<RovaPathIdStore>);
  QOR_FIXED(278, rovaWanIdStore, Ptr<WanIdToLocalIntfInfo>);

  // The agent's own. They are new at every start.
  QOR_FIXED(386, rovaDb, Ptr<RovaDb>);
  QOR_FIXED(387, rovaLifecycleInfo, Ptr<RovaLifecycleInfo>);
  QOR_FIXED(388, rovaChildSmDeleteStatus, Ptr<RovaChildSmDeleteStatus>);

  /// A router fresh from the factory: the default VRF, a BGP speaker without sessions and a STUN
  /// client without answers.
  void renewInputs();
  void renewOutputs();
  void renewAgentState();

  /// Creates or renumbers a VRF, or removes it, in all three tables that list it.
  void vrfIs(const L3::VrfName& name, U32 id);
  void vrfDel(const L3::VrfName& name);

  /// The status of a path, in whichever VRF; null when it has none.
  Ptr<PathStatusEntry> pathStatusEntry(RovaPathIndex index) const;
};

}  // namespace Rova
