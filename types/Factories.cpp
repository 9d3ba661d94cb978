// The exported factories of the entity types: the host's way to create the shared state.
#include "types/RovaTypes.h"

namespace Rova {

// Like every factory here, it only forwards its arguments to the type's own creation function and
// returns the resulting pointer. Checks and defaults belong in the type, not here.
Ptr<PathGroupInfo> pathGroupInfoFactory(const String& name) {
  return PathGroupInfo::PathGroupInfoIs(name);
}

// The endpoint comes as a pointer to const, so it cannot be changed through this argument. It is
// passed on without a null check.
Ptr<RemoteViaConfig> remoteViaConfigFactory(const Ptr<const Halvo::HalvoEndpoint>& endpoint) {
  return RemoteViaConfig::RemoteViaConfigIs(endpoint);
}

Ptr<RovaRemote> rovaRemoteFactory(const String& name) { return RovaRemote::RovaRemoteIs(name); }

// The only factory with two arguments: the path group's name and the endpoint together say which
// path is meant.
Ptr<RovaPathInfo> rovaPathInfoFactory(const String& pgName, const PathEndpoint& pathEndpoint) {
  return RovaPathInfo::RovaPathInfoIs(pgName, pathEndpoint);
}

// Takes no key, so nothing in the call tells two such objects apart; the host has to know them by
// where it keeps them.
Ptr<PathIdConfig> pathIdConfigFactory() { return PathIdConfig::PathIdConfigIs(); }

Ptr<PathIdStatus> pathIdStatusFactory() { return PathIdStatus::PathIdStatusIs(); }

// Uses the same index type as hwPathStatusEntryFactory(), so a configured path and its hardware
// status can be matched by number.
Ptr<PathConfigEntry> pathConfigEntryFactory(RovaPathIndex pathIndex) {
  return PathConfigEntry::PathConfigEntryIs(pathIndex);
}

// The VRF is a typed L3::VrfName here, while pathResolutionVrfStatusFactory() and
// srcToIntfMappingVrfEntryFactory() take it as a plain String.
Ptr<PathConfig> pathConfigFactory(const L3::VrfName& vrfName) {
  return PathConfig::PathConfigIs(vrfName);
}

Ptr<PathConfigDir> pathConfigDirFactory(const String& name) {
  return PathConfigDir::PathConfigDirIs(name);
}

Ptr<PathResolutionVrfStatus> pathResolutionVrfStatusFactory(const String& vrfName) {
  return PathResolutionVrfStatus::PathResolutionVrfStatusIs(vrfName);
}

Ptr<PathResolutionStatus> pathResolutionStatusFactory() {
  return PathResolutionStatus::PathResolutionStatusIs();
}

Ptr<SiteGroupStatusEntry> siteGroupStatusEntryFactory(const SiteGroupKey& key) {
  return SiteGroupStatusEntry::SiteGroupStatusEntryIs(key);
}

Ptr<SiteGroupStatus> siteGroupStatusFactory(const String& name) {
  return SiteGroupStatus::SiteGroupStatusIs(name);
}

Ptr<PathAddrToPathKeySet> pathAddrToPathKeySetFactory(const Kerno::IpGenAddr& addr) {
  return PathAddrToPathKeySet::PathAddrToPathKeySetIs(addr);
}

Ptr<SrcToIntfMappingVrfEntry> srcToIntfMappingVrfEntryFactory(const String& vrfName) {
  return SrcToIntfMappingVrfEntry::SrcToIntfMappingVrfEntryIs(vrfName);
}

Ptr<RovaDb> rovaDbFactory(const String& name) { return RovaDb::RovaDbIs(name); }

Ptr<RovaStatusDir> rovaStatusDirFactory(const String& name) {
  return RovaStatusDir::RovaStatusDirIs(name);
}

Ptr<RovaLifecycleInfo> rovaLifecycleInfoFactory() {
  return RovaLifecycleInfo::RovaLifecycleInfoIs();
}

Ptr<RovaChildSmDeleteStatus> rovaChildSmDeleteStatusFactory() {
  return RovaChildSmDeleteStatus::RovaChildSmDeleteStatusIs();
}

// Declared in types/RovaHwTypes.h, as are the next three. A parameter type changed only here would
// make a new overload and leave the declared one undefined when linking. The existence of an entry
// does not mean that the path is programmed; its hwArpIndex tells that.
Ptr<HwPathStatusEntry> hwPathStatusEntryFactory(RovaPathIndex hwPathIndex) {
  return HwPathStatusEntry::HwPathStatusEntryIs(hwPathIndex);
}

Ptr<HwPathStatus> hwPathStatusFactory(const String& name) {
  return HwPathStatus::HwPathStatusIs(name);
}

// The key covers a VRF, an application profile and a remote router, so a change in one of them
// calls for another entry.
Ptr<LbProfileStatusEntry> lbProfileStatusEntryFactory(const LbProfileKey& lbKey) {
  return LbProfileStatusEntry::LbProfileStatusEntryIs(lbKey);
}

Ptr<LbProfileStatus> lbProfileStatusFactory(const String& name) {
  return LbProfileStatus::LbProfileStatusIs(name);
}

Ptr<RovaStunInput> rovaStunInputFactory() { return RovaStunInput::RovaStunInputIs(); }

Ptr<StunServerProfile> stunServerProfileFactory(RovaWanId wanId) {
  return StunServerProfile::StunServerProfileIs(wanId);
}

// Takes the same kind of key as the STUN server's bindings, so the path indexes that depend on a
// binding can be found from it.
Ptr<StunBrkeyToPathIndexSet> stunBrkeyToPathIndexSetFactory(const Stun::StunResponseKey& brkey) {
  return StunBrkeyToPathIndexSet::StunBrkeyToPathIndexSetIs(brkey);
}

}  // namespace Rova
