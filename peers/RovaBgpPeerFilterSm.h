/// Admits the routers that BGP carries for one path group, by their place in the fabric and ours.
/// Reads the BGP input and the node status; writes `RovaBgpFilteredPeer`.
#pragma once

#include "platform/fenna/Reactor.h"
#include "types/RovaBgp.h"

namespace Sorn {

/// How far apart two nodes are: the widest of site, zone and region in which they differ.
QOR_ENUM(NodeScope, intraSite = 1, interSite, interZone, interRegion);

}  // namespace Sorn

namespace Rova {

/// The admitted routers of one path group.
class RovaBgpFilteredPeer : public Qor::Entity {
 public:
  QOR_ENTITY(RovaBgpFilteredPeer);
  QOR_MAP(130, router, Kerno::IpGenAddr, Ptr<const RovaDynamicViaConfig>);

  /// Stores the router under its own address.
  void routerIs(const Ptr<const RovaDynamicViaConfig>& router);
};

Ptr<RovaBgpFilteredPeer> rovaBgpFilteredPeerFactory();

class RovaBgpPeerFilterSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaBgpPeerFilterSm);
  RovaBgpPeerFilterSm(String pgName, Ptr<const Sorn::SornNodeStatus> sornNodeStatus,
                      Ptr<const RovaBgpInput> rovaBgpInput,
                      Ptr<const RovaBgpPathGroup> remotePathGroup,
                      Ptr<RovaBgpFilteredPeer> rovaBgpFilteredPeer);

 private:
  void handleBgpPeerInfo();
  void handleBgpPeerInfo(const Kerno::IpGenAddr& peer);
  void handleDestroy();
  void doCleanup() override { handleDestroy(); }

  void admit(const Ptr<const RovaDynamicViaConfig>& router);
  void withdraw(const Kerno::IpGenAddr& peer);

  bool isPeerAllowed(const Sorn::SornNodeInfo& peer) const;
  bool isPeerAllowedInWanFabric(const Sorn::SornNodeInfo& peer) const;
  bool isPeerAllowedLegacy(const Sorn::SornNodeInfo& peer) const;
  Sorn::NodeScope selfToPeerScope(const Sorn::SornNodeInfo& peer) const;

  const String pgName_;
  const Ptr<const Sorn::SornNodeStatus> sornNodeStatus_;  ///< May be null: all are admitted.
  const Ptr<const RovaBgpInput> rovaBgpInput_;
  const Ptr<const RovaBgpPathGroup> remotePathGroup_;
  const Ptr<RovaBgpFilteredPeer> rovaBgpFilteredPeer_;
};

Ptr<RovaBgpPeerFilterSm> rovaBgpPeerFilterSmFactory(
    const String& pgName, const Ptr<const Sorn::SornNodeStatus>& sornNodeStatus,
    const Ptr<const RovaBgpInput>& rovaBgpInput, const Ptr<const RovaBgpPathGroup>& remotePathGroup,
    const Ptr<RovaBgpFilteredPeer>& rovaBgpFilteredPeer);

}  // namespace Rova
