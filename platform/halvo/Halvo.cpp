/*
 * Prints a rule entry without its traffic class and DSCP, so entries that differ only there read
 * alike.
 */
#include "platform/halvo/Halvo.h"

namespace Halvo {

std::string HalvoRuleEntry::stringValue() const {
  return fmt::format(" ( {} : {} : {} )", ruleKey, appProfileId, actionName);
}

}  // namespace Halvo
