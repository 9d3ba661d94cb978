/// Keeps the remote peers of one path group in its `RovaRemote`, each with the vias of one source:
/// STUN before static configuration before BGP.
#pragma once

#include "peers/RovaBgpPeerFilterSm.h"
#include "platform/fenna/Reactor.h"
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

  // The directory attaches both while BGP carries the group; null detaches.
  const Ptr<RovaBgpFilteredPeer>& rovaBgpFilteredPeer() const;
  void rovaBgpFilteredPeerIs(Ptr<RovaBgpFilteredPeer> filteredPeer);
  const Ptr<RovaBgpPeerFilterSm>& rovaBgpPeerFilterSm() const;
  void rovaBgpPeerFilterSmIs(Ptr<RovaBgpPeerFilterSm> filterSm);
};

Ptr<RovaRemoteViaConfigSm> rovaRemoteViaConfigSmFactory(
    const String& pgName, const Ptr<const RovaCliConfig>& cliConfig,
    const Ptr<const Sorn::SornNodeStatus>& sornNodeStatus, const Ptr<const RovaDb>& rovaDb,
    const Ptr<const PathGroupConfig>& pathGroupConfig, const Ptr<PathGroupInfo>& pathGroupInfo,
    const Ptr<RovaRemote>& remoteVias, const Ptr<const RovaStunInput>& rovaStunInput,
    const Ptr<Halvo::HalvoEndpointDedupTable>& halvoEndpointDedupTable);

}  // namespace Rova
