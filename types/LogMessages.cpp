/*
 * Keeps the wording of the syslog messages in one constant table and gives each record a named
 * handle, through which the rest of the library logs it. A record holds the message name, its
 * format, an explanation, the advised action and the severity. Handles and records are tied by
 * position alone, and the placeholders in a format set the order of the arguments that a caller
 * must pass.
 */
#include "types/LogMessages.h"

#include <syslog.h>

namespace Rova {
namespace {

// Fills the action field of messages that ask nothing of the operator.
constexpr const char* kNoAction = Qor::LogDescriptor::kNoAction;

// In a section of their own, where the tools that catalogue the messages find them.
[[gnu::section(".velmora_logmsg")]] constexpr Qor::LogDescriptor kRecords[] = {
    {"VEXO_ROVA_PATH_LIMIT_NORMAL", "All ROVA paths have been successfully programmed.",
     "The number of ROVA paths is within the maximum permissible limit and all the paths have been "
     "successfully programmed.",
     kNoAction, LOG_ERR},
    {"VEXO_ROVA_PATH_LIMIT_EXCEEDED",
     "The number of ROVA paths has exceeded the maximum permissible limit of %n. Not all paths "
     "have been programmed.",
     "Some of the paths are in pending state and no new paths will be programmed unless the number "
     "of paths are below the maximum permissible limit.",
     "Reconfigure path-selection to bring the total number of paths below the permissible limit. "
     "This will enable these paths to be programmed.",
     LOG_ERR},
    {"VEXO_ROVA_VNI_OUT_OF_RANGE", "VNI %n configured for Rova VRF %s is out of range.",
     "The Rova is inactive on this VRF.", "Configure a VNI between 1 and 255.", LOG_WARNING},
    {"VEXO_PATH_INACTIVE",
     "Group %s path %a to %a (ID:%n) to peer %s is inactive for traffic class %u.",
     "The named path is inactive. Traffic is not able to pass through.",
     "To make this path active again, restore connectivity to the peer via this path.", LOG_INFO},
    {"VEXO_PATH_ACTIVE",
     "Group %s path %a to %a (ID:%n) to peer %s is active for traffic class %u.",
     "The named path is active. Traffic is able to pass through.", kNoAction, LOG_INFO},
    {"VEXO_ROVA_PATH_STATE",
     "The state of ROVA path index %n from %a to %a (path group %s, peer %a) has changed to %s.",
     "The named path state has changed", kNoAction, LOG_INFO},
};

}  // namespace

// A record inserted in the middle shifts the later ones, and their handles would log the wrong
// text without a compile error; append new records instead. This message has the same severity as
// the one for the exceeded limit, so a filter that passes one passes both.
const Qor::LogHandle VEXO_ROVA_PATH_LIMIT_NORMAL(kRecords[0]);
const Qor::LogHandle VEXO_ROVA_PATH_LIMIT_EXCEEDED(kRecords[1]);
// The number comes before the name: 300 and "red" read "VNI 300 configured for Rova VRF red is out
// of range."
const Qor::LogHandle VEXO_ROVA_VNI_OUT_OF_RANGE(kRecords[2]);
const Qor::LogHandle VEXO_PATH_INACTIVE(kRecords[3]);
// Takes the same arguments in the same order as VEXO_PATH_INACTIVE, so one argument list serves
// both.
const Qor::LogHandle VEXO_PATH_ACTIVE(kRecords[4]);
// Here the index comes first and the peer is an address; the two messages above start with the
// group and take the peer as text.
const Qor::LogHandle VEXO_ROVA_PATH_STATE(kRecords[5]);

}  // namespace Rova
