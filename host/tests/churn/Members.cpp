// What the library keeps of each member interface, and of each VRF as its tables come and go. The
// rig follows the inputs as the library does, so that it can tell what a member has without asking.
#include "host/tests/churn/Expected.h"
#include "host/tests/churn/Rig.h"
#include "pathgroup/RovaPathGroupDirSm.h"
#include "platform/mempa/Mempa.h"
#include "platform/qorfenna/EntryWatch.h"
#include "platform/qorfenna/ReactorMap.h"

namespace Rova::Churn {

/// Has the rig take notes at each change that may freeze a member, or change what it keeps.
class Rig::MemberWatch final : public Fenna::Reactor {
 public:
  explicit MemberWatch(Rig& rig) : rig_(rig) {
    const SharedState& state = rig.state();
    groups_.follow(state.cliConfig(), RovaCliConfig::pathGroupConfigId);
    addresses_.follow(state.ipStatus(), Ip::Status::ipIntfStatusId,
                      Ip::IpIntfStatus::activeAddrWithMaskId, &MemberWatch::handleAddress);
    vrfs_.follow(state.ipStatus(), Ip::Status::ipIntfStatusId, Ip::IpIntfStatus::vrfId,
                 &MemberWatch::handleIntfVrf);
  }

 private:
  void handleAddress(const Kerno::IntfId& intf, const Kerno::IpAddrWithMask* /*was*/,
                     const Kerno::IpAddrWithMask* /*now*/) {
    rig_.noteAddressChange(intf);
    rig_.noteMembers();
  }
  void handleIntfVrf(const Kerno::IntfId& /*intf*/, const L3::VrfName* /*was*/,
                     const L3::VrfName* /*now*/) {
    rig_.noteMembers();
  }

  /// A frozen member that a group configures anew, or lets go, has no endpoint from then on.
  struct GroupWatch final : Qor::NotifieeConst<PathGroupConfig, MemberWatch> {
    GroupWatch(Ptr<const PathGroupConfig> group, MemberWatch& members)
        : NotifieeConst(std::move(group), members) {
      watch(notifier(), PathGroupConfig::localIntfId, &GroupWatch::handleLocalIntf);
    }

    void handleLocalIntf(const Kerno::IntfId& intf, const LocalIntfConfig* /*was*/,
                         const LocalIntfConfig* now) {
      owner().rig_.noteListingChange(intf, notifier()->name(), now != nullptr);
    }
    void onZombie() override {
      for (const auto& [intf, config] : notifier()->localIntf()) {
        owner().rig_.noteListingChange(intf, notifier()->name(), false);
      }
    }
  };

  Rig& rig_;
  QorFenna::ReactorMap<String, GroupWatch> groups_{*this};
  QorFenna::EntryWatch<Ip::IpIntfStatus, Kerno::IpAddrWithMask> addresses_{*this};
  QorFenna::EntryWatch<Ip::IpIntfStatus, L3::VrfName> vrfs_{*this};
};

/// Follows a VRF's three tables as the library does, to see it whole again.
class Rig::VrfWatch final : public Fenna::Reactor {
 public:
  explicit VrfWatch(Rig& rig) : rig_(rig) {
    const SharedState& state = rig.state();
    hardware_.follow(state.routingHwRouteStatus(), Routing::Hardware::RouteStatus::vrfStatusId,
                     Routing::Hardware::VrfStatus::vrfIdId, &VrfWatch::handleHardware);
    watch(state.vrfNameStatus(), Vrf::VrfIdMap::NameToIdMapWrapper::vrfNameToIdId,
          &VrfWatch::handleNameToId);
    watch(state.vrfIdMapStatus(), Vrf::VrfIdMap::Status::vrfIdToNameId, &VrfWatch::handleIdToName);
  }

 private:
  void handleHardware(const L3::VrfName& vrfName, const U32* /*was*/, const U32* now) {
    if (now) {
      rig_.takeUpWaitsIn(vrfName);
    } else {
      rig_.leftHardware_.insert(vrfName);
    }
    rig_.reviewVrf(vrfName, /*byName=*/false);
    rig_.noteMembers();
  }
  void handleNameToId(const L3::VrfName& vrfName, const Vrf::VrfId* /*was*/,
                      const Vrf::VrfId* /*now*/) {
    rig_.reviewVrf(vrfName);
    rig_.noteMembers();
  }
  void handleIdToName(const Vrf::VrfId& vrfId, const L3::VrfName* was, const L3::VrfName* now) {
    rig_.noteDeafness(vrfId.value(), was, now);
    rig_.noteIdName(vrfId.value(), was, now);
    if (was && (!now || *was != *now)) rig_.reviewVrf(*was);
    if (now) rig_.reviewVrf(*now);
    rig_.noteMembers();
  }

  Rig& rig_;
  QorFenna::EntryWatch<Routing::Hardware::VrfStatus, U32> hardware_{*this};
};

void Rig::noteMembers() {
  std::map<Kerno::IntfId, Listings> listings;
  for (const auto& [name, group] : state().cliConfig()->pathGroupConfig()) {
    for (const auto& [intf, config] : group->localIntf()) listings[intf].insert({name, config});
  }
  std::erase_if(members_, [&](const auto& each) { return !listings.contains(each.first); });
  for (const auto& [intf, listed] : listings) {
    const auto status = state().ipStatus()->ipIntfStatus(intf);
    const auto vrf = status ? state().routingHwRouteStatus()->vrfStatus(status->vrf()) : nullptr;
    MemberNote& note = members_[intf];
    // A group that is made takes its members in as it finds them.
    const std::set<String> made = madeGroupsOf(listed);
    for (const String& pgName : made) {
      if (note.madeGroups.contains(pgName)) continue;
      if (vrf) {
        admit(note, intf, pgName);
      } else {
        note.ip = {};
      }
    }
    note.madeGroups = made;
    if (!note.frozen) {
      if (vrf) {
        MemberNote live = liveNoteOf(intf, listed, status, vrf->vrfId());
        live.madeGroups = made;
        note = std::move(live);
        continue;
      }
      freeze(note, intf);
    }
    noteWhileFrozen(note, listed, status, vrf);
  }
  for (const Kerno::IntfId& intf : std::exchange(keptNow_, {})) noteClaimsAtFreeze(intf);
}

void Rig::freeze(MemberNote& note, const Kerno::IntfId& intf) {
  note.frozen = true;
  note.namesOfItsId = placesOf(note.vrfId);
  note.pairedIds.clear();
  note.claimsAtFreeze.clear();
  note.pairingsWaitForAName = !readsAName(note.vrfId);
  keptNow_.push_back(intf);
}

/// As a group takes a member in while its interface's VRF is in the hardware: where the ids of
/// its interface's VRF and of its configured one agree, with its address, and else without an
/// endpoint. An address change that waited for the VRF is taken up then.
void Rig::admit(MemberNote& note, const Kerno::IntfId& intf, const String& pgName) {
  const auto status = state().ipStatus()->ipIntfStatus(intf);
  const auto vrf = status ? state().routingHwRouteStatus()->vrfStatus(status->vrf()) : nullptr;
  const auto group = state().cliConfig()->pathGroupConfig(pgName);
  if (!vrf || !group || !group->localIntfHas(intf)) return;
  const L3::VrfName configured = group->localIntf(intf).vrfName;
  const auto& ids = *state().vrfNameStatus();
  const bool fits =
      ids.vrfNameToIdHas(configured) && ids.vrfNameToId(configured).value() == vrf->vrfId();
  // Only an admission takes the wait up; a member that does not fit goes on waiting.
  const bool waited = fits && addressWaits_.erase(intf) > 0;
  if (fits && configured == status->vrf()) {
    note.frozen = false;
    return;
  }
  // Kept as it is until it is taken in again, or its address changes.
  note.holder = pgName;
  note.vrfName = configured;
  note.vrfId = vrf->vrfId();
  const auto address = status->activeAddrWithMask();
  note.ip = fits && address && !waited ? address.address : Kerno::IpGenAddr();
  note.status = status;
  freeze(note, intf);
}

/// The endpoint that the inputs give it, once its group has been made. Of two groups that list it,
/// the last to claim it has it.
Rig::MemberNote Rig::liveNoteOf(const Kerno::IntfId& intf, const Listings& listed,
                                const Ptr<const Ip::IpIntfStatus>& status, U32 vrfId) const {
  MemberNote note{.status = status};
  if (!isRunning()) return note;
  for (const auto& [name, config] : listed) {
    if (config.vrfName != status->vrf() || !status->activeAddrWithMask()) continue;
    const auto lifecycle = directory().pgLifecycleInfo().get(name);
    if (!lifecycle || lifecycle->pgState() != LifecycleState::created) continue;
    const bool contested = listed.size() > 1 || wasContested(intf.stringValue());
    if (contested && !directory().isIntfPartofPathGroup(intf, name)) continue;
    note.holder = name;
    note.ip = status->activeAddrWithMask().address;
    note.vrfName = status->vrf();
    note.vrfId = vrfId;
  }
  return note;
}

/// Its group's configuration or its status that changes takes the endpoint away. A pairing
/// meanwhile gives its paths the id that the hardware has for its interface's VRF, if any.
void Rig::noteWhileFrozen(MemberNote& note, const Listings& listed,
                          const Ptr<const Ip::IpIntfStatus>& status,
                          const Ptr<const Routing::Hardware::VrfStatus>& vrf) const {
  const auto holding = std::ranges::find_if(
      listed, [&](const auto& listing) { return listing.first == note.holder; });
  if (note.status != status || holding == listed.end() || holding->second.vrfName != note.vrfName) {
    note.ip = {};
  }
  note.status = status;
  note.pairedIds.insert(vrf ? vrf->vrfId() : 0);
  if (const L3::VrfName named = nameOfId(note.vrfId); !named.empty()) {
    notePlace(note.namesOfItsId, named);
    if (readsAName(note.vrfId)) note.pairingsWaitForAName = false;
  }
}

std::set<String> Rig::madeGroupsOf(const Listings& listed) const {
  std::set<String> made;
  if (!isRunning()) return made;
  for (const auto& [name, config] : listed) {
    const auto lifecycle = directory().pgLifecycleInfo().get(name);
    if (lifecycle && lifecycle->pgState() == LifecycleState::created) made.insert(name);
  }
  return made;
}

/// The claims that it has as it freezes: those that its inputs make, which the library may not
/// have requested yet, and the requests and parked paths that the library holds for it, which a
/// change of the inputs in the same burst may not have reached yet.
void Rig::noteClaimsAtFreeze(const Kerno::IntfId& intf) {
  const auto found = members_.find(intf);
  if (found == members_.end()) return;
  MemberNote& note = found->second;
  const RovaWanId wanId = state().rovaDb()->localIntfInfoToWanId({{}, intf, note.holder});
  if (!note.ip || !wanId || !isRunning()) return;
  for (const auto& [id, claim] : expectedOf(*this).claims) {
    if (id.first.localWanId == wanId) note.claimsAtFreeze[id].insert(claim.key);
  }
  const auto noteHeld = [&](const RovaPathInfo& path) {
    if (path.pathEndpoint().localWanId != wanId) return;
    note.claimsAtFreeze[{path.pathEndpoint(), path.pathViaPair()}].insert(path.pathKey());
  };
  for (const auto& [endpoint, request] : directory().pathIdConfig()->pathIdConfigEntry()) {
    noteHeld(*request.pathInfo);
  }
  for (const auto& [key, parked] : state().rovaDb()->pendingPathInfo()) noteHeld(*parked);
}

/// A claim takes the member from the group that has it. A group that lets go of it takes its
/// endpoint away only if it has it. While its interface's VRF is in the hardware, the library
/// takes the member as it is configured.
void Rig::noteListingChange(const Kerno::IntfId& intf, const String& pgName, bool claims) {
  const auto note = members_.find(intf);
  if (note == members_.end() || !isRunning()) return;
  const auto lifecycle = directory().pgLifecycleInfo().get(pgName);
  const bool isMade = lifecycle && lifecycle->pgState() == LifecycleState::created;
  if (!isInTheHardware(intf)) {
    const bool takes = (claims && isMade) || pgName == note->second.holder;
    if (note->second.frozen && takes) note->second.ip = {};
  } else if (claims && isMade) {
    admit(note->second, intf, pgName);
  } else {
    note->second.frozen = false;
  }
}

/// One that comes while its interface's VRF is in the hardware is taken as it comes. One that
/// comes while it is out waits, if the interface is a member in the library then, also after it
/// has left its group; a status that goes takes the wait along.
void Rig::noteAddressChange(const Kerno::IntfId& intf) {
  if (!isRunning()) return;
  if (!state().ipStatus()->ipIntfStatusHas(intf) || isInTheHardware(intf)) {
    addressWaits_.erase(intf);
  } else if (!directory().isIntfPartofPathGroup(intf, {})) {
    addressWaits_.insert(intf);
  }
  const auto note = members_.find(intf);
  if (note != members_.end() && isInTheHardware(intf)) note->second.frozen = false;
}

bool Rig::isInTheHardware(const Kerno::IntfId& intf) const {
  const auto status = state().ipStatus()->ipIntfStatus(intf);
  return status && state().routingHwRouteStatus()->vrfStatusHas(status->vrf());
}

/// As the library reads them, a damaged map included.
bool Rig::isWhole(const L3::VrfName& vrfName) const {
  const auto hardware = state().routingHwRouteStatus()->vrfStatus(vrfName);
  if (!hardware) return false;
  const U32 vrfId = hardware->vrfId();
  if (vrfId == 0 && vrfName != L3::kDefaultVrf) return false;
  const auto& ids = *state().vrfNameStatus();
  if (!ids.vrfNameToIdHas(vrfName) || ids.vrfNameToId(vrfName).value() != vrfId) return false;
  const auto& names = *state().vrfIdMapStatus();
  try {
    names.checkRead(Vrf::VrfId(vrfId));
  } catch (const Mempa::CorruptionDetected&) {
    return false;
  }
  return nameOfId(vrfId) == vrfName;
}

std::set<L3::VrfName> Rig::wholeVrfs() const {
  std::set<L3::VrfName> whole;
  for (const auto& [vrfName, status] : state().routingHwRouteStatus()->vrfStatus()) {
    if (isWhole(vrfName)) whole.insert(vrfName);
  }
  return whole;
}

void Rig::reviewVrf(const L3::VrfName& vrfName, bool byName) {
  if (vrfName.empty()) return;
  if (!isWhole(vrfName)) {
    wholeVrfs_.erase(vrfName);
  } else if (wholeVrfs_.insert(vrfName).second) {
    if (byName && isRunning()) saw(Sight::wholeByName);
    takeUpAt(vrfName);
  }
}

/// The VRF is in the hardware again. A frozen member whose address change waited for that takes
/// it up, as one that comes now: it is live from then on, unless its endpoint has that address
/// already in the VRF that it is configured for.
void Rig::takeUpWaitsIn(const L3::VrfName& vrfName) {
  if (!isRunning()) return;
  for (auto waiting = addressWaits_.begin(); waiting != addressWaits_.end();) {
    const Kerno::IntfId intf = *waiting;
    const auto status = state().ipStatus()->ipIntfStatus(intf);
    if (!status || status->vrf() != vrfName) {
      ++waiting;
      continue;
    }
    waiting = addressWaits_.erase(waiting);
    const auto found = members_.find(intf);
    if (found == members_.end() || !found->second.frozen) continue;
    MemberNote& note = found->second;
    const auto address = status->activeAddrWithMask();
    if (!note.ip || !address || address.address != note.ip || note.vrfName != vrfName) {
      note.frozen = false;
    }
  }
}

/// The members that the VRF concerns are admitted again, where their interface's VRF is in the
/// hardware: those configured for it, and those whose interface is in it. The VRF's paths are
/// configured in it again, or nowhere while it has no path tables.
void Rig::takeUpAt(const L3::VrfName& vrfName) {
  const U32 vrfId = state().routingHwRouteStatus()->vrfStatus(vrfName)->vrfId();
  // The return brings home only the paths whose interface is in the VRF. The others stay where
  // they are configured until they are paired again.
  const std::set<L3::VrfName> before = placesOf(vrfId);
  for (const auto& [index, path] : state().rovaDb()->activePathInfo()) {
    if (path->pathKey().vrfId != vrfId) continue;
    const Kerno::IntfId intf =
        state().rovaWanIdStore()->wanId(path->pathEndpoint().localWanId).localIntf;
    const auto status = state().ipStatus()->ipIntfStatus(intf);
    if (status && status->vrf() == vrfName) continue;
    PathPlaces& kept = placesOfPath_[index];
    if (kept.key != path->pathKey()) kept = {path->pathKey(), before};
    notePlace(kept.places, vrfName);
  }
  std::set<L3::VrfName>& places = placesOfId_[vrfId];
  places.clear();
  notePlace(places, vrfName);
  if (!isRunning()) return;
  for (auto& [intf, note] : members_) {
    const auto status = state().ipStatus()->ipIntfStatus(intf);
    if (!status) continue;
    String pgName;
    for (const auto& [name, group] : state().cliConfig()->pathGroupConfig()) {
      if (group->localIntfHas(intf) && directory().isIntfPartofPathGroup(intf, name)) pgName = name;
    }
    const auto group = state().cliConfig()->pathGroupConfig(pgName);
    if (!group) continue;
    const L3::VrfName configured = group->localIntf(intf).vrfName;
    const auto lifecycle = directory().pgLifecycleInfo().get(pgName);
    const bool admits = lifecycle && lifecycle->pgState() != LifecycleState::deletePending &&
                        directory().rovaPathGroupSm(pgName);
    const bool isIn = status->vrf() == vrfName;
    if (admits && (configured == vrfName || isIn)) {
      admit(note, intf, pgName);
    } else if (note.frozen && isIn && configured != vrfName && addressWaits_.contains(intf)) {
      note.frozen = false;
    }
    if (isIn) addressWaits_.erase(intf);
  }
}

/// A path whose key carries the id may be configured wherever it names from now on, or nowhere
/// while it names a VRF without path tables.
void Rig::noteIdName(U32 vrfId, const L3::VrfName* was, const L3::VrfName* now) {
  auto [places, isNew] = placesOfId_.try_emplace(vrfId);
  if (isNew && was) notePlace(places->second, *was);
  if (now) notePlace(places->second, *now);
  for (auto& [index, kept] : placesOfPath_) {
    if (now && kept.key.vrfId == vrfId) notePlace(kept.places, *now);
  }
  for (auto& [intf, note] : members_) {
    if (!note.frozen || note.vrfId != vrfId || !now) continue;
    notePlace(note.namesOfItsId, *now);
    if (readsAName(vrfId)) note.pairingsWaitForAName = false;
  }
}

/// A path hears the hardware and IPsec only while its id names the VRF where it is configured:
/// what they say of it goes where the id names.
void Rig::noteDeafness(U32 vrfId, const L3::VrfName* was, const L3::VrfName* now) {
  if (!isRunning()) return;
  for (const auto& [vrfName, config] : state().pathConfigDir()->pathConfig()) {
    for (const auto& [index, entry] : config->pathConfigEntry()) {
      const PathKey& key = entry->pathKey();
      if (key.vrfId != vrfId) continue;
      if (now && *now == vrfName) {
        heardBeforeDeafness_.erase(index);
        continue;
      }
      const auto heard = heardBeforeDeafness_.find(index);
      if (heard != heardBeforeDeafness_.end() && heard->second.key == key) continue;
      heardBeforeDeafness_.erase(index);
      if (!was || *was != vrfName) continue;  // Deaf already, since before the rig knew.
      // Only an entry of the hardware for this key is sure to have reached the path: one for
      // another key, or the going of one, is that of the key that the path had before, and went
      // where that key's id named.
      const auto hardware = state().hwPathStatus()->hwPathStatusList(index);
      const HwPathKey hwKey = hardware ? hardware->hwPathKey() : HwPathKey();
      if (hwKey.srcAddr != key.srcAddr || hwKey.dstAddr != key.dstAddr ||
          hwKey.vrfId != key.vrfId) {
        continue;
      }
      const auto connection = state().ipsecPathStatusDir()->ipsecPathStatus(
          {key.vrfId, key.srcAddr, key.dstAddr, Ipsec::ConnectionIdType::pathIndex, index.value()});
      heardBeforeDeafness_[index] = {key, hardware->hwArpIndex() != 0,
                                     !connection || connection->connectionState() ==
                                                        Ipsec::Path::ConnectionState::established};
    }
  }
}

const Rig::Heard* Rig::heardBeforeDeafness(RovaPathIndex index, const PathKey& key) const {
  const auto heard = heardBeforeDeafness_.find(index);
  return heard != heardBeforeDeafness_.end() && heard->second.key == key ? &heard->second : nullptr;
}

void Rig::notePlace(std::set<L3::VrfName>& places, const L3::VrfName& named) const {
  if (named.empty()) return;
  places.insert(named);
  if (!state().pathConfigDir()->pathConfigHas(named)) places.insert(L3::VrfName());
}

std::set<L3::VrfName> Rig::placesOf(const RovaPathInfo& path) const {
  const auto kept = placesOfPath_.find(path.pathIndex());
  if (kept != placesOfPath_.end() && kept->second.key == path.pathKey()) return kept->second.places;
  return placesOf(path.pathKey().vrfId);
}

std::set<L3::VrfName> Rig::placesOf(U32 vrfId) const {
  if (const auto found = placesOfId_.find(vrfId); found != placesOfId_.end()) return found->second;
  std::set<L3::VrfName> places;
  notePlace(places, nameOfId(vrfId));
  return places;
}

L3::VrfName Rig::vrfNamed(U32 vrfId) const {
  for (const auto& [vrfName, id] : state().vrfNameStatus()->vrfNameToId()) {
    if (id.value() == vrfId) return vrfName;
  }
  return {};
}

/// As the library reads the map: a damaged entry names nothing.
bool Rig::readsAName(U32 vrfId) const {
  if (nameOfId(vrfId).empty()) return false;
  try {
    state().vrfIdMapStatus()->checkRead(Vrf::VrfId(vrfId));
  } catch (const Mempa::CorruptionDetected&) {
    return false;
  }
  return true;
}

L3::VrfName Rig::nameOfId(U32 vrfId) const {
  if (vrfId > Vrf::VrfId::max) return {};
  const Qor::Map<Vrf::VrfId, L3::VrfName>& names = state().vrfIdMapStatus()->vrfIdToName();
  return names.get(Vrf::VrfId(vrfId));
}

std::map<RovaWanId, FrozenMember> Rig::frozenMembers() const {
  std::map<RovaWanId, FrozenMember> frozen;
  for (const auto& [intf, note] : members_) {
    if (!note.frozen || !note.ip) continue;
    const LocalIntfInfo member{{}, intf, note.holder};
    if (const RovaWanId wanId = state().rovaDb()->localIntfInfoToWanId(member)) {
      frozen[wanId] = {member,
                       note.ip,
                       note.vrfName,
                       note.vrfId,
                       note.pairingsWaitForAName,
                       note.namesOfItsId,
                       note.pairedIds,
                       note.claimsAtFreeze};
    }
  }
  return frozen;
}

bool Rig::isFrozen(const Kerno::IntfId& intf) const {
  const auto note = members_.find(intf);
  return note != members_.end() && note->second.frozen;
}

void Rig::watchMembersAndVrfs() {
  memberWatch_ = Fenna::make<MemberWatch>(*this);
  vrfWatch_ = Fenna::make<VrfWatch>(*this);
  wholeVrfs_ = wholeVrfs();
}

}  // namespace Rova::Churn
