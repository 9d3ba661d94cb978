#include "types/RovaValues.h"

namespace Rova {

std::string PathEndpoint::stringValue() const {
  return fmt::format("( localWanId: {}, remoteWanId: {}, remotePeerIp: {} )",
                     static_cast<S32>(localWanId.value()),
                     static_cast<S32>(remoteWanId.wanId.value()), remotePeerIp);
}

std::string LbProfileKey::stringValue() const {
  return fmt::format(" ( {} : {} : {} )", routerIp, appProfileId, vrfId);
}

String viaTypeToStr(RemoteViaType viaType) {
  switch (viaType) {
    case RemoteViaType::staticVia: return "static via";
    case RemoteViaType::bgpVia: return "BGP via";
    case RemoteViaType::stunVia: return "STUN via";
  }
  return {};
}

String pathViaPairToStr(const String& target, const RovaPathViaPair& pair) {
  if (!pair.namesDiffer()) return fmt::format("<{}>", target);
  return fmt::format("<target:{}, remote:{}, local:{}, I>", target, pair.remotePgName,
                     pair.localPgName);
}

String RovaPathEnumStringHelper::pathRouteStateToStr(PathRouteState state) {
  switch (state) {
    case PathRouteState::invalid: return "Invalid";
    case PathRouteState::arpPending: return "ARP pending";
    case PathRouteState::ipsecEstablished: return "IPsec established";
    case PathRouteState::ipsecProgrammed: return "IPsec programmed";
    case PathRouteState::ipsecPending: return "IPsec pending";
    case PathRouteState::resolved: return "Resolved";
    case PathRouteState::routePending: return "Route pending";
  }
  return {};
}

}  // namespace Rova
