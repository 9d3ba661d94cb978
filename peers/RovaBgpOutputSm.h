/// Advertises the exported endpoints of one path group, under our router id, in `RovaBgpOutput`.
/// Reads the group's `remoteDynamic` setting and export information, and the router id.
///
/// The group's entry outlives the machine; the directory removes it when the group is deleted.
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

 private:
  void handleInitialized();
  void handleRemoteDynamic();
  void handleRouterId();
  void handleWanId();
  void handleWanId(RovaWanId wanId);

  void advertiseVia(RovaDynamicViaConfig& router, RovaWanId wanId);
  void withdrawVia(RovaDynamicViaConfig& router, RovaWanId wanId);
  void withdrawRouters(RovaBgpPathGroup& group);
  void withdrawGroup();

  Kerno::IpGenAddr getRouterAddr() const;
  Ptr<RovaDynamicViaConfig> getRovaBgpVia();

  const String pgName_;
  const Ptr<const PathGroupConfig> pathGroupConfig_;
  const Ptr<RovaBgpOutput> rovaBgpOutput_;
  const Ptr<const PathGroupInfo> pathGroupInfo_;
  const Ptr<const RovaDb> rovaDb_;
  Qor::Map<RovaWanId, RovaPathGroupExportInfo> wanIdToVia_;  ///< What we advertise now.
};

Ptr<RovaBgpOutputSm> rovaBgpOutputSmFactory(const String& pgName,
                                            const Ptr<const PathGroupConfig>& pathGroupConfig,
                                            const Ptr<RovaBgpOutput>& rovaBgpOutput,
                                            const Ptr<const PathGroupInfo>& pathGroupInfo,
                                            const Ptr<const RovaDb>& rovaDb);

}  // namespace Rova
