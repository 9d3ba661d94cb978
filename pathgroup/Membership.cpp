// Which path group each local interface and address belongs to, and which VRFs are registered for
// next-hop resolution on their behalf.

#include "pathgroup/RovaPathGroupDirSm.h"
#include "platform/qor/Trace.h"

// Tracks which group owns each interface and listed address, and keeps the endpoints and next-hop
// registrations in step with that. Members arrive through addConfiguredMembers and leave one at a
// time or together in removeAllMembers, with endpoints removed by deleteLocalPgInfoNexthopVrf. A
// WAN id ties a member to its endpoint in the path group info. Registrations carry no user count:
// releaseNexthopVrf searches the configuration and the endpoints for a remaining user, so an
// endpoint must be gone before its VRF is released.
QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {
namespace {

/// The members that a new group brings are traced as part of its creation.
constexpr const char* kCreatePathGroup =
    "void Rova::RovaPathGroupDirSm::createPathGroup(const Fenna::String&)";

// Looks through the endpoints of all groups, including one whose configuration is already gone but
// whose removal is not finished.
bool hasLocalEndpointIn(const RovaDb& db, const L3::VrfName& vrfName) {
  for (const auto& [pgName, info] : db.pathGroupInfo()) {
    for (const auto& [wanId, local] : info->localPgInfo()) {
      if (local.vrfName == vrfName.stringValue()) return true;
    }
  }
  return false;
}

// The interface that is leaving may still be in the configuration, and would otherwise keep its
// own VRF registered. If two interfaces are configured for VRF red, leaving one out still gives
// true; if it was the only one, the result is false.
bool configuresVrf(const PathGroupConfig& config, const L3::VrfName& vrfName,
                   const Kerno::IntfId& exceptIntf) {
  for (const auto& [intf, intfConfig] : config.localIntf()) {
    if (intf != exceptIntf && intfConfig.vrfName == vrfName) return true;
  }
  // Listed addresses belong to the default VRF, so a single one is enough to keep it.
  return !config.localIp().empty() && vrfName == L3::kDefaultVrf;
}

}  // namespace

void RovaPathGroupDirSm::addConfiguredMembers(const PathGroupConfig& config) {
  QOR_TRACE_FUNCTION(kCreatePathGroup);
  const String& pgName = config.name();
  for (const auto& [intf, intfConfig] : config.localIntf()) {
    addConfiguredIntf(pgName, intf, intfConfig.vrfName);
  }
  for (const auto& [ip, publicIp] : config.localIp()) {
    const Kerno::IntfId intf = in_.rovaDb->intfOfSource(L3::kDefaultVrf, ip);
    // Recorded even when no interface holds the address yet, so that the group is known when one
    // does.
    addIpToPathGroup(ip, intf, pgName);
    if (!in_.rovaDb->srcToIntfMappingHas(L3::kDefaultVrf)) {
      QOR_TRACE(3, "Source address to interface mapping does not exist for default vrf");
      continue;
    }
    registerNexthopVrf(L3::kDefaultVrf);
    if (intf) handleIntfIpUpdate(pgName, intf, ip, /*removal=*/false);
  }
}

void RovaPathGroupDirSm::addConfiguredIntf(const String& pgName, const Kerno::IntfId& intf,
                                           const L3::VrfName& configuredVrf) {
  QOR_TRACE_FUNCTION(kCreatePathGroup);
  // Membership and the WAN id come before the VRF checks. An interface that fails them stays a
  // member, and handleVrf finds it in intfToPgName_ once its VRF is whole.
  addIntfToPathGroup(intf, pgName);
  const RovaWanId wanId = allocateWanId(intf, {}, pgName);
  if (!isSrcIntfVrfPresent(intf)) return;
  // With the toggle on, an interface in VRF id 5 fits a configured name that maps to 5. A name
  // without an id counts as the maximum value, so even an interface in id 0 is a mismatch. With
  // the toggle off, any id other than 0 on either side gives notSupported.
  switch (const VrfFit fit = fitOfIntfVrf(intf, configuredVrf); fit.verdict) {
    case VrfFit::notSupported:
      return QOR_TRACE(7, "Local interface from non-default vrf is not supported in ROVA");
    case VrfFit::mismatch:
      return QOR_TRACE(7, "Interface is present in VRF {}. Configred VRF is {}. Mismatch.",
                       fit.vrfId, fit.configuredVrfId);
    case VrfFit::fits: break;
  }
  // Registered even if the interface has no address yet; only the endpoint below needs one.
  registerNexthopVrf(configuredVrf);
  if (!wanId) return;
  if (const Kerno::IpGenAddr ip = getSrcIntfIp(intf)) {
    in_.rovaDb->pathGroupInfo(pgName)->localPgInfoIs(wanId, {ip, intf, configuredVrf});
  }
}

void RovaPathGroupDirSm::removeAllMembers(const String& pgName) {
  // Endpoints go first, each releasing the VRF it was recorded with. The loops after this clear
  // the members that never got an endpoint but still hold a map entry or a WAN id.
  if (const auto info = in_.rovaDb->pathGroupInfo(pgName)) {
    for (const auto& [wanId, local] : info->localPgInfo()) {
      deleteLocalPgInfoNexthopVrf(local.localIntf, local.localIp, wanId, local.vrfName);
    }
  }
  for (const auto& [intf, group] : intfToPgName_) {
    if (group != pgName) continue;
    intfToPgName_.erase(intf);
    delWanId(findWanId(intf, {}, pgName));
  }
  for (const auto& [ip, group] : ipToPgName_) {
    if (group == pgName) ipToPgName_.erase(ip);
  }
  // A member without an address has registered its VRF too, and nothing says any more which.
  for (const auto& [vrfName, config] : in_.nexthopConfig->vrf()) releaseNexthopVrf(vrfName);
}

bool RovaPathGroupDirSm::isIntfPartofPathGroup(const Kerno::IntfId& intf,
                                               const String& pgName) const {
  return intfToPgName_.get(intf) == pgName;
}

// An interface belongs to one group at a time, so a move from A to B first takes it out of A. That
// has to happen while the map still names A, because delIntfFromPathGroup checks for it. The VRF
// name comes from A's configuration, and is empty if that is gone, in which case the removal
// releases no VRF.
void RovaPathGroupDirSm::addIntfToPathGroup(const Kerno::IntfId& intf, const String& pgName) {
  QOR_TRACE(8, "RovaPathGroupDirSm:{} intf {} pathGroup {}", "addIntfToPathGroup", intf, pgName);
  const String existing = intfToPgName_.get(intf);
  QOR_TRACE(8, "Intf {}, pathGroup: existing {}, new {}", intf, existing, pgName);
  if (!existing.empty() && existing != pgName) {
    QOR_TRACE(8, "Deleting interface {} from path group {}", intf, existing);
    delIntfFromPathGroup(existing, intf, getLocalIntfVrfName(existing, intf));
  }
  intfToPgName_[intf] = pgName;
}

void RovaPathGroupDirSm::delIntfFromPathGroup(const String& pgName, const Kerno::IntfId& intf,
                                              const String& vrfName) {
  if (!isIntfPartofPathGroup(intf, pgName)) {
    QOR_TRACE(8, "{}: Intf {} is not configured in pathGroup {}", "delIntfFromPathGroup", intf,
              pgName);
    return releaseNexthopVrf(L3::VrfName(vrfName));  // Being listed was enough to keep it.
  }
  const RovaWanId wanId = findWanId(intf, {}, pgName);
  QOR_TRACE(8, "{}: Deleting intf {}, wanId {} from pathGroup {}", "delIntfFromPathGroup", intf,
            wanId, pgName);
  intfToPgName_.erase(intf);
  // The interface is passed along so that its own entry in the configuration does not hold the
  // VRF.
  deleteLocalPgInfoNexthopVrf(intf, {}, wanId, vrfName);
}

void RovaPathGroupDirSm::addIpToPathGroup(const Kerno::IpGenAddr& ip, const Kerno::IntfId& intf,
                                          const String& pgName) {
  QOR_TRACE(8, "IP {} intf {} pathGroup {}", ip, intf, pgName);
  const String existing = ipToPgName_.get(ip);
  QOR_TRACE(8, "IP {}, pathGroup: existing {}, new {}", ip, existing, pgName);
  // As with interfaces, the old group gives the address up before the map names the new one.
  if (!existing.empty() && existing != pgName) {
    QOR_TRACE(8, "Deleting IP {} from path group {}", ip, existing);
    delIpFromPathGroup(existing, ip, intf);
  }
  ipToPgName_[ip] = pgName;
}

void RovaPathGroupDirSm::delIpFromPathGroup(const String& pgName, const Kerno::IpGenAddr& ip,
                                            const Kerno::IntfId& intf) {
  if (ipToPgName_.get(ip) != pgName) {
    QOR_TRACE(8, "IP {} is not configured in pathGroup {}", ip, pgName);
    return releaseNexthopVrf(L3::kDefaultVrf);
  }
  const RovaWanId wanId = findWanId(intf, ip, pgName);
  QOR_TRACE(8, "{}: Deleting IP {}, wanId {} from pathGroup {}", "delIpFromPathGroup", ip, wanId,
            pgName);
  ipToPgName_.erase(ip);
  // No interface is passed, as the default VRF is held here by listed addresses and not by an
  // interface's entry.
  deleteLocalPgInfoNexthopVrf({}, ip, wanId, L3::kDefaultVrf);
  // Other interfaces that hold the address are endpoints too.
  if (const auto info = in_.rovaDb->pathGroupInfo(pgName)) {
    // If two interfaces hold the address under WAN ids 3 and 4 and the call above removed 3, this
    // loop removes 4. It compares the address of the id's endpoint and not local.localIp, which
    // would also match an interface member whose primary address is the same.
    for (const auto& [other, local] : info->localPgInfo()) {
      if (endpointOfWanId(other).localIp == ip) {
        deleteLocalPgInfoNexthopVrf({}, ip, other, L3::kDefaultVrf);
      }
    }
  }
}

L3::VrfName RovaPathGroupDirSm::getLocalIntfVrfName(const String& pgName,
                                                    const Kerno::IntfId& intf) const {
  const auto config = in_.cliConfig->pathGroupConfig(pgName);
  return config ? config->localIntf(intf).vrfName : L3::VrfName();
}

// The WAN id alone selects the endpoint; ipAddr is only traced. The steps depend on their order:
// the group name is read from the id before the id is deleted, and the endpoint goes before the
// release, which would otherwise find it and keep the VRF. An empty prevVrf skips the release.
void RovaPathGroupDirSm::deleteLocalPgInfoNexthopVrf(const Kerno::IntfId& intf,
                                                     const Kerno::IpGenAddr& ipAddr,
                                                     RovaWanId wanId, const String& prevVrf) {
  QOR_TRACE(7, " intf {} ipAddr {} wanId {} prevVrf {}", intf.shortName(), ipAddr, wanId, prevVrf);
  // The id's group, for the interface may be in another one by now.
  const String pgName = endpointOfWanId(wanId).pgName;
  if (const auto info = in_.rovaDb->pathGroupInfo(pgName)) info->localPgInfoDel(wanId);
  delWanId(wanId);
  if (!prevVrf.empty()) releaseNexthopVrf(L3::VrfName(prevVrf), intf, pgName);
}

void RovaPathGroupDirSm::createVrfPathTables(const L3::VrfName& vrfName) {
  in_.pathConfigDir->pathConfigIs(vrfName);
  in_.pathStatusDir->pathStatusIs(vrfName);
}

void RovaPathGroupDirSm::registerNexthopVrf(const L3::VrfName& vrfName) {
  createVrfPathTables(vrfName);  // Path resolution picks them up when it sees the registration.
  in_.nexthopConfig->vrfIs(vrfName, Routing::NexthopStatusFecIdType::resolvedFecId);
}

// Drops the registration only if no configured group and no endpoint uses the VRF. The leaving
// interface is disregarded in its own group alone. If group A has the only interface for red, its
// departure deletes red, but an interface of group B configured for red keeps it. The path tables
// from createVrfPathTables are left in place.
void RovaPathGroupDirSm::releaseNexthopVrf(const L3::VrfName& vrfName,
                                           const Kerno::IntfId& leavingIntf,
                                           const String& leavingPgName) {
  for (const auto& [pgName, config] : in_.cliConfig->pathGroupConfig()) {
    const Kerno::IntfId except = pgName == leavingPgName ? leavingIntf : Kerno::IntfId();
    if (configuresVrf(*config, vrfName, except)) return;
  }
  if (hasLocalEndpointIn(*in_.rovaDb, vrfName)) return;
  QOR_TRACE(7, "Deleting {} from nexthopConfig", vrfName);
  in_.nexthopConfig->vrfDel(vrfName);
}

}  // namespace Rova
