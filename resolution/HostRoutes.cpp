/// What the directory tells its neighbours about the overlay as a whole: a host route to each
/// remote peer, and the router id for IPsec. Both stay when the directory goes.
#include "platform/qor/Trace.h"
#include "resolution/RovaPathResolutionDirSm.h"

namespace Rova {

QOR_TRACE_FACILITY("RovaPathResolutionSm");

namespace {

constexpr U8 kHostPrefixLength = 32;
constexpr U8 kHostRoutePreference = 1;
constexpr U32 kNoViaAttributes = 0;

}  // namespace

void RovaPathResolutionDirSm::handleRovaRemoteIpList() {
  QOR_TRACE_ENTRY(8);
  for (const auto& addr : in_.halvoCommonDir->halvoRemoteIpList()) handleRovaRemoteIpList(addr);
}

void RovaPathResolutionDirSm::handleRovaRemoteIpList(Kerno::IpGenAddr addr) {
  QOR_TRACE(8, "remote {}", addr);
  if (!addr.isV4()) {
    QOR_TRACE(3, "Skipping remote {}: not an IPv4 address", addr);
    return;
  }
  const Routing::RouteKey key{{addr.v4Addr(), kHostPrefixLength}, kHostRoutePreference};
  if (in_.halvoCommonDir->halvoRemoteIpListHas(addr)) {
    QOR_TRACE(7, "Adding remote route {} to routeInput", addr);
    // The next hop is 0.0.0.0: the peer is right on the overlay's interface.
    const Routing::Via via{Kerno::IpAddr(), Kerno::IntfId(in_.rovaIntfName)};
    in_.routeInputDefaultVrfDir->routeIs(key, Routing::RouteType::forward)
        ->viaIs(via, kNoViaAttributes);
  } else {
    QOR_TRACE(7, "Deleting remote route {} to routeInput", addr);
    in_.routeInputDefaultVrfDir->routeDel(key);
  }
}

void RovaPathResolutionDirSm::handleRouterId() {
  QOR_TRACE(8, "Router ID {}", in_.rovaDb->routerId());
  in_.ipsecPathConfigDir->routerIdIs(in_.rovaDb->routerId());
}

}  // namespace Rova
