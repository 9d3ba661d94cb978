/// The status of the router's interfaces: their MTU and their addresses.
#pragma once

#include "platform/kerno/Kerno.h"
#include "platform/qor/Entity.h"

namespace Interface {

QOR_ENUM(OperStatus, unknown, up, down);

class IntfStatus : public Qor::Entity {
 public:
  QOR_ENTITY(IntfStatus);
  QOR_KEY(258, intfId, Kerno::IntfId);
  QOR_ATTR(259, mtu, U32, 1500);
  QOR_ATTR(265, operStatus, OperStatus, OperStatus::up);
};

class AllIntfStatusDir : public Qor::Entity {
 public:
  QOR_ENTITY(AllIntfStatusDir);
  QOR_CHILDREN(258, intfStatus, IntfStatus);
};

}  // namespace Interface

namespace Ip {

class IpIntfStatus : public Qor::Entity {
 public:
  QOR_ENTITY(IpIntfStatus);
  QOR_KEY(258, intfId, Kerno::IntfId);
  QOR_ATTR(259, activeAddrWithMask, Kerno::IpAddrWithMask);  ///< The primary address.
  QOR_ATTR(260, vrf, L3::VrfName, L3::kDefaultVrf);
  QOR_MAP(269, secondaryAddr, Kerno::IpAddrWithMask, bool);  ///< Each with whether it is active.
};

class Status : public Qor::Entity {
 public:
  QOR_ENTITY(Status);
  QOR_CHILDREN(258, ipIntfStatus, IpIntfStatus);
};

}  // namespace Ip

namespace Ip6 {

/// Nothing of it is read.
class Status : public Qor::Entity {
 public:
  QOR_ENTITY(Status);
};

}  // namespace Ip6
