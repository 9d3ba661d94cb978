#include "types/RovaTypes.h"

#include "types/RovaConfig.h"

namespace Rova {

std::string SiteGroupKey::stringValue() const { return fmt::format(" ( {}:{} )", name, routerIp); }

Kerno::IntfId RovaDb::intfOfSource(const String& vrfName, const Kerno::IpGenAddr& addr) const {
  const auto mapping = srcToIntfMapping(vrfName);
  return mapping ? mapping->srcToIntf(addr) : Kerno::IntfId();
}

L3::VrfName getVrfName(const Ptr<const Vrf::VrfIdMap::Status>& vrfIdMapStatus, U32 vrfId) {
  if (!vrfIdMapStatus || vrfId > Vrf::VrfId::max) return {};
  const Vrf::VrfIdMap::VrfEntry entry = vrfIdMapStatus->readOr(
      Vrf::VrfIdMap::VrfEntry(), [&] { return vrfIdMapStatus->vrfEntry(Vrf::VrfId(vrfId)); });
  return entry == Vrf::VrfIdMap::VrfEntry() ? L3::VrfName() : entry.name;
}

IpsecConfigState ipsecStateOf(const PathGroupConfig& config, RemoteViaType viaType) {
  const bool exempt = viaType == RemoteViaType::bgpVia && config.dynamicPeerNoIpsec();
  const bool secured = !exempt && !config.ipsecProfile().empty();
  return secured ? IpsecConfigState::ipsec : IpsecConfigState::noIpsec;
}

Ptr<LbProfileStatus> RovaStatusDir::rovaLbProfileStatusIs(const String& name) {
  if (rovaLbProfileStatus_ && rovaLbProfileStatus_->name() == name) return rovaLbProfileStatus_;
  auto status = LbProfileStatus::LbProfileStatusIs(name);
  rovaLbProfileStatusId.set(*this, status);
  return status;
}

Ptr<LbProfileStatus> RovaStatusDir::rovaLbProfileStatusDel() {
  auto status = rovaLbProfileStatus_;
  rovaLbProfileStatusId.set(*this, nullptr);
  return status;
}

}  // namespace Rova
