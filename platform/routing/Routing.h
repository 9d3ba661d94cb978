/// The routing library apart from next hops: VRFs in hardware, route and ARP input, BGP sessions.
#pragma once

#include "platform/kerno/Kerno.h"
#include "platform/qor/Entity.h"

namespace Routing {

namespace Hardware {

class VrfStatus : public Qor::Entity {
 public:
  QOR_ENTITY(VrfStatus);
  QOR_KEY(258, vrfName, L3::VrfName);
  QOR_ATTR(259, vrfId, U32);
};

/// A VRF is fully created once it is listed here.
class RouteStatus : public Qor::Entity {
 public:
  QOR_ENTITY(RouteStatus);
  QOR_CHILDREN(267, vrfStatus, VrfStatus);
};

}  // namespace Hardware

struct RouteKey {
  Kerno::IpAddrWithMask prefix;
  U8 preference = 0;
  QOR_VALUE(RouteKey, prefix, preference);
};

struct Via {
  Kerno::IpGenAddr hop;
  Kerno::IntfId intfId;
  QOR_VALUE(Via, hop, intfId);
};

QOR_ENUM(RouteType, forward, drop);

class Route : public Qor::Entity {
 public:
  QOR_ENTITY(Route);
  QOR_KEY(258, key, RouteKey);
  QOR_ATTR(259, routeType, RouteType);
  QOR_MAP(260, via, Via, U32);  ///< Each with its attribute word.
};

class RouteInput : public Qor::Entity {
 public:
  QOR_ENTITY(RouteInput);
  QOR_CHILDREN(258, route, Route);

  Fenna::Ptr<Route> routeIs(const RouteKey& key, RouteType type);
};

namespace Bgp {

QOR_ENUM(BgpPeerState, unknown, idle, connect, active, openSent, openConfirm, established);

class BgpPeerAfiSafiState : public Qor::Entity {
 public:
  QOR_ENTITY(BgpPeerAfiSafiState);
  QOR_KEY(258, peer, Kerno::IpGenAddr);
  QOR_ATTR(260, bgpPeerState, BgpPeerState);
};

class BgpPeerAfiSafiStateTable : public Qor::Entity {
 public:
  QOR_ENTITY(BgpPeerAfiSafiStateTable);
  QOR_CHILDREN(259, bgpPeerAfiSafiState, BgpPeerAfiSafiState);
};

}  // namespace Bgp
}  // namespace Routing

namespace Arp {

class InputConfigVrf : public Qor::Entity {
 public:
  QOR_ENTITY(InputConfigVrf);
  QOR_KEY(258, vrfName, L3::VrfName);
  QOR_MAP(259, entry, Kerno::IpGenAddr, Fenna::String);  ///< To the link-layer address.

  void afEntryDelAll(Kerno::AddressFamily family);
};

class InputConfig : public Qor::Entity {
 public:
  QOR_ENTITY(InputConfig);
  QOR_CHILDREN(258, vrf, InputConfigVrf);
};

}  // namespace Arp
