/// The JSON texts under which the two stores keep their records in SQLite.
///
/// Files outlive releases, and a restart compares texts byte for byte: what the writers produce
/// must not change. The readers take any bytes at all, and give the empty record, which is false,
/// for a text that they cannot use.
#pragma once

#include "types/RovaValues.h"

namespace Rova {

/// `{"localWanId":1,"remotePeerIp":"10.0.0.2","remoteWanId":{"wanId":3,"fromRemotePeer":true}}`
std::string toJson(const PathEndpoint& endpoint);
PathEndpoint pathEndpointFromJson(std::string_view text);

/// `{"localIp":"10.0.0.1","localIntf":"Ethernet1","pgName":"internet"}`
std::string toJson(const LocalIntfInfo& info);
LocalIntfInfo localIntfInfoFromJson(std::string_view text);

}  // namespace Rova
