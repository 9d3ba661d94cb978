/// The show command: writes the paths that are not yet programmed, by peer and group, as JSON.
#pragma once

#include "platform/agent/AgentCommand.h"
#include "platform/fenna/Reactor.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaPathGroupDirSm;

class RovaShowCallback : public Agent::AgentCommandCallback {
 public:
  FENNA_CREATOR(RovaShowCallback);
  RovaShowCallback(String name, String secondName, Ptr<const PathConfigDir> pathConfigDir,
                   Ptr<const PeerStatus> rovaPeerStatus,
                   Ptr<const PathResolutionStatus> pathResolutionStatus, Ptr<RovaDb> rovaDb,
                   Ptr<const RovaPathGroupDirSm> rovaPathGroupDirSm);

  void handleCommand(U32 fd, const String& params) override;
};

Ptr<RovaShowCallback> rovaShowCallbackFactory(
    const String& name, const String& secondName, const Ptr<const PathConfigDir>& pathConfigDir,
    const Ptr<const PeerStatus>& rovaPeerStatus,
    const Ptr<const PathResolutionStatus>& pathResolutionStatus, const Ptr<RovaDb>& rovaDb,
    const Ptr<const RovaPathGroupDirSm>& rovaPathGroupDirSm);

}  // namespace Rova
