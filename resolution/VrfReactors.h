/// The nested reactors of `RovaPathResolutionSm`.
#pragma once

#include "resolution/RovaPathResolutionSm.h"

namespace Rova {

/// Turns the configuration of one path into its status entry, the registration of its destination
/// and, for a secured path, its IPsec configuration. Takes all three back when the path goes.
class RovaPathResolutionSm::NestedSm_PathConfigEntry
    : public Qor::NotifieeConst<PathConfigEntry, RovaPathResolutionSm> {
 public:
  NestedSm_PathConfigEntry(Ptr<const PathConfigEntry> entry, RovaPathResolutionSm& machine);

  /// Whether the path has got its status entry.
  bool initialized() const { return initialized_; }
  void handleInitialized();
  void onNotifierReplaced(const PathConfigEntry& old);

  /// Writes the path's IPsec configuration anew, or removes it from an unsecured path.
  void handlePathIpsecProfile();
  /// Writes it anew if it names another interface.
  void handleSourceIntf(const Kerno::IntfId& intf);

 private:
  void onZombie() override { handlePathConfigEntryDelete(); }

  RovaPathIndex pathIndex() const { return notifier()->pathIndex(); }

  // PathReactor.cpp
  void pathKeyIs(PathKey key);
  void handlePathKey(const PathKey& newKey, const PathKey& oldKey);
  void handlePathConfigEntryDelete();
  void localWanIdIs(Qor::Optional<RovaWanId> wanId);

  // IpsecConfig.cpp
  void handlePathIpsecUpdate(const PathKey& newKey, const PathKey& oldKey, RovaPathIndex pathIndex);
  void handlePathIpsecProfileDel();
  void handlePublicIp();
  void markUnsecured(const Ipsec::ConnectionKey& key);
  void addConnection(const Ipsec::ConnectionKey& key, const PathEndpoint& endpoint);
  void deleteOldConnection(const PathKey& oldKey);
  void forgetConnection(const Ipsec::ConnectionKey& key, const PathKey& pathKey, bool owned);
  void sharedConnectionIs(Qor::Optional<Ipsec::ConnectionKey> key);
  void handOverConnection(const Ipsec::ConnectionKey& key) const;
  bool ipsecEncapIdIs(U32 encapId);
  U32 localIdOf(const PathEndpoint& endpoint) const;

  PathKey pathKey_;                      ///< The last one handled.
  Qor::Optional<RovaWanId> localWanId_;  ///< Its place in the machine's `pathsByLocalWanId_`.
  /// Its place in the machine's `securedPathsByConnection_`.
  Qor::Optional<Ipsec::ConnectionKey> sharedConnection_;
  bool initialized_ = false;
};

}  // namespace Rova
