/// A small model with one attribute of every kind.
#pragma once

#include "platform/fenna/Reactor.h"
#include "platform/qor/Entity.h"
#include "testing/Testing.h"

namespace Sample {

// The values are 1, 2 and 7, so they neither start at 0 nor run without a gap.
QOR_ENUM(Colour, red = 1, green, blue = 7);

// Holds 0 to 9; `Level(10)` throws a RangeException.
struct Level : Qor::Ordinal<Level, U8, 9> {
  using Ordinal::Ordinal;
};

struct Tag {
  std::string name;
  Level level;
  Colour colour = Colour::red;
  QOR_VALUE(Tag, name, level, colour);
};

class Leaf : public Qor::Entity {
 public:
  QOR_ENTITY(Leaf);
  QOR_KEY(130, name, std::string);
  // A new leaf has size 5, so setting 5 on it changes nothing.
  QOR_ATTR(131, size, S16, 5);
};

class Tree : public Qor::Entity {
 public:
  QOR_ENTITY(Tree);
  QOR_ATTR(130, title, std::string);
  QOR_COUNTER(131, count, U32);
  QOR_SET(132, member, std::string);
  QOR_MAP(133, note, std::string, std::string);
  QOR_VALUES(134, tag, Tag, name);
  QOR_CHILDREN(135, leaf, Leaf);
  // Unlike `leaf`, the key is independent of the leaf's name, so another leaf can take the place
  // of the one under a key.
  QOR_MAP(136, graft, std::string, Fenna::Ptr<Leaf>);
  QOR_ATTR(258, lookalike, int);  ///< Shares its bit in the publisher's filter with `title`.
};

using Events = std::vector<std::string>;

// A null pointer means no entry and gives "-", which keeps it apart from an entry that holds an
// empty string.
inline std::string textOf(const std::string* value) { return value ? *value : "-"; }

}  // namespace Sample
