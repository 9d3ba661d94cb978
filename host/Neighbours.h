/// The other agents of the router, as simple as they can be. Like the real ones they answer in
/// their own time, from a task, and carry on while the library restarts.
#pragma once

#include "host/SharedState.h"
#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"

namespace Rova {

QOR_ENUM(Neighbour, routing, ipsec, hardware, probes);

/// Starts a neighbour, which first forgets its earlier answers:
///  - routing resolves every registered next hop through the interfaces of its VRF that are up;
///  - IPsec establishes every configured connection;
///  - hardware programs every path that is resolved;
///  - probes come up on every path that is programmed.
Ptr<Fenna::Reactor> startNeighbour(Neighbour neighbour, const SharedState& state,
                                   const Ptr<Brumo::TaskScheduler>& scheduler);

}  // namespace Rova
