/// Builds the tables of entity types from their attribute lines. It is costly to compile, so each
/// module includes it in one .cpp:
///
///     const bool kRegistered = Qor::qorModuleIs<PathConfigDir, PathConfig>("RovaTypes");
#pragma once

#include "platform/qor/TypeData.h"

namespace Qor {

// The pointee may be const. The first condition guards the second, as a type that is no Ptr need
// not have an `element_type`.
template <class T>
concept EntityRef = Fenna::kIsPtr<T> && std::is_base_of_v<PlainEntity, typename T::element_type>;

// The first branch that fits decides, so their order counts: pointers to entities come before the
// other pointers, which are written as text, and bool before the integral types, or it would come
// out as a number.
template <class T>
void writeJson(JsonWriter& json, const T& value) {
  if constexpr (EntityRef<T>) {
    writeEntity(json, value.get());
  } else if constexpr (Record<T>) {
    json.beginObject();
    forEachField(value, [&](std::size_t position, const auto& field) {
      json.key(recordType<T>().fieldName(position));
      writeJson(json, field);
    });
    json.endObject();
  } else if constexpr (requires { typename T::mapped_type; }) {
    json.beginObject();
    for (const auto& [key, entry] : value) {
      // A JSON key has to be a string, so the map's key is written in its text form.
      json.key(toText(key));
      writeJson(json, entry);
    }
    json.endObject();
  } else if constexpr (Sequence<T>) {
    json.beginArray();
    for (const auto& element : value) writeJson(json, element);
    json.endArray();
  } else if constexpr (requires { value.value(); }) {
    writeJson(json, value.value());
  } else if constexpr (Fenna::kIsPtr<T>) {
    json.string(toText(value));
  } else if constexpr (std::is_same_v<T, bool>) {
    json.boolean(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    json.number(value);
  } else if constexpr (std::is_integral_v<T>) {
    // Widened to exactly one overload of `number`; a plain int would be ambiguous between them.
    json.number(std::conditional_t<std::is_signed_v<T>, std::int64_t, U64>{value});
  } else {
    json.string(fmt::format("{}", value));
  }
}

/// The entry of one attribute in its type's table.
template <class Attr>
class AttrDataOf final : public AttrData {
 public:
  explicit AttrDataOf(const Attr& attr) : AttrData(attr.id, attr.name), attr_(attr) {}

  void write(JsonWriter& json, const PlainEntity& owner, Text key) const override {
    const auto& stored = attr_.of(cast(owner));
    if (!key) return writeJson(json, stored);
    if constexpr (kIsSet) {
      // For a set, a key asks whether it is a member, and the answer is true or false.
      json.boolean(stored.contains(keyIn(key)));
    } else if constexpr (Attr::kKeyed) {
      const Value* entry = stored.find(keyIn(key));
      entry ? writeJson(json, *entry) : json.null();
    } else {
      // A key is certainly given at this point, so this throws.
      needNoKey(key);
    }
  }

  void set(PlainEntity& owner, Text key, Text value) const override {
    if constexpr (kIsSet) {
      needNoValue(value);
      attr_.insert(cast(owner), keyIn(key));
    } else if constexpr (EntityRef<Value>) {
      needNoValue(value);
      // An entity that is already there stays, with all it holds; setting it again changes
      // nothing.
      if (!child(owner, key)) store(cast(owner), key, create(cast(owner), key));
    } else {
      if (!value && !Attr::kKeyed) refuse("needs a value");
      // The text is converted before anything is stored, so a bad value leaves the owner as it
      // was. A keyed entry without a value gets a default one.
      store(cast(owner), key, value ? fromText<Value>(*value) : Value());
    }
  }

  void del(PlainEntity& owner, Text key) const override {
    if constexpr (Attr::kKeyed) {
      // Without a key the whole collection is emptied. The cast to void gives both branches the
      // same type.
      key ? void(attr_.del(cast(owner), keyIn(key))) : attr_.delAll(cast(owner));
    } else {
      // The default is read from a newly made owner, which lives until the end of this statement.
      // A key, or an attribute that cannot be set, is refused in `store`.
      store(cast(owner), key, attr_.of(*Fenna::make<Owner>()));
    }
  }

  Fenna::Ptr<PlainEntity> child(const PlainEntity& owner, Text key) const override {
    if constexpr (!EntityRef<Value>) {
      refuse("has no attributes of its own");
    } else if constexpr (Attr::kKeyed) {
      return writable(attr_.of(cast(owner)).get(keyIn(key)));
    } else {
      needNoKey(key);
      return writable(attr_.of(cast(owner)));
    }
  }

  Fenna::Ptr<PlainEntity> newChild(const PlainEntity& owner, Text key) const override {
    if constexpr (EntityRef<Value>) return writable(create(cast(owner), key));
    refuse("has no attributes of its own");
  }

  bool holdsEntities() const override { return EntityRef<Value>; }

  std::string keyText(std::string_view key) const override {
    if constexpr (Attr::kKeyed) return toText(keyIn(key));
    refuse("is no collection and has no keys");
  }

 private:
  using Owner = typename Attr::Owner;
  using Value = typename Attr::Value;

  // An attribute counts as a set if it has an `insert`.
  static constexpr bool kIsSet = requires { &Attr::insert; };

  // Unchecked: `owner` has to be of the type whose table holds this entry, as it is when the entry
  // was found through the entity's own `typeData`. Readers come through here as well, hence the
  // const_cast.
  static Owner& cast(const PlainEntity& owner) {
    return static_cast<Owner&>(const_cast<PlainEntity&>(owner));
  }

  static Fenna::Ptr<PlainEntity> writable(const Fenna::Ptr<const PlainEntity>& entity) {
    return Fenna::Ptr<PlainEntity>(const_cast<PlainEntity*>(entity.get()));
  }

  void needNoKey(Text key) const {
    if (key) refuse("is no collection and takes no [key]");
  }

  void needNoValue(Text value) const {
    if (value) refuse("takes no value");
  }

  auto keyIn(Text key) const {
    if (!key) refuse("is a collection and needs a [key]");
    return fromText<typename Attr::Key>(*key);
  }

  void store(Owner& owner, Text key, Value value) const {
    if constexpr (Attr::kKeyed) {
      // When the value carries its own key, the key of the path overwrites it, so the two cannot
      // differ.
      if constexpr (requires { attr_.keyField; }) value.*attr_.keyField = keyIn(key);
      attr_.set(owner, keyIn(key), value);
    } else if constexpr (requires { &Attr::set; }) {
      needNoKey(key);
      attr_.set(owner, value);
    } else {
      refuse("is fixed");
    }
  }

  // Makes the entity without attaching it, so `newChild` can use it for a rehearsal. An owner with
  // a `newEntry` makes its entries itself and is not told the key; otherwise the child is
  // constructed from the key, if the attribute has a `findOrCreate`.
  Value create(const Owner& owner, Text key) const {
    using Child = std::remove_const_t<typename Value::element_type>;
    if constexpr (requires { owner.newEntry; }) {
      if (!owner.newEntry) refuse("cannot make entries");
      return owner.newEntry();
    } else if constexpr (requires { &Attr::findOrCreate; }) {
      return Fenna::make<Child>(keyIn(key));
    } else {
      refuse("is absent, and only its owner can attach it");
    }
  }

  Attr attr_;
};

template <class T, AttributeId Id>
void addAttribute(TypeData& type) {
  // Most tables have gaps: an id for which the type has no `attrAt` adds nothing.
  if constexpr (requires { T::attrAt(Slot<Id>()); }) {
    constexpr auto kAttr = T::attrAt(Slot<Id>());
    type.attributes.push_back(
        std::make_unique<AttrDataOf<std::remove_const_t<decltype(kAttr)>>>(kAttr));
  }
}

template <class T, std::size_t... N>
TypeData typeDataOf(std::string_view module, std::index_sequence<N...>) {
  // The 128 values of N give four blocks of 32 ids: 0 to 31 become 130 to 161, 32 becomes 258, and
  // 127 becomes 545. The fold runs from left to right, which puts the attributes in the order of
  // their ids.
  TypeData type{std::string(module), typeName(typeid(T))};
  (addAttribute<T, 130 + N / 32 * 128 + N % 32>(type), ...);  // Every id that a Slot takes.
  return type;
}

/// Registers the tables of a module's entity types.
template <class... Types>
bool qorModuleIs(std::string_view module) {
  (registerType(typeid(Types), typeDataOf<Types>(module, std::make_index_sequence<128>())), ...);
  // Always true; a result lets the call initialise a constant, and the registration happens along
  // with that.
  return true;
}

}  // namespace Qor
