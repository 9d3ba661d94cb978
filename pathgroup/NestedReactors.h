/// The directory's nested reactors, each of which watches one entity for it.
#pragma once

#include "pathgroup/RovaPathGroupDirSm.h"

namespace Rova {

/// Waits for one path group to report that it may be deleted.
class RovaPathGroupDirSm::NestedSm_PgLifecycleInfoElem final
    : public Qor::NotifieeConst<PgLifecycleInfo, RovaPathGroupDirSm> {
 public:
  NestedSm_PgLifecycleInfoElem(const Ptr<const PgLifecycleInfo>& info, RovaPathGroupDirSm& dirSm);
};

/// Turns the resolution status of one VRF's paths into their status entries.
class RovaPathGroupDirSm::NestedSm_PathResVrfStatus final
    : public Qor::NotifieeConst<PathResolutionVrfStatus, RovaPathGroupDirSm> {
 public:
  NestedSm_PathResVrfStatus(const Ptr<const PathResolutionVrfStatus>& status,
                            RovaPathGroupDirSm& dirSm);

  void onNotifierReplaced(const PathResolutionVrfStatus& old);

 private:
  void handlePathResolutionStatus(RovaPathIndex index);

  const L3::VrfName vrfName_;
};

/// Follows the addresses of one interface, whether or not it belongs to a path group. It keeps the
/// address maps of `RovaDb` current, and has the local endpoints that depend on them reviewed.
/// The interface's VRF is read whenever an address changes, and counts for that address alone.
class RovaPathGroupDirSm::QorIpIntfStatus final
    : public Qor::NotifieeConst<Ip::IpIntfStatus, RovaPathGroupDirSm> {
 public:
  QorIpIntfStatus(const Ptr<const Ip::IpIntfStatus>& status, RovaPathGroupDirSm& dirSm);

  /// Another status of the interface: only its primary address is compared with the last one.
  void onNotifierReplaced(const Ip::IpIntfStatus& old);

  /// As the address maps have been told.
  bool holdsOnlyAsPrimary(const Kerno::IpGenAddr& ip) const {
    const Recorded* recorded = addresses_.find(ip);
    return recorded && recorded->asPrimaryOnly;
  }

 private:
  /// How the address maps know an address of the interface.
  struct Recorded {
    L3::VrfName vrfName;  ///< As it was when the address last changed.
    bool asPrimaryOnly;
  };

  const Kerno::IntfId& intfId() const { return notifier()->intfId(); }

  void handleInitialized();
  void activeAddrWithMaskIs(const Kerno::IpAddrWithMask& addr);
  void handleIntfPrimaryAddr(const Kerno::IpAddrWithMask& prevAddr,
                             const Kerno::IpAddrWithMask& addr);
  void handleIntfSecondaryAddr();
  void handleIntfSecondaryAddr(const Kerno::IpAddrWithMask& addr);
  void handleIntfDelete();
  void onZombie() override { handleIntfDelete(); }

  /// False, with a trace, for a VRF that local endpoints may not be in.
  bool isVrfUsable(const L3::VrfName& vrfName) const;
  /// Tells the address maps how the interface holds an address that has changed.
  void recordAddress(const Kerno::IpGenAddr& ip);

  Kerno::IpAddrWithMask activeAddrWithMask_;        ///< The primary address, as last handled.
  Qor::Set<Kerno::IpGenAddr> secondaries_;          ///< The active secondary ones, as last handled.
  Qor::Map<Kerno::IpGenAddr, Recorded> addresses_;  ///< What the address maps have been told.
};

}  // namespace Rova
