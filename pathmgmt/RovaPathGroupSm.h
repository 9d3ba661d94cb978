/// The machine of one path group. It takes in the group's local interfaces and addresses, keeps
/// its path parameters and IPsec choice current, and runs one `RovaPathMgmtSm` per pair in its
/// task.
/// Reads the group's configuration, exports and lifecycle state; writes its local endpoints, its
/// IPsec states, the lifecycle records of its pairs and the public address of its paths.
#pragma once

#include "pathmgmt/RovaPathMgmtSm.h"
#include "platform/qorfenna/Children.h"

namespace Rova {

class RovaPathGroupSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaPathGroupSm);
  RovaPathGroupSm(String pgName, const Ptr<const RovaCliConfig>& cliConfig,
                  Ptr<const PathGroupConfig> pathGroupConfig, Ptr<PeerStatus> peerStatus,
                  Ptr<PathGroupInfo> pathGroupInfo, Ptr<RovaDb> rovaDb,
                  Ptr<PgLifecycleInfo> pgLifecycleInfo, RovaPathGroupDirSm& pgDirSm,
                  Ptr<Brumo::TaskScheduler> scheduler);

  const Ptr<PgLifecycleInfo>& pgLifecycleInfo() const { return pgLifecycleInfo_; }
  const Ptr<PeerStatus>& peerStatus() const { return peerStatus_; }
  const Ptr<Brumo::Task>& pgTask() const { return pgTask_; }
  /// Null when the group does not run that pair.
  Ptr<RovaPathMgmtSm> rovaPathMgmtSm(const RovaPathViaPair& pair) const;

  void handleInitialized();
  void handlePathViaPairCreate(const RovaPathViaPair& pair);
  /// Empty for no IPsec.
  String getRemoteViaIpsecProfile(RemoteViaType viaType) const;

  void dumpState(Brumo::DumpContext& context, U32 indent) const;

  /// The VRF id map names `vrfId` again: the paths that missed an address or their parameters
  /// while it named none, or a VRF that did not have them, get them now.
  void takeUpHeldForVrfName(U32 vrfId);
  /// The member interface's VRF is whole again: it is admitted again, as its configuration would
  /// have it, with the WAN id that it has.
  void readmitLocalIntf(const Kerno::IntfId& intf);

 private:
  void doCleanup() override;
  bool isDeletePending() const;

  // Pairs and the task.
  void handlePathViaPair();
  void handlePathViaPair(const RovaPathViaPair& pair);
  void handlePathGroupStateChange();
  void handlePgTaskRun();
  bool runPairs();
  void deleteRovaPathMgmtSm(const RovaPathViaPair& pair);
  void dropImportedWanIds(const String& sourcePathGroup);
  bool isNamedByAnyPair() const;

  // What the group passes on to its paths (PathSettings.cpp).
  void handlePathGroupExport(RovaWanId wanId);
  void updatePublicIp(RovaPathIndex pathIndex, U32 vrfId, const Kerno::IpGenAddr& publicIp);
  void updatePathParams();
  /// Null when there is none, or the VRF id has no name; then the path is held for that name.
  Ptr<PathStatusEntry> findPathStatusEntry(RovaPathIndex pathIndex, U32 vrfId);
  void handlePathGroupIpsecConfig();

  // Local interfaces and addresses (LocalEndpoints.cpp).
  void handleLocalIntf();
  void handleLocalIntf(const Kerno::IntfId& intf, const LocalIntfConfig* was,
                       const LocalIntfConfig* now);
  void handleLocalIp();
  void handleLocalIp(const Kerno::IpGenAddr& addr);

  const String pgName_;
  const Ptr<const PathGroupConfig> pathGroupConfig_;
  const Ptr<PeerStatus> peerStatus_;
  const Ptr<PathGroupInfo> pathGroupInfo_;
  const Ptr<RovaDb> rovaDb_;
  const Ptr<PgLifecycleInfo> pgLifecycleInfo_;
  RovaPathGroupDirSm& pgDirSm_;
  const Ptr<Brumo::Task> pgTask_;
  QorFenna::ChildMap<RovaPathViaPair, RovaPathMgmtSm> rovaPathMgmtSm_{*this};
  Vrf::VrfIdMap::WaitingForName<RovaPathIndex> heldForVrfName_;
  bool initialized_ = false;
};

Ptr<RovaPathGroupSm> rovaPathGroupSmFactory(
    const String& pgName, const Ptr<const RovaCliConfig>& cliConfig,
    const Ptr<const PathGroupConfig>& pathGroupConfig, const Ptr<PeerStatus>& peerStatus,
    const Ptr<PathGroupInfo>& pathGroupInfo, const Ptr<RovaDb>& rovaDb,
    const Ptr<PgLifecycleInfo>& pgLifecycleInfo, RovaPathGroupDirSm& pgDirSm,
    const Ptr<Brumo::TaskScheduler>& scheduler);

}  // namespace Rova
