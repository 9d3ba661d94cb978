/// The tables of the entity types, and access to any attribute by its name and in text.
///
/// A path leads from a root entity to an attribute, such as
/// `pathGroupConfig[internet]/localIntf[Ethernet1]`. A bad path or value throws Qor::Exception and
/// changes nothing.
#pragma once

#include <memory>
#include <vector>

#include "platform/qor/Entity.h"
#include "platform/qor/Json.h"

namespace Qor {

/// Stores `value` at `path`. Entities on the way are created; so is the last one, or the member of
/// a set, for which no value is given.
void setByPath(PlainEntity& root, std::string_view path, Optional<std::string_view> value = {});
/// Removes an entry, empties a collection, or gives a single value its default again.
void delByPath(PlainEntity& root, std::string_view path);
/// What is at `path`, as JSON: null for an entry that is absent.
std::string getByPath(const PlainEntity& root, std::string_view path);

/// Where a path leads: to an entity, or to an entry of one of its collections of values, whose key
/// is then given in its text form.
struct Place {
  Fenna::Ptr<PlainEntity> entity;  ///< Null when one on the way is absent.
  Optional<std::string> key;
};
Place placeByPath(const PlainEntity& root, std::string_view path);

/// The path at the start of `text`: up to the first blank that is not inside a key.
std::string_view leadingPath(std::string_view text);

void writeEntity(JsonWriter& json, const PlainEntity* entity);

/// One attribute of a type. `key` is given for an entry of a collection.
class AttrData {
 public:
  using Text = Optional<std::string_view>;

  AttrData(AttributeId id, std::string_view name) : id_(id), name_(name) {}
  virtual ~AttrData() = default;

  AttributeId id() const { return id_; }
  std::string_view name() const { return name_; }

  virtual void write(JsonWriter& json, const PlainEntity& owner, Text key) const = 0;
  virtual void set(PlainEntity& owner, Text key, Text value) const = 0;
  virtual void del(PlainEntity& owner, Text key) const = 0;
  /// The entity that the attribute holds; null when there is none at present.
  virtual Fenna::Ptr<PlainEntity> child(const PlainEntity& owner, Text key) const = 0;
  /// A new entity, as `set` would put it there, that nothing holds yet.
  virtual Fenna::Ptr<PlainEntity> newChild(const PlainEntity& owner, Text key) const = 0;
  virtual bool holdsEntities() const = 0;
  /// The key read and written again in its own text form.
  virtual std::string keyText(std::string_view key) const = 0;

 protected:
  [[noreturn]] void refuse(std::string_view why) const;

 private:
  AttributeId id_;
  std::string_view name_;
};

struct TypeData {
  std::string module;
  std::string name;
  std::vector<std::unique_ptr<const AttrData>> attributes;  ///< By id.

  /// Throws for an unknown name, with the names that exist.
  const AttrData& attribute(std::string_view attributeName) const;
};

void registerType(const std::type_info& type, TypeData data);

}  // namespace Qor
