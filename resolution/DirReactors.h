/// The nested reactors of `RovaPathResolutionDirSm`. They change status entries and create none.
#pragma once

#include "resolution/RovaPathResolutionDirSm.h"

namespace Rova {

/// Folds the hardware's entry for one path index into the path's `programmed` flag.
class RovaPathResolutionDirSm::NestedSm_HwPathStatusEntry
    : public Qor::NotifieeConst<HwPathStatusEntry, RovaPathResolutionDirSm> {
 public:
  NestedSm_HwPathStatusEntry(Ptr<const HwPathStatusEntry> entry, RovaPathResolutionDirSm& dirSm);

  void onNotifierReplaced(const HwPathStatusEntry& old);

 private:
  friend class RovaPathResolutionDirSm;  // Takes up what came while a VRF had no name.

  void onZombie() override { handleHwPathStatusDelete(); }

  void handleInitialized();
  void handleHwPathKey(const HwPathKey& was, const HwPathKey& now);
  void handleHwPathStatus();
  void handleHwPathStatusDelete();
};

/// Folds the state of one IPsec connection into the `ipsecEncapId` of the path that asked for it.
class RovaPathResolutionDirSm::NestedSm_IpsecPathStatus
    : public Qor::NotifieeConst<Ipsec::Path::PathStatus, RovaPathResolutionDirSm> {
 public:
  NestedSm_IpsecPathStatus(Ptr<const Ipsec::Path::PathStatus> entry,
                           RovaPathResolutionDirSm& dirSm);

  void onNotifierReplaced(const Ipsec::Path::PathStatus& old);

 private:
  void onZombie() override { handleIpsecConnectionStateDelete(); }

  void handleInitialized();
  void handleIpsecConnectionState();
  void handleIpsecStatusGenId();
  void handleIpsecConnectionStateWithConKey(Ipsec::ConnectionKey key);
  void handleIpsecConnectionStateDelete();
};

}  // namespace Rova
