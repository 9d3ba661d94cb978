/// Advertises the exported endpoints of one path group, under our router id, in `RovaBgpOutput`.
#pragma once

#include "platform/fenna/Reactor.h"
#include "types/RovaBgp.h"
#include "types/RovaConfig.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaBgpOutputSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaBgpOutputSm);
  RovaBgpOutputSm(String pgName, Ptr<const PathGroupConfig> pathGroupConfig,
                  Ptr<RovaBgpOutput> rovaBgpOutput, Ptr<const PathGroupInfo> pathGroupInfo,
                  Ptr<const RovaDb> rovaDb);
};

Ptr<RovaBgpOutputSm> rovaBgpOutputSmFactory(const String& pgName,
                                            const Ptr<const PathGroupConfig>& pathGroupConfig,
                                            const Ptr<RovaBgpOutput>& rovaBgpOutput,
                                            const Ptr<const PathGroupInfo>& pathGroupInfo,
                                            const Ptr<const RovaDb>& rovaDb);

}  // namespace Rova
