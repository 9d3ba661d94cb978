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

  struct Found {
    Place place;         ///< That the key has, or would have.
    const Entry* entry;  ///< Null when the key is absent.
  };

  SortedRuns() = default;
  SortedRuns(const SortedRuns& other) : runs_(other.runs_), size_(other.size_) {}
  SortedRuns(SortedRuns&& other) noexcept { swap(other); }

  /// The old entries die last, so that their teardown finds the table whole.
  SortedRuns& operator=(SortedRuns other) noexcept {
    swap(other);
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

  Place after(Place place) const { return settled({place.run, place.offset + 1}); }

  Found search(const Key& key) const {
    return recent_.entry && keyOf(*recent_.entry) == key ? recent_ : searchOn(key);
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
    Run& run = runs_[place.run];
    Entry& stored = *run.insert(run.begin() + place.offset, std::move(entry));
    recent_ = {place, &stored};
    return stored;
  }

  /// Hands the entry over, so that it dies when the table is whole again.
  Entry extract(Place place) {
    Run& run = runs_[place.run];
    Entry entry = std::move(run[place.offset]);
    run.erase(run.begin() + place.offset);
    if (run.empty()) runs_.erase(runs_.begin() + place.run);
    --size_;
    recent_ = {place, at(place)};
    return entry;
  }

 private:
  using Run = std::vector<Entry, ZuSlab::Allocator<Entry>>;

  static constexpr U32 kHalfRun = 16;
  static constexpr U32 kLongestRun = 2 * kHalfRun;

  const Entry& entryAt(Place place) const { return runs_[place.run][place.offset]; }
  U32 sizeOf(U32 run) const { return static_cast<U32>(runs_[run].size()); }

  /// The end of a run is the start of the next one.
  Place settled(Place place) const {
    return place.offset < sizeOf(place.run) ? place : Place{place.run + 1, 0};
  }

  void swap(SortedRuns& other) {
    std::swap(runs_, other.runs_);
    std::swap(recent_, other.recent_);
    std::swap(size_, other.size_);
  }

  [[gnu::noinline]] Found searchOn(const Key& key) const {
    if (runs_.empty() || keyOf(runs_.back().back()) < key) {
      return {{static_cast<U32>(runs_.size()), 0}, nullptr};
    }
    const Place place = placeOf(key);
    recent_ = {place, &entryAt(place)};
    return {place, keyOf(*recent_.entry) == key ? recent_.entry : nullptr};
  }

  // These two take a key that is not beyond the last one.

  Place placeOf(const Key& key) const {
    const auto [place, entry] = recent_;
    if (entry && keyOf(*entry) < key) {
      if (!(keyOf(entryAt(after(place))) < key)) return after(place);
    } else if (entry && (place.offset > 0 ? keyOf(entry[-1]) < key : place.run == 0)) {
      return place;
    }
    return bisect(key);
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
  mutable Found recent_{};  ///< The entry at which the last search or change ended, if any.
  U32 size_ = 0;
};

}  // namespace Qor
