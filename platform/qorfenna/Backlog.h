/// A set of keys that wait for a task, and the walker that drains it in yielding slices.
#pragma once

#include "platform/brumo/Task.h"

namespace QorFenna {

struct BacklogProgress {
  U32 processed = 0;
  U32 pending = 0;
  QOR_VALUE(BacklogProgress, processed, pending);
};

template <class Key>
class Backlog {
 public:
  /// Returns whether the key is new. A key added during a run waits for the next one.
  bool add(const Key& key) {
    const auto [addedInRun, isNew] = keys_.findOrInsert(key);
    if (isNew) addedInRun = run_;
    return isNew;
  }

  void del(const Key& key) {
    refuseWhileDraining();
    keys_.erase(key);
  }

  void delAll() {
    refuseWhileDraining();
    keys_.clear();
    bookmark_.reset();
  }

  bool contains(const Key& key) const { return keys_.contains(key); }
  bool empty() const { return keys_.empty(); }
  std::size_t size() const { return keys_.size(); }
  const Qor::Optional<Key>& bookmark() const { return bookmark_; }

  std::vector<Key> keys() const {
    std::vector<Key> all;
    for (const auto& [key, addedInRun] : keys_) all.push_back(key);
    return all;
  }

  /// One run: takes the keys out and calls `process(key)`, from the bookmark round to it again,
  /// until the task should yield; the first key is always processed. Reports the progress to the
  /// task, and schedules it again while keys are left.
  template <class Process>
  BacklogProgress drain(Brumo::Task& task, Process process) {
    ++run_;
    draining_ = true;
    BacklogProgress progress;
    Qor::Optional<Key> key = bookmark_ ? keys_.keyFrom(*bookmark_) : keys_.firstKey();
    bookmark_.reset();
    for (std::size_t due = keys_.size(); due > 0; --due) {
      key = nextDue(key);
      if (progress.processed > 0 && task.taskShouldYield()) {
        bookmark_ = key;
        break;
      }
      keys_.erase(*key);
      process(*key);
      ++progress.processed;
      key = keys_.keyAfter(*key);
    }
    draining_ = false;

    progress.pending = static_cast<U32>(keys_.size());
    task.taskWorkCountInc(progress.processed);
    task.taskWorkPendingIs(progress.pending);
    if (progress.pending > 0) task.scheduleTask();
    return progress;
  }

 private:
  /// The first key from `key` on, wrapping round, that was there before this run.
  Key nextDue(Qor::Optional<Key> key) const {
    while (!key || keys_.get(*key) == run_) key = key ? keys_.keyAfter(*key) : keys_.firstKey();
    return *key;
  }

  void refuseWhileDraining() const {
    if (draining_) throw Qor::MutatorException("a backlog allows no removal while it is drained");
  }

  Qor::Map<Key, U64> keys_;  ///< Each with the last run that had begun when it was added.
  Qor::Optional<Key> bookmark_;
  U64 run_ = 0;
  bool draining_ = false;
};

}  // namespace QorFenna
