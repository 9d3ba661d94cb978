/*
 * Keeps a table's fault and the reports of damage. Reads reach `failRead` through `checkRead` once
 * a fault is set, and lifting the fault republishes each registered collection.
 */
#include "platform/mempa/Mempa.h"

#include <fmt/format.h>

namespace Mempa {

const Manager& processManager() {
  static const Manager manager("rova");
  return manager;
}

void Table::corruptionIs(Qor::Optional<std::string> keyText) { fault_ = Fault{std::move(keyText)}; }

void Table::corruptionDel() {
  if (!fault_) return;
  // Cleared before the rewrites, so that a reader who hears of an entry can read it.
  fault_.reset();
  for (const Rewrite rewrite : rewrites_) rewrite(*this);
}

void Table::reportReceived(std::string text) const {
  ++reports_;
  lastReport_ = std::move(text);
}

void Table::failRead(Qor::Optional<std::string> keyText) const {
  // A fault on one key spares reads of other keys; a fault without a key spares none.
  if (fault_->keyText && keyText != fault_->keyText) return;
  const std::string table = Qor::typeName(typeid(*this));
  throw CorruptionDetected(keyText ? fmt::format("{}: the entry {} is damaged", table, *keyText)
                                   : fmt::format("{}: the table is damaged", table));
}

}  // namespace Mempa
