/// Counts the live nodes of each type, for memory reports and leak checks.
#pragma once

#include <map>

#include "platform/qor/Basics.h"

namespace Qor {

class AllocTrackTypeInfo {
 public:
  using Tracker = U16;

  template <class T>
  static Tracker trackerOf() {
    static const Tracker tracker = newTracker(typeid(T));
    return tracker;
  }

  static void trackAllocation(Tracker tracker);
  static void trackDeallocation(Tracker tracker);

  /// The number of live nodes by type name; types without any are left out.
  static std::map<std::string, std::size_t> liveNodes();

 private:
  static Tracker newTracker(const std::type_info& type);
};

}  // namespace Qor
