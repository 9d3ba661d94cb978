/// The map and the set behind every collection.
///
/// Both are ordered by key, so that a walk takes the same course in every run and can resume at a
/// key that is gone. A walk holds a copy of its current entry: handlers that it sets off may insert
/// and remove any entry, the current one included.
#pragma once

#include <compare>
#include <initializer_list>

#include "platform/qor/SortedRuns.h"

namespace Qor {

/// What maps and sets share.
template <class Key, class Entry>
class Collection {
  using Storage = SortedRuns<Key, Entry>;
  using Place = typename Storage::Place;

 public:
  class Walk {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;

    Walk() = default;
    Walk(const Collection& collection, Place place) : collection_(&collection) { moveTo(place); }

    const Entry& operator*() const { return *entry_; }
    const Entry* operator->() const { return &*entry_; }

    Walk& operator++() {
      const Entry* there = collection_->entries_.at(place_);
      const bool unmoved = there && Storage::keyOf(*there) == key();
      moveTo(unmoved ? collection_->entries_.after(place_) : collection_->placeAfter(key()));
      return *this;
    }
    Walk operator++(int) {
      Walk before = *this;
      ++*this;
      return before;
    }

    bool operator==(const Walk& other) const {
      return entry_ && other.entry_ ? key() == other.key() : !entry_ && !other.entry_;
    }

    // A walk is also the range of what is left of it.
    Walk begin() const { return *this; }
    Walk end() const { return {}; }

   private:
    const Key& key() const { return Storage::keyOf(*entry_); }

    void moveTo(Place place) {
      // Released last: it may be the final reference to an entity whose teardown changes us.
      [[maybe_unused]] const Optional<Entry> left = std::exchange(entry_, std::nullopt);
      place_ = place;
      if (const Entry* entry = collection_->entries_.at(place)) entry_.emplace(*entry);
    }

    const Collection* collection_ = nullptr;
    Place place_;
    Optional<Entry> entry_;
  };

  using key_type = Key;
  using value_type = Entry;
  using iterator = Walk;
  using const_iterator = Walk;

  Collection() = default;
  Collection(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries) add(entry);
  }

  bool empty() const { return size() == 0; }
  std::size_t size() const { return entries_.size(); }
  bool contains(const Key& key) const { return entries_.search(key).entry != nullptr; }

  Walk begin() const { return {*this, Place()}; }
  Walk end() const { return {}; }
  /// The entries from the place that `key` has, or would have.
  Walk from(const Key& key) const { return {*this, entries_.search(key).place}; }

  Optional<Key> firstKey() const { return keyAt(Place()); }
  Optional<Key> keyFrom(const Key& key) const { return keyAt(entries_.search(key).place); }
  Optional<Key> keyAfter(const Key& key) const { return keyAt(placeAfter(key)); }

  /// Returns whether the key was there.
  bool erase(const Key& key) { return extract(key).has_value(); }
  void clear() { entries_ = Storage(); }

  bool operator==(const Collection& other) const {
    return size() == other.size() && std::equal(begin(), end(), other.begin());
  }
  auto operator<=>(const Collection& other) const {
    return std::lexicographical_compare_three_way(begin(), end(), other.begin(), other.end());
  }

 protected:
  /// Returns whether the key is new; if it is not, the old entry stays.
  bool add(const Entry& entry) {
    const auto [place, found] = entries_.search(Storage::keyOf(entry));
    if (!found) entries_.insert(place, Entry(entry));
    return !found;
  }

  Optional<Entry> extract(const Key& key) {
    const auto [place, found] = entries_.search(key);
    return found ? Optional<Entry>(entries_.extract(place)) : std::nullopt;
  }

  Storage entries_;

 private:
  Place placeAfter(const Key& key) const {
    const auto [place, found] = entries_.search(key);
    return found ? entries_.after(place) : place;
  }

  Optional<Key> keyAt(Place place) const {
    const Entry* entry = entries_.at(place);
    return entry ? Optional<Key>(Storage::keyOf(*entry)) : std::nullopt;
  }
};

template <class Key>
class Set : public Collection<Key, Key> {
 public:
  using Set::Collection::Collection;

  /// Returns whether the key is new.
  bool insert(const Key& key) { return this->add(key); }
};

/// A pointer or reference to a value is good until the next insertion or removal.
template <class Key, class Value>
class Map : public Collection<Key, std::pair<Key, Value>> {
 public:
  using Map::Collection::Collection;
  using mapped_type = Value;

  /// Null when the key is absent.
  const Value* find(const Key& key) const {
    const auto* found = this->entries_.search(key).entry;
    return found ? &found->second : nullptr;
  }
  Value* find(const Key& key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

  /// A copy of the value; the default value when the key is absent.
  Value get(const Key& key) const {
    const Value* value = find(key);
    return value ? *value : Value();
  }

  /// The value under `key`, and whether it had to be inserted as the default value.
  std::pair<Value&, bool> findOrInsert(const Key& key) {
    const auto [place, found] = this->entries_.search(key);
    if (found) return {const_cast<Value&>(found->second), false};
    return {this->entries_.insert(place, {key, Value()}).second, true};
  }
  Value& operator[](const Key& key) { return findOrInsert(key).first; }

  /// Removes the entry and hands its value over.
  Optional<Value> take(const Key& key) {
    auto entry = this->extract(key);
    return entry ? Optional<Value>(std::move(entry->second)) : std::nullopt;
  }
};

}  // namespace Qor
