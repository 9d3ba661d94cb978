/// A directory of the state database: entities of any type, looked up and watched by name.
#pragma once

#include <functional>

#include "platform/qor/Entity.h"

namespace Qor {

class Dir : public Entity {
 public:
  QOR_ENTITY(Dir);
  QOR_MAP(266, entry, Fenna::String, Fenna::Ptr<PlainEntity>);

  /// The entry as a `T`; null when it is absent or something else.
  template <class T>
  Fenna::Ptr<T> entityPtr(const Fenna::String& name) const {
    return Fenna::dynamicCast<T>(entry(name));
  }

  /// Makes the entries that are asked for by name alone, through the type's table.
  std::function<Fenna::Ptr<PlainEntity>()> newEntry;
};

}  // namespace Qor
