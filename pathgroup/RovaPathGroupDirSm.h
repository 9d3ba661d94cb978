/// The root of path handling. It creates and deletes the path groups and their machines, owns the
/// WAN ids and the allocator, and answers for every path's configuration and status.
/// Reads the configuration, interface addresses, index answers and path resolution; writes local
/// endpoints, index requests, path configuration, path status and site groups.
#pragma once

#include "platform/brumo/Dump.h"
#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"
#include "platform/intf/Intf.h"
#include "platform/pomo/Pomo.h"
#include "platform/qor/Dir.h"
#include "platform/routing/Nexthop.h"
#include "platform/routing/Routing.h"
#include "types/RovaBgp.h"
#include "types/RovaConfig.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaPathIdAllocatorSm;

class RovaPathGroupDirSm : public Fenna::Reactor {
 public:
  struct Inputs {
    Ptr<const RovaLifecycleInfo> rovaLifecycleInfo;
    Ptr<RovaChildSmDeleteStatus> rovaChildSmDeleteStatus;
    Ptr<const RovaCliConfig> cliConfig;
    Ptr<const Sorn::SornNodeStatus> sornNodeStatus;
    Ptr<const Ip::Status> ipStatus;
    Ptr<const Routing::Hardware::RouteStatus> routingHwRouteStatus;
    Ptr<SiteGroupStatus> siteGroupStatus;
    Ptr<PathConfigDir> pathConfigDir;
    Ptr<const PathResolutionStatus> pathResolutionStatus;
    Ptr<PathStatusDir> pathStatusDir;
    Ptr<RovaStatusDir> rovaStatusDir;
    Ptr<Routing::NexthopConfig> nexthopConfig;
    Ptr<const Routing::NexthopStatus> nexthopStatus;
    U32 maxPathIndex;
    U16 maxWanId;
    Ptr<RovaDb> rovaDb;
    Ptr<RovaBgpOutput> rovaBgpOutput;
    Ptr<const RovaBgpInput> rovaBgpInput;
    Ptr<Stun::ClientAppConfig> rovaStunClientConfig;
    Ptr<const Qor::Dir> stunClientAppStatusDir;
    Ptr<RovaStunInput> rovaStunInput;
    Ptr<const Stun::StunClientStatus> rovaStunClientStatus;
    Ptr<const Interface::AllIntfStatusDir> allIntfStatusDir;
    Ptr<Halvo::HalvoCommonDir> halvoCommonDir;
    Ptr<Halvo::HalvoEndpointDedupTable> halvoEndpointDedupTable;
    Ptr<const PomoTessel::PomoSessStatus> pomoSessStatus;
    Ptr<const PomoTessel::PomoSessStateStatus> pomoSessStateStatus;
    Ptr<Brumo::TaskScheduler> scheduler;
  };

  FENNA_CREATOR(RovaPathGroupDirSm);
  explicit RovaPathGroupDirSm(Inputs inputs);
  ~RovaPathGroupDirSm() override;

  const Inputs& inputs() const { return in_; }
  const Ptr<PathIdConfig>& pathIdConfig() const { return pathIdConfig_; }
  /// It outlives every path group.
  RovaPathIdAllocatorSm& rovaPathIdAllocatorSm() const;

  void dumpState(Brumo::DumpContext& context, U32 indent) const;

  // Path groups and pairs.
  const Qor::Map<String, Ptr<PgLifecycleInfo>>& pgLifecycleInfo() const { return pgLifecycleInfo_; }
  bool canCreatePathViaPair(const String& target, const RovaPathViaPair& pair) const;
  void tryPendingPathViaPairCreation();

  // WAN ids.
  RovaWanId allocateWanId(const Kerno::IntfId& intf, const Kerno::IpGenAddr& ip,
                          const String& pgName);
  RovaWanId findWanId(const Kerno::IntfId& intf, const Kerno::IpGenAddr& ip,
                      const String& pgName) const;
  /// Marks an id that nothing references as inactive: it stays its endpoint's until reclaimed.
  void delWanId(RovaWanId wanId);
  void incrementWanIdRefCntr(RovaWanId wanId);
  void decrementWanIdRefCntr(RovaWanId wanId);

  // Local interfaces and addresses.
  bool isIntfPartofPathGroup(const Kerno::IntfId& intf, const String& pgName) const;
  void deleteLocalPgInfoNexthopVrf(const Kerno::IntfId& intf, const Kerno::IpGenAddr& ipAddr,
                                   RovaWanId wanId, const String& prevVrf);
  U32 getSrcIntfVrfId(const Kerno::IntfId& intf);

  // Paths.
  /// Drops the parked paths of a local WAN id. Only the directory writes `pendingPathInfo`.
  void dropPendingPaths(RovaWanId localWanId);
  void updatePathParams(PathStatusEntry& entry, const PathGroupConfig& config);
  PathRouteState getPathRouteState(PathType type, PathState state, bool programmed,
                                   const RovaPathInfo& pathInfo) const;

 private:
  const Inputs in_;
  Ptr<PathIdConfig> pathIdConfig_;
  Qor::Map<String, Ptr<PgLifecycleInfo>> pgLifecycleInfo_;
};

Ptr<RovaPathGroupDirSm> rovaPathGroupDirSmFactory(
    const Ptr<const RovaLifecycleInfo>& rovaLifecycleInfo,
    const Ptr<RovaChildSmDeleteStatus>& rovaChildSmDeleteStatus,
    const Ptr<const RovaCliConfig>& cliConfig,
    const Ptr<const Sorn::SornNodeStatus>& sornNodeStatus, const Ptr<const Ip::Status>& ipStatus,
    const Ptr<const Routing::Hardware::RouteStatus>& routingHwRouteStatus,
    const Ptr<SiteGroupStatus>& siteGroupStatus, const Ptr<PathConfigDir>& pathConfigDir,
    const Ptr<const PathResolutionStatus>& pathResolutionStatus,
    const Ptr<PathStatusDir>& pathStatusDir, const Ptr<RovaStatusDir>& rovaStatusDir,
    const Ptr<Routing::NexthopConfig>& nexthopConfig,
    const Ptr<const Routing::NexthopStatus>& nexthopStatus, U32 maxPathIndex, U16 maxWanId,
    const Ptr<RovaDb>& rovaDb, const Ptr<RovaBgpOutput>& rovaBgpOutput,
    const Ptr<const RovaBgpInput>& rovaBgpInput,
    const Ptr<Stun::ClientAppConfig>& rovaStunClientConfig,
    const Ptr<const Qor::Dir>& stunClientAppStatusDir, const Ptr<RovaStunInput>& rovaStunInput,
    const Ptr<const Stun::StunClientStatus>& rovaStunClientStatus,
    const Ptr<const Interface::AllIntfStatusDir>& allIntfStatusDir,
    const Ptr<Halvo::HalvoCommonDir>& halvoCommonDir,
    const Ptr<Halvo::HalvoEndpointDedupTable>& halvoEndpointDedupTable,
    const Ptr<const PomoTessel::PomoSessStatus>& pomoSessStatus,
    const Ptr<const PomoTessel::PomoSessStateStatus>& pomoSessStateStatus,
    const Ptr<Brumo::TaskScheduler>& scheduler);

}  // namespace Rova
