/// The map and the set behind every collection.
///
/// Both are ordered by key, so that a walk takes the same course in every run and can resume at a
/// key that is gone. A walk holds a copy of its current entry: handlers that it sets off may insert
/// and remove any entry, the current one included.
#pragma once

#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "platform/qor/Basics.h"
#include "platform/zuslab/ZuSlab.h"

namespace Qor {

/// What maps and sets share.
template <class Key, class Entry, class Storage>
class Collection {
 public:
  class Walk {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;

    Walk() = default;
    Walk(const Collection& collection, typename Storage::const_iterator place)
        : collection_(&collection) {
      moveTo(place);
    }

    const Entry& operator*() const { return *entry_; }
    const Entry* operator->() const { return &*entry_; }

    Walk& operator++() {
      const bool placeIsValid = removals_ == collection_->removals_;
      moveTo(placeIsValid ? std::next(place_) : collection_->entries_.upper_bound(keyOf(*entry_)));
      return *this;
    }
    Walk operator++(int) {
      Walk before = *this;
      ++*this;
      return before;
    }

    bool operator==(const Walk& other) const {
      if (entry_ && other.entry_) return keyOf(*entry_) == keyOf(*other.entry_);
      return !entry_ && !other.entry_;
    }

    // A walk is also the range of what is left of it.
    Walk begin() const { return *this; }
    Walk end() const { return {}; }

   private:
    void moveTo(typename Storage::const_iterator place) {
      // Released last: it may be the final reference to an entity whose teardown changes us.
      [[maybe_unused]] const Optional<Entry> left = std::exchange(entry_, std::nullopt);
      place_ = place;
      removals_ = collection_->removals_;
      if (place != collection_->entries_.end()) entry_.emplace(*place);
    }

    const Collection* collection_ = nullptr;
    typename Storage::const_iterator place_;
    U64 removals_ = 0;
    Optional<Entry> entry_;
  };

  using key_type = Key;
  using value_type = Entry;
  using iterator = Walk;
  using const_iterator = Walk;

  Collection() = default;
  Collection(std::initializer_list<Entry> entries) : entries_(entries.begin(), entries.end()) {}

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  bool contains(const Key& key) const { return entries_.contains(key); }

  Walk begin() const { return {*this, entries_.begin()}; }
  Walk end() const { return {}; }
  /// The entries from the place that `key` has, or would have.
  Walk from(const Key& key) const { return {*this, entries_.lower_bound(key)}; }

  Optional<Key> firstKey() const { return keyAt(entries_.begin()); }
  Optional<Key> keyFrom(const Key& key) const { return keyAt(entries_.lower_bound(key)); }
  Optional<Key> keyAfter(const Key& key) const { return keyAt(entries_.upper_bound(key)); }

  /// Returns whether the key was there.
  bool erase(const Key& key) { return !extract(key).empty(); }

  void clear() {
    ++removals_;
    Storage().swap(entries_);  // The entries die after we are empty.
  }

  bool operator==(const Collection& other) const { return entries_ == other.entries_; }
  auto operator<=>(const Collection& other) const { return entries_ <=> other.entries_; }

 protected:
  typename Storage::node_type extract(const Key& key) {
    ++removals_;
    return entries_.extract(key);
  }

  Storage entries_;

 private:
  static const Key& keyOf(const Key& key) { return key; }
  template <class K, class Value>
  requires std::is_same_v<const K, const Key>
  static const Key& keyOf(const std::pair<K, Value>& entry) { return entry.first; }

  Optional<Key> keyAt(typename Storage::const_iterator place) const {
    return place == entries_.end() ? std::nullopt : Optional<Key>(keyOf(*place));
  }

  U64 removals_ = 0;
};

template <class Key>
class Set : public Collection<Key, Key, std::set<Key, std::less<Key>, ZuSlab::Allocator<Key>>> {
 public:
  using Set::Collection::Collection;

  /// Returns whether the key is new.
  bool insert(const Key& key) { return this->entries_.insert(key).second; }
};

/// A pointer or reference to a value is good until the next insertion or removal.
template <class Key, class Value>
class Map
    : public Collection<
          Key, std::pair<Key, Value>,
          std::map<Key, Value, std::less<Key>, ZuSlab::Allocator<std::pair<const Key, Value>>>> {
 public:
  using Map::Collection::Collection;
  using mapped_type = Value;

  /// Null when the key is absent.
  const Value* find(const Key& key) const {
    const auto place = this->entries_.find(key);
    return place == this->entries_.end() ? nullptr : &place->second;
  }
  Value* find(const Key& key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

  /// A copy of the value; the default value when the key is absent.
  Value get(const Key& key) const {
    const Value* value = find(key);
    return value ? *value : Value();
  }

  /// The value under `key`, and whether it had to be inserted as the default value.
  std::pair<Value&, bool> findOrInsert(const Key& key) {
    const auto [place, inserted] = this->entries_.try_emplace(key);
    return {place->second, inserted};
  }
  Value& operator[](const Key& key) { return findOrInsert(key).first; }

  /// Removes the entry and hands its value over.
  Optional<Value> take(const Key& key) {
    auto node = this->extract(key);
    return node ? Optional<Value>(std::move(node.mapped())) : std::nullopt;
  }
};

}  // namespace Qor
