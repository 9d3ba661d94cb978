/// Resolves the paths of one VRF. It reads the VRF's `PathConfig` and the path maps of `RovaDb`,
/// registers each path's destination with the routing library, picks the FIB via that leaves
/// through the path's own interface, and asks the IPsec library for the connections of secured
/// paths. It owns the VRF's `PathResolutionVrfStatus`, which has one entry per path.
#pragma once

#include "resolution/RovaPathResolutionDirSm.h"

namespace Rova {

class RovaPathResolutionSm : public Fenna::Reactor {
 public:
  /// Fixed for the machine's life.
  struct Inputs {
    Ptr<const PathConfig> pathConfig;  ///< Null counts as empty.
    Ptr<PathStatus> pathStatus;
    Ptr<PathResolutionStatus> pathResolutionStatus;
    Ptr<SiteGroupStatus> siteGroupStatus;
    Ptr<Ipsec::Path::PathConnConfig> ipsecPathConfigDir;
    Ptr<RovaDb> rovaDb;
    Ptr<const Ip::Status> ipStatusDir;
    Ptr<const Ip6::Status> ip6StatusDir;
    Ptr<Routing::NexthopVrfConfig> nexthopVrfConfig;
    Ptr<const Routing::NexthopVrfStatus> nexthopVrfStatus;
    Ptr<const Tessel::FibGen::ForwardingStatus> forwardingGenStatus;
    Ptr<Brumo::TaskScheduler> scheduler;
    Ptr<const RovaStatusDir> rovaStatusDir;

    bool operator==(const Inputs&) const = default;
  };

  class NestedSm_PathConfigEntry;

  FENNA_CREATOR(RovaPathResolutionSm);
  RovaPathResolutionSm(L3::VrfName vrfName, Inputs inputs, RovaPathResolutionDirSm& dirSm);
  ~RovaPathResolutionSm() override;

  const L3::VrfName& vrfName() const { return vrfName_; }
  const Inputs& inputs() const { return in_; }
  /// Null before the initial pass and after the clean-up.
  const Ptr<PathResolutionVrfStatus>& vrfStatus() const { return vrfStatus_; }
  /// Null for a path that is not configured in this VRF.
  Ptr<const PathConfigEntry> findPathConfigEntry(RovaPathIndex pathIndex) const;

  void handleInitialized();

  // Destinations.cpp

  /// Brings the registration of a path's destination in line with its configuration.
  void handlePathConfig(RovaPathIndex pathIndex, const PathKey& pathKey);
  void handleNexthopBacklog();
  /// Reviews every path to one destination.
  void reviewNexthop(const Kerno::IpGenAddr& addr);

  // ViaMatching.cpp

  /// Writes the via through which `addr`, the path's destination, is reached from its source.
  void reviewPath(const PathKey& pathKey, const Kerno::IpGenAddr& addr);

  // StunProfiles.cpp

  void handleStunServerProfile(RovaWanId wanId, bool added);

 private:
  void doCleanup() override;

  const Ptr<Brumo::TaskScheduler>& scheduler() const { return in_.scheduler; }
  /// Attaches a backlog and drains it at once, which before the initial pass only traces.
  void nexthopBacklogIs(Ptr<Routing::NexthopBacklog> backlog);
  Ptr<Routing::NexthopBacklog> nexthopBacklogDel();
  void deleteStatusEntriesWithoutPath();

  void resolveDestination(const PathKey& pathKey, bool rekeyed);
  void releaseDestinationOf(RovaPathIndex pathIndex);
  void releaseDestination(const Kerno::IpGenAddr& addr);

  void updateIpsecConfigs(RovaWanId wanId);
  void handlePathGroupInfo(const String& pgName);
  void handleStunServerProfiles(const String& pgName, RovaWanId wanId);
  void countStunServerProfiles(const String& pgName, RovaWanId wanId);
  void handleSourceMapping(const String& vrfName);
  void handleSourceIntf(const Kerno::IpGenAddr& addr, const Kerno::IntfId* was,
                        const Kerno::IntfId* now);
  Kerno::IntfId ownIntfOf(RovaPathIndex pathIndex) const;

  const L3::VrfName vrfName_;
  const Inputs in_;
  RovaPathResolutionDirSm& dirSm_;
  bool initialized_ = false;
  Ptr<PathResolutionVrfStatus> vrfStatus_;

  Ptr<Routing::NexthopBacklog> nexthopBacklog_;
  bool drainingBacklog_ = false;
  Qor::Map<RovaPathIndex, Kerno::IpGenAddr> destinationOfPath_;
  /// A destination is registered for as long as it has a count here.
  Qor::Map<Kerno::IpGenAddr, U32> pathsToDestination_;

  /// The profile names of one WAN id of one group, and how many of them are counted.
  struct CountedProfiles {
    Ptr<const StunServerProfile> profiles;
    std::size_t names = 0;
  };
  Qor::Map<String, Ptr<const PathGroupInfo>> pathGroupInfo_;
  Qor::Map<std::pair<String, RovaWanId>, CountedProfiles> stunServerProfile_;
  /// Holds only the local WAN ids that have a profile.
  Qor::Map<RovaWanId, U32> wanIdStunServerProfileCounter_;
  Qor::Set<std::pair<RovaWanId, RovaPathIndex>> pathsByLocalWanId_;
  /// The secured paths by the connection key that they share; kept only where paths share them.
  Qor::Set<std::pair<Ipsec::ConnectionKey, RovaPathIndex>> securedPathsByConnection_;

  QorFenna::Child<Routing::FibMonitorHelperSm> fibMonitorHelperSm_;
  QorFenna::ReactorMap<RovaPathIndex, NestedSm_PathConfigEntry> pathConfigEntry_;
};

/// Writes `via` into the status entry of a path of the machine's VRF, if it leaves through the
/// path's interface; the default via stands for none. For `Tessel::Fib::Via` and
/// `Tessel::FibGen::Via`.
template <class FibViaType>
void updatePathVia(const RovaPathResolutionSm& machine, const PathKey& pathKey,
                   const FibViaType& via);

/// The machine does not own `dirSm`, which must outlive it.
Ptr<RovaPathResolutionSm> rovaPathResolutionSmFactory(
    const L3::VrfName& vrfName, const Ptr<const PathConfig>& pathConfig,
    const Ptr<PathStatus>& pathStatus, const Ptr<PathResolutionStatus>& pathResolutionStatus,
    const Ptr<SiteGroupStatus>& siteGroupStatus,
    const Ptr<Ipsec::Path::PathConnConfig>& ipsecPathConfigDir, const Ptr<RovaDb>& rovaDb,
    const Ptr<const Ip::Status>& ipStatusDir, const Ptr<const Ip6::Status>& ip6StatusDir,
    const Ptr<Routing::NexthopVrfConfig>& nexthopVrfConfig,
    const Ptr<const Routing::NexthopVrfStatus>& nexthopVrfStatus,
    const Ptr<const Tessel::FibGen::ForwardingStatus>& forwardingGenStatus,
    const Ptr<Brumo::TaskScheduler>& scheduler, const Ptr<RovaPathResolutionDirSm>& dirSm,
    const Ptr<const RovaStatusDir>& rovaStatusDir);

}  // namespace Rova
