/// The status of paths, peers and VRFs, which the library publishes for other agents.
#pragma once

#include "platform/halvo/Halvo.h"
#include "platform/sorn/Sorn.h"
#include "types/RovaValues.h"

namespace Rova {

// One step from this router to a peer: the WAN ids of both ends and the peer's address. The two
// ids have different types, so they cannot be swapped unnoticed.
struct RovaHop {
  RovaWanId localWanId;
  RemoteWanId remoteWanId;
  Kerno::IpGenAddr remotePeerIp;
  QOR_VALUE(RovaHop, localWanId, remoteWanId, remotePeerIp);
};

/// What the forwarding plane needs to program a path.
struct HwPathInfo {
  // Type and state start as unknown and down, so a value that nobody has filled in does not pass
  // for a working path.
  PathType pathType = PathType::unknown;
  PathState pathState = PathState::down;
  Via pathVia;
  U32 ipsecEncapId = 0;
  QOR_VALUE(HwPathInfo, pathType, pathState, pathVia, ipsecEncapId);
};

// Published state of one path. Its attribute numbers run from 258 to 282 without a gap, and a new
// attribute needs a number of its own.
class PathStatusEntry : public Qor::Entity {
 public:
  QOR_ENTITY(PathStatusEntry);
  // Index 0 stands for "no path" in lookups, so it cannot name a real one.
  QOR_KEY(258, pathIndex, RovaPathIndex);
  QOR_ATTR(259, pgName, String);
  QOR_ATTR(260, rovaHop, RovaHop);
  QOR_ATTR(261, pathKey, PathKey);
  QOR_ATTR(262, pathViaPair, RovaPathViaPair);
  QOR_ATTR(263, viaType, RemoteViaType);
  QOR_ATTR(264, localIntf, Kerno::IntfId);
  QOR_ATTR(265, interfaceTag, U32);
  QOR_ATTR(266, label, Sorn::SegmentLabel);
  QOR_ATTR(267, pathMtu, Sorn::PathMtu);
  QOR_ATTR(268, localEndPoint, RovaWanEndpoint);
  QOR_ATTR(269, remoteEndPoint, RovaWanEndpoint);
  QOR_ATTR(270, useDefaultDstPort, bool);
  QOR_ATTR(271, mssEgress, U16);
  // From here to pathGroupId the attributes have the types of their counterparts in
  // PathGroupConfig; a type changed there has to change here too.
  QOR_ATTR(272, idlePathProbe, bool);
  QOR_ATTR(273, keepaliveInterval, S32);
  QOR_ATTR(274, feedbackScale, U16);
  QOR_ATTR(275, mtuConfig, S16);
  QOR_ATTR(276, mtuDiscIntervalConfig, U16);
  QOR_ATTR(277, pathGroupId, Sorn::PathGroupId);
  QOR_ATTR(278, lanPathGroup, bool);
  QOR_ATTR(279, exportToWayseer, bool);
  QOR_ATTR(280, pathInfo, HwPathInfo);
  // Type, state, via and IPsec id form one value, so they are replaced together and a reader does
  // not see a new state with an old via.
  QOR_ATTR(281, programmed, bool);
  QOR_ATTR(282, pathRouteState, PathRouteState);
};

// The paths of one VRF by index. A path is reached from PathStatusDir by VRF name and then by
// index.
class PathStatus : public Qor::Entity {
 public:
  QOR_ENTITY(PathStatus);
  QOR_KEY(258, vrfName, L3::VrfName);
  QOR_CHILDREN(259, pathStatusEntry, PathStatusEntry);
};

class PathStatusDir : public Qor::Entity {
 public:
  QOR_ENTITY(PathStatusDir);
  QOR_CHILDREN(258, pathStatus, PathStatus);
  QOR_COUNTER(259, ipsecGenId, U64);  ///< Numbers the IPsec configurations, across restarts.
};

// One entry for each peer address, however many paths lead to it.
class PeerStatusEntry : public Qor::Entity {
 public:
  QOR_ENTITY(PeerStatusEntry);
  QOR_KEY(258, peer, Kerno::IpGenAddr);
  QOR_ATTR(259, viaType, RemoteViaType);
  QOR_ATTR(260, peerName, String);
  // A set, so a pair is held once even if it is added again.
  QOR_SET(261, pathViaPair, RovaPathViaPair);  ///< The pairs that use the peer.
  QOR_SET(262, pathGroupWithPeerName, String);
};

class PeerStatus : public Qor::Entity {
 public:
  QOR_ENTITY(PeerStatus);
  QOR_CHILDREN(258, peerStatusEntry, PeerStatusEntry);
};

// Both ids are needed: application profiles 1 and 2 in VRF 5 are two separate keys.
struct VrfAppKey {
  U32 vrfId = 0;
  Halvo::AppProfileId appProfileId = 0;
  QOR_VALUE(VrfAppKey, vrfId, appProfileId);
};

// Carries the names beside the ids, so a reader can show an entry without looking them up
// elsewhere.
struct VrfApp {
  VrfAppKey key;
  L3::VrfName vrfName;
  String appProfileName;
  QOR_VALUE(VrfApp, key, vrfName, appProfileName);
};

class VrfStatus : public Qor::Entity {
 public:
  QOR_ENTITY(VrfStatus);
  QOR_MAP(258, vrfIdToName, U32, L3::VrfName);
  // Indexed by the key inside the value, so there is at most one entry for a VRF and application
  // profile.
  QOR_VALUES(259, vrfApp, VrfApp, key);
};

}  // namespace Rova
