/// The IPsec library. It answers a path's configuration with a status entry under the same key.
#pragma once

#include "platform/kerno/Kerno.h"
#include "platform/qor/Entity.h"

namespace Ipsec {

/// The UDP port of IPsec with NAT traversal.
inline constexpr U16 kNatTraversalPort = 4500;

/// What tells the connections between two addresses apart.
QOR_ENUM(ConnectionIdType, none = 0, pathIndex = 2);

struct ConnectionKey {
  U32 vrfId = 0;
  Kerno::IpGenAddr srcAddr;
  Kerno::IpGenAddr dstAddr;
  ConnectionIdType idType = ConnectionIdType::none;
  U32 id = 0;
  QOR_VALUE(ConnectionKey, vrfId, srcAddr, dstAddr, idType, id);
};

namespace Path {

QOR_ENUM(ConnectionType, none = 0, overlayPath = 3);

/// The default value stands for no configuration.
struct PathConfig {
  ConnectionKey key;
  ConnectionType connectionType = ConnectionType::none;
  Fenna::String profileName;
  Kerno::IntfId localIntf;
  Kerno::IpGenAddr selectorAddr;  ///< With the next three, the traffic to protect.
  U8 protocol = 0;
  U32 selectorSrcPort = 0;
  U16 port = 0;
  Fenna::String name;
  Kerno::IpGenAddr remotePeerIp;
  Kerno::IpGenAddr publicIp;
  bool fromBgp = false;
  bool fromStun = false;
  U64 genId = 0;
  U16 localUdpPort = 0;   ///< In network byte order.
  U16 remoteUdpPort = 0;  ///< In network byte order.
  U32 remoteId = 0;
  U32 localId = 0;
  bool multiIntf = false;
  U32 priority = 100;
  QOR_VALUE(PathConfig, key, connectionType, profileName, localIntf, selectorAddr, protocol,
            selectorSrcPort, port, name, remotePeerIp, publicIp, fromBgp, fromStun, genId,
            localUdpPort, remoteUdpPort, remoteId, localId, multiIntf, priority);
};

class PathConnConfig : public Qor::Entity {
 public:
  QOR_ENTITY(PathConnConfig);
  QOR_VALUES(258, ipsecPathConfig, PathConfig, key);
  QOR_ATTR(259, routerId, Kerno::IpGenAddr);
};

QOR_ENUM(StatusState, unknown, creating, deleting, usable);
QOR_ENUM(ConnectionState, idle, connecting, down, established);

class PathStatus : public Qor::Entity {
 public:
  QOR_ENTITY(PathStatus);
  QOR_KEY(258, key, ConnectionKey);
  QOR_ATTR(259, statusState, StatusState);
  QOR_ATTR(260, encapId, U32);
  QOR_ATTR(261, connectionState, ConnectionState);
  QOR_ATTR(276, genId, U64);  ///< That of the configuration which this answers.
};

class PathStatusDir : public Qor::Entity {
 public:
  QOR_ENTITY(PathStatusDir);
  QOR_CHILDREN(258, ipsecPathStatus, PathStatus);
};

}  // namespace Path

namespace Controller {

class Status : public Qor::Entity {
 public:
  QOR_ENTITY(Status);
  QOR_ATTR(258, connectionStatus, bool);  ///< A route reflector is reachable.
};

}  // namespace Controller
}  // namespace Ipsec
