/// The machine of one path group. It takes in the group's local interfaces and addresses, keeps
/// its path parameters and IPsec choice current, and runs one `RovaPathMgmtSm` per pair in its
/// task.
#pragma once

#include "platform/brumo/Dump.h"
#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"
#include "types/RovaConfig.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaPathGroupDirSm;

class RovaPathGroupSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaPathGroupSm);
  RovaPathGroupSm(String pgName, Ptr<const RovaCliConfig> cliConfig,
                  Ptr<const PathGroupConfig> pathGroupConfig, Ptr<PeerStatus> peerStatus,
                  Ptr<PathGroupInfo> pathGroupInfo, Ptr<RovaDb> rovaDb,
                  Ptr<PgLifecycleInfo> pgLifecycleInfo, RovaPathGroupDirSm& pgDirSm,
                  Ptr<Brumo::TaskScheduler> scheduler);

  const Ptr<PgLifecycleInfo>& pgLifecycleInfo() const { return pgLifecycleInfo_; }

  void handlePathViaPairCreate(const RovaPathViaPair& pair);
  /// Empty for no IPsec.
  String getRemoteViaIpsecProfile(RemoteViaType viaType) const;

  void dumpState(Brumo::DumpContext& context, U32 indent) const;

 private:
  // Local interfaces and addresses (LocalEndpoints.cpp).
  void handleLocalIntf();
  void handleLocalIntf(const Kerno::IntfId& intf, const LocalIntfConfig* was,
                       const LocalIntfConfig* now);
  void handleLocalIp();
  void handleLocalIp(const Kerno::IpGenAddr& addr);

  const String pgName_;
  const Ptr<const PathGroupConfig> pathGroupConfig_;
  const Ptr<PathGroupInfo> pathGroupInfo_;
  const Ptr<RovaDb> rovaDb_;
  const Ptr<PgLifecycleInfo> pgLifecycleInfo_;
  RovaPathGroupDirSm& pgDirSm_;
  bool initialized_ = false;
};

Ptr<RovaPathGroupSm> rovaPathGroupSmFactory(
    const String& pgName, const Ptr<const RovaCliConfig>& cliConfig,
    const Ptr<const PathGroupConfig>& pathGroupConfig, const Ptr<PeerStatus>& peerStatus,
    const Ptr<PathGroupInfo>& pathGroupInfo, const Ptr<RovaDb>& rovaDb,
    const Ptr<PgLifecycleInfo>& pgLifecycleInfo, RovaPathGroupDirSm& pgDirSm,
    const Ptr<Brumo::TaskScheduler>& scheduler);

}  // namespace Rova
