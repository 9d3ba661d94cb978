/// The tables in shared memory that the forwarding plane and the probes write.
#pragma once

#include "platform/mempa/Mempa.h"

namespace Tessel {

class TesselMapBase : public Mempa::Table {
 public:
  /// What a reader does that has caught Mempa::CorruptionDetected from the table: the report is
  /// traced and kept, and nothing stops.
  void doCorruptionDetected(const std::string& message) const;

  /// What `read` gives, or `fallback` where it meets damage, which is reported.
  template <class Value, class Read>
  Value readOr(Value fallback, Read&& read) const {
    try {
      return std::forward<Read>(read)();
    } catch (const Mempa::CorruptionDetected& error) {
      doCorruptionDetected(error.what());
      return fallback;
    }
  }
};

}  // namespace Tessel
