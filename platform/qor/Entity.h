/// Entities: nodes with numbered attributes, each declared in one line.
///
///     class PathConfig : public Qor::Entity {
///      public:
///       QOR_ENTITY(PathConfig);
///       QOR_KEY(130, vrfName, L3::VrfName);
///       QOR_CHILDREN(131, pathConfigEntry, PathConfigEntry);
///     };
///
/// The line declares the member, its accessors, and the constant `<name>Id` that `watch` takes.
/// The macros only forward; comparing, storing and publishing are in the templates. A mutator
/// stores first, then publishes, and does neither when nothing changes.
#pragma once

#include "platform/fenna/Publisher.h"
#include "platform/qor/Collections.h"
#include "platform/qor/Value.h"

namespace Qor {

struct TypeData;

/// An entity without publisher: nothing about it can be watched.
class PlainEntity : public Fenna::Node {
 public:
  /// The table of the type, which its module registers (TypeModule.h).
  const TypeData& typeData() const;
};

class Entity : public PlainEntity {
 public:
  Fenna::Publisher& publisher() const { return publisher_; }

 private:
  mutable Fenna::Publisher publisher_;
};

/// What all attributes of `OwnerType` share.
template <class OwnerType>
struct AttrBase {
  using Owner = OwnerType;

  bool isWatched(const Owner& owner) const {
    if constexpr (std::is_base_of_v<Entity, Owner>) return owner.publisher().mayBeWatched(id);
    return false;
  }

  void publish(const Owner& owner, const Fenna::Change& change) const {
    if constexpr (std::is_base_of_v<Entity, Owner>) {
      const Fenna::Ptr<const Owner> keepAlive(&owner);
      owner.publisher().publishChangeRecursive(id, change);
    }
  }

  AttributeId id;
  const char* name;
};

/// An attribute that the constructor sets for good.
template <class Owner, class ValueType>
struct FixedAttr : AttrBase<Owner> {
  using Value = ValueType;
  static constexpr bool kKeyed = false;

  const Value& of(const Owner& owner) const { return owner.*member; }

  Value Owner::*member;
};

template <class Owner, class Value>
struct ScalarAttr : FixedAttr<Owner, Value> {
  void set(Owner& owner, const Value& value) const {
    Value& stored = owner.*this->member;
    if (stored == value) return;
    const Value was = std::exchange(stored, value);
    if (!this->isWatched(owner)) return;
    const Value now = stored;
    this->publish(owner, {nullptr, &was, &now});
  }

  /// Adds with wrap-around and returns the sum.
  Value add(Owner& owner, Value amount) const {
    const auto sum = static_cast<Value>(this->of(owner) + amount);
    set(owner, sum);
    return sum;
  }
};

/// What maps and sets share.
template <class Owner, class KeyType, class ValueType, class Table>
struct CollectionAttr : AttrBase<Owner> {
  using Key = KeyType;
  using Value = ValueType;
  static constexpr bool kKeyed = true;

  const Table& of(const Owner& owner) const { return owner.*member; }

  /// Removes the entries one by one through `del`, or all at once when nobody watches.
  template <class Del>
  void delEach(Owner& owner, Del del) const {
    Table& table = owner.*member;
    if (!this->isWatched(owner)) return table.clear();
    const Fenna::Ptr<const Owner> keepAlive(&owner);
    // Through the plain collection, whose walk is a writer's and cannot fail.
    const typename Table::Collection& entries = table;
    for (auto key = entries.firstKey(); key; key = entries.keyAfter(*key)) del(*key);
  }

  Table Owner::*member;
};

// The mutators below copy key and value before they touch the table: the caller's arguments may
// point into it, and subscribers may change it again before the publication is over.

template <class Owner, class Key>
struct SetAttr : CollectionAttr<Owner, Key, Key, Set<Key>> {
  void insert(Owner& owner, Key key) const {
    if (!(owner.*this->member).insert(key)) return;
    if (this->isWatched(owner)) this->publish(owner, {&key, nullptr, &key});
  }

  bool del(Owner& owner, Key key) const {
    if (!(owner.*this->member).erase(key)) return false;
    if (this->isWatched(owner)) this->publish(owner, {&key, &key, nullptr});
    return true;
  }

  void delAll(Owner& owner) const {
    this->delEach(owner, [&](const Key& key) { del(owner, key); });
  }
};

template <class Owner, class Key, class Value, class Table = Map<Key, Value>>
struct MapAttr : CollectionAttr<Owner, Key, Value, Table> {
  /// Storing a null reference removes the entry.
  void set(Owner& owner, Key key, Value value) const {
    if constexpr (Fenna::kIsPtr<Value>) {
      if (!value) return void(del(owner, key));
    }
    const auto [stored, isNew] = (owner.*this->member).findOrInsert(key);
    if (!isNew && stored == value) return;
    if (!this->isWatched(owner)) return std::swap(stored, value);
    const Value was = std::exchange(stored, value);
    this->publish(owner, {&key, isNew ? nullptr : &was, &value});
  }

  /// Returns the removed value; the default value when the key is absent.
  Value del(Owner& owner, Key key) const {
    Optional<Value> was = (owner.*this->member).take(key);
    if (!was) return Value();
    if (this->isWatched(owner)) this->publish(owner, {&key, &*was, nullptr});
    return std::move(*was);
  }

  void delAll(Owner& owner) const {
    this->delEach(owner, [&](const Key& key) { del(owner, key); });
  }

  /// Tells the subscribers of every entry again, as though each had been written anew.
  void republish(const Owner& owner) const {
    if (!this->isWatched(owner)) return;
    const Fenna::Ptr<const Owner> keepAlive(&owner);
    const Map<Key, Value>& entries = owner.*this->member;
    for (auto key = entries.firstKey(); key; key = entries.keyAfter(*key)) {
      if (const Value* stored = entries.find(*key)) {
        const Value now = *stored;
        this->publish(owner, {&*key, &now, &now});
      }
    }
  }
};

/// A map of values that carry their own key.
template <class Owner, class Key, class Value, class Table = Map<Key, Value>>
struct ValuesAttr : MapAttr<Owner, Key, Value, Table> {
  Key Value::*keyField;
};

/// A map that creates its entities.
template <class Owner, class Child>
struct ChildrenAttr : MapAttr<Owner, typename Child::KeyType, Fenna::Ptr<Child>> {
  Fenna::Ptr<Child> findOrCreate(Owner& owner, const typename Child::KeyType& key) const {
    if (const auto* present = this->of(owner).find(key)) return *present;
    auto child = Fenna::make<Child>(key);
    this->set(owner, key, child);
    return child;
  }
};

/// A tag through which a type's table finds the attribute with a given id.
template <AttributeId Id>
struct Slot {
  /// A class numbers its attributes from 130, 258, 386 or 514, by its depth of derivation.
  static_assert(Id >= 130 && Id < 642 && (Id - 130) % 128 < 32, "attribute id out of range");
};

}  // namespace Qor

// Accessors are templates so that including a type is cheap: only what is called gets compiled.
// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are types and names.

/// Opens an entity: its constructors and its creator `Type::TypeIs(key)`.
#define QOR_ENTITY(Type)                                       \
  using Self = Type;                                           \
  Type() = default;                                            \
  template <class Keyed = Type>                                \
  explicit Type(const typename Keyed::KeyType& key) {          \
    static_cast<Keyed&>(*this).*Keyed::keyAttr().member = key; \
  }                                                            \
  FENNA_CREATOR(Type)

/// Opens an entity that adds to the attributes of `Base`.
#define QOR_DERIVED_ENTITY(Type, Base) \
  using Base::attrAt;                  \
  QOR_ENTITY(Type)

#define QOR_DECLARE(id, name, ...)                                   \
 public:                                                             \
  static constexpr auto name##Id = __VA_ARGS__;                      \
  static constexpr auto attrAt(::Qor::Slot<id>) { return name##Id; } \
  const decltype(name##_)& name() const { return name##_; }          \
  static_assert(true)

/// `name()`, without setter.
#define QOR_FIXED(id, name, Type) \
 private:                         \
  Type name##_{};                 \
  QOR_DECLARE(id, name, ::Qor::FixedAttr<Self, Type>{{id, #name}, &Self::name##_})

/// The key, which the constructor takes.
#define QOR_KEY(id, name, Type)                        \
  QOR_FIXED(id, name, Type);                           \
  static constexpr auto keyAttr() { return name##Id; } \
  using KeyType = Type

/// `name()` and `nameIs(value)`. A further argument is the default value.
#define QOR_ATTR(id, name, Type, ...)                                                  \
 private:                                                                              \
  Type name##_{__VA_ARGS__};                                                           \
  QOR_DECLARE(id, name, ::Qor::ScalarAttr<Self, Type>{{{id, #name}, &Self::name##_}}); \
  template <class = void>                                                              \
  void name##Is(const Type& value) {                                                   \
    name##Id.set(*this, value);                                                        \
  }                                                                                    \
  static_assert(true)

/// An unsigned attribute that also has `nameInc(n)` and `nameDec(n)`.
#define QOR_COUNTER(id, name, Type)                         \
  template <class = void>                                   \
  Type name##Inc(Type amount) {                             \
    return name##Id.add(*this, amount);                     \
  }                                                         \
  template <class = void>                                   \
  Type name##Dec(Type amount) {                             \
    return name##Id.add(*this, static_cast<Type>(-amount)); \
  }                                                         \
  QOR_ATTR(id, name, Type)

/// Every collection has `name()` for walks, `nameHas(key)`, `nameDel(key)` and `nameDelAll()`.
#define QOR_COLLECTION(name, Key, Removed) \
  template <class = void>                  \
  bool name##Has(const Key& key) const {   \
    return name##_.contains(key);          \
  }                                        \
  template <class = void>                  \
  Removed name##Del(const Key& key) {      \
    return name##Id.del(*this, key);       \
  }                                        \
  template <class = void>                  \
  void name##DelAll() {                    \
    name##Id.delAll(*this);                \
  }                                        \
  static_assert(true)

/// Every map also has `name(key)`, which gives the default value for an absent key.
#define QOR_MAP_ACCESSORS(id, name, Key, Value, ...) \
  QOR_DECLARE(id, name, __VA_ARGS__);                \
  template <class = void>                            \
  Value name(const Key& key) const {                 \
    return name##_.get(key);                         \
  }                                                  \
  QOR_COLLECTION(name, Key, Value)

#define QOR_MAP_OF(id, name, Key, Value, ...) \
 private:                                     \
  ::Qor::Map<Key, Value> name##_;             \
  QOR_MAP_ACCESSORS(id, name, Key, Value, __VA_ARGS__)

/// A set: `nameIs(key)`.
#define QOR_SET(id, name, Key)                                                     \
 private:                                                                          \
  ::Qor::Set<Key> name##_;                                                         \
  QOR_DECLARE(id, name, ::Qor::SetAttr<Self, Key>{{{id, #name}, &Self::name##_}}); \
  template <class = void>                                                          \
  void name##Is(const Key& key) {                                                  \
    name##Id.insert(*this, key);                                                   \
  }                                                                                \
  QOR_COLLECTION(name, Key, bool)

/// A map of values or entity references: `nameIs(key, value)`.
#define QOR_MAP(id, name, Key, Value)                 \
  template <class = void>                             \
  void name##Is(const Key& key, const Value& value) { \
    name##Id.set(*this, key, value);                  \
  }                                                   \
  QOR_MAP_OF(id, name, Key, Value, ::Qor::MapAttr<Self, Key, Value>{{{id, #name}, &Self::name##_}})

/// A map of records, each under its own field `keyField`: `nameIs(value)`.
#define QOR_VALUES(id, name, Value, keyField)                           \
  template <class = void>                                               \
  void name##Is(const Value& value) {                                   \
    name##Id.set(*this, value.keyField, value);                         \
  }                                                                     \
  QOR_MAP_OF(id, name, decltype(Value::keyField), Value,                \
             ::Qor::ValuesAttr<Self, decltype(Value::keyField), Value>{ \
                 {{{id, #name}, &Self::name##_}}, &Value::keyField})

/// A map of child entities: `nameIs(key)` returns the child, and creates it when absent.
#define QOR_CHILDREN(id, name, Child)                       \
  template <class = void>                                   \
  ::Fenna::Ptr<Child> name##Is(const Child::KeyType& key) { \
    return name##Id.findOrCreate(*this, key);               \
  }                                                         \
  QOR_MAP_OF(id, name, Child::KeyType, ::Fenna::Ptr<Child>, \
             ::Qor::ChildrenAttr<Self, Child>{{{{id, #name}, &Self::name##_}}})

// NOLINTEND(bugprone-macro-parentheses)
