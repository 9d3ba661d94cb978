// Server profiles are configured per interface or address; here they become one set per WAN id.
#include "platform/qor/Trace.h"
#include "stun/RovaPathExportSm.h"

QOR_TRACE_FACILITY("RovaPathExportSm");

namespace Rova {

/// Whether STUN decides the endpoint of an own or imported WAN id.
bool RovaPathExportSm::checkServerProfileExists(RovaWanId wanId) const {
  if (!stunClientStatus_ || !stunClientStatus_->enabled()) return false;
  const auto source = getSourcePgInfo(wanId);
  const auto profiles = source ? source->stunServerProfile(wanId) : nullptr;
  return profiles && !profiles->serverProfile().empty();
}

/// The names come from the address if the group lists it, else from the interface. They are only
/// added here: a name leaves when its configuration says so, or with the WAN id.
void RovaPathExportSm::updateStunServerProfile(RovaWanId wanId, const Kerno::IntfId& intf,
                                               const Kerno::IpGenAddr& ip) {
  QOR_TRACE(7, "wanId {} intf {} ip {}", wanId, intf, ip);
  const auto profiles = pathGroupInfo_->stunServerProfileIs(wanId);
  if (!pathGroupConfig_->localIpHas(ip)) {
    if (const auto map = pathGroupConfig_->intfStunConfig(intf)) {
      for (const String& name : map->serverProfile()) {
        QOR_TRACE(7, "Added profile {} for intf: {}", name, intf);
        profiles->serverProfileIs(name);
      }
    }
  } else if (const auto map = pathGroupConfig_->ipStunConfig(ip)) {
    for (const String& name : map->serverProfile()) {
      QOR_TRACE(7, "Added profile {} for IP: {}", name, ip);
      profiles->serverProfileIs(name);
    }
  }
}

// A name that comes or goes reaches the WAN ids that its map feeds, as an evaluation would choose
// the map: the address's where the group lists the WAN id's address, else the interface's.

void RovaPathExportSm::handleStunServerProfile(const IntfStunProfileMap& map, const String& profile,
                                               bool add) {
  QOR_TRACE_FUNCTION(
      "void Rova::RovaPathExportSm::NestedSm_IntfStunConfig::handleStunServerProfile(const "
      "Fenna::String&)");
  const RovaWanId wanId = wanIdOf(map.intfId());
  if (!wanId || pathGroupConfig_->localIpHas(pathGroupInfo_->localPgInfo(wanId).localIp)) return;
  QOR_TRACE(7, "Updating STUN server profile for Intf : {} profile : {}", map.intfId(), profile);
  addOrRemoveStunServerProfile(wanId, profile, add);
}

/// The map feeds the address's own WAN id, and that of a member interface whose address it is.
void RovaPathExportSm::handleStunServerProfile(const IpStunProfileMap& map, const String& profile,
                                               bool add) {
  QOR_TRACE_FUNCTION(
      "void Rova::RovaPathExportSm::NestedSm_IpStunConfig::handleStunServerProfile(const "
      "Fenna::String&)");
  const Kerno::IpGenAddr& ip = map.ipAddr();
  const auto wanId = wanIdOf(ip);
  if (!wanId) {
    QOR_TRACE(7, "Source address to interface mapping not found for default vrf. Local ip {}", ip);
  } else if (*wanId) {
    QOR_TRACE(7, "Updating STUN server profile for IP : {} profile : {}", ip, profile);
    addOrRemoveStunServerProfile(*wanId, profile, add);
  }
  if (!pathGroupConfig_->localIpHas(ip)) return;
  // No map leads from an address to the member interfaces that hold it, in whatever VRF; a group
  // has few WAN ids, and a name changes seldom.
  for (const auto& [member, local] : pathGroupInfo_->localPgInfo()) {
    if (local.localIp != ip || (wanId && member == *wanId)) continue;
    QOR_TRACE(7, "Updating STUN server profile for IP : {} profile : {}", ip, profile);
    addOrRemoveStunServerProfile(member, profile, add);
  }
}

void RovaPathExportSm::addOrRemoveStunServerProfile(RovaWanId wanId, const String& profile,
                                                    bool add) {
  const auto profiles = pathGroupInfo_->stunServerProfile(wanId);
  if (!profiles) {
    QOR_TRACE(7, "Stun server profile info is not available for wanId {}", wanId);
    return;
  }
  if (add) {
    QOR_TRACE(7, "Profile added - `{}`", profile);
    profiles->serverProfileIs(profile);
  } else {
    QOR_TRACE(7, "Profile deleted - `{}`", profile);
    profiles->serverProfileDel(profile);
  }
  processStunServerProfileUpdate(wanId, profile, add);
}

void RovaPathExportSm::processStunServerProfileUpdate(RovaWanId wanId, const String& profile,
                                                      bool add) {
  const Stun::TransactionId tid = getTransactionId(wanId);
  if (!checkServerProfileExists(wanId)) {
    QOR_TRACE(7, "Deleting the STUN request as no STUN server profile configured");
    deleteStunRequest(tid);
    return handleLocalPgInfo(wanId);
  }
  if (!pathGroupInfo_->localPgInfoHas(wanId)) return;

  const auto request = rovaStunClientConfig_->stunRequest(tid);
  if (!request || !stunTransactionId_.contains(tid)) return exportThroughStun(wanId);
  if (add) {
    request->serverProfileIs(profile);
  } else {
    request->serverProfileDel(profile);
  }
  request->versionInc(1);
}

}  // namespace Rova
