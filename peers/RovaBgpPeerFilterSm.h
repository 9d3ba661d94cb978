/// Admits the routers that BGP carries for one path group, by their place in the fabric and ours.
/// Reads the BGP input and the node status; writes `RovaBgpFilteredPeer`.
#pragma once

#include "platform/fenna/Reactor.h"
#include "types/RovaBgp.h"

namespace Rova {

class RovaBgpFilteredPeer : public Qor::Entity {
 public:
  QOR_ENTITY(RovaBgpFilteredPeer);
  QOR_MAP(130, router, Kerno::IpGenAddr, Ptr<const RovaDynamicViaConfig>);
};

Ptr<RovaBgpFilteredPeer> rovaBgpFilteredPeerFactory();

class RovaBgpPeerFilterSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaBgpPeerFilterSm);
  RovaBgpPeerFilterSm(String pgName, Ptr<const Sorn::SornNodeStatus> sornNodeStatus,
                      Ptr<const RovaBgpInput> rovaBgpInput,
                      Ptr<const RovaBgpPathGroup> remotePathGroup,
                      Ptr<RovaBgpFilteredPeer> rovaBgpFilteredPeer);
};

Ptr<RovaBgpPeerFilterSm> rovaBgpPeerFilterSmFactory(
    const String& pgName, const Ptr<const Sorn::SornNodeStatus>& sornNodeStatus,
    const Ptr<const RovaBgpInput>& rovaBgpInput, const Ptr<const RovaBgpPathGroup>& remotePathGroup,
    const Ptr<RovaBgpFilteredPeer>& rovaBgpFilteredPeer);

}  // namespace Rova
