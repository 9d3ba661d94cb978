/// The values by which paths, their ends and their states are known throughout the library.
#pragma once

#include "platform/kerno/Kerno.h"

namespace Rova {

using Fenna::Ptr;
using Fenna::String;

inline constexpr U16 kDefaultUdpPort = 4793;

/// The index of a path in the forwarding plane. 0 is none.
struct RovaPathIndex : Qor::Ordinal<RovaPathIndex, U16, 4096> {
  using Ordinal::Ordinal;

  bool valid() const { return value() != 0; }
};

/// One WAN endpoint of a router: an interface or an address in one path group. 0 is none.
struct RovaWanId : Qor::Ordinal<RovaWanId, U32> {
  using Ordinal::Ordinal;
};

struct RemoteWanId {
  RovaWanId wanId;
  bool fromRemotePeer = false;  ///< False for a static via, whose id is made from its address.
  QOR_VALUE(RemoteWanId, wanId, fromRemotePeer);
};

struct RovaWanEndpoint {
  RovaWanId wanId;
  Kerno::IpGenAddr ipAddr;
  U16 udpPort = 0;
  QOR_VALUE(RovaWanEndpoint, wanId, ipAddr, udpPort);
};

/// What a path index is allocated for.
struct PathEndpoint {
  RovaWanId localWanId;
  Kerno::IpGenAddr remotePeerIp;
  RemoteWanId remoteWanId;
  QOR_VALUE(PathEndpoint, localWanId, remotePeerIp, remoteWanId);

  /// The WAN ids print as signed numbers, as operators have always read them.
  std::string stringValue() const;
};

/// What identifies a path in the forwarding plane: two endpoints with one key are duplicates.
struct PathKey {
  Kerno::IpGenAddr srcAddr;
  Kerno::IpGenAddr dstAddr;
  U32 vrfId = 0;
  U16 dstPort = 0;
  QOR_VALUE(PathKey, srcAddr, dstAddr, vrfId, dstPort);
};

/// The remote peers of one path group with the local endpoints of another, or of the same.
struct RovaPathViaPair {
  String remotePgName;
  String localPgName;
  QOR_VALUE(RovaPathViaPair, remotePgName, localPgName);

  /// False for a group's own pair.
  bool namesDiffer() const { return remotePgName != localPgName; }
};

/// What a WAN id stands for. An interface has the unset address, so it keeps its id when its
/// address changes.
struct LocalIntfInfo {
  Kerno::IpGenAddr localIp;
  Kerno::IntfId localIntf;
  String pgName;
  QOR_VALUE(LocalIntfInfo, localIp, localIntf, pgName);
};

/// The next hop of a path; false while there is none.
struct Via {
  Kerno::IpAddr hop;
  Kerno::IntfId intfId;
  QOR_VALUE(Via, hop, intfId);
};

struct LbProfileKey {
  Kerno::IpGenAddr routerIp;
  U16 appProfileId = 0;
  U32 vrfId = 0;
  QOR_VALUE(LbProfileKey, routerIp, appProfileId, vrfId);

  std::string stringValue() const;
};

QOR_ENUM(RemoteViaType, staticVia, bgpVia, stunVia);
QOR_ENUM(IpsecConfigState, unknown, noIpsec, ipsec);
QOR_ENUM(IpSource, localIntfIp, configuredPublicIp, stunPublicIp);
QOR_ENUM(PathType, unknown, unsecured, ipsec);
QOR_ENUM(PathState, down, up);
QOR_ENUM(PathRouteState, invalid, arpPending, ipsecEstablished, ipsecProgrammed, ipsecPending,
         resolved, routePending);

/// How peers are to reach one of our WAN ids.
struct RovaPathGroupExportInfo {
  RovaWanId wanId;
  RovaWanEndpoint endpoint;
  Kerno::IntfId intfId;
  bool imported = false;  ///< The WAN id belongs to another group.
  IpSource ipSource = IpSource::localIntfIp;
  QOR_VALUE(RovaPathGroupExportInfo, wanId, endpoint, intfId, imported, ipSource);
};

// Texts for people. A value that has none gives the empty text.

String viaTypeToStr(RemoteViaType viaType);
String pathViaPairToStr(const String& target, const RovaPathViaPair& pair);

/// Holds the texts of route states. Its values carry nothing, so any two are equal and any text
/// reads as one.
struct RovaPathEnumStringHelper {
  static String pathRouteStateToStr(PathRouteState state);

  std::string stringValue() const { return "Rova::RovaPathEnumStringHelper()"; }
  static RovaPathEnumStringHelper fromText(std::string_view /*text*/) { return {}; }
  U32 hash(U32 seed = 0) const { return seed; }
  explicit operator bool() const { return false; }  // No value differs from the default.
  bool operator==(const RovaPathEnumStringHelper&) const = default;
  auto operator<=>(const RovaPathEnumStringHelper&) const = default;
  friend std::ostream& operator<<(std::ostream& stream, const RovaPathEnumStringHelper& value) {
    return Qor::put(stream, value.stringValue());
  }
};

}  // namespace Rova
