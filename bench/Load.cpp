/*
 * Sets up a router by writing the inputs that its configuration and neighbours would supply, then
 * drives the host task by task. The constructor writes the inputs, and coldStart() must come next,
 * since the writers that flush() uses exist only in a started host. Peers can be added or removed
 * at any time, but the change shows in verify() only after a run. Names and addresses are computed
 * from group and peer numbers, so a later call finds the same entry without any table.
 */
#include "bench/Load.h"

#include "pathid/RovaPersistenceSm.h"

namespace Bench {
namespace {

using namespace Rova;

// Counts both the interfaces of a group and the vias of a peer, and 3 * 3 gives kPathsPerPeer. The
// two constants have to change together.
constexpr U32 kLinks = 3;
constexpr Qor::Seconds kNever = 1e6;

// Each part must be at most 255, or it spills into the part on its left.
Kerno::IpAddr address(U32 a, U32 b, U32 c, U32 d) {
  return Kerno::IpAddr(a << 24 | b << 16 | c << 8 | d);
}

String groupName(U32 group) { return fmt::format("group{}", group); }

// The peer number takes the last two bytes: peer 300 of group 0 is 100.64.1.44.
Kerno::IpAddr routerId(U32 group, U32 peer) {
  return address(100, 64 + group, peer >> 8, peer & 0xff);
}

}  // namespace

void require(bool condition, const char* what) {
  if (!condition) throw std::logic_error(what);
}

// coldStart() reads the scheduler's clock to measure task runs, so it has to follow real time.
Load::Load(U32 groups, U32 paths, const std::filesystem::path& dbPath)
    : Host({.dbPath = dbPath, .clock = Brumo::TaskScheduler::Clock::realTime}) {
  const auto& config = state().cliConfig();
  for (U32 group = 0; group < groups; ++group) {
    const auto groupConfig = config->pathGroupConfigIs(groupName(group));
    groupConfig->ipsecProfileIs("strong");
    groupConfig->remoteDynamicIs(true);
    for (U32 link = 0; link < kLinks; ++link) {
      const Kerno::IntfId intf(fmt::format("Ethernet{}/{}", group, link));
      state().ipStatus()->ipIntfStatusIs(intf)->activeAddrWithMaskIs(
          {address(10, group, link, 2), 24});
      groupConfig->localIntfIs(intf, {.vrfName = L3::kDefaultVrf});
    }
    // Integer division drops remainders: 4095 paths in 35 groups give 13 peers each, and fewer
    // than 9 paths give none.
    for (U32 peer = 0; peer < paths / kPathsPerPeer / groups; ++peer) peerIs(group, peer);
    config->loadBalanceProfileIs("all")->pathGroupPriorityIs(groupName(group),
                                                             Sorn::PathGroupPriority(1));
  }

  const auto policy = config->halvoPolicyConfigIs("policy");
  policy->ruleIs(10)->appProfileNameIs("default");
  policy->ruleIs(10)->actionNameIs("all");
  policy->configVersionInc(1);
  config->halvoVrfConfigIs(L3::kDefaultVrf)->policyNameIs("policy");

  const auto vti = state().vtiStatusDir()->vtiStatusIs(Kerno::IntfId("Vxlan1"));
  vti->localVtepAddrIs(address(10, 255, 0, 1));
  vti->operStatusIs(Interface::OperStatus::up);
}

void Load::peerIs(U32 group, U32 peer) {
  const auto& input = state().rovaBgpInput();
  input->remoteNodeInfoIs(routerId(group, peer), {});
  const auto router = input->remotePathGroupIs(groupName(group))->routerIs(routerId(group, peer));
  for (U32 link = 0; link < kLinks; ++link) {
    const RovaWanId wanId(link + 1);
    const Kerno::IpAddr via = address(20 + link, group, peer >> 8, peer & 0xff);
    router->viaIs({.wanId = wanId, .endpoint = {wanId, via, Ipsec::kNatTraversalPort}});
  }
}

void Load::peerDel(U32 group, U32 peer) {
  state().rovaBgpInput()->remotePathGroup(groupName(group))->routerDel(routerId(group, peer));
}

Qor::Seconds Load::coldStart() {
  start();
  // The writers are created by start() and no task has run since, so this holds them back before
  // their first turn.
  for (RovaPersistenceBaseSm* writer : {&pathIdPersistence(), &wanIdPersistence()}) {
    writer->maxBatchSizeIs(UINT16_MAX);
    writer->maxFlushDelayIs(kNever);
    writer->persistenceWriterTask()->scheduleTaskDelay(kNever);
  }
  Qor::Seconds longest = 0;
  for (Qor::Seconds begun = scheduler().now(); scheduler().runOne();) {
    const Qor::Seconds ended = scheduler().now();
    // The end of one run is the beginning of the next. Clock readings of 0, 2, 5 and 6 make runs
    // of 2, 3 and 1, and the result is 3.
    longest = std::max(longest, ended - std::exchange(begun, ended));
  }
  return longest;
}

void Load::flush(U16 batchSize) {
  for (RovaPersistenceBaseSm* writer : {&pathIdPersistence(), &wanIdPersistence()}) {
    writer->maxBatchSizeIs(batchSize);
    writer->persistenceWriterTask()->scheduleTask();
  }
  // Longer than the delays of kNever that coldStart() set.
  run(2 * kNever);
  require(pathIdPersistence().pendingWrites() == 0, "rows were left unwritten");
}

void Load::verify(std::size_t paths) const {
  std::size_t established = 0;
  for (const auto& [index, path] :
       state().pathStatusDir()->pathStatus(L3::kDefaultVrf)->pathStatusEntry()) {
    // Adds 1 only if the path is both programmed and established.
    established += path->programmed() && path->pathRouteState() == PathRouteState::ipsecEstablished;
  }
  std::size_t balanced = 0;
  for (const auto& [key, entry] : state().lbProfileStatus()->lbProfileStatusEntry()) {
    // Sums over all profile entries, so a path listed in two of them counts twice and fails the
    // check.
    balanced += entry->pathPriority().size();
  }
  require(state().pathConfigDir()->pathConfig(L3::kDefaultVrf)->pathConfigEntry().size() == paths,
          "wrong number of configured paths");
  require(established == paths, "wrong number of established paths");
  require(balanced == paths, "wrong number of balanced paths");
}

}  // namespace Bench
