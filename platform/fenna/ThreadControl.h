/// The process-wide switch that a host sets while other threads take and drop references too.
#pragma once

namespace Fenna {

struct ThreadControl {
  /// While set, references to nodes and to the bytes of strings are counted atomically.
  static inline bool tsp_ = false;
};

}  // namespace Fenna
