/// The nested reactors of `RovaRemoteViaConfigSm`: one per peer and source of vias. Each reads the
/// entity in which its source describes the peer, and writes the peer's record unless a stronger
/// source holds it.
///
/// When another entity takes the place of theirs, they write its vias before they withdraw those
/// that it lacks, so that the peer does not pass through a weaker source in between.
#pragma once

#include "peers/RovaRemoteViaConfigSm.h"

namespace Rova {

/// A configured peer.
class RovaRemoteViaConfigSm::NestedSm_RemoteStatic final
    : public Qor::NotifieeConst<RovaStaticViaConfig, RovaRemoteViaConfigSm> {
 public:
  NestedSm_RemoteStatic(Ptr<const RovaStaticViaConfig> entry, RovaRemoteViaConfigSm& owner);

  void handleInitialized();
  void onNotifierReplaced(const RovaStaticViaConfig& old);
  void updateAllVias(bool ipsecProfileChanged);

 private:
  const Kerno::IpGenAddr& peer() const { return notifier()->remoteAddr(); }

  void handlePeerName();
  void handleRemoteViaStatic();
  void handleRemoteViaStatic(const Kerno::IpGenAddr& via);
  void handleRemoteViaStaticDelete();
  void onZombie() override { handleRemoteViaStaticDelete(); }

  void updateRemoteViaStatic(const Kerno::IpGenAddr& via, bool isDelete, bool ipsecProfileChanged);
  void addVia(const Kerno::IpGenAddr& via, bool ipsecProfileChanged);
  void deleteVia(const Kerno::IpGenAddr& via);
};

/// A router that the admission filter has let in.
class RovaRemoteViaConfigSm::NestedSm_RemoteBgp final
    : public Qor::NotifieeConst<RovaDynamicViaConfig, RovaRemoteViaConfigSm> {
 public:
  NestedSm_RemoteBgp(Ptr<const RovaDynamicViaConfig> router, RovaRemoteViaConfigSm& owner);

  void onNotifierReplaced(const RovaDynamicViaConfig& old);
  void handleRemoteViaBgp();

 private:
  const Kerno::IpGenAddr& peer() const { return notifier()->peer(); }

  void handleRemoteViaBgp(RovaWanId wanId);
  void handleRemoteViaBgpDelete();
  void onZombie() override { handleRemoteViaBgpDelete(); }
};

/// A peer that has bindings with our STUN server. Every path group sees every client.
class RovaRemoteViaConfigSm::NestedSm_RemoteStunClient final
    : public Qor::NotifieeConst<RovaStunViaConfig, RovaRemoteViaConfigSm> {
 public:
  NestedSm_RemoteStunClient(Ptr<const RovaStunViaConfig> client, RovaRemoteViaConfigSm& owner);

  void onNotifierReplaced(const RovaStunViaConfig& old);
  void handleRemoteViaStun();

 private:
  const Kerno::IpGenAddr& peer() const { return notifier()->peer(); }

  void handleRemoteViaStun(RovaWanId wanId);
  void handleRemoteViaStunDelete();
  void onZombie() override { handleRemoteViaStunDelete(); }

  void takeVia(RovaWanId wanId, RovaWanEndpoint endpoint);
  void withdrawVia(RovaWanId wanId);
};

/// The key of a via that the peer has numbered itself.
inline RemoteWanId learntWanId(RovaWanId wanId) { return {.wanId = wanId, .fromRemotePeer = true}; }

}  // namespace Rova
