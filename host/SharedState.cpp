/*
 * Creates the entities that the host mounts, in three groups according to how long they live, and
 * keeps the VRF tables consistent with each other. The groups build on one another:
 * renewAgentState() gives the new database the stores made by renewOutputs() and the VRF maps made
 * by renewInputs(), so it has to run after both. Renewing an earlier group alone would leave the
 * database attached to the old objects.
 */
#include "host/SharedState.h"

#include "platform/qor/TypeModule.h"

namespace Rova {
namespace {

// Exists for its initialiser, which registers the type during static initialisation.
const bool kRegistered = Qor::qorModuleIs<SharedState>("Host");

// Puts new entities in place and does not empty the old ones, so anyone still holding an old root
// sees no further changes.
template <class... Entities>
void renew(Ptr<Entities>&... roots) {
  ((roots = Fenna::make<Entities>()), ...);
}

template <class Entry>
Ptr<Qor::Dir> dirWith(const String& firstEntry) {
  auto dir = Qor::Dir::DirIs();
  // Set before the first entry is made, as that entry comes from the same factory.
  dir->newEntry = [] { return Fenna::make<Entry>(); };
  dir->entryIs(firstEntry, dir->newEntry());
  return dir;
}

}  // namespace

void SharedState::renewInputs() {
  renew(cliConfig_, sornNodeStatus_, ipStatus_, ip6Status_, allIntfStatusDir_,
        routingHwRouteStatus_, vrfIdMapStatus_, vrfNameStatus_, rovaBgpInput_, stunClientStatus_,
        stunServerStatus_, vtiStatusDir_, appProfileIdMap_, halvoCommonDir_, pomoSessStatus_,
        rovaCounter_, snapShotRequest_, nexthopStatus_, forwardingGenStatus_, ipsecPathStatusDir_,
        pomoSessStateStatus_);
  hwPathStatus_ = hwPathStatusFactory("hwPathStatus");
  bgpPeerStateDir_ = dirWith<Routing::Bgp::BgpPeerAfiSafiStateTable>(L3::kDefaultVrf);
  stunClientAppStatusDir_ = dirWith<Stun::ClientAppStatus>("rova");
  stunClientStatus_->enabledIs(true);
  // Writes to three of the tables renewed above, so it has to follow them.
  vrfIs(L3::kDefaultVrf, 0);
}

void SharedState::renewOutputs() {
  renew(pathStatusDir_, peerStatus_, vrfStatus_, nexthopConfig_, routeInput_, arpInputConfig_,
        ipsecPathConfigDir_, ipsecControllerStatus_, rovaBgpOutput_, rovaStunClientConfig_,
        rovaStunUserStatus_, rovaFeaturePolicyDir_, remoteVtepMtuStatus_, rovaPathIdStore_,
        rovaWanIdStore_);
  pathConfigDir_ = pathConfigDirFactory("pathConfig");
  pathResolutionStatus_ = pathResolutionStatusFactory();
  siteGroupStatus_ = siteGroupStatusFactory("siteGroupStatus");
  rovaStunInput_ = rovaStunInputFactory();

  rovaStatusDir_ = rovaStatusDirFactory("status");
  // The directory refers to the same objects that are mounted on their own, which must therefore
  // exist by now. The load-balance profile status goes the other way: the directory makes it, and
  // it is mounted from there.
  rovaStatusDir_->rovaPathStatusDirIs(pathStatusDir_);
  rovaStatusDir_->rovaPeerStatusIs(peerStatus_);
  rovaStatusDir_->rovaVrfStatusIs(vrfStatus_);
  lbProfileStatus_ = rovaStatusDir_->rovaLbProfileStatusIs("lbProfileStatus");
}

void SharedState::renewAgentState() {
  rovaLifecycleInfo_ = rovaLifecycleInfoFactory();
  rovaChildSmDeleteStatus_ = rovaChildSmDeleteStatusFactory();
  rovaDb_ = rovaDbFactory("rovaDb");
  // The database is handed the stores and does not make its own, so a new database finds the ids
  // that an earlier one left there.
  rovaDb_->rovaPathIdStoreIs(rovaPathIdStore_);
  rovaDb_->wanIdToLocalIntfInfoIs(rovaWanIdStore_);
  rovaDb_->vrfIdMapStatusIs(vrfIdMapStatus_);
  rovaDb_->vrfNameStatusIs(vrfNameStatus_);
}

void SharedState::vrfIs(const L3::VrfName& name, U32 id) {
  const Vrf::VrfId vrfId(id);
  // Clears the old number first. If a VRF goes from id 5 to 7, id 5 would otherwise still map to
  // its name.
  vrfDel(name);
  vrfIdMapStatus_->vrfIdToNameIs(vrfId, name);
  vrfNameStatus_->vrfNameToIdIs(name, vrfId);
  // Listed with its id already set: id 0 would be taken for the default VRF.
  const auto status = Routing::Hardware::VrfStatus::VrfStatusIs(name);
  status->vrfIdIs(id);
  Routing::Hardware::RouteStatus::vrfStatusId.set(*routingHwRouteStatus_, name, status);
}

void SharedState::vrfDel(const L3::VrfName& name) {
  routingHwRouteStatus_->vrfStatusDel(name);
  if (vrfNameStatus_->vrfNameToIdHas(name)) {
    // Deleting the name yields the id it had, which is the key needed to remove the opposite
    // mapping.
    vrfIdMapStatus_->vrfIdToNameDel(vrfNameStatus_->vrfNameToIdDel(name));
  }
}

Ptr<PathStatusEntry> SharedState::pathStatusEntry(RovaPathIndex index) const {
  // The index comes without its VRF, so the VRFs are searched in turn and the first match is
  // returned.
  for (const auto& [vrfName, status] : pathStatusDir_->pathStatus()) {
    if (auto entry = status->pathStatusEntry(index)) return entry;
  }
  return nullptr;
}

}  // namespace Rova
