/// The library's syslog messages. Each is emitted with `Qor::log(message, arguments...)`.
#pragma once

#include "platform/qor/Log.h"

namespace Rova {

extern const Qor::LogHandle VEXO_ROVA_PATH_LIMIT_NORMAL;
/// The highest path index.
extern const Qor::LogHandle VEXO_ROVA_PATH_LIMIT_EXCEEDED;
/// VNI, VRF.
extern const Qor::LogHandle VEXO_ROVA_VNI_OUT_OF_RANGE;
/// Group, local address, remote address, path index, peer, traffic class.
extern const Qor::LogHandle VEXO_PATH_INACTIVE;
extern const Qor::LogHandle VEXO_PATH_ACTIVE;
/// Path index, source, destination, group, peer, route state.
extern const Qor::LogHandle VEXO_ROVA_PATH_STATE;

}  // namespace Rova
