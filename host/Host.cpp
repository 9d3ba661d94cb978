/*
 * Runs the library's state machines in one process, against a shared state and the neighbours
 * around it. Lifetimes are nested: inputs are renewed when the host is constructed, outputs and
 * neighbours at each boot, and agent state and machines at each start. A stop announces the
 * deletion, lets the machines wind down, destroys them and then drains the database writers. A
 * restart skips the wind-down, while a reboot stops first and then boots and starts. Time passes
 * for the machines only while the scheduler runs, so a change to the state takes effect in the
 * next run.
 */
#include "host/Host.h"

#include <unistd.h>

#include <cstdio>

#include "loadbalance/LbProfileSm.h"
#include "loadbalance/RovaLoadBalancerSm.h"
#include "pathgroup/RovaPathGroupDirSm.h"
#include "pathid/RovaPersistenceSm.h"
#include "peers/WayseerStatusSm.h"
#include "resolution/RovaPathResolutionDirSm.h"
#include "stun/RovaStunInputSm.h"
#include "telemetry/RovaCounterSnapShotSm.h"
#include "telemetry/RovaDirectPathMtuSm.h"
#include "telemetry/RovaPomoSessionStateSm.h"
#include "telemetry/RovaShowCallback.h"

namespace Rova {
namespace {

constexpr const char* kRovaIntfName = "Rova1";
/// How many flush delays a stop waits for a database that refuses to be written.
constexpr int kDrainAttempts = 3;

std::filesystem::path makeTemporaryDir() {
  std::string pattern = std::filesystem::temp_directory_path() / "rova-XXXXXX";
  // mkdtemp replaces the X's in place and creates the directory, so `pattern` holds the final name
  // afterwards.
  if (!mkdtemp(pattern.data())) throw Qor::Exception("cannot create " + pattern);
  return pattern;
}

}  // namespace

/// In the order of their creation; they go in reverse. The stores must be filled before the
/// directory reads them, so the persistence machines come first.
struct Host::Machines {
  // Members are initialized in the order of their declaration, and the initializers below use
  // these three, so they must stay on top.
  const SharedState& s;
  const HostOptions& options;
  const Ptr<Brumo::TaskScheduler>& scheduler;

  Ptr<RovaPersistenceBaseSm> pathIdPersistence = rovaPathIdPersistenceSmFactory(
      scheduler, options.dbPath.string(), kPathIdTable, kTableVersion, s.rovaPathIdStore());
  Ptr<RovaPersistenceBaseSm> wanIdPersistence = rovaWanIdPersistenceSmFactory(
      scheduler, options.dbPath.string(), kWanIdTable, kTableVersion, s.rovaWanIdStore());

  Ptr<RovaPathGroupDirSm> directory = rovaPathGroupDirSmFactory(
      s.rovaLifecycleInfo(), s.rovaChildSmDeleteStatus(), s.cliConfig(), s.sornNodeStatus(),
      s.ipStatus(), s.routingHwRouteStatus(), s.siteGroupStatus(), s.pathConfigDir(),
      s.pathResolutionStatus(), s.pathStatusDir(), s.rovaStatusDir(), s.nexthopConfig(),
      s.nexthopStatus(), options.maxPathIndex, options.maxWanId, s.rovaDb(), s.rovaBgpOutput(),
      s.rovaBgpInput(), s.rovaStunClientConfig(), s.stunClientAppStatusDir(), s.rovaStunInput(),
      s.stunClientStatus(), s.allIntfStatusDir(), s.halvoCommonDir(),
      Fenna::make<Halvo::HalvoEndpointDedupTable>(), s.pomoSessStatus(), s.pomoSessStateStatus(),
      scheduler);
  Ptr<RovaPathResolutionDirSm> resolution = rovaPathResolutionDirSmFactory(
      s.pathConfigDir(), s.pathResolutionStatus(), s.pathStatusDir(), s.siteGroupStatus(),
      s.hwPathStatus(), s.ipsecPathConfigDir(), s.ipsecPathStatusDir(), s.rovaDb(), s.ipStatus(),
      s.ip6Status(), s.nexthopConfig(), s.nexthopStatus(), s.forwardingGenStatus(), scheduler,
      s.rovaStatusDir(), s.routeInput(), kRovaIntfName, s.arpInputConfig(), s.halvoCommonDir());
  Ptr<VrfBgpPeerAfiSafiStateTableDirSm> routeReflectors = vrfBgpPeerAfiSafiStateTableDirSmFactory(
      scheduler, s.bgpPeerStateDir(), s.peerStatus(), s.ipsecControllerStatus());

  Ptr<RovaLoadBalancerSm> loadBalancer = rovaLoadBalancerSmFactory(
      s.routingHwRouteStatus(), s.cliConfig(), s.rovaDb(), s.rovaStatusDir(),
      s.rovaFeaturePolicyDir(), s.vtiStatusDir(), s.appProfileIdMap(), scheduler);
  Ptr<LbProfileSm> lbProfiles =
      lbProfileSmFactory(s.rovaStatusDir(), s.siteGroupStatus(), s.cliConfig(), s.rovaDb(),
                         s.lbProfileStatus(), options.maxLbIndex);

  Ptr<RovaStunInputSm> stunInput = rovaStunInputSmFactory(s.stunServerStatus(), s.rovaStunInput(),
                                                          s.rovaDb(), s.rovaStunUserStatus());

  Ptr<RovaPomoSessionStateSm> probeState =
      rovaPomoSessionStateSmFactory(s.stunServerStatus(), s.rovaStunInput(), s.rovaDb(),
                                    s.pomoSessStateStatus(), s.rovaStatusDir());
  Ptr<RovaDirectPathMtuSm> mtu =
      rovaDirectPathMtuSmFactory(s.hwPathStatus(), s.pathStatusDir(), s.pomoSessStatus(), scheduler,
                                 s.remoteVtepMtuStatus(), s.rovaDb());
  Ptr<RovaCounterSnapShotSm> snapShots =
      rovaCounterSnapShotSmFactory(scheduler, s.rovaCounter(), s.snapShotRequest());
  // Takes `directory`, and so has to be declared after it.
  Ptr<RovaShowCallback> show =
      rovaShowCallbackFactory("Rova", "showPaths", s.pathConfigDir(), s.peerStatus(),
                              s.pathResolutionStatus(), s.rovaDb(), directory);
};

Host::Host(HostOptions options)
    : options_(std::move(options)),
      scheduler_(Brumo::TaskScheduler::TaskSchedulerIs(options_.clock)),
      state_(SharedState::SharedStateIs()) {
  // Only a host without a path of its own gets a directory to clean up. With a given path
  // temporaryDir_ stays empty and the database outlives the host, which lets several hosts use one
  // file in turn.
  if (options_.dbPath.empty()) {
    temporaryDir_ = makeTemporaryDir();
    options_.dbPath = temporaryDir_ / "rova.db";
  }
  // Not part of boot(), so configuration and other inputs survive a reboot.
  state_->renewInputs();
  boot();
}

Host::~Host() {
  // The machines that use the database go before its directory does.
  halt();
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(temporaryDir_, ignored);
}

void Host::boot() {
  // The old neighbours go before the state is renewed under them, and the new ones are started on
  // the fresh state.
  neighbours_.clear();
  state_->renewOutputs();
  state_->renewAgentState();
  neighbours_ = startNeighbours(options_.without, *state_, scheduler_);
}

void Host::start() {
  if (isRunning()) throw Qor::Exception("the library is running already");
  // The machines are handed parts of this state when they are created, so it has to be renewed
  // first. Nothing they learned in an earlier start is left except what the database or the
  // outputs hold.
  state_->renewAgentState();
  machines_.reset(new Machines{*state_, options_, scheduler_});
  state_->rovaLifecycleInfo()->rovaStateIs(LifecycleState::created);
}

void Host::run(Qor::Seconds seconds) { scheduler_->runFor(seconds); }

// Returns whether the database took every pending row; a host that is not running has none and
// returns true.
bool Host::stop() {
  if (!isRunning()) return true;
  state_->rovaLifecycleInfo()->rovaStateIs(LifecycleState::deletePending);
  // Lets the machines react to the pending deletion. Destroying them before the directory reports
  // that it is ready would cut the wind-down short.
  run();
  QOR_ASSERT(state_->rovaChildSmDeleteStatus()->pathGroupDirSmReadyForDelete());

  // These copies keep the two writers alive through halt(), which destroys the other machines. The
  // writers can then finish without new rows arriving from them.
  const std::array writers{machines_->pathIdPersistence, machines_->wanIdPersistence};
  halt();
  bool drained = true;
  for (const auto& writer : writers) {
    // A writer with nothing pending is not waited for; one that makes no progress is given up
    // after three flush delays.
    for (int attempt = 0; attempt < kDrainAttempts && writer->pendingWrites() > 0; ++attempt) {
      run(writer->maxFlushDelay());
    }
    // One failure settles the result, but the second writer still gets its attempts.
    drained = drained && writer->pendingWrites() == 0;
  }
  return drained;
}

void Host::halt() { machines_.reset(); }

// Nothing is announced and nothing is drained, so rows not yet written are lost with the agent
// state. Outputs and neighbours stay as they were, and the new machines find them so.
void Host::restart() {
  halt();
  start();
}

void Host::reboot() {
  // The result is dropped: rows that could not be written do not prevent the reboot.
  stop();
  boot();
  start();
}

std::string Host::show(const String& params) {
  // The command writes to a file descriptor, so a temporary file collects its output. The pointer
  // closes it on every way out, exceptions included.
  const std::unique_ptr<FILE, decltype(&fclose)> file(std::tmpfile(), &fclose);
  if (!file) throw Qor::Exception("cannot create a temporary file");
  const int fd = fileno(file.get());
  machines().show->handleCommand(static_cast<U32>(fd), params);
  // Seeking to the end gives the length. pread below takes its own offset, so there is no need to
  // seek back.
  std::string output(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
  if (pread(fd, output.data(), output.size(), 0) != std::ssize(output)) {
    throw Qor::Exception("cannot read a temporary file");
  }
  return output;
}

std::string Host::dump() const {
  Brumo::DumpContext context;
  machines().directory->dumpState(context, 0);
  machines().routeReflectors->dumpState(context, 0);
  return context.text;
}

// Every access to a machine from outside goes through here, so a stopped host throws instead of
// following a null pointer.
Host::Machines& Host::machines() const {
  if (!isRunning()) throw Qor::Exception("the library is not running");
  return *machines_;
}

// The references returned here and below hold only until the machines are destroyed by a stop,
// restart or reboot; fetch them again afterwards.
RovaPathGroupDirSm& Host::directory() const { return *machines().directory; }

RovaPersistenceBaseSm& Host::pathIdPersistence() const { return *machines().pathIdPersistence; }

RovaPersistenceBaseSm& Host::wanIdPersistence() const { return *machines().wanIdPersistence; }

}  // namespace Rova
