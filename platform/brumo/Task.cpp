/*
 * Runs tasks one at a time from two sorted queues: ready tasks by priority and arrival, sleeping
 * ones by alarm time and arrival. A task sits in at most one of them, under the key that it
 * remembers as its turn or alarm, and the queues hold plain pointers that `cancel` takes out. Due
 * sleepers move to the ready queue before each pick, so from then on they compete by priority.
 */
#include "platform/brumo/Task.h"

#include <algorithm>
#include <chrono>

namespace Brumo {
namespace {

Qor::Seconds steadyTime() {
  const auto sinceBoot = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<Qor::Seconds>(sinceBoot).count();
}

}  // namespace

TaskScheduler::TaskScheduler(Clock clock) : clock_(clock), origin_(steadyTime()) {}

Qor::Seconds TaskScheduler::now() const {
  return clock_ == Clock::realTime ? skipped_ + (steadyTime() - origin_) : skipped_;
}

void TaskScheduler::wakeDueTimers() {
  for (const auto& [alarm, task] : sleeping_) {
    if (alarm.first > now()) break;
    task->scheduleTask();
  }
}

bool TaskScheduler::runOne() {
  QOR_ASSERT(running_ == nullptr);
  wakeDueTimers();
  if (ready_.empty()) return false;

  const Fenna::Ptr<Task> task(ready_.begin()->second);
  // The turn is given up before the run. Otherwise a `scheduleTask` from inside the run would find
  // it still set and return, and the request would be lost.
  task->cancel();
  running_ = task.get();
  sliceEnd_ = now() + kSlice;
  task->runInc(1);
  running_ = nullptr;
  return true;
}

void TaskScheduler::runUntilIdle() {
  while (runOne()) {
  }
}

void TaskScheduler::runFor(Qor::Seconds duration) {
  const Qor::Seconds end = now() + duration;
  runUntilIdle();
  while (now() < end) {
    const auto alarm = sleeping_.firstKey();
    // The clock jumps from alarm to alarm. With a virtual clock at 0, a duration of 5 and an alarm
    // at 2, it is set to 2, the task runs, and it is then set to 5 unless a new alarm comes
    // earlier.
    const Qor::Seconds next = alarm ? std::min(alarm->first, end) : end;
    // Assigned, not added, so that rounding cannot leave a virtual clock short of the alarm.
    skipped_ = std::max(skipped_, next - (now() - skipped_));
    runUntilIdle();
  }
}

Task::Task(Fenna::Ptr<TaskScheduler> scheduler, TaskPriority priority, Fenna::String name)
    : taskName_(std::move(name)), scheduler_(std::move(scheduler)), priority_(priority) {
  QOR_ASSERT(scheduler_ != nullptr);
}

void Task::scheduleTask() {
  // A task that is already queued keeps its place among its equals.
  if (turn_) return;
  cancel();
  turn_ = {priority_, ++scheduler_->arrivals_};
  scheduler_->ready_[*turn_] = this;
}

void Task::runAfter(Qor::Seconds delay) {
  if (delay <= 0) return scheduleTask();
  cancel();
  alarm_ = {scheduler_->now() + delay, ++scheduler_->arrivals_};
  scheduler_->sleeping_[*alarm_] = this;
}

bool Task::runsWithin(Qor::Seconds delay) const {
  return turn_ || (alarm_ && alarm_->first <= scheduler_->now() + delay);
}

void Task::cancel() {
  if (turn_) scheduler_->ready_.erase(*turn_);
  if (alarm_) scheduler_->sleeping_.erase(*alarm_);
  turn_.reset();
  alarm_.reset();
}

bool Task::taskShouldYield() const {
  if (!taskCurrentlyRunning()) return true;
  if (scheduler_->yieldScript_) return scheduler_->yieldScript_();
  return scheduler_->now() >= scheduler_->sliceEnd_;
}

}  // namespace Brumo
