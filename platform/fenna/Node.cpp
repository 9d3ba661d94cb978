#include "platform/fenna/Node.h"

namespace Fenna {

void Node::lastUserGoneImpl() const {
  // Teardown runs handlers, which take and drop references. Holding one of our own meanwhile
  // keeps the count from reaching zero a second time.
  users_ = 1;
  const_cast<Node*>(this)->lastUserGone();
  QOR_ASSERT(users_ == 1);
  Qor::AllocTrackTypeInfo::trackDeallocation(tracker_);
  delete this;
}

}  // namespace Fenna
