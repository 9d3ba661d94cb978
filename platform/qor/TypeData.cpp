/*
 * Keeps the table of each entity type and uses it to reach an attribute by a path in text.
 * `stepsOf` cuts the path into attribute names with optional keys. The steps before the last go
 * from entity to entity through `AttrData::child`; the last one is left to the AttrData that the
 * owner's table has under that name, which reads, sets or deletes. A type must be registered
 * before an entity of it is used here.
 */
#include "platform/qor/TypeData.h"

#include <fmt/ranges.h>

#include <span>
#include <typeindex>
#include <unordered_map>

namespace Qor {
namespace {

// Built at the first call, since types may be registered while other static objects are
// initialised, in no fixed order between .cpp files.
std::unordered_map<std::type_index, TypeData>& types() {
  static std::unordered_map<std::type_index, TypeData> all;
  return all;
}

struct Step {
  std::string_view attribute;
  AttrData::Text key;
};

/// The place of the ']' that closes the '[' at the start of `text`.
std::size_t closingBracket(std::string_view text) {
  int depth = 0;
  bool quoted = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (quoted && text[at] == '\\') {
      // Skips the escaped character, so that \" does not end the quotes.
      ++at;
    } else if (text[at] == '"') {
      quoted = !quoted;
    } else if (!quoted && text[at] == '[') {
      ++depth;
    } else if (!quoted && text[at] == ']' && --depth == 0) {
      // Brackets nest, and those in quotes do not count: for ["a]b"] the result is 6, not 3.
      return at;
    }
  }
  CharRange::cannotConvert(text, "a key with its closing ']'");
}

std::vector<Step> stepsOf(std::string_view path) {
  std::vector<Step> steps;
  while (true) {
    // The steps are views into the path, which has to outlive them. "a[k]/b" gives a with the key
    // k, then b without one.
    Step& step = steps.emplace_back(Step{path.substr(0, path.find_first_of("/["))});
    path.remove_prefix(step.attribute.size());
    if (path.starts_with('[')) {
      const std::size_t close = closingBracket(path);
      step.key = path.substr(1, close - 1);
      path.remove_prefix(close + 1);
    }
    if (path.empty()) return steps;
    if (!path.starts_with('/')) CharRange::cannotConvert(path, "'/'");
    path.remove_prefix(1);
  }
}

const AttrData& attributeAt(const PlainEntity& entity, const Step& step) {
  return entity.typeData().attribute(step.attribute);
}

/// The entity that owns the last step's attribute; null when one on the way is absent.
Fenna::Ptr<PlainEntity> ownerOfLast(const PlainEntity& root, std::span<const Step> steps) {
  Fenna::Ptr<PlainEntity> entity(const_cast<PlainEntity*>(&root));
  for (const Step& step : steps.first(steps.size() - 1)) {
    entity = attributeAt(*entity, step).child(*entity, step.key);
    if (!entity) break;
  }
  return entity;
}

void set(PlainEntity& entity, std::span<const Step> steps, AttrData::Text value) {
  const Step& step = steps.front();
  const AttrData& attribute = attributeAt(entity, step);
  if (steps.size() == 1) return attribute.set(entity, step.key, value);
  if (!attribute.child(entity, step.key)) {
    // A rehearsal on an entity that nobody sees, so that an error further on leaves no trace.
    set(*attribute.newChild(entity, step.key), steps.subspan(1), value);
    attribute.set(entity, step.key, std::nullopt);
  }
  // Fetches the child that `set` has just stored; the rehearsal ran on another one. If a and b are
  // both absent, "a/b/c" thus sets c four times, but only once below the real root.
  if (const auto child = attribute.child(entity, step.key)) set(*child, steps.subspan(1), value);
}

}  // namespace

void registerType(const std::type_info& type, TypeData data) {
  // A type that is already registered keeps its first table.
  types().emplace(type, std::move(data));
}

const TypeData& PlainEntity::typeData() const {
  // Looks up the entity's dynamic type, not PlainEntity.
  const auto registered = types().find(typeid(*this));
  QOR_ASSERT(registered != types().end());
  return registered->second;
}

const AttrData& TypeData::attribute(std::string_view attributeName) const {
  std::vector<std::string_view> names;
  for (const auto& each : attributes) {
    if (each->name() == attributeName) return *each;
    names.push_back(each->name());
  }
  throw Exception(fmt::format("{} has no attribute '{}'; it has {}", name, attributeName,
                              fmt::join(names, ", ")));
}

void AttrData::refuse(std::string_view why) const {
  throw MutatorException(fmt::format("{} {}", name_, why));
}

std::string_view leadingPath(std::string_view text) {
  std::size_t end = text.find_first_of(" \t[");
  while (end != std::string_view::npos && text[end] == '[') {
    // Goes on behind the key, whose blanks belong to the path: "a[x y]/b rest" gives "a[x y]/b".
    end = text.find_first_of(" \t[", end + closingBracket(text.substr(end)));
  }
  return text.substr(0, end);
}

void writeEntity(JsonWriter& json, const PlainEntity* entity) {
  if (!entity) return json.null();
  json.beginObject();
  for (const auto& attribute : entity->typeData().attributes) {
    json.key(attribute->name());
    attribute->write(json, *entity, std::nullopt);
  }
  json.endObject();
}

void setByPath(PlainEntity& root, std::string_view path, Optional<std::string_view> value) {
  set(root, stepsOf(path), value);
}

void delByPath(PlainEntity& root, std::string_view path) {
  const std::vector<Step> steps = stepsOf(path);
  // If an entity on the way is absent, there is nothing to remove, and that is no error.
  if (const auto owner = ownerOfLast(root, steps)) {
    attributeAt(*owner, steps.back()).del(*owner, steps.back().key);
  }
}

Place placeByPath(const PlainEntity& root, std::string_view path) {
  const std::vector<Step> steps = stepsOf(path);
  const auto owner = ownerOfLast(root, steps);
  if (!owner) return {};
  const Step& last = steps.back();
  const AttrData& attribute = attributeAt(*owner, last);
  // An attribute of entities leads to the child itself, which may be null.
  if (attribute.holdsEntities()) return {attribute.child(*owner, last.key), std::nullopt};
  if (!last.key) throw Exception(fmt::format("{} is neither an entity nor an entry", path));
  // The key is normalised, so that different spellings of one key give the same place.
  return {owner, attribute.keyText(*last.key)};
}

std::string getByPath(const PlainEntity& root, std::string_view path) {
  const std::vector<Step> steps = stepsOf(path);
  JsonWriter json;
  if (const auto owner = ownerOfLast(root, steps)) {
    attributeAt(*owner, steps.back()).write(json, *owner, steps.back().key);
  } else {
    json.null();
  }
  return json.text();
}

}  // namespace Qor
