/// Maps traffic-engineering policies to VRFs. Reads the policies, VRF ids and VNIs; writes feature
/// policies, the rule status of each VRF, and the router id.
#pragma once

#include "platform/brumo/Task.h"
#include "platform/classification/Classification.h"
#include "platform/fenna/Reactor.h"
#include "platform/routing/Routing.h"
#include "platform/vxlan/Vxlan.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaLoadBalancerSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaLoadBalancerSm);
  RovaLoadBalancerSm(Ptr<const Routing::Hardware::RouteStatus> routingHwRouteStatus,
                     Ptr<const Halvo::HalvoCliConfig> cliConfig, Ptr<Halvo::HalvoDb> halvoDb,
                     Ptr<Halvo::HalvoStatusDir> halvoStatusDir,
                     Ptr<Classification::FeaturePolicyDir> rovaFeaturePolicyDir,
                     Ptr<const Vxlan::VtiStatusDir> vtiStatusDir,
                     Ptr<const Classification::AppProfileIdMap> appProfileIdMap,
                     Ptr<Brumo::TaskScheduler> scheduler);
};

Ptr<RovaLoadBalancerSm> rovaLoadBalancerSmFactory(
    const Ptr<const Routing::Hardware::RouteStatus>& routingHwRouteStatus,
    const Ptr<const Halvo::HalvoCliConfig>& cliConfig, const Ptr<Halvo::HalvoDb>& halvoDb,
    const Ptr<Halvo::HalvoStatusDir>& halvoStatusDir,
    const Ptr<Classification::FeaturePolicyDir>& rovaFeaturePolicyDir,
    const Ptr<const Vxlan::VtiStatusDir>& vtiStatusDir,
    const Ptr<const Classification::AppProfileIdMap>& appProfileIdMap,
    const Ptr<Brumo::TaskScheduler>& scheduler);

}  // namespace Rova
