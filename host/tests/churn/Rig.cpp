#include "host/tests/churn/Rig.h"

#include "pathgroup/RovaPathGroupDirSm.h"
#include "platform/qorfenna/EntryWatch.h"
#include "platform/qorfenna/ReactorMap.h"

namespace Rova::Churn {
namespace {

/// Far more task runs than any change needs.
constexpr U32 kEndless = 100'000;

}  // namespace

/// Follows the parked paths of one run of the library.
class Rig::ParkingWatch final : public Fenna::Reactor {
 public:
  explicit ParkingWatch(Ptr<const RovaDb> db) : db(std::move(db)) {
    watch(this->db, RovaDb::pendingPathInfoId, &ParkingWatch::handleParking);
  }

  const Ptr<const RovaDb> db;
  std::set<ClaimId> crowdedOut;

 private:
  void handleParking(const PathKey& /*key*/, const Ptr<RovaPathInfo>* was,
                     const Ptr<RovaPathInfo>* now) {
    if (was && now) crowdedOut.insert({(*was)->pathEndpoint(), (*was)->pathViaPair()});
    if (now) crowdedOut.erase({(*now)->pathEndpoint(), (*now)->pathViaPair()});
  }
};

/// Has the rig take notes at each change that may freeze a member, or change what it keeps.
class Rig::MemberWatch final : public Fenna::Reactor {
 public:
  explicit MemberWatch(Rig& rig) : rig_(rig) {
    const SharedState& state = rig.state();
    groups_.follow(state.cliConfig(), RovaCliConfig::pathGroupConfigId);
    addresses_.follow(state.ipStatus(), Ip::Status::ipIntfStatusId,
                      Ip::IpIntfStatus::activeAddrWithMaskId,
                      &MemberWatch::handleIntf<Kerno::IpAddrWithMask>);
    vrfs_.follow(state.ipStatus(), Ip::Status::ipIntfStatusId, Ip::IpIntfStatus::vrfId,
                 &MemberWatch::handleIntf<L3::VrfName>);
    watch(state.routingHwRouteStatus(), Routing::Hardware::RouteStatus::vrfStatusId,
          &MemberWatch::handleHwVrf);
  }

 private:
  template <class Value>
  void handleIntf(const Kerno::IntfId& /*intf*/, const Value* /*was*/, const Value* /*now*/) {
    rig_.noteMembers();
  }
  void handleHwVrf(const L3::VrfName& vrfName) {
    if (!rig_.state().routingHwRouteStatus()->vrfStatusHas(vrfName)) {
      rig_.leftHardware_.insert(vrfName);
    }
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

Rig::Rig(const HostOptions& options, bool tight, Tally& tally)
    : Router(options), tight_(tight), tally_(tally) {
  memberWatch_ = Fenna::make<MemberWatch>(*this);
}

Rig::~Rig() = default;

bool Rig::runTasks(U32 most, U32 yieldPercent, U64 seed) {
  Dice dice(seed);
  scheduler().yieldScriptIs([&] {
    const bool yields = dice.percent(yieldPercent);
    if (yields) saw(Sight::yield);
    return yields;
  });
  U32 runs = 0;
  while (runs < most && scheduler().runOne()) ++runs;
  scheduler().yieldScriptIs({});
  noteMembers();  // A group that a task has made has its members now.
  return runs < most;
}

void Rig::settle(U32 yieldPercent, U64 seed) {
  if (state().rovaLifecycleInfo()->rovaState() == LifecycleState::deletePending) stop();
  if (!isRunning()) start();
  takeNotes();
  CHURN_DEMAND(runTasks(kEndless, yieldPercent, seed), "the tasks come to rest", "{}", dump());
}

void Rig::takeNotes() {
  const bool isNewRun = !parking_ || parking_->db != state().rovaDb();
  if (isNewRun) parking_ = Fenna::make<ParkingWatch>(state().rovaDb());

  std::map<std::string, int> listings;
  for (const auto& [name, group] : state().cliConfig()->pathGroupConfig()) {
    for (const auto& [intf, config] : group->localIntf()) ++listings[intf.stringValue()];
    for (const auto& [ip, publicIp] : group->localIp()) ++listings[ip.stringValue()];
  }
  std::erase_if(contested_, [&](const auto& each) { return isNewRun || !listings.contains(each); });
  for (const auto& [member, groups] : listings) {
    if (groups > 1) contested_.insert(member);
  }

  std::erase_if(memberPrimaries_,
                [&](const auto& each) { return primaryOnlyOf(each.first) != each.second; });
  // A new run starts without the endpoints that wait for their VRF.
  if (isNewRun) {
    for (auto& [intf, note] : members_) note.ip = {};
  }
  noteMembers();
  if (!isRunning()) return;
  for (const auto& [intf, status] : state().ipStatus()->ipIntfStatus()) {
    const Kerno::IpGenAddr ip = primaryOnlyOf(intf);
    if (ip && !directory().isIntfPartofPathGroup(intf, {})) memberPrimaries_.insert({intf, ip});
  }
  noteRekeyedPaths();
}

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
    if (vrf) {
      note = liveNoteOf(intf, listed, status, vrf->vrfId());
    } else {
      freeze(note, listed, status);
    }
  }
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

/// Its group's configuration or its status that changes takes the endpoint away.
void Rig::freeze(MemberNote& note, const Listings& listed,
                 const Ptr<const Ip::IpIntfStatus>& status) const {
  if (!note.frozen) {
    const auto& names = *state().vrfIdMapStatus();
    note.frozen = true;
    note.pairingsWaitForAName =
        names.corrupt() || !names.vrfIdToName().contains(Vrf::VrfId(note.vrfId));
  }
  const auto holding = std::ranges::find_if(
      listed, [&](const auto& listing) { return listing.first == note.holder; });
  if (note.status != status || holding == listed.end() || holding->second.vrfName != note.vrfName) {
    note.ip = {};
  }
  note.status = status;
  if (const L3::VrfName named = vrfNamed(note.vrfId); !named.empty()) {
    note.namesOfItsId.insert(named);
  }
}

/// A claim takes the member from the group that has it. A group that lets go of it takes its
/// endpoint away only if it has it.
void Rig::noteListingChange(const Kerno::IntfId& intf, const String& pgName, bool claims) {
  const auto note = members_.find(intf);
  if (note == members_.end() || !note->second.frozen) return;
  if (claims || pgName == note->second.holder) note->second.ip = {};
}

/// A path that keeps its endpoint and whose key changes in its VRF id alone, from a VRF that has
/// left the hardware since, or was out of it then.
void Rig::noteRekeyedPaths() {
  const auto frozen = frozenMembers();
  std::map<RovaPathIndex, PathAtNotes> paths;
  for (const auto& [index, path] : state().rovaDb()->activePathInfo()) {
    const auto group = state().rovaDb()->pathGroupInfo(path->pathViaPair().localPgName);
    const auto* local =
        group ? group->localPgInfo().find(path->pathEndpoint().localWanId) : nullptr;
    const L3::VrfName vrfName = local ? L3::VrfName(local->vrfName) : L3::VrfName();
    const PathAtNotes now{path->pathEndpoint(), path->pathKey(), vrfName,
                          frozen.contains(path->pathEndpoint().localWanId)};
    paths[index] = now;
    const auto before = pathKeys_.find(index);
    if (before == pathKeys_.end() || now.frozen || !now.key.vrfId) continue;
    const PathAtNotes& then = before->second;
    PathKey rekeyed = then.key;
    rekeyed.vrfId = now.key.vrfId;
    if (then.endpoint != now.endpoint || then.key == now.key || rekeyed != now.key) continue;
    if (then.frozen || leftHardware_.contains(vrfName)) saw(Sight::rekeyedPath);
  }
  pathKeys_ = std::move(paths);
  leftHardware_.clear();
}

L3::VrfName Rig::vrfNamed(U32 vrfId) const {
  for (const auto& [vrfName, id] : state().vrfNameStatus()->vrfNameToId()) {
    if (id.value() == vrfId) return vrfName;
  }
  return {};
}

Kerno::IpGenAddr Rig::primaryOnlyOf(const Kerno::IntfId& intf) const {
  const auto status = state().ipStatus()->ipIntfStatus(intf);
  if (!status || !status->activeAddrWithMask()) return {};
  const bool alsoSecondary = status->secondaryAddr(status->activeAddrWithMask());
  return alsoSecondary ? Kerno::IpGenAddr() : status->activeAddrWithMask().address;
}

bool Rig::holdsAsMemberPrimary(const Kerno::IntfId& intf, const Kerno::IpGenAddr& ip) const {
  if (!ip || primaryOnlyOf(intf) != ip) return false;
  return memberPrimaries_.contains({intf, ip}) || !directory().isIntfPartofPathGroup(intf, {});
}

std::map<RovaWanId, FrozenMember> Rig::frozenMembers() const {
  std::map<RovaWanId, FrozenMember> frozen;
  for (const auto& [intf, note] : members_) {
    if (!note.frozen || !note.ip) continue;
    const LocalIntfInfo member{{}, intf, note.holder};
    if (const RovaWanId wanId = state().rovaDb()->localIntfInfoToWanId(member)) {
      frozen[wanId] = {
          member, note.ip, note.vrfName, note.vrfId, note.pairingsWaitForAName, note.namesOfItsId};
    }
  }
  return frozen;
}

bool Rig::wasCrowdedOut(const ClaimId& claim) const { return parking_->crowdedOut.contains(claim); }

Ptr<Stun::ClientAppStatus> Rig::stunClient() const {
  return state().stunClientAppStatusDir()->entityPtr<Stun::ClientAppStatus>("rova");
}

void Rig::answerStunRequests() {
  if (!state().stunClientStatus()->enabled()) return;
  const U32 firstPublicAddress = Testing::ip("100.64.0.1").v4Addr().value32();
  for (const auto& [tid, request] : state().rovaStunClientConfig()->stunRequest()) {
    const auto response = stunClient()->stunResponseIs(tid);
    response->sourceAddressIs(request->sourceAddress());
    response->sourcePortIs(request->sourcePort());
    response->publicAddressIs(Kerno::IpAddr(firstPublicAddress + natGeneration_));
    response->publicPortIs(1024 + request->sourceAddress().hash(request->sourcePort()) % 60'000);
  }
}

}  // namespace Rova::Churn
