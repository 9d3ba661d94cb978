// The machine's life, the peer records, and the way from one source to the next.
#include "peers/RovaRemoteViaConfigSm.h"

#include "peers/ViaSources.h"
#include "platform/qor/Trace.h"

namespace Rova {

QOR_TRACE_FACILITY("RovaRemoteViaConfigSm");

RovaRemoteViaConfigSm::RovaRemoteViaConfigSm(
    String pgName, Ptr<const RovaCliConfig> cliConfig,
    Ptr<const Sorn::SornNodeStatus> sornNodeStatus, Ptr<const RovaDb> rovaDb,
    Ptr<const PathGroupConfig> pathGroupConfig, Ptr<PathGroupInfo> pathGroupInfo,
    Ptr<RovaRemote> remoteVias, Ptr<const RovaStunInput> rovaStunInput,
    Ptr<Halvo::HalvoEndpointDedupTable> halvoEndpointDedupTable)
    : pgName_(std::move(pgName)),
      cliConfig_(std::move(cliConfig)),
      sornNodeStatus_(std::move(sornNodeStatus)),
      rovaDb_(std::move(rovaDb)),
      pathGroupConfig_(std::move(pathGroupConfig)),
      pathGroupInfo_(std::move(pathGroupInfo)),
      remoteVias_(std::move(remoteVias)),
      rovaStunInput_(std::move(rovaStunInput)),
      halvoEndpointDedupTable_(std::move(halvoEndpointDedupTable)),
      remoteStatic_(*this),
      remoteBgp_(*this),
      remoteStunClient_(*this),
      pgIntfCounters_(*this) {
  watch(cliConfig_, RovaCliConfig::udpPortId, &RovaRemoteViaConfigSm::handleUdpPort);
  watch(pathGroupConfig_, PathGroupConfig::remoteDynamicId,
        &RovaRemoteViaConfigSm::handleRemoteDynamic);
  watch(pathGroupConfig_, PathGroupConfig::ipsecProfileId,
        &RovaRemoteViaConfigSm::handleIpsecProfileChange);
  handleInitialized();
  // Another group's first or last interface decides which STUN vias are ours, switched on or not.
  pgIntfCounters_.follow(rovaDb_, RovaDb::pathGroupInfoId, PathGroupInfo::rovaPgIntfCounterId,
                         &RovaRemoteViaConfigSm::handlePgIntfCounter, Fenna::Lasting::forLife);
  remoteStatic_.follow(pathGroupConfig_, PathGroupConfig::remoteViaConfigId);
  remoteStunClient_.follow(rovaStunInput_, RovaStunInput::stunClientId);
}

RovaRemoteViaConfigSm::~RovaRemoteViaConfigSm() = default;

void RovaRemoteViaConfigSm::handleInitialized() {
  QOR_TRACE_ENTRY(8);
  for (const auto& [peer, reactor] : remoteStatic_) reactor->handleInitialized();
}

Ptr<RemoteViaConfig> RovaRemoteViaConfigSm::getRemotePeer(const Kerno::IpGenAddr& peer) const {
  QOR_TRACE(8, " peer: {}", peer);
  return remoteVias_->remoteVia(halvoEndpointDedupTable_->dedup(peer));
}

Ptr<RemoteViaConfig> RovaRemoteViaConfigSm::createRemotePeer(const Kerno::IpGenAddr& peer) {
  QOR_TRACE(8, "Creating peer: {}", peer);
  return remoteVias_->remoteViaIs(halvoEndpointDedupTable_->dedup(peer));
}

/// The type comes first, since path management reads it when it is told of the name or a via.
Ptr<RemoteViaConfig> RovaRemoteViaConfigSm::createRemotePeerFor(const Kerno::IpGenAddr& peer,
                                                                RemoteViaType source) {
  auto record = createRemotePeer(peer);
  record->remoteViaTypeIs(source);
  if (const auto entry = pathGroupConfig_->remoteViaConfig(peer)) {
    record->peerNameIs(entry->peerName());
  }
  return record;
}

void RovaRemoteViaConfigSm::removeRemotePeer(const Kerno::IpGenAddr& peer) {
  QOR_TRACE(8, "Removing peer: {}", peer);
  remoteVias_->remoteViaDel(halvoEndpointDedupTable_->dedup(peer));
}

/// A record without vias makes way for the next source. Its name keeps it only where no source has
/// vias for the peer, and then as the configuration's own record, which a start would make.
void RovaRemoteViaConfigSm::removeRemotePeerIfNoVias(const Kerno::IpGenAddr& peer) {
  QOR_TRACE(8, "peer: {}", peer);
  const auto record = getRemotePeer(peer);
  if (!record || !record->remoteEncap().empty()) return;
  if (!record->peerName().empty() && record->remoteViaType() == RemoteViaType::staticVia &&
      !bgpHasVias(peer)) {
    return;
  }
  QOR_TRACE(8, "Peer has no remoteVias or a configured peer name, removing it");
  removeRemotePeer(peer);
  findNextRemoteVia(peer, record->remoteViaType());
  keepConfiguredName(peer);
}

/// A configured peer with a name has a record with that name, also where no source has vias.
void RovaRemoteViaConfigSm::keepConfiguredName(const Kerno::IpGenAddr& peer) {
  if (isZombie() || getRemotePeer(peer)) return;
  const auto entry = pathGroupConfig_->remoteViaConfig(peer);
  if (!entry || entry->peerName().empty() || !remoteStatic_.get(peer)) return;
  createRemotePeer(peer)->peerNameIs(entry->peerName());
}

/// The source `type` no longer offers the peer at all.
void RovaRemoteViaConfigSm::handleRemoteViaDelete(const Kerno::IpGenAddr& peer,
                                                  RemoteViaType type) {
  QOR_TRACE_ENTRY(8);
  QOR_TRACE(8, "peer {}, viaType {}", peer, viaTypeToStr(type));
  const auto record = getRemotePeer(peer);
  if (!record) {
    QOR_TRACE(8, "No remoteVia found for peer {}", peer);
    return;
  }
  if (record->remoteViaType() != type) {
    QOR_TRACE(8, "RemoteVia for peer {} is of type {}. Not deleting", peer,
              viaTypeToStr(record->remoteViaType()));
    return;
  }
  QOR_TRACE(8, "Deleting remoteVia for peer {}", peer);
  removeRemotePeer(peer);
  findNextRemoteVia(peer, type);
  keepConfiguredName(peer);
}

void RovaRemoteViaConfigSm::findNextRemoteVia(const Kerno::IpGenAddr& peer,
                                              RemoteViaType deletedType) {
  QOR_TRACE(8, "peer {}, deleted type: {}", peer, viaTypeToStr(deletedType));
  if (deletedType == RemoteViaType::bgpVia) return;
  if (deletedType == RemoteViaType::stunVia && maybeDoRemoteViaStatic(peer)) return;
  maybeDoRemoteViaBgp(peer);
}

Ptr<RovaRemoteViaConfigSm> rovaRemoteViaConfigSmFactory(
    const String& pgName, const Ptr<const RovaCliConfig>& cliConfig,
    const Ptr<const Sorn::SornNodeStatus>& sornNodeStatus, const Ptr<const RovaDb>& rovaDb,
    const Ptr<const PathGroupConfig>& pathGroupConfig, const Ptr<PathGroupInfo>& pathGroupInfo,
    const Ptr<RovaRemote>& remoteVias, const Ptr<const RovaStunInput>& rovaStunInput,
    const Ptr<Halvo::HalvoEndpointDedupTable>& halvoEndpointDedupTable) {
  return RovaRemoteViaConfigSm::RovaRemoteViaConfigSmIs(pgName, cliConfig, sornNodeStatus, rovaDb,
                                                        pathGroupConfig, pathGroupInfo, remoteVias,
                                                        rovaStunInput, halvoEndpointDedupTable);
}

}  // namespace Rova
