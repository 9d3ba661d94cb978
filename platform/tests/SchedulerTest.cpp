/*
 * Runs tasks, a backlog and a stepwise walk on a scheduler whose clock the tests move themselves.
 * The fixture's task() hooks an observer to each task, so that a run appends the task's name to
 * `events` and then does its work. Tests schedule, drive the scheduler by one run, a span or until
 * idle, and compare what was recorded.
 */
#include "platform/brumo/WalkSm.h"
#include "platform/qorfenna/Backlog.h"
#include "platform/tests/Fixtures.h"

namespace Sample {
namespace {

using Brumo::Task;
using Brumo::TimerTask;
using Fenna::Ptr;
using testing::ElementsAre;
using testing::IsEmpty;

class Scheduler : public testing::Test {
 protected:
  Ptr<TimerTask> task(
      const std::string& name, const std::function<void()>& work = [] {},
      Brumo::TaskPriority priority = 3) {
    auto made = TimerTask::TimerTaskIs(scheduler, priority, name);
    // The handler captures copies of the name and the work, since the caller's temporaries are
    // gone by the time a run calls it.
    observer->watch(made, Task::runId, [=, this] {
      events.push_back(name);
      work();
    });
    return made;
  }

  Events take() { return std::exchange(events, {}); }

  Ptr<Brumo::TaskScheduler> scheduler = Brumo::TaskScheduler::TaskSchedulerIs();
  Ptr<Fenna::Observer> observer = Fenna::make<Fenna::Observer>();
  Events events;
};

TEST_F(Scheduler, EqualPrioritiesTakeTurns) {
  Ptr<Task> a, b;
  // A request is used up before its handler runs, so the handler can ask again. run() is 1 in the
  // first run and 2 in the second, which stops there.
  const auto again = [](const Ptr<Task>& self) {
    EXPECT_FALSE(self->taskScheduled());
    if (self->run() < 2) self->scheduleTask();
  };
  a = task("a", [&] { again(a); });
  b = task("b", [&] { again(b); });
  const auto urgent = task(
      "urgent", [] {}, 1);
  // The second request for `a` joins the one still queued and adds no run.
  for (const Ptr<Task>& each : std::vector<Ptr<Task>>{a, b, a, urgent}) each->scheduleTask();
  EXPECT_TRUE(a->taskScheduled());
  scheduler->runUntilIdle();
  EXPECT_THAT(events, ElementsAre("urgent", "a", "b", "a", "b"));
}

TEST_F(Scheduler, ATaskShouldYieldOutsideItsRunAndAfterItsSlice) {
  std::vector<bool> answers;
  Ptr<Task> slow;
  slow = task("slow", [&] {
    // The time spent adds up to 0, 0.009 and 0.011 seconds, so the slice ends between the last
    // two.
    for (const Qor::Seconds spent : {0.0, 0.009, 0.002}) {
      scheduler->advance(spent);
      answers.push_back(slow->taskShouldYield());
    }
  });
  EXPECT_TRUE(slow->taskShouldYield());
  slow->scheduleTask();
  scheduler->runUntilIdle();
  EXPECT_THAT(answers, ElementsAre(false, false, true));
}

TEST_F(Scheduler, TheLowestDelayNeverPostpones) {
  const auto a = task("a");
  const auto b = task("b");
  a->scheduleTaskLowestDelay(5);
  a->scheduleTaskLowestDelay(0.3);
  a->scheduleTaskLowestDelay(9);
  b->scheduleTask();
  // This replaces the immediate request, whereas the calls on `a` keep the earliest time, 0.3.
  b->scheduleTaskDelay(7);
  scheduler->runFor(0.2);
  EXPECT_THAT(events, IsEmpty());
  scheduler->runFor(0.2);
  EXPECT_THAT(take(), ElementsAre("a"));
  scheduler->runFor(100);
  EXPECT_THAT(take(), ElementsAre("b"));
  EXPECT_DOUBLE_EQ(scheduler->now(), 100.4);
}

TEST_F(Scheduler, ADestroyedTaskIsCancelled) {
  // Each statement drops its Ptr at the semicolon, while the request is still queued or its timer
  // still running.
  Task::TaskIs(scheduler, 3, "ready")->scheduleTask();
  TimerTask::TimerTaskIs(scheduler, 3, "sleeping")->scheduleTaskDelay(1);
  scheduler->advance(2);
  EXPECT_FALSE(scheduler->runOne());
}

TEST_F(Scheduler, ABacklogResumesAtItsBookmarkAndLeavesNewKeysForTheNextRun) {
  QorFenna::Backlog<int> backlog;
  std::vector<int> seen;
  Ptr<Task> drainer;
  drainer = task("drain", [&] {
    backlog.drain(*drainer, [&](int key) {
      seen.push_back(key);
      if (key != 40) return;
      backlog.add(45);
      backlog.add(10);
      EXPECT_THROW(backlog.del(50), Qor::MutatorException);
    });
  });
  for (const int key : {10, 20, 30, 40, 50}) backlog.add(key);
  drainer->scheduleTask();

  // Even with a constant wish to yield, a run handles one key, so two runs see 10 and 20.
  scheduler->yieldScriptIs([] { return true; });
  scheduler->runOne();
  scheduler->runOne();
  EXPECT_THAT(std::exchange(seen, {}), ElementsAre(10, 20));
  EXPECT_EQ(drainer->taskWorkPending(), 3U);

  backlog.del(30);  // The bookmarked key.
  // 15 lies behind the bookmark, so the run comes round to it after 50. 10 and 45 are added during
  // that run and wait, even though 45 lies ahead of 40.
  backlog.add(15);
  scheduler->yieldScriptIs({});
  scheduler->runOne();
  EXPECT_THAT(std::exchange(seen, {}), ElementsAre(40, 50, 15));
  scheduler->runUntilIdle();
  EXPECT_THAT(seen, ElementsAre(10, 45));
  EXPECT_EQ(drainer->taskWorkCount(), 7U);
}

TEST_F(Scheduler, ARequestDuringAWalkRestartsItOrFollowsIt) {
  struct Walker : Brumo::WalkSmBase {
    Walker(const Ptr<Brumo::TaskScheduler>& scheduler, bool restarts)
        : WalkSmBase(scheduler, 3, "walk"), restarts(restarts) {}
    bool allowWalkRestarts() const override { return restarts; }
    bool walkStartedNotification() override { return (step = 0) == 0; }
    Brumo::WalkRet walk() override {
      course += std::to_string(++step);
      return {.workRemains = step < 3, .processed = 1};
    }
    void walkFinishedNotification() override { course += '.'; }
    bool restarts;
    int step = 0;
    std::string course;
  };
  for (const bool restarts : {true, false}) {
    const auto walker = Fenna::make<Walker>(scheduler, restarts);
    walker->scheduleWalk();
    scheduler->runOne();
    // One step is done by now. A restart begins again at 1 and gives "1123.", with no finish for
    // the walk cut short; otherwise a second walk follows the first.
    walker->scheduleWalk();
    scheduler->runUntilIdle();
    EXPECT_EQ(walker->course, restarts ? "1123." : "123.123.");
  }
}

}  // namespace
}  // namespace Sample
