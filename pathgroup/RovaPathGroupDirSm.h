/// The root of path handling. It creates and deletes the path groups and their machines, owns the
/// WAN ids and the allocator, and answers for every path's configuration and status.
/// Reads the configuration, interface addresses, index answers and path resolution; writes local
/// endpoints, index requests, path configuration, path status and site groups.
#pragma once

#include <deque>
#include <tuple>

#include "platform/brumo/Dump.h"
#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"
#include "platform/intf/Intf.h"
#include "platform/pomo/Pomo.h"
#include "platform/qor/Dir.h"
#include "platform/qorfenna/Children.h"
#include "platform/qorfenna/EntryWatch.h"
#include "platform/qorfenna/ReactorMap.h"
#include "platform/routing/Nexthop.h"
#include "platform/routing/Routing.h"
#include "types/RovaBgp.h"
#include "types/RovaConfig.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaBgpOutputSm;
class RovaPathExportSm;
class RovaPathGroupSm;
class RovaPathIdAllocatorSm;
class RovaRemoteViaConfigSm;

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

  void handleInitialized();
  /// Starts the delete of every configured path group.
  void deleteAllPathGroupSms();
  void dumpState(Brumo::DumpContext& context, U32 indent) const;

  // Path groups and pairs.
  const Qor::Map<String, Ptr<PgLifecycleInfo>>& pgLifecycleInfo() const { return pgLifecycleInfo_; }
  /// Null when there is no such group.
  Ptr<RovaPathGroupSm> rovaPathGroupSm(const String& pgName) const;
  bool canCreatePathViaPair(const String& target, const RovaPathViaPair& pair) const;
  void tryPendingPathViaPairCreation();

  // WAN ids.
  /// The endpoint's id, which is a new one unless it has had one before; 0 when none is left.
  RovaWanId allocateWanId(const Kerno::IntfId& intf, const Kerno::IpGenAddr& ip,
                          const String& pgName);
  RovaWanId findWanId(const Kerno::IntfId& intf, const Kerno::IpGenAddr& ip,
                      const String& pgName) const;
  /// Marks an id as inactive: it stays its endpoint's until reclaimed. An id that its endpoint
  /// still uses stays active, and one that is referenced follows with its last reference.
  void delWanId(RovaWanId wanId);
  void incrementWanIdRefCntr(RovaWanId wanId);
  void decrementWanIdRefCntr(RovaWanId wanId);

  // Local interfaces and addresses. Each is a member of one group, the last to have claimed it.
  void addIntfToPathGroup(const Kerno::IntfId& intf, const String& pgName);
  void delIntfFromPathGroup(const String& pgName, const Kerno::IntfId& intf, const String& vrfName);
  void addIpToPathGroup(const Kerno::IpGenAddr& ip, const Kerno::IntfId& intf,
                        const String& pgName);
  void delIpFromPathGroup(const String& pgName, const Kerno::IpGenAddr& ip,
                          const Kerno::IntfId& intf);
  bool isIntfPartofPathGroup(const Kerno::IntfId& intf, const String& pgName) const;
  bool isSrcIntfVrfPresent(const Kerno::IntfId& intf) const;
  /// The interface's primary address; unspecified when it has none.
  Kerno::IpGenAddr getSrcIntfIp(const Kerno::IntfId& intf) const;
  /// How an interface stands to the VRF that its group configures for it. Where either is not the
  /// default VRF, the toggle must allow local endpoints there and the two ids must agree.
  struct VrfFit {
    enum Verdict { fits, notSupported, mismatch };
    Verdict verdict;
    U32 vrfId;            ///< The interface's.
    U32 configuredVrfId;  ///< The invalid id when the name map lacks the configured VRF.
  };
  VrfFit fitOfIntfVrf(const Kerno::IntfId& intf, const L3::VrfName& configuredVrf);
  /// A member interface that is configured in another VRF than before lets the old one go, unless
  /// another member still needs it.
  void leaveNexthopVrf(const String& pgName, const Kerno::IntfId& intf, const String& prevVrf,
                       const L3::VrfName& configuredVrf);
  /// Has a member interface that fits its configured VRF be a local endpoint there, once it has
  /// an address.
  void admitLocalIntf(const String& pgName, const Kerno::IntfId& intf, RovaWanId wanId,
                      const L3::VrfName& configuredVrf, const Kerno::IpGenAddr& ip);
  /// Has a configured address, which `intf` holds, be a local endpoint.
  void admitLocalIp(const String& pgName, const Kerno::IpGenAddr& ip, const Kerno::IntfId& intf);
  /// Removes a local endpoint, and `prevVrf` from next-hop resolution unless it is still needed.
  void deleteLocalPgInfoNexthopVrf(const Kerno::IntfId& intf, const Kerno::IpGenAddr& ipAddr,
                                   RovaWanId wanId, const String& prevVrf);
  U32 getSrcIntfVrfId(const Kerno::IntfId& intf);

  // Paths.
  /// Requests the path of an endpoint, refreshes it, or parks it while another holds its key.
  void updatePathConfig(const String& pgName, const RovaPathViaPair& pair,
                        const PathEndpoint& endpoint, const PathKey& key, RemoteViaType viaType);
  /// Whether a pair's path takes its endpoint over from the request of another pair, `owner`, or
  /// waits for it: a group's own pair does, and a pair with another key.
  static bool takesEndpointOver(const String& pgName, const RovaPathViaPair& pair,
                                const RovaPathInfo& owner, const PathKey& key);
  /// Withdraws the endpoint's request, if any, and returns its key. The caller offers that key to
  /// `handlePendingPath` once it knows that it does not want it again.
  Qor::Optional<PathKey> removePathIdConfig(const PathEndpoint& endpoint);
  void updatePathParams(PathStatusEntry& entry, const PathGroupConfig& config);
  static PathType pathTypeOf(const RovaPathInfo& info);
  static PathState pathStateOf(const RovaPathInfo& info, const PathResolutionStatusEntry& resolved);
  PathRouteState getPathRouteState(PathType type, PathState state, bool programmed,
                                   const RovaPathInfo& pathInfo) const;

  // Parked paths, one per key. Only the directory writes `pendingPathInfo`.
  void parkPath(const String& pgName, const RovaPathViaPair& pair, const PathEndpoint& endpoint,
                const PathKey& key, RemoteViaType viaType);
  /// Parks the request that another pair has just taken the endpoint from.
  void parkDisplacedPath(const RovaPathInfo& displaced);
  /// Requests the path that is parked on `key`, if the key is free and the path still wanted.
  void handlePendingPath(const PathKey& key);
  /// The same for an endpoint whose request may have gone: another pair may wait for it.
  void handlePendingPaths(const PathEndpoint& endpoint);
  /// Drops what one pair has parked for an endpoint; returns whether there was anything.
  bool dropPendingPath(const PathEndpoint& endpoint, const RovaPathViaPair& pair);
  /// Drops the parked paths of a local WAN id.
  void dropPendingPaths(RovaWanId localWanId);

 private:
  class NestedSm_PgLifecycleInfoElem;
  class NestedSm_PathResVrfStatus;
  class QorIpIntfStatus;

  // Start and stop (RovaPathGroupDirSm.cpp).
  void forgetEarlierRun();
  void handleRovaStateChange();
  void reportIfReadyForDelete();
  void doCleanup() override;

  // The life of a path group (Lifecycle.cpp).
  void handlePathGroup();
  void handlePathGroup(const String& pgName);
  void initiatePathGroupCreate(const String& pgName);
  void createPathGroup(const String& pgName);
  void createPathGroupSms(const String& pgName);
  void initiatePathGroupDelete(const String& pgName);
  void handlePathGroupReadyForDeleteStatus(const String& pgName);
  void handlePathGroupLifecycleTaskRun();
  void deletePathGroup(const String& pgName);
  /// A group that does not exist counts as deletePending.
  LifecycleState pgState(const String& pgName) const;

  // BGP input and STUN responses (BgpAndStunInput.cpp).
  void handleRovaBgpInput();
  void handleRovaBgpInput(const String& pgName);
  void createRovaBgpPeerFilter(const String& pgName);
  void deleteRovaBgpPeerFilter(const String& pgName);
  void handleStunResponseDir(const String& entryName);
  void updateStunClientStatus(const String& pgName);

  // WAN ids (WanIdPool.cpp).
  void buildWanIdPool();
  void cleanupWanId();
  bool isWanIdInUse(RovaWanId wanId) const;
  LocalIntfInfo endpointOfWanId(RovaWanId wanId) const;
  U32 getInterfaceTag(RovaWanId wanId) const;

  // Members of groups, and the VRFs that they need (Membership.cpp).
  void addConfiguredMembers(const PathGroupConfig& config);
  void addConfiguredIntf(const String& pgName, const Kerno::IntfId& intf,
                         const L3::VrfName& configuredVrf);
  void removeAllMembers(const String& pgName);
  L3::VrfName getLocalIntfVrfName(const String& pgName, const Kerno::IntfId& intf) const;
  void createVrfPathTables(const L3::VrfName& vrfName);
  void registerNexthopVrf(const L3::VrfName& vrfName);
  /// The configuration of `leavingIntf` in `leavingPgName` does not count.
  void releaseNexthopVrf(const L3::VrfName& vrfName, const Kerno::IntfId& leavingIntf = {},
                         const String& leavingPgName = {});

  // From member to local endpoint (EndpointAdmission.cpp).
  static bool isVrfSupported(const L3::VrfName& vrfName);
  VrfFit fitOfVrfIds(U32 vrfId, const L3::VrfName& configuredVrf) const;
  bool isDeletePending(const String& pgName) const;
  void reviewLocalIntf(const Kerno::IntfId& intf, const Kerno::IpAddrWithMask& prevAddr,
                       const Kerno::IpAddrWithMask& addr);
  /// Writes or removes the local endpoint of a member interface for its primary address.
  void handleLocalIntfUpdate(const String& pgName, const Kerno::IntfId& intf,
                             const Kerno::IpAddrWithMask& prevAddr,
                             const Kerno::IpAddrWithMask& addr);
  /// The same for a member address, which `intf` holds or, on `removal`, has held.
  void handleIntfIpUpdate(const String& pgName, const Kerno::IntfId& intf,
                          const Kerno::IpGenAddr& ip, bool removal);
  bool isVrfWhole(const L3::VrfName& vrfName) const;
  void reviewVrf(const L3::VrfName& vrfName);
  void handleVrf(const L3::VrfName& vrfName);
  void takeUpWhatWaitedForTheHardware(const L3::VrfName& vrfName);
  void takeUpWaitingPrimaryAddress(const Kerno::IntfId& intf);
  void takeUpPrimaryAddressesOfOthers(const L3::VrfName& vrfName);
  void handleHwVrfId(const L3::VrfName& vrfName, const U32* was, const U32* now);
  void handleVrfNameToId(const L3::VrfName& vrfName, const Vrf::VrfId* was, const Vrf::VrfId* now);
  void handleVrfIdToName(Vrf::VrfId vrfId, const L3::VrfName* was, const L3::VrfName* now);

  // Which interface holds an address (AddressTracking.cpp).
  void addAddressHolder(const L3::VrfName& vrfName, const Kerno::IpGenAddr& ip,
                        const Kerno::IntfId& intf, bool asPrimaryOnly);
  void delAddressHolder(const L3::VrfName& vrfName, const Kerno::IpGenAddr& ip,
                        const Kerno::IntfId& intf);
  void takeUpListedAddress(const L3::VrfName& vrfName, const Kerno::IpGenAddr& ip,
                           const Kerno::IntfId& intf, bool asPrimaryOnly);
  void takeUpHeldBackHolders(const L3::VrfName& vrfName);
  void mapSourceToIntf(const L3::VrfName& vrfName, const Kerno::IpGenAddr& ip,
                       const Kerno::IntfId& intf);
  /// The group that lists the address as a local one; empty when none does.
  String listingGroup(const L3::VrfName& vrfName, const Kerno::IpGenAddr& ip) const;
  /// Whether the interface's hold on an address that the group lists makes it an endpoint there.
  bool takesListedAddress(const String& pgName, const Kerno::IntfId& intf,
                          const Kerno::IpGenAddr& ip, bool asPrimaryOnly) const;
  bool holdsOnlyAsPrimary(const Kerno::IntfId& intf, const Kerno::IpGenAddr& ip) const;

  // Index requests, their answers and the path configuration (PathRequests.cpp).
  static Ptr<RovaPathInfo> newPathInfo(const String& pgName, const RovaPathViaPair& pair,
                                       const PathEndpoint& endpoint, const PathKey& key,
                                       RemoteViaType viaType);
  L3::VrfName vrfNameOfKey(const PathKey& key) const;
  RovaPathIndex activePathIndex(const PathEndpoint& endpoint) const;
  bool isPathKeyHeldByOther(const PathKey& key, const PathEndpoint& endpoint) const;
  void addPathIdConfig(const Ptr<RovaPathInfo>& info);
  void removePathEndpoint(const RovaPathInfo& loser);
  void updateActivePath(RovaPathInfo& info, const L3::VrfName& vrfName, const PathKey& key,
                        RemoteViaType viaType);
  void handlePathIdStatus(const PathEndpoint& endpoint, const PathIdStatusEntry* was,
                          const PathIdStatusEntry* now);
  void handlePathIdAllocate(const PathIdStatusEntry& answer);
  void handlePathIdDelete(const PathIdStatusEntry& answer);
  void addPathConfig(RovaPathInfo& info, const L3::VrfName& vrfName);
  void deletePathConfig(const RovaPathInfo& info);
  void removeFromPathKeySets(const RovaPathInfo& info);
  /// Keeps a request whose VRF id the VRF id map cannot name, until it names it again.
  void holdForVrfName(const Ptr<RovaPathInfo>& request);
  void dropHeldForVrfName(const PathEndpoint& endpoint, const RovaPathViaPair& pair);
  /// The map names `vrfId` again: the requests held for it, and the answers to those that could
  /// not be recorded, are taken up.
  void takeUpHeldForVrfName(U32 vrfId);
  void offerRequestsHeldForVrfName(U32 vrfId);
  void recordAnswersHeldForVrfName(U32 vrfId);
  void offerHeldRequest(const RovaPathInfo& request);
  /// The VRF has an id again, which may be another.
  void rekeyPathsMissingVrfId(const L3::VrfName& vrfName, U32 vrfId);

  // Parked paths (PendingPaths.cpp).
  Ptr<RovaPathInfo> unparkPath(const PathKey& key);
  bool isPathStillWanted(const RovaPathInfo& parked) const;

  // Path status (PathStatusEntries.cpp).
  void updatePathStatusEntry(RovaPathIndex index, const L3::VrfName& vrfName);
  void deletePathStatusEntry(RovaPathIndex index, const L3::VrfName& vrfName);
  void refreshPathStatusEntry(const RovaPathInfo& info, const L3::VrfName& vrfName);
  Ptr<PathStatusEntry> findOrCreatePathStatusEntry(const RovaPathInfo& info,
                                                   const L3::VrfName& vrfName, PathState state);
  Ptr<PathStatusEntry> createPathStatusEntry(const RovaPathInfo& info, PathStatus& status);
  Ptr<PathStatusEntry> pathStatusEntry(RovaPathIndex index, const L3::VrfName& vrfName) const;
  void updateEndPoints(PathStatusEntry& entry, const RovaPathInfo& info) const;
  U16 getMtuDiscIntervalConfig(const String& pgName) const;
  U16 getPathInitialMtu() const;
  static bool getExportToWayseer(RemoteViaType viaType, bool flowAssignmentLan);

  // Route state and site groups (RouteState.cpp).
  Ptr<const PathResolutionVrfStatus> resolutionOfVrf(const L3::VrfName& vrfName) const;
  void updatePathRouteState(PathStatusEntry& entry, const RovaPathInfo& info,
                            const PathResolutionStatusEntry& resolved) const;
  bool isProbeActive(const RovaPathInfo& pathInfo) const;
  void handlePathPomoState(const Pomo::PomoSessKey& key);
  void updateSiteGroupStatus(const RovaPathInfo& info, bool add);

  const Inputs in_;
  bool initialized_ = false;

  Ptr<PathIdConfig> pathIdConfig_;
  Ptr<PathIdStatus> pathIdStatus_;
  QorFenna::Child<RovaPathIdAllocatorSm> rovaPathIdAllocatorSm_;

  QorFenna::ChildMap<String, RovaPathGroupSm> rovaPathGroupSm_;
  QorFenna::ChildMap<String, RovaRemoteViaConfigSm> rovaRemoteViaConfigSm_;
  QorFenna::ChildMap<String, RovaBgpOutputSm> rovaBgpOutputSm_;
  QorFenna::ChildMap<String, RovaPathExportSm> rovaPathExportSm_;

  Qor::Map<String, Ptr<PgLifecycleInfo>> pgLifecycleInfo_;
  QorFenna::ReactorMap<String, NestedSm_PgLifecycleInfoElem> pgLifecycleInfoElem_;
  Qor::Set<String> pgCreatePendingList_;  ///< Configured again while still being deleted.
  Qor::Set<String> pgLifecycleBacklog_;   ///< Ready for their final delete.
  Ptr<Brumo::Task> pgLifecycleTask_;

  std::deque<RovaWanId> freeLocalWanId_;
  Qor::Set<RovaWanId> localInactiveWanId_;

  Qor::Map<Kerno::IntfId, String> intfToPgName_;
  Qor::Map<Kerno::IpGenAddr, String> ipToPgName_;
  /// Every interface that holds an address; `srcToIntfMapping` names only the latest.
  Qor::Set<std::tuple<L3::VrfName, Kerno::IpGenAddr, Kerno::IntfId>> addressHolders_;
  /// The holders of listed addresses whose interface waits for its VRF to be fully created, with
  /// the VRF that it was in then.
  Qor::Map<std::tuple<L3::VrfName, Kerno::IpGenAddr, Kerno::IntfId>, L3::VrfName> heldBackForVrf_;
  /// The member interfaces whose primary address changed while their VRF was out of the
  /// hardware, with the address that they had before.
  Qor::Map<Kerno::IntfId, Kerno::IpAddrWithMask> primaryWaitsForVrf_;
  QorFenna::ReactorMap<Kerno::IntfId, QorIpIntfStatus> qorIpIntfStatus_;
  QorFenna::EntryWatch<Routing::Hardware::VrfStatus, U32> hwVrfIds_;
  /// The VRFs whose three tables agreed when one of them last changed.
  Qor::Set<L3::VrfName> wholeVrfs_;

  /// Where each active path is configured. By the time it goes, its VRF id may have no name.
  Qor::Map<RovaPathIndex, L3::VrfName> vrfOfPath_;
  Qor::Set<std::pair<PathEndpoint, PathKey>> parkedByEndpoint_;  ///< Indexes `pendingPathInfo`.
  /// The last request of each pair for an endpoint that came while its VRF had no name. A damaged
  /// VRF id map reads so, and it names every id again once it recovers.
  Qor::Map<std::pair<PathEndpoint, RovaPathViaPair>, Ptr<RovaPathInfo>> heldForVrfName_;
  QorFenna::ReactorMap<String, NestedSm_PathResVrfStatus> pathResVrfStatus_;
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
