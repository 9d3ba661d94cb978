/// Decides how peers are to reach each WAN id of one path group, and asks STUN where a NAT may be
/// in the way.
///
/// Reads the group's configuration, its own and imported WAN ids, the router id, the STUN responses
/// and the probe sessions. Writes the group's exported endpoints, its STUN server profiles and the
/// STUN requests.
///
/// The exported address is the first of these that applies:
///  - the local address, if the group has `preferLocalIp`;
///  - the one that STUN reports, if the WAN id has a server profile. While there is no answer, the
///    export stays as it is, or absent;
///  - the public address configured for the interface or the local address;
///  - the local address.
#pragma once

#include "platform/fenna/Reactor.h"
#include "platform/pomo/Pomo.h"
#include "platform/qorfenna/ReactorMap.h"
#include "types/RovaConfig.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaPathExportSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaPathExportSm);
  RovaPathExportSm(String pgName, Ptr<const RovaCliConfig> rovaCliConfig,
                   Ptr<const PathGroupConfig> pathGroupConfig, Ptr<PathGroupInfo> pathGroupInfo,
                   Ptr<Stun::ClientAppConfig> rovaStunClientConfig,
                   Ptr<const Stun::StunClientStatus> stunClientStatus, Ptr<RovaDb> rovaDb,
                   Ptr<PathStatusDir> pathStatusDir,
                   Ptr<const PomoTessel::PomoSessStateStatus> pomoSessStateStatus);

  /// Binds the status that carries the STUN responses; null unbinds it.
  void rovaStunClientStatusIs(Ptr<const Stun::ClientAppStatus> status);

  /// The port on which dynamic peers reach us, unless STUN reports another.
  U16 getDynPeerUdpPort() const;
  IpsecConfigState getPathGroupIpsecState() const;

 private:
  /// Follows the server profile names of one interface or address. A map that comes or goes counts
  /// as each of its names coming or going.
  template <class ProfileMap>
  class ProfileMapReactor : public Qor::NotifieeConst<ProfileMap, RovaPathExportSm> {
   public:
    ProfileMapReactor(const Ptr<const ProfileMap>& map, RovaPathExportSm& owner)
        : ProfileMapReactor::NotifieeConst(map, owner) {
      this->watch(map, ProfileMap::serverProfileId, &ProfileMapReactor::handleStunServerProfile);
      if (owner.initialized_) passOnAll(true);
    }

   private:
    void handleStunServerProfile(const String& name) {
      const ProfileMap& map = *this->notifier();
      this->owner().handleStunServerProfile(map, name, map.serverProfileHas(name));
    }

    void onZombie() override {
      if (!this->owner().isZombie()) passOnAll(false);  // The profiles outlive the machine.
    }

    void passOnAll(bool add) {
      const ProfileMap& map = *this->notifier();
      for (const String& name : map.serverProfile()) {
        this->owner().handleStunServerProfile(map, name, add);
      }
    }
  };

  using NestedSm_IntfStunConfig = ProfileMapReactor<IntfStunProfileMap>;
  using NestedSm_IpStunConfig = ProfileMapReactor<IpStunProfileMap>;

  /// Follows the endpoints of one response.
  class NestedSm_StunResponse : public Qor::NotifieeConst<Stun::StunResponse, RovaPathExportSm> {
   public:
    NestedSm_StunResponse(const Ptr<const Stun::StunResponse>& response, RovaPathExportSm& owner);
    /// As if the address changed, and then the port.
    void onNotifierReplaced(const Stun::StunResponse& /*old*/) {
      handleStunResponse();
      handleStunResponse();
    }

   private:
    void handleStunResponse();
    void handleSource();
  };

  // RovaPathExportSm.cpp: the life cycle and the lookups.
  void handleInitialized();
  void doCleanup() override;
  String sourcePathGroup(RovaWanId wanId) const;
  PathGroupLocalInfo getSourceLocalPgInfo(RovaWanId wanId) const;
  Ptr<const PathGroupInfo> getSourcePgInfo(RovaWanId wanId) const;
  Ptr<const PathGroupConfig> getSourcePgConfig(RovaWanId wanId) const;
  RovaWanId wanIdOf(const Kerno::IntfId& intf) const;
  Qor::Optional<RovaWanId> wanIdOf(const Kerno::IpGenAddr& ip) const;
  U16 udpPortFor(IpsecConfigState state) const;

  // ExportedEndpoints.cpp
  void handleLocalPgInfo();
  void handleLocalPgInfo(RovaWanId wanId);
  void handleImportedLocalWanInfo(RovaWanId wanId);
  void handleLocalIntf(const Kerno::IntfId& intf);
  void handleLocalIp(const Kerno::IpGenAddr& ip);
  void handleUdpPort();
  void handleIpsecState();
  void handleDynamicIpsecState();
  void handlePreferLocalIp();
  void updatePathExportInfo(RovaWanId wanId, const Kerno::IntfId& intf, const Kerno::IpGenAddr& ip);
  void exportThroughStun(RovaWanId wanId);
  void writePathExportInfo(RovaWanId wanId, const Kerno::IpGenAddr& intfIp, U16 udpPort,
                           const Kerno::IntfId& intfId, IpSource ipSource);
  void updateDependentPathGroupExportInfo(RovaWanId wanId);

  // StunServerProfiles.cpp
  bool checkServerProfileExists(RovaWanId wanId) const;
  void updateStunServerProfile(RovaWanId wanId, const Kerno::IntfId& intf,
                               const Kerno::IpGenAddr& ip);
  void handleStunServerProfile(const IntfStunProfileMap& map, const String& profile, bool add);
  void handleStunServerProfile(const IpStunProfileMap& map, const String& profile, bool add);
  void addOrRemoveStunServerProfile(RovaWanId wanId, const String& profile, bool add);
  void processStunServerProfileUpdate(RovaWanId wanId, const String& profile, bool add);

  // StunRequests.cpp
  Kerno::IpAddr routerId() const;
  Stun::TransactionId getTransactionId(RovaWanId wanId) const;
  void addOrUpdateStunRequest(RovaWanId wanId);
  void populateTlvs(RovaWanId wanId, Stun::StunRequest& request, U16 udpSrcPort) const;
  void forgetEarlierRun(Stun::StunRequest& request, const Ptr<const StunServerProfile>& profiles,
                        U16 udpSrcPort) const;
  void deleteStunRequest(const Stun::TransactionId& tid);
  void deleteAllStunRequests();
  void handleRouterId();
  void handlePathPomoState(const Pomo::PomoSessKey& key);
  PomoTessel::PomoSessionState sessionState(const Pomo::PomoSessKey& key) const;
  bool isRovaPathDeleted(RovaPathIndex pathIndex) const;

  // StunResponses.cpp
  Ptr<const Stun::StunResponse> storedResponse(const Stun::TransactionId& tid) const;
  void handleStunResponse(const Stun::TransactionId& tid);
  bool applyStunResponse(const Stun::TransactionId& tid);
  void maybeReuseStunResponse(RovaWanId wanId);
  bool isFromCurrentPort(const Stun::StunResponse& response) const;

  const String pgName_;
  const Ptr<const RovaCliConfig> rovaCliConfig_;
  const Ptr<const PathGroupConfig> pathGroupConfig_;
  const Ptr<PathGroupInfo> pathGroupInfo_;
  const Ptr<Stun::ClientAppConfig> rovaStunClientConfig_;  ///< Shared by all groups.
  const Ptr<const Stun::StunClientStatus> stunClientStatus_;
  Ptr<const Stun::ClientAppStatus> rovaStunClientStatus_;  ///< Holds the responses of all groups.
  const Ptr<RovaDb> rovaDb_;
  const Ptr<const PathStatusDir> pathStatusDir_;
  const Ptr<const PomoTessel::PomoSessStateStatus> pomoSessStateStatus_;

  Qor::Set<Stun::TransactionId> stunTransactionId_;  ///< The requests that are this group's.
  QorFenna::ReactorMap<Kerno::IntfId, NestedSm_IntfStunConfig> intfStunConfig_{*this};
  QorFenna::ReactorMap<Kerno::IpGenAddr, NestedSm_IpStunConfig> ipStunConfig_{*this};
  QorFenna::ReactorMap<Stun::TransactionId, NestedSm_StunResponse> stunResponse_{*this};
  bool initialized_ = false;
};

Ptr<RovaPathExportSm> rovaPathExportSmFactory(
    const String& pgName, const Ptr<const RovaCliConfig>& rovaCliConfig,
    const Ptr<const PathGroupConfig>& pathGroupConfig, const Ptr<PathGroupInfo>& pathGroupInfo,
    const Ptr<Stun::ClientAppConfig>& rovaStunClientConfig,
    const Ptr<const Stun::StunClientStatus>& stunClientStatus, const Ptr<RovaDb>& rovaDb,
    const Ptr<PathStatusDir>& pathStatusDir,
    const Ptr<const PomoTessel::PomoSessStateStatus>& pomoSessStateStatus);

}  // namespace Rova
