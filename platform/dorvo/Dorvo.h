/// The counter tables in shared memory, which the forwarding plane fills.
#pragma once

#include "platform/mempa/Mempa.h"

namespace Dorvo {

class DorvoValueMapBase : public Mempa::Table {
 public:
  /// What a reader does that has caught Mempa::CorruptionDetected from the table, with the shared
  /// memory that holds it: the report is traced and kept, and nothing stops.
  void handleCorruptionDetected(const std::string& text, const Mempa::Manager& manager) const;

  /// What `read` gives, or `fallback` where it meets damage, which is reported.
  template <class Value, class Read>
  Value readOr(Value fallback, Read&& read) const {
    try {
      return std::forward<Read>(read)();
    } catch (const Mempa::CorruptionDetected& error) {
      handleCorruptionDetected(error.what(), Mempa::processManager());
      return fallback;
    }
  }
};

}  // namespace Dorvo
