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

 private:
  void handlePathResolutionStatus(RovaPathIndex index);

  const L3::VrfName vrfName_;
};

/// Follows the addresses of one interface, whether or not it belongs to a path group. It keeps the
/// address maps of `RovaDb` current, and has the local endpoints that depend on them reviewed.
class RovaPathGroupDirSm::QorIpIntfStatus final
    : public Qor::NotifieeConst<Ip::IpIntfStatus, RovaPathGroupDirSm> {
 public:
  QorIpIntfStatus(const Ptr<const Ip::IpIntfStatus>& status, RovaPathGroupDirSm& dirSm);

 private:
  using Addresses = Qor::Set<Kerno::IpGenAddr>;

  const Kerno::IntfId& intfId() const { return notifier()->intfId(); }

  void handleInitialized();
  void handleIntfPrimaryAddr(const Kerno::IpAddrWithMask& prevAddr,
                             const Kerno::IpAddrWithMask& addr);
  void handleIntfSecondaryAddr(const Kerno::IpAddrWithMask& addr);
  void handleIntfVrf();
  void handleIntfDelete();
  void onZombie() override { handleIntfDelete(); }

  Addresses usableAddresses() const;
  void recordAddresses(Addresses addresses);

  // What the address maps have been told.
  L3::VrfName vrfName_;
  Addresses addresses_;
};

}  // namespace Rova
