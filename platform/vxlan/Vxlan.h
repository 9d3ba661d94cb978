/// The VXLAN library's tunnel interfaces, which give the VNI of each VRF and the router id.
#pragma once

#include "platform/intf/Intf.h"

namespace Vxlan {

class VtiStatus : public Qor::Entity {
 public:
  QOR_ENTITY(VtiStatus);
  QOR_KEY(258, intfId, Kerno::IntfId);
  QOR_ATTR(265, operStatus, Interface::OperStatus);
  QOR_ATTR(517, localVtepAddr, Kerno::IpAddr);
  QOR_MAP(526, vrfToVniMap, L3::VrfName, U32);
};

class VtiStatusDir : public Qor::Entity {
 public:
  QOR_ENTITY(VtiStatusDir);
  QOR_CHILDREN(386, vtiStatus, VtiStatus);
};

}  // namespace Vxlan
