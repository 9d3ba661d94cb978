/// The entities through which the state machines meet, in the order in which a path passes them:
/// path groups and their peers, index request and answer, path configuration, resolution, site
/// groups. After them the roots: the agent database, the status root and the host's handshake.
#pragma once

#include "platform/vrf/Vrf.h"
#include "types/RovaHwTypes.h"
#include "types/RovaStatus.h"
#include "types/RovaStores.h"
#include "types/RovaStun.h"

namespace Rova {

// Path groups and their peers.

/// One local WAN endpoint of a path group.
struct PathGroupLocalInfo {
  Kerno::IpGenAddr localIp;
  Kerno::IntfId localIntf;
  String vrfName;
  QOR_VALUE(PathGroupLocalInfo, localIp, localIntf, vrfName);
};

/// A WAN id that a group has taken from another.
struct ImportedLocalWanInfo {
  String sourcePathGroup;
  U32 version = 0;  ///< Raised to tell the importer that the owner's export has changed.
  QOR_VALUE(ImportedLocalWanInfo, sourcePathGroup, version);

  void versionInc(U32 amount) { version += amount; }
};

/// The working state that the machines of one path group share.
class PathGroupInfo : public Qor::Entity {
 public:
  QOR_ENTITY(PathGroupInfo);
  QOR_KEY(130, name, String);
  QOR_MAP(131, pathKeySet, RovaPathIndex, PathKey);  ///< The group's paths.
  QOR_ATTR(132, ipsecState, IpsecConfigState);
  QOR_ATTR(133, dynamicIpsecState, IpsecConfigState);
  QOR_MAP(134, localPgInfo, RovaWanId, PathGroupLocalInfo);
  QOR_MAP(135, importedLocalWanInfo, RovaWanId, ImportedLocalWanInfo);
  QOR_COUNTER(136, rovaPgIntfCounter, U32);  ///< The local endpoints in use.
  QOR_MAP(137, pathGroupExportInfo, RovaWanId, RovaPathGroupExportInfo);
  QOR_CHILDREN(138, stunServerProfile, StunServerProfile);
};

/// One remote peer of a path group, with the vias of one source.
class RemoteViaConfig : public Qor::Entity {
 public:
  QOR_ENTITY(RemoteViaConfig);
  QOR_KEY(130, halvoEndpoint, Ptr<const Halvo::HalvoEndpoint>);
  QOR_ATTR(131, peerName, String);
  QOR_MAP(132, remoteEncap, RemoteWanId, RovaWanEndpoint);
  QOR_ATTR(133, remoteViaType, RemoteViaType);
  QOR_ATTR(134, ipsecProfileChanged, bool);

  const Kerno::IpGenAddr& peer() const { return halvoEndpoint_->dedupValue(); }
};

class RovaRemote : public Qor::Entity {
 public:
  QOR_ENTITY(RovaRemote);
  QOR_KEY(130, name, String);
  QOR_CHILDREN(131, remoteVia, RemoteViaConfig);
};

// Index request and answer.

/// All that the directory knows of one path.
class RovaPathInfo : public Qor::PlainEntity {
 public:
  QOR_ENTITY(RovaPathInfo);
  RovaPathInfo(String pgName, const PathEndpoint& pathEndpoint)
      : pgName_(std::move(pgName)), pathEndpoint_(pathEndpoint) {}

  QOR_FIXED(130, pgName, String);
  QOR_ATTR(131, pathViaPair, RovaPathViaPair);
  QOR_FIXED(132, pathEndpoint, PathEndpoint);
  QOR_ATTR(133, pathKey, PathKey);
  QOR_ATTR(134, pathIndex, RovaPathIndex);
  QOR_ATTR(135, ipsecProfile, String);
  QOR_ATTR(136, remoteViaType, RemoteViaType);
  QOR_ATTR(137, publicIp, Kerno::IpGenAddr);
};

struct PathIdConfigEntry {
  PathEndpoint pathEndpoint;
  String pgName;
  Ptr<RovaPathInfo> pathInfo;
  QOR_VALUE(PathIdConfigEntry, pathEndpoint, pgName, pathInfo);
};

/// The directory's requests to the allocator.
class PathIdConfig : public Qor::Entity {
 public:
  QOR_ENTITY(PathIdConfig);
  QOR_VALUES(130, pathIdConfigEntry, PathIdConfigEntry, pathEndpoint);
};

struct PathIdStatusEntry {
  PathEndpoint pathEndpoint;
  RovaPathIndex pathIndex;
  String pgName;
  QOR_VALUE(PathIdStatusEntry, pathEndpoint, pathIndex, pgName);
};

/// The allocator's answers.
class PathIdStatus : public Qor::Entity {
 public:
  QOR_ENTITY(PathIdStatus);
  QOR_VALUES(130, pathIdStatusEntry, PathIdStatusEntry, pathEndpoint);
};

// Path configuration.

/// One path, as the forwarding plane should carry it.
class PathConfigEntry : public Qor::Entity {
 public:
  QOR_ENTITY(PathConfigEntry);
  QOR_KEY(130, pathIndex, RovaPathIndex);
  QOR_ATTR(131, pathKey, PathKey);
  QOR_ATTR(132, pathType, PathType);          ///< Nothing in the library writes it.
  QOR_ATTR(133, publicIp, Kerno::IpGenAddr);  ///< The source address as the peer sees it.
  QOR_ATTR(134, ipsecProfile, String);
  QOR_ATTR(135, viaType, RemoteViaType);
  QOR_ATTR(136, fromBgp, bool);
};

class PathConfig : public Qor::Entity {
 public:
  QOR_ENTITY(PathConfig);
  QOR_KEY(130, vrfName, L3::VrfName);
  QOR_CHILDREN(131, pathConfigEntry, PathConfigEntry);
};

class PathConfigDir : public Qor::PlainEntity {
 public:
  QOR_ENTITY(PathConfigDir);
  QOR_KEY(130, name, String);
  QOR_CHILDREN(131, pathConfig, PathConfig);
};

// Resolution.

/// The path has no IPsec, or its connection is not established.
inline constexpr U32 ipsecEncapIdNone = 0xfffffffe;
/// The path's IPsec configuration is written and not yet answered.
inline constexpr U32 ipsecEncapIdPending = 0xffffffff;

struct PathResolutionStatusEntry {
  RovaPathIndex pathIndex;
  Via pathVia;
  U32 ipsecEncapId = ipsecEncapIdNone;
  bool programmed = false;
  QOR_VALUE(PathResolutionStatusEntry, pathIndex, pathVia, ipsecEncapId, programmed);
};

class PathResolutionVrfStatus : public Qor::Entity {
 public:
  QOR_ENTITY(PathResolutionVrfStatus);
  QOR_KEY(130, vrfName, String);
  QOR_VALUES(131, statusEntry, PathResolutionStatusEntry, pathIndex);
};

class PathResolutionStatus : public Qor::Entity {
 public:
  QOR_ENTITY(PathResolutionStatus);
  QOR_CHILDREN(130, vrfStatus, PathResolutionVrfStatus);
};

// Site groups and load balancing.

/// A path group together with one remote router.
struct SiteGroupKey {
  String name;
  Kerno::IpGenAddr routerIp;
  QOR_VALUE(SiteGroupKey, name, routerIp);

  std::string stringValue() const;
};

class SiteGroupStatusEntry : public Qor::Entity {
 public:
  QOR_ENTITY(SiteGroupStatusEntry);
  QOR_KEY(130, key, SiteGroupKey);
  QOR_SET(131, pathIndexEntry, RovaPathIndex);  ///< The programmed paths.
};

class SiteGroupStatus : public Qor::Entity {
 public:
  QOR_ENTITY(SiteGroupStatus);
  QOR_KEY(130, name, String);
  QOR_CHILDREN(131, siteGroupStatusEntry, SiteGroupStatusEntry);
};

class PolicyToVrf : public Qor::Entity {
 public:
  QOR_ENTITY(PolicyToVrf);
  QOR_KEY(130, policyName, String);
  QOR_SET(131, vrf, L3::VrfName);
};

class VrfToPolicy : public Qor::PlainEntity {
 public:
  QOR_ENTITY(VrfToPolicy);
  QOR_KEY(130, vrfName, L3::VrfName);
  QOR_ATTR(131, policy, String);
};

// The agent database.

/// The keys of the paths, of every VRF, to one destination.
class PathAddrToPathKeySet : public Qor::PlainEntity {
 public:
  QOR_ENTITY(PathAddrToPathKeySet);
  QOR_KEY(130, addr, Kerno::IpGenAddr);
  QOR_SET(131, pathKey, PathKey);
};

/// The number of index requests that name a local WAN id.
class RovaWanIdRefCntr : public Qor::PlainEntity {
 public:
  QOR_ENTITY(RovaWanIdRefCntr);
  QOR_KEY(130, wanId, RovaWanId);
  QOR_COUNTER(131, value, U32);
};

class SrcToIntfMappingVrfEntry : public Qor::Entity {
 public:
  QOR_ENTITY(SrcToIntfMappingVrfEntry);
  QOR_KEY(130, vrfName, String);
  QOR_MAP(131, srcToIntf, Kerno::IpGenAddr, Kerno::IntfId);
};

/// What the machines share that is neither configuration nor published status. The host attaches
/// the two stores and the two VRF maps before it creates any machine.
class RovaDb : public Halvo::HalvoDb {
 public:
  QOR_DERIVED_ENTITY(RovaDb, HalvoDb);
  QOR_CHILDREN(386, addrToPathKeySet, PathAddrToPathKeySet);
  QOR_ATTR(387, wanIdToLocalIntfInfo, Ptr<WanIdToLocalIntfInfo>);
  QOR_MAP(388, localIntfInfoToWanId, LocalIntfInfo, RovaWanId);
  QOR_CHILDREN(389, wanIdRefCntr, RovaWanIdRefCntr);
  QOR_CHILDREN(390, srcToIntfMapping, SrcToIntfMappingVrfEntry);
  QOR_MAP(391, intfToIpMapping, Kerno::IntfId, Kerno::IpGenAddr);
  QOR_CHILDREN(392, pathGroupInfo, PathGroupInfo);
  QOR_CHILDREN(393, rovaRemote, RovaRemote);
  QOR_ATTR(394, rovaPathIdStore, Ptr<RovaPathIdStore>);
  QOR_MAP(395, activePathInfo, RovaPathIndex, Ptr<RovaPathInfo>);
  QOR_MAP(396, pendingPathInfo, PathKey, Ptr<RovaPathInfo>);  ///< Parked while the key is held.
  QOR_MAP(397, pathKeyToIndex, PathKey, RovaPathIndex);
  QOR_CHILDREN(398, rovaStunBrkeyToActivePathSet, StunBrkeyToPathIndexSet);
  QOR_ATTR(399, vrfIdMapStatus, Ptr<Vrf::VrfIdMap::Status>);
  QOR_ATTR(400, vrfNameStatus, Ptr<Vrf::VrfIdMap::NameToIdMapWrapper>);

  /// The interface that holds a source address in a VRF; the empty id when none does.
  Kerno::IntfId intfOfSource(const String& vrfName, const Kerno::IpGenAddr& addr) const;
};

/// The empty name for an id that the map does not hold, and when the map reports damage.
L3::VrfName getVrfName(const Ptr<const Vrf::VrfIdMap::Status>& vrfIdMapStatus, U32 vrfId);

// The status root and the host's handshake.

class RovaStatusDir : public Halvo::HalvoStatusDir {
 public:
  QOR_DERIVED_ENTITY(RovaStatusDir, HalvoStatusDir);
  QOR_ATTR(386, rovaConfigured, bool);
  QOR_ATTR(387, rovaVrfEnabled, bool);
  QOR_ATTR(388, rovaPathStatusDir, Ptr<PathStatusDir>);
  QOR_ATTR(389, rovaLbProfileStatus, Ptr<LbProfileStatus>);
  QOR_ATTR(390, rovaPortStatus, U16, kDefaultUdpPort);
  QOR_ATTR(391, rovaPeerStatus, Ptr<PeerStatus>);
  QOR_ATTR(392, rovaVrfStatus, Ptr<VrfStatus>);

  /// The load-balance status of that name, made in place of any other.
  Ptr<LbProfileStatus> rovaLbProfileStatusIs(const String& name);
  Ptr<LbProfileStatus> rovaLbProfileStatusDel();
};

QOR_ENUM(LifecycleState, init, created, deletePending);

class RovaLifecycleInfo : public Qor::Entity {
 public:
  QOR_ENTITY(RovaLifecycleInfo);
  QOR_ATTR(130, rovaState, LifecycleState);  ///< deletePending asks for the library's teardown.
  QOR_ATTR(131, rovaReadyForDelete, bool);   ///< The host's own.
};

class RovaChildSmDeleteStatus : public Qor::Entity {
 public:
  QOR_ENTITY(RovaChildSmDeleteStatus);
  QOR_ATTR(130, pathGroupDirSmReadyForDelete, bool);  ///< The last path group is gone.
};

class PathViaPairLifecycleInfo : public Qor::Entity {
 public:
  QOR_ENTITY(PathViaPairLifecycleInfo);
  QOR_KEY(130, pathViaPair, RovaPathViaPair);
  QOR_ATTR(131, pathViaPairState, LifecycleState);
};

/// The same handshake between the directory and one path group.
class PgLifecycleInfo : public Qor::Entity {
 public:
  QOR_ENTITY(PgLifecycleInfo);
  QOR_KEY(130, pgName, String);
  QOR_ATTR(131, pgState, LifecycleState);
  QOR_CHILDREN(132, pathViaPairLcInfo, PathViaPairLifecycleInfo);
  QOR_ATTR(133, pathGroupSmReadyForDeleteStatus, bool);
};

Ptr<PathGroupInfo> pathGroupInfoFactory(const String& name);
Ptr<RemoteViaConfig> remoteViaConfigFactory(const Ptr<const Halvo::HalvoEndpoint>& endpoint);
Ptr<RovaRemote> rovaRemoteFactory(const String& name);
Ptr<RovaPathInfo> rovaPathInfoFactory(const String& pgName, const PathEndpoint& pathEndpoint);
Ptr<PathIdConfig> pathIdConfigFactory();
Ptr<PathIdStatus> pathIdStatusFactory();
Ptr<PathConfigEntry> pathConfigEntryFactory(RovaPathIndex pathIndex);
Ptr<PathConfig> pathConfigFactory(const L3::VrfName& vrfName);
Ptr<PathConfigDir> pathConfigDirFactory(const String& name);
Ptr<PathResolutionVrfStatus> pathResolutionVrfStatusFactory(const String& vrfName);
Ptr<PathResolutionStatus> pathResolutionStatusFactory();
Ptr<SiteGroupStatusEntry> siteGroupStatusEntryFactory(const SiteGroupKey& key);
Ptr<SiteGroupStatus> siteGroupStatusFactory(const String& name);
Ptr<PathAddrToPathKeySet> pathAddrToPathKeySetFactory(const Kerno::IpGenAddr& addr);
Ptr<SrcToIntfMappingVrfEntry> srcToIntfMappingVrfEntryFactory(const String& vrfName);
Ptr<RovaDb> rovaDbFactory(const String& name);
Ptr<RovaStatusDir> rovaStatusDirFactory(const String& name);
Ptr<RovaLifecycleInfo> rovaLifecycleInfoFactory();
Ptr<RovaChildSmDeleteStatus> rovaChildSmDeleteStatusFactory();

}  // namespace Rova
