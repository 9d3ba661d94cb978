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

Rig::Rig(const HostOptions& options, bool tight, Tally& tally)
    : Router(options), tight_(tight), tally_(tally) {}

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
  std::erase_if(misheard_, [&](const auto& each) {
    const auto path = state().rovaDb()->activePathInfo(each.first);
    return isNewRun || !path || path->pathKey() != each.second;
  });
  if (!isRunning()) return;
  for (const auto& [intf, status] : state().ipStatus()->ipIntfStatus()) {
    const Kerno::IpGenAddr ip = primaryOnlyOf(intf);
    if (ip && !directory().isIntfPartofPathGroup(intf, {})) memberPrimaries_.insert({intf, ip});
  }
  for (const auto& [vrfName, config] : state().pathConfigDir()->pathConfig()) {
    for (const auto& [index, entry] : config->pathConfigEntry()) {
      const L3::VrfName named = vrfNamed(entry->pathKey().vrfId);
      if (!named.empty() && named != vrfName) misheard_.insert({index, entry->pathKey()});
    }
  }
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

std::map<RovaWanId, LocalIntfInfo> Rig::frozenMembers() const {
  std::map<RovaWanId, LocalIntfInfo> frozen;
  for (const auto& [name, group] : state().cliConfig()->pathGroupConfig()) {
    const auto info = state().rovaDb()->pathGroupInfo(name);
    for (const auto& [intf, member] : group->localIntf()) {
      const auto status = state().ipStatus()->ipIntfStatus(intf);
      if (!info || !status || state().routingHwRouteStatus()->vrfStatusHas(status->vrf())) continue;
      const LocalIntfInfo endpoint{{}, intf, name};
      const RovaWanId wanId = state().rovaDb()->localIntfInfoToWanId(endpoint);
      if (info->localPgInfoHas(wanId)) frozen[wanId] = endpoint;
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
