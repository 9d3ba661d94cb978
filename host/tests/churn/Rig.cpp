/*
 * Drives the simulated router through its tasks and, after each event, notes the past facts that
 * later checks need. takeNotes is the hub: it spots a new library run by a changed RovaDb, drops
 * what belonged to the earlier run, then refreshes contested members, primary addresses, member
 * notes, profile watches and path keys. settle starts the library if need be, takes notes, and
 * only then runs tasks to rest. The STUN answers come from a made-up NAT whose public address
 * moves with each rebind.
 */
#include "host/tests/churn/Rig.h"

#include "pathgroup/RovaPathGroupDirSm.h"

namespace Rova::Churn {
namespace {

/// Far more task runs than any change needs.
constexpr U32 kEndless = 100'000;

}  // namespace

/// Follows the parked paths of one run of the library.
class Rig::ParkingWatch final : public Fenna::Reactor {
 public:
  explicit ParkingWatch(Ptr<const RovaDb> db) : db(std::move(db)) {
    // The parameter hides the member and has been moved from, so this-> is needed here.
    watch(this->db, RovaDb::pendingPathInfoId, &ParkingWatch::handleParking);
  }

  const Ptr<const RovaDb> db;
  std::set<ClaimId> crowdedOut;

 private:
  void handleParking(const PathKey& /*key*/, const Ptr<RovaPathInfo>* was,
                     const Ptr<RovaPathInfo>* now) {
    // Another claim took the key, so the old one is crowded out. Inserting before erasing keeps a
    // claim that replaces itself out of the set.
    if (was && now) crowdedOut.insert({(*was)->pathEndpoint(), (*was)->pathViaPair()});
    if (now) crowdedOut.erase({(*now)->pathEndpoint(), (*now)->pathViaPair()});
  }
};

Rig::Rig(const HostOptions& options, bool tight, Tally& tally)
    : Router(options), tight_(tight), tally_(tally) {
  // Members and VRFs are watched from the start; the parking and profile watches belong to one
  // RovaDb, so takeNotes makes them.
  watchMembersAndVrfs();
}

Rig::~Rig() = default;

// False means that the limit was reached, even if the last run allowed was also the last one due.
// The same seed gives the same dice.
bool Rig::runTasks(U32 most, U32 yieldPercent, U64 seed) {
  Dice dice(seed);
  scheduler().yieldScriptIs([&] {
    const bool yields = dice.percent(yieldPercent);
    if (yields) saw(Sight::yield);
    return yields;
  });
  U32 runs = 0;
  while (runs < most && scheduler().runOne()) ++runs;
  // The script refers to the local dice, so it must go before this returns.
  scheduler().yieldScriptIs({});
  noteMembers();  // A group that a task has made has its members now.
  return runs < most;
}

void Rig::settle(U32 yieldPercent, U64 seed) {
  // A library on its way out is stopped first, so that the next line starts it anew within this
  // call.
  if (state().rovaLifecycleInfo()->rovaState() == LifecycleState::deletePending) stop();
  if (!isRunning()) start();
  // Comes before the tasks, so that the parking watch follows a new database before any of them
  // can park a path.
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
  // A member stays contested when its listings fall from two to one, and is forgotten at none. A
  // new run forgets all first, then the loop below adds those listed twice now.
  std::erase_if(contested_, [&](const auto& each) { return isNewRun || !listings.contains(each); });
  for (const auto& [member, groups] : listings) {
    if (groups > 1) contested_.insert(member);
  }

  std::erase_if(memberPrimaries_,
                [&](const auto& each) { return primaryOnlyOf(each.first) != each.second; });
  // A new run takes every member as it finds it, and configures every path where its id names.
  if (isNewRun) {
    members_.clear();
    addressWaits_.clear();
    heardBeforeDeafness_.clear();
    placesOfId_.clear();
    placesOfPath_.clear();
    const Qor::Map<Vrf::VrfId, L3::VrfName>& names = state().vrfIdMapStatus()->vrfIdToName();
    for (const auto& [id, named] : names) notePlace(placesOfId_[id.value()], named);
    wholeVrfs_ = wholeVrfs();
  }
  noteMembers();
  watchProfiles();
  checkProfiles();
  if (!isRunning()) return;
  for (const auto& [intf, status] : state().ipStatus()->ipIntfStatus()) {
    const Kerno::IpGenAddr ip = primaryOnlyOf(intf);
    if (ip && !directory().isIntfPartofPathGroup(intf, {})) memberPrimaries_.insert({intf, ip});
  }
  noteRekeyedPaths();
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
    // Stored before the skips below, so that the next notes can compare with this path too.
    paths[index] = now;
    const auto before = pathKeys_.find(index);
    if (before == pathKeys_.end() || now.frozen || !now.key.vrfId) continue;
    const PathAtNotes& then = before->second;
    // Puts the new VRF id in the old key: if only the id went from 5 to 7, the result equals the
    // new key, and any other difference rules the path out.
    PathKey rekeyed = then.key;
    rekeyed.vrfId = now.key.vrfId;
    if (then.endpoint != now.endpoint || then.key == now.key || rekeyed != now.key) continue;
    if (then.frozen || leftHardware_.contains(vrfName)) saw(Sight::rekeyedPath);
  }
  pathKeys_ = std::move(paths);
  leftHardware_.clear();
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

// Needs an earlier takeNotes, which makes parking_.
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
    // Ports run from 1024 to 61023: a hash of 60001 gives 1025. A rebind changes the public
    // address but not the port.
    response->publicPortIs(1024 + request->sourceAddress().hash(request->sourcePort()) % 60'000);
  }
}

}  // namespace Rova::Churn
