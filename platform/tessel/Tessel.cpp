/*
 * Traces a corruption report, hands it on to be kept, and returns to the reader.
 */
#include "platform/tessel/Tessel.h"

#include "platform/qor/Trace.h"

namespace Tessel {

QOR_TRACE_FACILITY("Tessel");

void TesselMapBase::doCorruptionDetected(const std::string& message) const {
  QOR_TRACE(0, "Corruption detected: {}", message);
  reportReceived(message);
}

}  // namespace Tessel
