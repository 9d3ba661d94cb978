/// The root of path resolution. It keeps one `RovaPathResolutionSm` per VRF and folds hardware and
/// IPsec status into `PathResolutionStatus`; it also writes the host routes to the remote peers.
#pragma once

#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"
#include "platform/intf/Intf.h"
#include "platform/ipsec/Ipsec.h"
#include "platform/routing/Nexthop.h"
#include "platform/routing/Routing.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaPathResolutionDirSm : public Fenna::Reactor {
 public:
  struct Inputs {
    Ptr<PathConfigDir> pathConfigDir;
    Ptr<PathResolutionStatus> pathResolutionStatus;
    Ptr<PathStatusDir> pathStatusDir;
    Ptr<SiteGroupStatus> siteGroupStatus;
    Ptr<const HwPathStatus> hwPathStatus;
    Ptr<Ipsec::Path::PathConnConfig> ipsecPathConfigDir;
    Ptr<const Ipsec::Path::PathStatusDir> ipsecPathStatusDir;
    Ptr<RovaDb> rovaDb;
    Ptr<const Ip::Status> ipStatusDir;
    Ptr<const Ip6::Status> ip6StatusDir;
    Ptr<Routing::NexthopConfig> nexthopConfig;
    Ptr<const Routing::NexthopStatus> nexthopStatus;
    Ptr<const Tessel::FibGen::ForwardingStatus> forwardingGenStatus;
    Ptr<Brumo::TaskScheduler> scheduler;
    Ptr<RovaStatusDir> rovaStatusDir;
    Ptr<Routing::RouteInput> routeInputDefaultVrfDir;
    String rovaIntfName;
    Ptr<Arp::InputConfig> arpInputConfig;
    Ptr<Halvo::HalvoCommonDir> halvoCommonDir;
  };

  FENNA_CREATOR(RovaPathResolutionDirSm);
  explicit RovaPathResolutionDirSm(Inputs inputs);
  ~RovaPathResolutionDirSm() override;
};

Ptr<RovaPathResolutionDirSm> rovaPathResolutionDirSmFactory(
    const Ptr<PathConfigDir>& pathConfigDir, const Ptr<PathResolutionStatus>& pathResolutionStatus,
    const Ptr<PathStatusDir>& pathStatusDir, const Ptr<SiteGroupStatus>& siteGroupStatus,
    const Ptr<const HwPathStatus>& hwPathStatus,
    const Ptr<Ipsec::Path::PathConnConfig>& ipsecPathConfigDir,
    const Ptr<const Ipsec::Path::PathStatusDir>& ipsecPathStatusDir, const Ptr<RovaDb>& rovaDb,
    const Ptr<const Ip::Status>& ipStatusDir, const Ptr<const Ip6::Status>& ip6StatusDir,
    const Ptr<Routing::NexthopConfig>& nexthopConfig,
    const Ptr<const Routing::NexthopStatus>& nexthopStatus,
    const Ptr<const Tessel::FibGen::ForwardingStatus>& forwardingGenStatus,
    const Ptr<Brumo::TaskScheduler>& scheduler, const Ptr<RovaStatusDir>& rovaStatusDir,
    const Ptr<Routing::RouteInput>& routeInputDefaultVrfDir, const String& rovaIntfName,
    const Ptr<Arp::InputConfig>& arpInputConfig, const Ptr<Halvo::HalvoCommonDir>& halvoCommonDir);

}  // namespace Rova
