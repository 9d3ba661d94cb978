/*
 * Keeps one live count per registered type in a table that only grows, so a tracker, the index of
 * its row, stays valid for good.
 */
#include "platform/qor/AllocTrack.h"

#include <vector>

namespace Qor {
namespace {

struct Tally {
  const std::type_info* type;
  std::size_t live = 0;
};

std::vector<Tally>& tallies() {
  static auto* all = new std::vector<Tally>;  // Outlives the nodes with static storage.
  return *all;
}

}  // namespace

AllocTrackTypeInfo::Tracker AllocTrackTypeInfo::newTracker(const std::type_info& type) {
  tallies().push_back({&type});
  return static_cast<Tracker>(tallies().size() - 1);
}

void AllocTrackTypeInfo::trackAllocation(Tracker tracker) { ++tallies()[tracker].live; }

void AllocTrackTypeInfo::trackDeallocation(Tracker tracker) { --tallies()[tracker].live; }

std::map<std::string, std::size_t> AllocTrackTypeInfo::liveNodes() {
  std::map<std::string, std::size_t> byName;
  for (const Tally& tally : tallies()) {
    // Adds rather than assigns, as distinct types can share a name, such as two in unnamed
    // namespaces of different sources.
    if (tally.live != 0) byName[typeName(*tally.type)] += tally.live;
  }
  return byName;
}

}  // namespace Qor
