/// The operator's configuration. The library only reads it.
#pragma once

#include "platform/halvo/Halvo.h"
#include "platform/sorn/Sorn.h"
#include "types/RovaValues.h"

namespace Rova {

struct LocalIntfConfig {
  L3::VrfName vrfName;        ///< The default VRF must be spelt out: "default".
  Kerno::IpGenAddr publicIp;  ///< Unset for none.
  QOR_VALUE(LocalIntfConfig, vrfName, publicIp);
};

class IntfStunProfileMap : public Qor::Entity {
 public:
  QOR_ENTITY(IntfStunProfileMap);
  QOR_KEY(258, intfId, Kerno::IntfId);
  QOR_SET(259, serverProfile, String);
};

class IpStunProfileMap : public Qor::Entity {
 public:
  QOR_ENTITY(IpStunProfileMap);
  QOR_KEY(258, ipAddr, Kerno::IpGenAddr);
  QOR_SET(259, serverProfile, String);
};

/// A statically configured peer.
class RovaStaticViaConfig : public Qor::Entity {
 public:
  QOR_ENTITY(RovaStaticViaConfig);
  QOR_KEY(258, remoteAddr, Kerno::IpGenAddr);
  QOR_ATTR(259, peerName, String);
  QOR_MAP(260, remoteEncap, Kerno::IpGenAddr, bool);  ///< The via addresses; only keys count.
};

class PathGroupConfig : public Qor::Entity {
 public:
  QOR_ENTITY(PathGroupConfig);
  QOR_KEY(130, name, String);
  QOR_MAP(258, localIntf, Kerno::IntfId, LocalIntfConfig);
  QOR_CHILDREN(259, intfStunConfig, IntfStunProfileMap);
  QOR_MAP(260, localIp, Kerno::IpGenAddr, Kerno::IpGenAddr);  ///< To its public address, if any.
  QOR_CHILDREN(261, ipStunConfig, IpStunProfileMap);
  QOR_CHILDREN(262, remoteViaConfig, RovaStaticViaConfig);
  QOR_ATTR(263, remoteDynamic, bool);  ///< Vias are advertised and learnt over BGP.
  QOR_ATTR(264, preferLocalIp, bool);
  QOR_ATTR(265, ipsecProfile, String);  ///< Empty for no IPsec.
  QOR_ATTR(266, dynamicPeerNoIpsec, bool);

  // The path parameters, which every path's status entry repeats.
  QOR_ATTR(267, mss, U16);
  QOR_ATTR(268, idlePathProbe, bool);
  QOR_ATTR(269, keepaliveInterval, S32);
  QOR_ATTR(270, feedbackScale, U16);
  QOR_ATTR(271, mtu, S16);
  QOR_ATTR(272, mtuDiscInterval, U16);  ///< 0 for the router-wide one.
  QOR_ATTR(273, pathGroupId, Sorn::PathGroupId);
  QOR_ATTR(274, flowAssignmentLan, bool);

  QOR_SET(275, pathViaPairSet, RovaPathViaPair);  ///< The pairs that the group imports.
};

/// Whether the group secures its paths to a via of that type.
IpsecConfigState ipsecStateOf(const PathGroupConfig& config, RemoteViaType viaType);

class LoadBalanceProfile : public Qor::Entity {
 public:
  QOR_ENTITY(LoadBalanceProfile);
  QOR_KEY(258, profileName, String);
  QOR_MAP(259, pathGroupPriority, String, Sorn::PathGroupPriority);
  QOR_ATTR(260, latency, U32);
  QOR_ATTR(261, jitter, U32);
  QOR_ATTR(262, lossRate, U32);
};

class RovaCliConfig : public Halvo::HalvoCliConfig {
 public:
  QOR_DERIVED_ENTITY(RovaCliConfig, HalvoCliConfig);
  QOR_ATTR(387, udpPort, U16, kDefaultUdpPort);
  QOR_ATTR(388, mtuDiscInterval, U16, 600);
  QOR_CHILDREN(393, pathGroupConfig, PathGroupConfig);
  QOR_CHILDREN(395, loadBalanceProfile, LoadBalanceProfile);
};

}  // namespace Rova
