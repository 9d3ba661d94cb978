/// Dedup handles: one shared node per value, which leaves its table with its last user.
#pragma once

#include "platform/fenna/Node.h"
#include "platform/qor/Collections.h"

namespace Brumo {

template <class Value>
class DedupTable : public Fenna::Node {
 public:
  class Handle final : public Fenna::Node {
   public:
    Handle(DedupTable& table, const Value& value) : table_(&table), value_(value) {}
    ~Handle() override { table_->handles_.erase(value_); }

    const Value& dedupValue() const { return value_; }

   private:
    const Fenna::Ptr<DedupTable> table_;
    const Value value_;
  };

  /// The one handle of `value`, made when there is none.
  Fenna::Ptr<const Handle> dedup(const Value& value) {
    if (const Handle* present = handles_.get(value)) return Fenna::Ptr<const Handle>(present);
    auto handle = Fenna::make<Handle>(*this, value);
    handles_[value] = handle.get();
    return handle;
  }

  std::size_t size() const { return handles_.size(); }

 private:
  Qor::Map<Value, const Handle*> handles_;
};

}  // namespace Brumo
