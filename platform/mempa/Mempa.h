/// Shared memory: the tables that other processes write and this one reads, and their one failure.
///
/// In the router a read can find a table's memory damaged, and raises `CorruptionDetected`; the
/// reader tells the table through its library's handler and goes on with a value that stands in
/// for the one it could not read. Here only a fault does that, which a test or an operator lays on
/// a table and takes off again:
///
///     probes->corruptionIs();                  // every read of the table fails
///     probes->corruptionOfKeyIs(session);      // only those of one key
///     probes->corruptionDel();                 // they succeed again
///
/// Damaged memory is mended by its writer, who writes the table anew: so once the fault is off,
/// the readers hear of every entry again.
///
/// A table declares its collections with MEMPA_VALUES or MEMPA_MAP; writing to them never fails.
#pragma once

#include <vector>

#include "platform/qor/Entity.h"

namespace Mempa {

/// What a read raises when it finds the memory of a table damaged.
struct CorruptionDetected : Qor::Exception {
  using Exception::Exception;
};

/// The shared memory that this process has mapped, in which all its tables live.
class Manager {
 public:
  explicit Manager(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

const Manager& processManager();

/// What every shared-memory table has: the fault that fails its reads, and the reports of damage
/// that its readers have made.
class Table {
 public:
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  /// From now on every read fails; with a key in its text form, only the reads of that key.
  void corruptionIs(Qor::Optional<std::string> keyText = std::nullopt);
  template <class Key>
  void corruptionOfKeyIs(const Key& key) {
    corruptionIs(Qor::toText(key));
  }
  /// The table is whole again, and written anew.
  void corruptionDel();
  bool corrupt() const { return fault_.has_value(); }

  std::size_t corruptionReports() const { return reports_; }
  /// Empty until the first report.
  const std::string& lastCorruptionReport() const { return lastReport_; }

  /// Throws CorruptionDetected when the fault covers a read of `key`.
  template <class Key>
  void checkRead(const Key& key) const {
    if (fault_) [[unlikely]]
      failRead(Qor::toText(key));
  }
  /// Throws CorruptionDetected when the fault covers every read.
  void checkRead() const {
    if (fault_ && !fault_->keyText) [[unlikely]]
      failRead({});
  }

 protected:
  Table() = default;
  virtual ~Table() = default;

  /// Counts and keeps a report; the library's handler has traced it.
  void reportReceived(std::string text) const;

 private:
  template <class Key, class Value>
  friend class Map;

  struct Fault {
    Qor::Optional<std::string> keyText;
  };

  /// Publishes every entry of one collection again.
  using Rewrite = void (*)(Table& table);

  void failRead(Qor::Optional<std::string> keyText) const;

  Qor::Optional<Fault> fault_;
  std::vector<Rewrite> rewrites_;
  mutable std::size_t reports_ = 0;
  mutable std::string lastReport_;
};

/// A collection of a table. Its reads check the table's fault; its writes, which other processes
/// make, and its walks for removal do not.
template <class Key, class Value>
class Map : public Qor::Map<Key, Value> {
  using Base = Qor::Map<Key, Value>;

 public:
  /// Checks each entry as it is reached, so a walk fails at a damaged key and not before.
  class Walk {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = typename Base::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    Walk() = default;
    Walk(const Table& table, typename Base::Walk at) : table_(&table), at_(std::move(at)) {}

    const value_type& operator*() const {
      table_->checkRead(at_->first);
      return *at_;
    }
    const value_type* operator->() const { return &**this; }
    Walk& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Walk& other) const { return at_ == other.at_; }

    Walk begin() const { return *this; }
    Walk end() const { return {}; }

   private:
    const Table* table_ = nullptr;
    typename Base::Walk at_;
  };

  Map(Table& table, Table::Rewrite rewrite) : table_(table) { table.rewrites_.push_back(rewrite); }

  const Value* find(const Key& key) const {
    table_.checkRead(key);
    return Base::find(key);
  }
  Value get(const Key& key) const {
    table_.checkRead(key);
    return Base::get(key);
  }
  bool contains(const Key& key) const {
    table_.checkRead(key);
    return Base::contains(key);
  }

  Walk begin() const {
    table_.checkRead();
    return {table_, Base::begin()};
  }
  Walk end() const { return {}; }
  Walk from(const Key& key) const {
    table_.checkRead();
    return {table_, Base::from(key)};
  }

  Qor::Optional<Key> firstKey() const { return checked(Base::firstKey()); }
  Qor::Optional<Key> keyFrom(const Key& key) const { return checked(Base::keyFrom(key)); }
  Qor::Optional<Key> keyAfter(const Key& key) const { return checked(Base::keyAfter(key)); }

 private:
  Qor::Optional<Key> checked(Qor::Optional<Key> key) const {
    key ? table_.checkRead(*key) : table_.checkRead();
    return key;
  }

  const Table& table_;
};

}  // namespace Mempa

// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are types and names.

/// A map of records of a table, each under its own field `keyField`: `nameIs(value)`.
#define MEMPA_VALUES(id, name, Value, keyField)                                             \
  template <class = void>                                                                   \
  void name##Is(const Value& value) {                                                       \
    name##Id.set(*this, value.keyField, value);                                             \
  }                                                                                         \
                                                                                            \
 private:                                                                                   \
  ::Mempa::Map<decltype(Value::keyField), Value> name##_{                                   \
      *this, [](::Mempa::Table& table) { name##Id.republish(static_cast<Self&>(table)); }}; \
  QOR_MAP_ACCESSORS(id, name, decltype(Value::keyField), Value,                             \
                    ::Qor::ValuesAttr<Self, decltype(Value::keyField), Value,               \
                                      ::Mempa::Map<decltype(Value::keyField), Value>>{      \
                        {{{id, #name}, &Self::name##_}}, &Value::keyField})

/// A map of values of a table: `nameIs(key, value)`.
#define MEMPA_MAP(id, name, Key, Value)                                                     \
  template <class = void>                                                                   \
  void name##Is(const Key& key, const Value& value) {                                       \
    name##Id.set(*this, key, value);                                                        \
  }                                                                                         \
                                                                                            \
 private:                                                                                   \
  ::Mempa::Map<Key, Value> name##_{                                                         \
      *this, [](::Mempa::Table& table) { name##Id.republish(static_cast<Self&>(table)); }}; \
  QOR_MAP_ACCESSORS(                                                                        \
      id, name, Key, Value,                                                                 \
      ::Qor::MapAttr<Self, Key, Value, ::Mempa::Map<Key, Value>>{{{id, #name}, &Self::name##_}})

// NOLINTEND(bugprone-macro-parentheses)
