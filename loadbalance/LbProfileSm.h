/// Joins rules, site groups and load-balance profiles into `LbProfileStatus`: per remote router,
/// application profile and VRF, an LB id, the constraints and the priority of each path.
#pragma once

#include "platform/fenna/Reactor.h"
#include "types/RovaConfig.h"
#include "types/RovaTypes.h"

namespace Rova {

class LbProfileSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(LbProfileSm);
  LbProfileSm(Ptr<const RovaStatusDir> rovaStatusDir, Ptr<const SiteGroupStatus> siteGroupStatus,
              Ptr<const RovaCliConfig> cliConfig, Ptr<RovaDb> rovaDb,
              Ptr<LbProfileStatus> lbProfileStatus, U16 maxLbIndex);
};

Ptr<LbProfileSm> lbProfileSmFactory(const Ptr<const RovaStatusDir>& rovaStatusDir,
                                    const Ptr<const SiteGroupStatus>& siteGroupStatus,
                                    const Ptr<const RovaCliConfig>& cliConfig,
                                    const Ptr<RovaDb>& rovaDb,
                                    const Ptr<LbProfileStatus>& lbProfileStatus, U16 maxLbIndex);

}  // namespace Rova
