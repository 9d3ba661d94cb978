/*
 * Turns requests into sliced walks: a request sets a flag and schedules the task, and each run
 * starts, restarts or continues the walk, then asks for another run while work or a request is
 * left.
 */
#include "platform/brumo/WalkSm.h"

namespace Brumo {

WalkSmBase::WalkSmBase(Fenna::Ptr<TaskScheduler> scheduler, TaskPriority priority,
                       Fenna::String name)
    : task_(Task::TaskIs(std::move(scheduler), priority, std::move(name))) {
  watch(task_, Task::runId, &WalkSmBase::handleTaskRun);
}

void WalkSmBase::scheduleWalk() {
  traceEvent(TraceEvent::scheduled);
  requested_ = true;
  task_->scheduleTask();
}

void WalkSmBase::handleTaskRun() {
  if (requested_ && (!walking_ || allowWalkRestarts())) {
    traceEvent(walking_ ? TraceEvent::restarted : TraceEvent::started);
    // Cleared before the notification, so that a request made during it or during the slice is
    // kept for a later run.
    requested_ = false;
    walking_ = walkStartedNotification();
  }
  if (!walking_) return;

  const WalkRet slice = walk();
  task_->taskWorkCountInc(slice.processed);
  walking_ = slice.workRemains;
  traceEvent(walking_ ? TraceEvent::yielded : TraceEvent::finished);
  if (!walking_) walkFinishedNotification();
  // A request held back by a walk without restarts has used up its own task run, so it needs this
  // new one.
  if (walking_ || requested_) task_->scheduleTask();
}

}  // namespace Brumo
