/// Follows one peer of a pair's remote group. It turns the changes of the peer's vias into elements
/// of the pair's queue, and carries its name and via type into its status entry.
#pragma once

#include "pathmgmt/RovaPathMgmtSm.h"

namespace Rova {

class RovaPathMgmtSm::QorRemote final : public Qor::NotifieeConst<RemoteViaConfig, RovaPathMgmtSm> {
 public:
  QorRemote(const Ptr<const RemoteViaConfig>& remote, RovaPathMgmtSm& rovaPathMgmtSm);

  RemoteViaType viaType() const { return notifier()->remoteViaType(); }

  void handleInitialized();
  /// Queues every via of the peer.
  void handleRemoteVia();
  /// Queues the vias of a BGP or STUN peer with the IPsec profile that now applies.
  void updateIpsecProfile();
  void onNotifierReplaced(const RemoteViaConfig& old);

 private:
  void onZombie() override { handleRemoteDelete(); }

  void handleRemoteVia(RemoteWanId remoteWanId);
  void handleStaticViaIpsecProfileChange();
  void handleRemoteViaType();
  void handlePeerName();
  void handlePeerNameDelete();
  void handleRemoteDelete();

  const Kerno::IpGenAddr& peer() const { return notifier()->peer(); }
  bool isViaTypeAllowed() const;
  bool isRefusedAsDynamicPeer() const;
  void queue(BacklogOperation operation, RemoteWanId remoteWanId, const RovaWanEndpoint& endpoint,
             bool ipsecProfileChanged);

  /// The endpoint last queued for each via, which its delete still needs when the via is gone.
  Qor::Map<RemoteWanId, RovaWanEndpoint> wanIdToRemoteEncap_;
};

}  // namespace Rova
