/*
 * Traces a report of damaged shared memory under the manager's name, then hands the same text to
 * `reportReceived`.
 */
#include "platform/dorvo/Dorvo.h"

#include "platform/qor/Trace.h"

namespace Dorvo {

QOR_TRACE_FACILITY("Dorvo");

void DorvoValueMapBase::handleCorruptionDetected(const std::string& text,
                                                 const Mempa::Manager& manager) const {
  QOR_TRACE(0, "Corruption detected in {}: {}", manager.name(), text);
  reportReceived(text);
}

}  // namespace Dorvo
