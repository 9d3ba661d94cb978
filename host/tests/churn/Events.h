/// The history of a router, made up from a seed.
///
/// An event is drawn without a look at the router and can be applied in any state, so a history
/// stays valid whichever events are taken out of it.
#pragma once

#include "host/tests/churn/Rig.h"

namespace Rova::Churn {

struct Event {
  std::string text;  ///< A line of a `rova-host` script, where there is one for it.
  std::function<void(Rig&)> apply;
};

struct History {
  bool tight = false;  ///< The limits are so low that every pool runs out.
  std::vector<Event> events;
};

History historyOf(U64 seed);

}  // namespace Rova::Churn
