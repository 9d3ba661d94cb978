/// The other agents of the router, as simple as they can be. Like the real ones they answer in
/// their own time, from a task, and carry on while the library restarts.
#pragma once

#include <set>
#include <vector>

#include "host/SharedState.h"
#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"

namespace Rova {

QOR_ENUM(Neighbour, routing, ipsec, hardware, probes);

/// Starts the neighbours, which work while the result is held. Each forgets its earlier answers:
///  - routing resolves every registered next hop through the interfaces of its VRF that are up;
///  - IPsec establishes every configured connection;
///  - hardware programs every path that is resolved;
///  - probes come up on every path that is programmed.
std::vector<Ptr<Fenna::Reactor>> startNeighbours(const std::set<Neighbour>& without,
                                                 const SharedState& state,
                                                 const Ptr<Brumo::TaskScheduler>& scheduler);

}  // namespace Rova
