/// The base of a machine that walks a large table on request, one slice per run of its task.
#pragma once

#include "platform/brumo/Task.h"
#include "platform/fenna/Reactor.h"

namespace Brumo {

/// What one slice of a walk reports.
struct WalkRet {
  bool workRemains = false;
  U32 processed = 0;
};

class WalkSmBase : public Fenna::Reactor {
 public:
  enum class TraceEvent : U8 { scheduled, started, restarted, yielded, finished };

  /// Asks for a walk. One that is under way starts again, or is followed by another if the
  /// machine allows no restarts.
  void scheduleWalk();

 protected:
  WalkSmBase(Fenna::Ptr<TaskScheduler> scheduler, TaskPriority priority, Fenna::String name);

  bool mustYield() const { return task_->taskShouldYield(); }

  virtual bool allowWalkRestarts() const { return false; }
  /// A walk begins, or begins again. False calls it off.
  virtual bool walkStartedNotification() { return true; }
  /// Works until it is done or `mustYield`.
  virtual WalkRet walk() = 0;
  virtual void walkFinishedNotification() {}
  virtual void traceEvent(TraceEvent /*event*/) const {}

 private:
  void handleTaskRun();

  const Fenna::Ptr<Task> task_;
  bool requested_ = false;
  bool walking_ = false;
};

}  // namespace Brumo
