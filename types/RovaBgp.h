/// Path groups as BGP carries them: what the speaker has learnt, and what it is to advertise.
#pragma once

#include "platform/sorn/Sorn.h"
#include "types/RovaValues.h"

namespace Rova {

/// The vias of one router in one path group.
class RovaDynamicViaConfig : public Qor::Entity {
 public:
  QOR_ENTITY(RovaDynamicViaConfig);
  QOR_KEY(258, peer, Kerno::IpGenAddr);
  QOR_VALUES(259, via, RovaPathGroupExportInfo, wanId);
};

class RovaBgpPathGroup : public Qor::Entity {
 public:
  QOR_ENTITY(RovaBgpPathGroup);
  QOR_KEY(130, name, String);
  QOR_CHILDREN(258, router, RovaDynamicViaConfig);
};

class RovaBgpInput : public Qor::Entity {
 public:
  QOR_ENTITY(RovaBgpInput);
  QOR_CHILDREN(258, remotePathGroup, RovaBgpPathGroup);
  QOR_MAP(259, remoteNodeInfo, Kerno::IpGenAddr, Sorn::SornNodeInfo);
};

class RovaBgpOutput : public Qor::Entity {
 public:
  QOR_ENTITY(RovaBgpOutput);
  QOR_CHILDREN(258, localPathGroup, RovaBgpPathGroup);
};

}  // namespace Rova
