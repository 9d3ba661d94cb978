/// A stand-in for the agent that loads the library: it owns the shared state, creates the
/// top-level machines, plays the neighbours and runs the scheduler. Several can live side by side.
#pragma once

#include <filesystem>
#include <memory>
#include <set>

#include "host/Neighbours.h"

namespace Rova {

class RovaPathGroupDirSm;
class RovaPersistenceBaseSm;

struct HostOptions {
  std::filesystem::path dbPath;  ///< Empty for a temporary file that goes with the host.
  U32 maxPathIndex = 4096;       ///< A power of two.
  U16 maxWanId = 256;
  U16 maxLbIndex = 4096;
  std::set<Neighbour> without;  ///< Those that the caller plays by hand.
  Brumo::TaskScheduler::Clock clock = Brumo::TaskScheduler::Clock::virtualTime;
};

class Host {
 public:
  static constexpr const char* kPathIdTable = "PathId";
  static constexpr const char* kWanIdTable = "WanId";
  static constexpr U32 kTableVersion = 1;

  /// Mounts the shared state; the library is not started yet.
  explicit Host(HostOptions options = {});
  Host(const Host&) = delete;
  ~Host();

  /// Creates the machines, on a new `RovaDb`. They make their initial passes; no task runs yet.
  void start();
  /// Runs the tasks that are due, and lets `seconds` pass.
  void run(Qor::Seconds seconds = 0);
  /// The orderly end: the deletePending handshake, then the machines go, the writers last and only
  /// once they are drained. Returns false when the database would not take all changes.
  bool stop();
  /// The abrupt end: the machines go at once, with their paths up and their writes pending.
  void halt();
  /// `halt` and `start`: new machines on the same stores and the same published state.
  void restart();
  /// `stop` and `start` with new stores and outputs; the inputs and the database file stay.
  void reboot();

  bool isRunning() const { return machines_ != nullptr; }

  /// The output of the show command. Throws Qor::RangeException for bad parameters.
  std::string show(const String& params = {});
  /// The state dumps of the machines.
  std::string dump() const;

  SharedState& state() const { return *state_; }
  Brumo::TaskScheduler& scheduler() const { return *scheduler_; }
  const HostOptions& options() const { return options_; }
  RovaPathGroupDirSm& directory() const;
  RovaPersistenceBaseSm& pathIdPersistence() const;
  RovaPersistenceBaseSm& wanIdPersistence() const;

 private:
  struct Machines;

  void boot();
  Machines& machines() const;

  HostOptions options_;
  std::filesystem::path temporaryDir_;
  const Ptr<Brumo::TaskScheduler> scheduler_;
  const Ptr<SharedState> state_;
  std::vector<Ptr<Fenna::Reactor>> neighbours_;
  std::unique_ptr<Machines> machines_;
};

}  // namespace Rova
