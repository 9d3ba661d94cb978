// The whole library under hundreds of random events, made up from a seed (Events.cpp). Whenever it
// is idle it must have the paths that its inputs call for (Expected.cpp), keep its books
// (Invariants.cpp), and show the outputs of a fresh start (FreshStart.cpp).
//
// A failure prints its seed, and its history cut down to the events that matter. To replay a seed,
// or to try others than the fixed ones:
//
//     ROVA_CHURN_SEEDS=17 ROVA_TRACE=1 build/test/churn-tests --gtest_filter='*Chosen*'
//     ROVA_CHURN_SEEDS=1-10000 build/test/churn-tests --gtest_filter='*Chosen*'
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/tests/churn/Checks.h"
#include "host/tests/churn/Events.h"
#include "platform/qor/AllocTrack.h"

namespace Rova::Churn {
namespace {

constexpr U64 kBatches = 8;
constexpr U64 kSeedsPerBatch = 50;
constexpr unsigned kPatienceSeconds = 120;

void play(const History& history, Tally& tally) {
  const auto before = Qor::AllocTrackTypeInfo::liveNodes();
  {
    const HostOptions tight{.maxPathIndex = 4, .maxWanId = 4, .maxLbIndex = 2};
    const HostOptions roomy{.maxPathIndex = 256, .maxWanId = 64, .maxLbIndex = 64};
    Rig rig(history.tight ? tight : roomy, history.tight, tally);
    fmt::print("# {} limits\n", history.tight ? "tight" : "roomy");
    for (const Event& event : history.events) {
      fmt::print("{}\n", event.text);
      event.apply(rig);
      rig.takeNotes();
    }
    if (history.tight) checkWanIdsComeBack(rig);
    rig.stop();
  }
  CHURN_DEMAND(Qor::AllocTrackTypeInfo::liveNodes() == before, "nothing is left allocated", "");
}

/// What a process of its own tells of some histories. That way an abort is a finding like any
/// other.
struct Outcome {
  U64 passed = 0;                                    ///< The histories before the one that failed.
  std::array<char, 100> rule{"the agent survives"};  ///< The one that was broken; empty for none.
  Tally tally{};

  bool failed() const { return rule[0] != '\0'; }
};

using Histories = std::function<History(U64 number)>;

[[noreturn]] void playAndExit(const Histories& histories, U64 count, Outcome& outcome) {
  std::string rule;
  try {
    for (; outcome.passed < count; ++outcome.passed) {
      alarm(kPatienceSeconds);
      play(histories(outcome.passed), outcome.tally);
    }
  } catch (const Finding& finding) {
    rule = finding.rule;
    fmt::print("BROKEN: {}: {}\n", rule, finding.detail);
  } catch (const std::exception& error) {
    rule = "nothing throws";
    fmt::print("THROWN: {}\n", error.what());
  }
  outcome.rule = {};
  rule.copy(outcome.rule.data(), outcome.rule.size() - 1);
  _exit(0);
}

Outcome outcomeOf(const Histories& histories, U64 count, bool aloud = false) {
  void* page =
      mmap(nullptr, sizeof(Outcome), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  QOR_ASSERT(page != MAP_FAILED);
  auto& shared = *new (page) Outcome;
  const Testing::TempDir databases;
  std::fflush(nullptr);
  const pid_t child = fork();
  QOR_ASSERT(child >= 0);
  if (child == 0) {
    setenv("TMPDIR", databases.path().c_str(), 1);
    if (aloud) {
      std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
      QOR_ASSERT(std::freopen("/dev/null", "w", stdout) && std::freopen("/dev/null", "w", stderr));
    }
    playAndExit(histories, count, shared);
  }
  waitpid(child, nullptr, 0);
  const Outcome outcome = shared;
  munmap(page, sizeof(Outcome));
  return outcome;
}

Outcome outcomeOf(const History& history, bool aloud = false) {
  return outcomeOf([&](U64) { return history; }, 1, aloud);
}

/// Takes out ever shorter stretches of events, as long as the same rule breaks without them.
History shortened(History history, const Outcome& failure) {
  for (auto stretch = std::ssize(history.events) / 2; stretch > 0;) {
    const std::size_t before = history.events.size();
    for (auto end = std::ssize(history.events); end > 0; end -= stretch) {
      History trial = history;
      const auto first = trial.events.begin();
      trial.events.erase(first + std::max<std::ptrdiff_t>(end - stretch, 0), first + end);
      if (outcomeOf(trial).rule == failure.rule) history = std::move(trial);
    }
    if (stretch > 1 || history.events.size() == before) stretch /= 2;
  }
  return history;
}

/// Plays the seeds, and shows one history for each rule that breaks.
Tally churn(U64 firstSeed, U64 lastSeed) {
  // A disk would spend most of the time on the database.
  if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  Tally total{};
  std::set<std::string> shown;
  for (U64 seed = firstSeed; seed <= lastSeed; ++seed) {
    const auto histories = [seed](U64 number) { return historyOf(seed + number); };
    const Outcome outcome = outcomeOf(histories, lastSeed - seed + 1, firstSeed == lastSeed);
    for (std::size_t sight = 0; sight < total.size(); ++sight) total[sight] += outcome.tally[sight];
    if (!outcome.failed()) break;
    seed += outcome.passed;
    ADD_FAILURE() << "seed " << seed << " breaks the rule: " << outcome.rule.data();
    if (!shown.insert(outcome.rule.data()).second) continue;
    outcomeOf(shortened(historyOf(seed), outcome), /*aloud=*/true);
  }
  return total;
}

class Churn : public testing::TestWithParam<U64> {};

/// A comparison comes across the last two one time in thirty or less, and a check finds a path
/// away from its VRF in every other batch: too seldom to demand of every batch.
bool isRare(Sight sight) {
  return sight == Sight::publicAddressOfTheOtherKind ||
         sight == Sight::serverProfilesOfAnEarlierMap || sight == Sight::awayPath;
}

TEST_P(Churn, FixedSeeds) {
  const Tally tally = churn(GetParam() * kSeedsPerBatch + 1, (GetParam() + 1) * kSeedsPerBatch);
  for (std::size_t sight = 0; sight < tally.size(); ++sight) {
    if (isRare(static_cast<Sight>(sight))) continue;
    EXPECT_GT(tally[sight], 0) << "no history came across this: " << static_cast<Sight>(sight);
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, Churn, testing::Range<U64>(0, kBatches));

TEST(ChurnOnRequest, ChosenSeeds) {
  const char* chosen = std::getenv("ROVA_CHURN_SEEDS");
  if (!chosen) GTEST_SKIP() << "ROVA_CHURN_SEEDS names no seeds";
  const std::string range = chosen;
  const Tally tally = churn(std::stoull(range), std::stoull(range.substr(range.find('-') + 1)));
  for (std::size_t sight = 0; sight < tally.size(); ++sight) {
    fmt::print("{}: {}\n", static_cast<Sight>(sight), tally[sight]);
  }
}

}  // namespace
}  // namespace Rova::Churn
