/// Decides how peers are to reach each WAN id of one path group, and asks STUN where a NAT may be
/// in the way. Writes the group's exported endpoints, its STUN server profiles and the STUN
/// requests.
#pragma once

#include "platform/fenna/Reactor.h"
#include "platform/pomo/Pomo.h"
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
};

Ptr<RovaPathExportSm> rovaPathExportSmFactory(
    const String& pgName, const Ptr<const RovaCliConfig>& rovaCliConfig,
    const Ptr<const PathGroupConfig>& pathGroupConfig, const Ptr<PathGroupInfo>& pathGroupInfo,
    const Ptr<Stun::ClientAppConfig>& rovaStunClientConfig,
    const Ptr<const Stun::StunClientStatus>& stunClientStatus, const Ptr<RovaDb>& rovaDb,
    const Ptr<PathStatusDir>& pathStatusDir,
    const Ptr<const PomoTessel::PomoSessStateStatus>& pomoSessStateStatus);

}  // namespace Rova
