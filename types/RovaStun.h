/// What the STUN exchange learns of peers, and what it keeps about our own endpoints.
#pragma once

#include "platform/stun/Stun.h"
#include "types/RovaValues.h"

namespace Rova {

/// One WAN endpoint of a peer, as its binding request showed it.
struct RovaStunEndpoint {
  RovaWanId wanId;
  RovaWanEndpoint endpoint;
  Stun::StunResponseKey brkey;
  String pgName;  ///< The sender's path group; empty when it named none.
  QOR_VALUE(RovaStunEndpoint, wanId, endpoint, brkey, pgName);
};

class RovaStunViaConfig : public Qor::Entity {
 public:
  QOR_ENTITY(RovaStunViaConfig);
  QOR_KEY(258, peer, Kerno::IpGenAddr);
  QOR_VALUES(259, via, RovaStunEndpoint, wanId);
};

class RovaStunInput : public Qor::Entity {
 public:
  QOR_ENTITY(RovaStunInput);
  QOR_CHILDREN(130, stunClient, RovaStunViaConfig);
};

/// The peer and WAN id that a binding claims.
struct RovaStunBrkeyToPeer {
  Stun::StunResponseKey brkey;
  Kerno::IpGenAddr peer;
  RovaWanId wanId;
  QOR_VALUE(RovaStunBrkeyToPeer, brkey, peer, wanId);
};

/// The STUN server profiles of one local WAN id.
class StunServerProfile : public Qor::Entity {
 public:
  QOR_ENTITY(StunServerProfile);
  QOR_KEY(130, wanId, RovaWanId);
  QOR_SET(131, serverProfile, String);
};

/// The active paths that use one binding.
class StunBrkeyToPathIndexSet : public Qor::PlainEntity {
 public:
  QOR_ENTITY(StunBrkeyToPathIndexSet);
  QOR_KEY(130, brkey, Stun::StunResponseKey);
  QOR_SET(131, pathIndexSet, RovaPathIndex);
};

Ptr<RovaStunInput> rovaStunInputFactory();
Ptr<StunServerProfile> stunServerProfileFactory(RovaWanId wanId);
Ptr<StunBrkeyToPathIndexSet> stunBrkeyToPathIndexSetFactory(const Stun::StunResponseKey& brkey);

}  // namespace Rova
