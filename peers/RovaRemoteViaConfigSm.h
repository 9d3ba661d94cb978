/// Keeps the remote peers of one path group in its `RovaRemote`, each with the vias of one source:
/// STUN before static configuration before BGP.
///
/// Path management builds its paths from these records and relies on the order of the writes. A
/// change of source removes the old record and creates a new one, which gets its via type, then its
/// configured name, then its vias.
#pragma once

#include "peers/RovaBgpPeerFilterSm.h"
#include "platform/qorfenna/EntryWatch.h"
#include "platform/qorfenna/ReactorMap.h"
#include "types/RovaBgp.h"
#include "types/RovaConfig.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaRemoteViaConfigSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaRemoteViaConfigSm);
  RovaRemoteViaConfigSm(String pgName, Ptr<const RovaCliConfig> cliConfig,
                        Ptr<const Sorn::SornNodeStatus> sornNodeStatus, Ptr<const RovaDb> rovaDb,
                        Ptr<const PathGroupConfig> pathGroupConfig,
                        Ptr<PathGroupInfo> pathGroupInfo, Ptr<RovaRemote> remoteVias,
                        Ptr<const RovaStunInput> rovaStunInput,
                        Ptr<Halvo::HalvoEndpointDedupTable> halvoEndpointDedupTable);
  ~RovaRemoteViaConfigSm() override;

  // The directory attaches both while BGP carries the group; null detaches. It drops the filter
  // first, which withdraws the routers.
  const Ptr<RovaBgpFilteredPeer>& rovaBgpFilteredPeer() const { return rovaBgpFilteredPeer_; }
  void rovaBgpFilteredPeerIs(Ptr<RovaBgpFilteredPeer> filteredPeer);
  const Ptr<RovaBgpPeerFilterSm>& rovaBgpPeerFilterSm() const { return rovaBgpPeerFilterSm_; }
  void rovaBgpPeerFilterSmIs(Ptr<RovaBgpPeerFilterSm> filterSm);

  /// The peer's record; null when it has none.
  Ptr<RemoteViaConfig> getRemotePeer(const Kerno::IpGenAddr& peer) const;

  void handleInitialized();

 private:
  class NestedSm_RemoteStatic;
  class NestedSm_RemoteBgp;
  class NestedSm_RemoteStunClient;

  // The records, and the way from one source to the next.
  Ptr<RemoteViaConfig> createRemotePeer(const Kerno::IpGenAddr& peer);
  Ptr<RemoteViaConfig> createRemotePeerFor(const Kerno::IpGenAddr& peer, RemoteViaType source);
  void removeRemotePeer(const Kerno::IpGenAddr& peer);
  void removeRemotePeerIfNoVias(const Kerno::IpGenAddr& peer);
  void keepConfiguredName(const Kerno::IpGenAddr& peer);
  void handleRemoteViaDelete(const Kerno::IpGenAddr& peer, RemoteViaType type);
  void findNextRemoteVia(const Kerno::IpGenAddr& peer, RemoteViaType deletedType);

  // StaticVias.cpp
  bool maybeDoRemoteViaStatic(const Kerno::IpGenAddr& peer);
  void updateAllRemoteViaStatic(bool ipsecProfileChanged);
  void handleIpsecProfileChange();
  void handleUdpPort();
  U16 staticViaUdpPort() const;

  // BgpVias.cpp
  bool maybeDoRemoteViaBgp(const Kerno::IpGenAddr& peer);
  bool bgpHasVias(const Kerno::IpGenAddr& peer) const;
  void handleRemoteViaBgp(RovaWanId wanId, const RovaDynamicViaConfig& router);
  void handleRemoteDynamic();

  // StunVias.cpp
  void handlePgIntfCounter(const String& name, const U32* was, const U32* now);
  bool acceptsStunVia(const RovaStunEndpoint& via) const;

  const String pgName_;
  const Ptr<const RovaCliConfig> cliConfig_;
  const Ptr<const Sorn::SornNodeStatus> sornNodeStatus_;
  const Ptr<const RovaDb> rovaDb_;
  const Ptr<const PathGroupConfig> pathGroupConfig_;
  const Ptr<PathGroupInfo> pathGroupInfo_;
  const Ptr<RovaRemote> remoteVias_;
  const Ptr<const RovaStunInput> rovaStunInput_;
  const Ptr<Halvo::HalvoEndpointDedupTable> halvoEndpointDedupTable_;
  Ptr<RovaBgpFilteredPeer> rovaBgpFilteredPeer_;
  Ptr<RovaBgpPeerFilterSm> rovaBgpPeerFilterSm_;

  QorFenna::ReactorMap<Kerno::IpGenAddr, NestedSm_RemoteStatic> remoteStatic_;
  QorFenna::ReactorMap<Kerno::IpGenAddr, NestedSm_RemoteBgp> remoteBgp_;
  QorFenna::ReactorMap<Kerno::IpGenAddr, NestedSm_RemoteStunClient> remoteStunClient_;
  QorFenna::EntryWatch<PathGroupInfo, U32> pgIntfCounters_;
};

Ptr<RovaRemoteViaConfigSm> rovaRemoteViaConfigSmFactory(
    const String& pgName, const Ptr<const RovaCliConfig>& cliConfig,
    const Ptr<const Sorn::SornNodeStatus>& sornNodeStatus, const Ptr<const RovaDb>& rovaDb,
    const Ptr<const PathGroupConfig>& pathGroupConfig, const Ptr<PathGroupInfo>& pathGroupInfo,
    const Ptr<RovaRemote>& remoteVias, const Ptr<const RovaStunInput>& rovaStunInput,
    const Ptr<Halvo::HalvoEndpointDedupTable>& halvoEndpointDedupTable);

}  // namespace Rova
