/// The root of path resolution. It keeps one `RovaPathResolutionSm` per VRF and folds hardware and
/// IPsec status into `PathResolutionStatus`; it also writes the host routes to the remote peers.
#pragma once

#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"
#include "platform/intf/Intf.h"
#include "platform/ipsec/Ipsec.h"
#include "platform/qorfenna/Children.h"
#include "platform/qorfenna/ReactorMap.h"
#include "platform/routing/Nexthop.h"
#include "platform/routing/Routing.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaPathResolutionSm;

class RovaPathResolutionDirSm : public Fenna::Reactor {
 public:
  struct Inputs {
    Ptr<PathConfigDir> pathConfigDir;
    Ptr<PathResolutionStatus> pathResolutionStatus;
    Ptr<PathStatusDir> pathStatusDir;
    Ptr<SiteGroupStatus> siteGroupStatus;
    Ptr<const HwPathStatus> hwPathStatus;
    Ptr<Ipsec::Path::PathConnConfig> ipsecPathConfigDir;
    Ptr<const Ipsec::Path::PathStatusDir> ipsecPathStatusDir;
    Ptr<RovaDb> rovaDb;
    Ptr<const Ip::Status> ipStatusDir;
    Ptr<const Ip6::Status> ip6StatusDir;
    Ptr<Routing::NexthopConfig> nexthopConfig;
    Ptr<const Routing::NexthopStatus> nexthopStatus;
    Ptr<const Tessel::FibGen::ForwardingStatus> forwardingGenStatus;
    Ptr<Brumo::TaskScheduler> scheduler;
    Ptr<RovaStatusDir> rovaStatusDir;
    Ptr<Routing::RouteInput> routeInputDefaultVrfDir;
    String rovaIntfName;
    Ptr<Arp::InputConfig> arpInputConfig;
    Ptr<Halvo::HalvoCommonDir> halvoCommonDir;
  };

  class NestedSm_HwPathStatusEntry;
  class NestedSm_IpsecPathStatus;

  FENNA_CREATOR(RovaPathResolutionDirSm);
  explicit RovaPathResolutionDirSm(Inputs inputs);
  ~RovaPathResolutionDirSm() override;

  void handleInitialized();

  /// Null for a VRF that has no machine.
  Ptr<RovaPathResolutionSm> rovaPathResolutionSm(const L3::VrfName& vrfName) const;
  /// Deletes the machines of the VRFs that the next-hop status lists.
  void deleteAllPathResolutionSms();

  // What the per-VRF machines call.

  const Ptr<PathStatusDir>& pathStatusDir() const { return in_.pathStatusDir; }

  /// The path that a connection was asked for; the empty key when there is none.
  PathKey ipsecKeyToPathKey(const Ipsec::ConnectionKey& key) const;
  void ipsecKeyToPathKeyIs(const Ipsec::ConnectionKey& key, const PathKey& pathKey);
  PathKey ipsecKeyToPathKeyDel(const Ipsec::ConnectionKey& key);

  /// Marks a path as programmed if the hardware carries it already, as it does after a restart.
  void adoptHwPathStatus(RovaPathIndex pathIndex, const PathKey& pathKey);

 private:
  void doCleanup() override;

  void handleNexthopVrfStatus(const L3::VrfName& vrfName);
  void rovaPathResolutionSmDel(const L3::VrfName& vrfName);
  void deleteVrfStatusesWithoutMachine();

  /// The name of a VRF; empty for an id that the VRF id map does not hold, or cannot give.
  L3::VrfName vrfNameOf(U32 vrfId) const { return getVrfName(in_.rovaDb->vrfIdMapStatus(), vrfId); }
  /// The map names `vrfId`, anew or again, as it names every id once it recovers from damage.
  void handleVrfIdToName(Vrf::VrfId vrfId, const L3::VrfName* was, const L3::VrfName* now);

  // HwStatus.cpp
  void updatePathStatus(RovaPathIndex pathIndex, U32 vrfId, bool enable);
  void rereadHwPathStatus(RovaPathIndex pathIndex, U32 vrfId);

  // IpsecStatus.cpp: what the reactor of a connection, or the lack of one, makes of its state.
  void applyIpsecConnectionState(const Ipsec::ConnectionKey& key);
  /// Whether the connection's status has the generation id of its configuration.
  bool answersItsConfig(const Ipsec::ConnectionKey& key) const;
  /// `encapId` is what the path's status entry has.
  void rereadIpsecPathStatus(const Ipsec::ConnectionKey& key, U32 encapId);
  void applyConnectionState(const Ipsec::ConnectionKey& key, const PathKey& pathKey,
                            RovaPathIndex pathIndex, PathResolutionVrfStatus& vrfStatus) const;

  // HostRoutes.cpp
  void handleRovaRemoteIpList();
  void handleRovaRemoteIpList(Kerno::IpGenAddr addr);
  void handleRouterId();

  const Inputs in_;
  bool initialized_ = false;
  Qor::Map<Ipsec::ConnectionKey, PathKey> ipsecKeyToPathKey_;
  QorFenna::ChildMap<L3::VrfName, RovaPathResolutionSm> rovaPathResolutionSm_;
  QorFenna::ReactorMap<RovaPathIndex, NestedSm_HwPathStatusEntry> hwPathStatusEntry_;
  QorFenna::ReactorMap<Ipsec::ConnectionKey, NestedSm_IpsecPathStatus> ipsecPathStatus_;
  /// The IPsec connections whose status came, or went, while their VRF id had no name.
  Vrf::VrfIdMap::WaitingForName<Ipsec::ConnectionKey> ipsecStatusHeldForVrfName_;
};

Ptr<RovaPathResolutionDirSm> rovaPathResolutionDirSmFactory(
    const Ptr<PathConfigDir>& pathConfigDir, const Ptr<PathResolutionStatus>& pathResolutionStatus,
    const Ptr<PathStatusDir>& pathStatusDir, const Ptr<SiteGroupStatus>& siteGroupStatus,
    const Ptr<const HwPathStatus>& hwPathStatus,
    const Ptr<Ipsec::Path::PathConnConfig>& ipsecPathConfigDir,
    const Ptr<const Ipsec::Path::PathStatusDir>& ipsecPathStatusDir, const Ptr<RovaDb>& rovaDb,
    const Ptr<const Ip::Status>& ipStatusDir, const Ptr<const Ip6::Status>& ip6StatusDir,
    const Ptr<Routing::NexthopConfig>& nexthopConfig,
    const Ptr<const Routing::NexthopStatus>& nexthopStatus,
    const Ptr<const Tessel::FibGen::ForwardingStatus>& forwardingGenStatus,
    const Ptr<Brumo::TaskScheduler>& scheduler, const Ptr<RovaStatusDir>& rovaStatusDir,
    const Ptr<Routing::RouteInput>& routeInputDefaultVrfDir, const String& rovaIntfName,
    const Ptr<Arp::InputConfig>& arpInputConfig, const Ptr<Halvo::HalvoCommonDir>& halvoCommonDir);

}  // namespace Rova
