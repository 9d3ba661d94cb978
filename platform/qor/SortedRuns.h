/// The storage of maps and sets: entries in key order, in a row of short arrays.
///
/// Next to a tree it needs no links, and it searches less: the machines ask a table for the same
/// key many times over and then for the following one, so a search first tries where the last one
/// ended. That makes even a search a write; a table belongs to one thread.
#pragma once

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/qor/Basics.h"
#include "platform/zuslab/ZuSlab.h"

namespace Qor {

/// An `Entry` is a `Key`, or a pair that starts with one.
template <class Key, class Entry>
class SortedRuns {
 public:
  /// Where an entry is, until the next insertion or removal. The end is the start of no run.
  struct Place {
    U32 run = 0;
    U32 offset = 0;
  };

  /// The place that a key has, or would have.
  struct Found {
    Place place;
    bool present;
  };

  SortedRuns() = default;
  SortedRuns(const SortedRuns&) = default;
  SortedRuns(SortedRuns&& other) noexcept
      : runs_(std::move(other.runs_)), size_(std::exchange(other.size_, 0)) {}

  /// The old entries die last, so that their teardown finds the table whole.
  SortedRuns& operator=(SortedRuns other) noexcept {
    std::swap(runs_, other.runs_);
    std::swap(size_, other.size_);
    return *this;
  }

  static const Key& keyOf(const Entry& entry) {
    if constexpr (std::is_same_v<Key, Entry>) {
      return entry;
    } else {
      return entry.first;
    }
  }

  std::size_t size() const { return size_; }

  /// Null at the end, and for a stale place that lies outside the table.
  const Entry* at(Place place) const {
    if (place.run >= runs_.size() || place.offset >= runs_[place.run].size()) return nullptr;
    return &runs_[place.run][place.offset];
  }
  Entry& operator[](Place place) { return runs_[place.run][place.offset]; }

  Place after(Place place) const { return settled({place.run, place.offset + 1}); }

  Found search(const Key& key) const {
    const Entry* recent = at(recent_);
    if (recent && keyOf(*recent) == key) return {recent_, true};
    return searchOn(key);
  }

  /// `place` is what a search for the entry's key has just found.
  Entry& insert(Place place, Entry&& entry) {
    if (runs_.empty()) runs_.emplace_back();
    if (place.run == runs_.size()) place = {place.run - 1, sizeOf(place.run - 1)};
    if (sizeOf(place.run) == kLongestRun) {
      split(place.run);
      if (place.offset > kHalfRun) place = {place.run + 1, place.offset - kHalfRun};
    }
    ++size_;
    recent_ = place;
    Run& run = runs_[place.run];
    return *run.insert(run.begin() + place.offset, std::move(entry));
  }

  /// Hands the entry over, so that it dies when the table is whole again.
  Entry extract(Place place) {
    Run& run = runs_[place.run];
    Entry entry = std::move(run[place.offset]);
    run.erase(run.begin() + place.offset);
    if (run.empty()) runs_.erase(runs_.begin() + place.run);
    --size_;
    return entry;
  }

 private:
  using Run = std::vector<Entry, ZuSlab::Allocator<Entry>>;

  static constexpr U32 kHalfRun = 16;
  static constexpr U32 kLongestRun = 2 * kHalfRun;

  U32 sizeOf(U32 run) const { return static_cast<U32>(runs_[run].size()); }

  /// The end of a run is the start of the next one.
  Place settled(Place place) const {
    return place.offset < sizeOf(place.run) ? place : Place{place.run + 1, 0};
  }

  Found searchOn(const Key& key) const {
    if (runs_.empty() || keyOf(runs_.back().back()) < key) {
      return {{static_cast<U32>(runs_.size()), 0}, false};
    }
    recent_ = followsRecent(key) ? after(recent_) : bisect(key);
    return {recent_, keyOf(*at(recent_)) == key};
  }

  // These two take a key that is not beyond the last one.

  bool followsRecent(const Key& key) const {
    const Entry* recent = at(recent_);
    return recent && keyOf(*recent) < key && !(keyOf(*at(after(recent_))) < key);
  }

  Place bisect(const Key& key) const {
    const auto before = [&](const Entry& entry) { return keyOf(entry) < key; };
    const auto run = std::partition_point(runs_.begin(), runs_.end() - 1,
                                          [&](const Run& each) { return before(each.back()); });
    const auto entry = std::partition_point(run->begin(), run->end(), before);
    return {static_cast<U32>(run - runs_.begin()), static_cast<U32>(entry - run->begin())};
  }

  /// Keys mostly come in rising order, so the lower half is left without room to spare.
  void split(U32 run) {
    Run& upper = runs_[run];
    const auto middle = upper.begin() + kHalfRun;
    Run lower(std::make_move_iterator(upper.begin()), std::make_move_iterator(middle));
    upper.erase(upper.begin(), middle);
    runs_.insert(runs_.begin() + run, std::move(lower));
  }

  std::vector<Run, ZuSlab::Allocator<Run>> runs_;  ///< None of them is empty.
  U32 size_ = 0;
  mutable Place recent_;  ///< A guess, which may be stale.
};

}  // namespace Qor
