/// Tells the IPsec controller whether a route reflector is reachable: a static peer with an
/// established BGP session in the default VRF.
#pragma once

#include "platform/brumo/Dump.h"
#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"
#include "platform/ipsec/Ipsec.h"
#include "platform/qor/Dir.h"
#include "platform/routing/Routing.h"
#include "types/RovaStatus.h"

namespace Rova {

class VrfBgpPeerAfiSafiStateTableDirSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(VrfBgpPeerAfiSafiStateTableDirSm);
  VrfBgpPeerAfiSafiStateTableDirSm(Ptr<Brumo::TaskScheduler> scheduler,
                                   Ptr<const Qor::Dir> vrfBgpPeerAfiSafiStateTableDir,
                                   Ptr<const PeerStatus> rovaPeerStatus,
                                   Ptr<Ipsec::Controller::Status> ipsecControllerStatus);

  void dumpState(Brumo::DumpContext& context, U32 indent) const;
};

Ptr<VrfBgpPeerAfiSafiStateTableDirSm> vrfBgpPeerAfiSafiStateTableDirSmFactory(
    const Ptr<Brumo::TaskScheduler>& scheduler,
    const Ptr<const Qor::Dir>& vrfBgpPeerAfiSafiStateTableDir,
    const Ptr<const PeerStatus>& rovaPeerStatus,
    const Ptr<Ipsec::Controller::Status>& ipsecControllerStatus);

}  // namespace Rova
