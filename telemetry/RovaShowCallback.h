/// The show command: writes the paths that are not yet programmed, by peer and group, as JSON.
/// The parameters "src", "dst", "peer" and "pathGroup" narrow the list.
/// Reads path configuration, path resolution, the active paths and the peers' names.
#pragma once

#include "platform/agent/AgentCommand.h"
#include "telemetry/RovaShow.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaPathGroupDirSm;

class RovaShowCallback : public Agent::AgentCommandCallback {
 public:
  using Self = RovaShowCallback;
  FENNA_CREATOR(RovaShowCallback);
  RovaShowCallback(String name, String secondName, Ptr<const PathConfigDir> pathConfigDir,
                   Ptr<const PeerStatus> rovaPeerStatus,
                   Ptr<const PathResolutionStatus> pathResolutionStatus, Ptr<RovaDb> rovaDb,
                   Ptr<const RovaPathGroupDirSm> rovaPathGroupDirSm);

  void handleCommand(U32 fd, const String& params) override;

  /// Holds the parameters of the last command.
  QOR_ATTR(519, parser, Ptr<Agent::AgentCommandRequestCommandParams>);

 private:
  void parseParams(const String& params, RovaDisplayFilter& filter);
  void populatePaths(RovaPeerInfo& peerInfo, const RovaDisplayFilter& filter) const;
  static bool validPath(const Kerno::IpGenAddr& dst, const Kerno::IpGenAddr& src,
                        const Kerno::IpGenAddr& peer, const String& pgName,
                        const RovaDisplayFilter& filter);

  Ptr<RovaPeer> findOrAddPeer(RovaPeerInfo& peerInfo, const Kerno::IpGenAddr& peerIp) const;
  PathRouteState routeState(const RovaPathInfo& pathInfo,
                            const PathResolutionStatusEntry& resolution) const;

  const Ptr<const PathConfigDir> pathConfigDir_;
  const Ptr<const PeerStatus> rovaPeerStatus_;
  const Ptr<const PathResolutionStatus> pathResolutionStatus_;
  const Ptr<RovaDb> rovaDb_;
  const Ptr<const RovaPathGroupDirSm> rovaPathGroupDirSm_;
};

Ptr<RovaShowCallback> rovaShowCallbackFactory(
    const String& name, const String& secondName, const Ptr<const PathConfigDir>& pathConfigDir,
    const Ptr<const PeerStatus>& rovaPeerStatus,
    const Ptr<const PathResolutionStatus>& pathResolutionStatus, const Ptr<RovaDb>& rovaDb,
    const Ptr<const RovaPathGroupDirSm>& rovaPathGroupDirSm);

}  // namespace Rova
