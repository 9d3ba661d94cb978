/// Turns the binding requests that our STUN server has seen into STUN vias of remote peers, and
/// tells the server which bindings are in use.
#pragma once

#include "platform/fenna/Reactor.h"
#include "types/RovaTypes.h"

namespace Rova {

class RovaStunInputSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaStunInputSm);
  RovaStunInputSm(Ptr<const Stun::ServerStatus> stunServerStatus, Ptr<RovaStunInput> rovaStunInput,
                  Ptr<RovaDb> rovaDb, Ptr<Stun::StunUserStatus> rovaStunUserStatus);
};

Ptr<RovaStunInputSm> rovaStunInputSmFactory(const Ptr<const Stun::ServerStatus>& stunServerStatus,
                                            const Ptr<RovaStunInput>& rovaStunInput,
                                            const Ptr<RovaDb>& rovaDb,
                                            const Ptr<Stun::StunUserStatus>& rovaStunUserStatus);

}  // namespace Rova
