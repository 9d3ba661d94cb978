/// What is demanded of a churned router. Each check throws a `Finding`.
#pragma once

#include "host/tests/churn/Rig.h"

namespace Rova::Churn {

/// For an idle router, at any limits: its paths are those that its inputs call for, its ids add
/// up, and it has no output without a cause. (Invariants.cpp)
void checkInvariants(const Rig& rig);

/// At any moment, not only when idle: a frozen member keeps its endpoint. (Invariants.cpp)
void checkFrozenEndpoints(const Rig& rig);

/// Reboots, and demands that an orderly stop has lost nothing of the stores.
void rebootAndCheckStores(Rig& rig);

/// Deletes every group, and demands that all WAN ids can then be had again.
void checkWanIdsComeBack(Rig& rig);

/// For an idle router: its outputs are those of a new one with the same inputs and a copy of the
/// stores. It first clears away some things that rightly depend on history. (FreshStart.cpp)
void compareWithFreshStart(Rig& rig);

}  // namespace Rova::Churn
