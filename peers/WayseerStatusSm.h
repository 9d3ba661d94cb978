/// Tells the IPsec controller whether a route reflector is reachable: a static peer with an
/// established BGP session in the default VRF. Reads the peer status and the BGP session tables;
/// writes `connectionStatus`.
#pragma once

#include "platform/brumo/Dump.h"
#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"
#include "platform/ipsec/Ipsec.h"
#include "platform/qor/Dir.h"
#include "platform/qorfenna/Backlog.h"
#include "platform/qorfenna/Children.h"
#include "platform/qorfenna/EntryWatch.h"
#include "platform/routing/Routing.h"
#include "types/RovaStatus.h"

namespace Rova {

/// Follows one table of sessions. A task judges the peers that have changed, so that a burst of
/// changes costs one evaluation and a short flap does not reach the controller.
///
/// It hears every change from construction to teardown, switched on or not: a peer that it missed
/// would never be judged again until its next change.
class WayseerStatusSm : public Fenna::Reactor {
 public:
  using SessionTable = Routing::Bgp::BgpPeerAfiSafiStateTable;

  FENNA_CREATOR(WayseerStatusSm);
  WayseerStatusSm(Ptr<Brumo::TaskScheduler> scheduler,
                  Ptr<const SessionTable> bgpPeerAfiSafiStateTable,
                  Ptr<const PeerStatus> rovaPeerStatus,
                  Ptr<Ipsec::Controller::Status> ipsecControllerStatus);

  const Ptr<const SessionTable>& bgpPeerAfiSafiStateTable() const {
    return bgpPeerAfiSafiStateTable_;
  }

  void dumpState(Brumo::DumpContext& context, U32 indent) const;

 private:
  using Session = Routing::Bgp::BgpPeerAfiSafiState;
  using BgpPeerState = Routing::Bgp::BgpPeerState;

  void handleInitialized();
  void doCleanup() override;

  void handleBgpPeer(const Kerno::IpGenAddr& peer);
  void handleBgpPeerState(const Kerno::IpGenAddr& peer, const BgpPeerState* prev,
                          const BgpPeerState* curr);
  void handleRovaPeer(const Kerno::IpGenAddr& peer);
  void handleRovaPeerViaType(const Kerno::IpGenAddr& peer, const RemoteViaType* prev,
                             const RemoteViaType* curr);

  void backlogIs(const Kerno::IpGenAddr& peer);
  void backlogTaskRunTopLevel();
  void processBacklogElem(const Kerno::IpGenAddr& peer);
  void updateWayseer(const Kerno::IpGenAddr& peer, bool add);
  void handleWayseer(const Kerno::IpGenAddr& peer);

  const Ptr<const SessionTable> bgpPeerAfiSafiStateTable_;
  const Ptr<const PeerStatus> rovaPeerStatus_;
  const Ptr<Ipsec::Controller::Status> ipsecControllerStatus_;
  const Ptr<Brumo::Task> backlogTask_;

  QorFenna::EntryWatch<Session, BgpPeerState> bgpPeerStates_{*this};
  QorFenna::EntryWatch<PeerStatusEntry, RemoteViaType> viaTypes_{*this};
  QorFenna::Backlog<Kerno::IpGenAddr> backlog_;
  Qor::Set<Kerno::IpGenAddr> wayseer_;  ///< The reachable route reflectors.
};

/// Keeps one `WayseerStatusSm` while the default VRF has a table of sessions.
class VrfBgpPeerAfiSafiStateTableDirSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(VrfBgpPeerAfiSafiStateTableDirSm);
  VrfBgpPeerAfiSafiStateTableDirSm(Ptr<Brumo::TaskScheduler> scheduler,
                                   Ptr<const Qor::Dir> vrfBgpPeerAfiSafiStateTableDir,
                                   Ptr<const PeerStatus> rovaPeerStatus,
                                   Ptr<Ipsec::Controller::Status> ipsecControllerStatus);

  /// Null while the default VRF has no table. It is switched with us.
  const Ptr<WayseerStatusSm>& wayseerStatusSm() const { return wayseerStatusSm_.get(); }

  void dumpState(Brumo::DumpContext& context, U32 indent) const;

 private:
  void handleInitialized();
  void handleDirEntry(const String& name);
  Ptr<const WayseerStatusSm::SessionTable> defaultVrfTable() const;

  const Ptr<Brumo::TaskScheduler> scheduler_;
  const Ptr<const Qor::Dir> vrfBgpPeerAfiSafiStateTableDir_;
  const Ptr<const PeerStatus> rovaPeerStatus_;
  const Ptr<Ipsec::Controller::Status> ipsecControllerStatus_;
  const String defaultVrfName_ = L3::kDefaultVrf;  ///< The only VRF whose table gets a machine.
  QorFenna::Child<WayseerStatusSm> wayseerStatusSm_{*this};
};

Ptr<WayseerStatusSm> wayseerStatusSmFactory(
    const Ptr<Brumo::TaskScheduler>& scheduler,
    const Ptr<const Routing::Bgp::BgpPeerAfiSafiStateTable>& bgpPeerAfiSafiStateTable,
    const Ptr<const PeerStatus>& rovaPeerStatus,
    const Ptr<Ipsec::Controller::Status>& ipsecControllerStatus);

Ptr<VrfBgpPeerAfiSafiStateTableDirSm> vrfBgpPeerAfiSafiStateTableDirSmFactory(
    const Ptr<Brumo::TaskScheduler>& scheduler,
    const Ptr<const Qor::Dir>& vrfBgpPeerAfiSafiStateTableDir,
    const Ptr<const PeerStatus>& rovaPeerStatus,
    const Ptr<Ipsec::Controller::Status>& ipsecControllerStatus);

}  // namespace Rova
