/// The host's cooperative scheduler and its tasks. Time, yielding and task order all come from
/// here, so that a test decides them and never sleeps.
///
///     task_ = Brumo::Task::TaskIs(scheduler, 3, "MyTask");
///     watch(task_, Brumo::Task::runId, &MySm::handleTaskRun);
#pragma once

#include <functional>
#include <vector>

#include "platform/qor/Entity.h"

namespace Brumo {

/// A lower number runs first; equal ones take turns.
using TaskPriority = U8;

class Task;

class TaskScheduler : public Fenna::Node {
 public:
  enum class Clock {
    virtualTime,  ///< Stands still until `advance` or `runFor` moves it.
    realTime,     ///< Runs by itself; they make it jump.
  };

  /// How long a task runs before it should yield.
  static constexpr Qor::Seconds kSlice = 0.010;

  FENNA_CREATOR(TaskScheduler);
  explicit TaskScheduler(Clock clock = Clock::virtualTime);

  /// Seconds since the scheduler was made.
  Qor::Seconds now() const;
  /// Moves the clock and runs nothing.
  void advance(Qor::Seconds duration) { skipped_ += duration; }

  /// Runs the next task that is due; false when there is none.
  bool runOne();
  /// Runs tasks until none is due.
  void runUntilIdle();
  /// Lets `duration` pass, running each task when it is due.
  void runFor(Qor::Seconds duration);

  /// Has `script` answer `taskShouldYield` inside a run, in place of the clock. It may be empty.
  void yieldScriptIs(std::function<bool()> script) { yieldScript_ = std::move(script); }

 private:
  friend class Task;

  /// Places in the two queues; the number keeps equal ones in order of arrival.
  using Turn = std::pair<TaskPriority, U64>;
  using Alarm = std::pair<Qor::Seconds, U64>;

  void wakeDueTimers();

  const Clock clock_;
  const Qor::Seconds origin_;
  Qor::Seconds skipped_ = 0;
  Qor::Seconds sliceEnd_ = 0;
  U64 arrivals_ = 0;
  Qor::Map<Turn, Task*> ready_;
  Qor::Map<Alarm, Task*> sleeping_;
  const Task* running_ = nullptr;
  std::function<bool()> yieldScript_;
};

/// Destroying a task cancels it.
class Task : public Qor::Entity {
 public:
  using Self = Task;
  FENNA_CREATOR(Task);
  Task(Fenna::Ptr<TaskScheduler> scheduler, TaskPriority priority, Fenna::String name);
  ~Task() override { cancel(); }

  QOR_FIXED(130, taskName, Fenna::String);
  QOR_COUNTER(131, run, U64);  ///< Watch this one: a run is its change.
  QOR_COUNTER(132, taskWorkCount, U64);
  QOR_ATTR(133, taskWorkPending, U32);

  const Fenna::Ptr<TaskScheduler>& taskScheduler() const { return scheduler_; }
  TaskPriority taskPriority() const { return priority_; }

  /// Asks for one run as soon as possible, however often it is called. Inside a run, for another.
  void scheduleTask();
  /// Whether a run is to come. The current one does not count.
  bool taskScheduled() const { return turn_ || alarm_; }
  bool taskCurrentlyRunning() const { return scheduler_->running_ == this; }
  /// True once the run has used up its slice, and always outside a run.
  bool taskShouldYield() const;

 protected:
  /// Replaces whatever run was to come with one `delay` from now.
  void runAfter(Qor::Seconds delay);
  bool runsWithin(Qor::Seconds delay) const;

 private:
  friend class TaskScheduler;

  void cancel();

  const Fenna::Ptr<TaskScheduler> scheduler_;
  const TaskPriority priority_;
  Qor::Optional<TaskScheduler::Turn> turn_;
  Qor::Optional<TaskScheduler::Alarm> alarm_;
};

class TimerTask : public Task {
 public:
  FENNA_CREATOR(TimerTask);
  using Task::Task;

  /// The task runs `delay` from now, and not before.
  void scheduleTaskDelay(Qor::Seconds delay) { runAfter(delay); }

  /// The task runs no later than `delay` from now; an earlier run stays.
  void scheduleTaskLowestDelay(Qor::Seconds delay) {
    if (!runsWithin(delay)) runAfter(delay);
  }
};

}  // namespace Brumo
