/// Turns the binding requests that our STUN server has seen into STUN vias of remote peers, and
/// tells the server which bindings are in use.
///
/// Reads the server's bindings and the active paths per binding. Writes the vias in `RovaStunInput`
/// and the binding keys in use. The router id that a binding claims is taken on trust: that is how
/// unknown peers are learnt.
#pragma once

#include <set>

#include "platform/fenna/Reactor.h"
#include "types/RovaTypes.h"

namespace Rova {

/// The peer and WAN id that a binding claims; the default record unless both are usable.
RovaStunBrkeyToPeer getBindingResponseToPeerInfo(const Stun::StunBindingResponse& binding);

class RovaStunInputSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(RovaStunInputSm);
  RovaStunInputSm(Ptr<const Stun::ServerStatus> stunServerStatus, Ptr<RovaStunInput> rovaStunInput,
                  Ptr<RovaDb> rovaDb, Ptr<Stun::StunUserStatus> rovaStunUserStatus);

 private:
  /// A via is known by its peer and WAN id.
  using ViaKey = std::pair<Kerno::IpGenAddr, RovaWanId>;

  void handleInitialized();
  void doCleanup() override;

  void handleStunBindingInfo();
  void handleStunBindingInfo(const Stun::StunResponseKey& key);
  void addStunInput(const RovaStunBrkeyToPeer& info, const Stun::StunBindingResponse& binding);
  void deleteStunInput(const Stun::StunResponseKey& key);
  void writeVia(const ViaKey& via, const Stun::StunBindingResponse& binding);
  void withdrawVia(const ViaKey& via, const Stun::StunResponseKey& key);
  Qor::Optional<Stun::StunBindingResponse> remainingBinding(const ViaKey& via) const;

  void handleActivePathCount();
  void handleActivePathCount(const Stun::StunResponseKey& key);

  const Ptr<const Stun::ServerStatus> stunServerStatus_;
  const Ptr<RovaStunInput> rovaStunInput_;
  const Ptr<RovaDb> rovaDb_;
  const Ptr<Stun::StunUserStatus> rovaStunUserStatus_;

  Qor::Map<Stun::StunResponseKey, RovaStunBrkeyToPeer> rovaStunBrkeyToPeer_;
  /// The reverse. After a NAT rebinding a via has several keys, until the old ones expire.
  Qor::Map<ViaKey, std::set<Stun::StunResponseKey, std::greater<>>> viaToBrkeys_;
};

Ptr<RovaStunInputSm> rovaStunInputSmFactory(const Ptr<const Stun::ServerStatus>& stunServerStatus,
                                            const Ptr<RovaStunInput>& rovaStunInput,
                                            const Ptr<RovaDb>& rovaDb,
                                            const Ptr<Stun::StunUserStatus>& rovaStunUserStatus);

}  // namespace Rova
