/*
 * Creates or finds a route and sets its type, and removes a VRF's ARP entries of one address
 * family.
 */
#include "platform/routing/Routing.h"

Fenna::Ptr<Routing::Route> Routing::RouteInput::routeIs(const RouteKey& key, RouteType type) {
  auto route = routeIs(key);
  route->routeTypeIs(type);
  return route;
}

void Arp::InputConfigVrf::afEntryDelAll(Kerno::AddressFamily family) {
  for (const auto& [addr, linkAddr] : entry()) {
    if (addr.family() == family) entryDel(addr);
  }
}
