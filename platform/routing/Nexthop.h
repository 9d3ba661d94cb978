/// Next-hop resolution: a client registers addresses per VRF, the routing library says which FEC
/// each resolves to, and a `FibMonitorHelperSm` tells the client which ones to look at again.
#pragma once

#include "platform/fenna/Reactor.h"
#include "platform/routing/Fib.h"

namespace Brumo {
class TaskScheduler;
}

namespace Routing {

QOR_ENUM(NexthopStatusFecIdType, resolvedFecId, routeFecId);

struct NexthopConfigEntry {
  Kerno::IpGenAddr addr;
  QOR_VALUE(NexthopConfigEntry, addr);
};

class NexthopVrfConfig : public Qor::Entity {
 public:
  QOR_ENTITY(NexthopVrfConfig);
  QOR_KEY(258, vrfName, L3::VrfName);
  QOR_ATTR(259, fecIdType, NexthopStatusFecIdType);
  QOR_VALUES(260, nexthop, NexthopConfigEntry, addr);
};

class NexthopConfig : public Qor::Entity {
 public:
  QOR_ENTITY(NexthopConfig);
  QOR_CHILDREN(258, vrf, NexthopVrfConfig);

  /// Registers a VRF; one that is registered stays as it is.
  Fenna::Ptr<NexthopVrfConfig> vrfIs(const L3::VrfName& name, NexthopStatusFecIdType fecIdType);
};

struct NexthopStatusEntry {
  Kerno::IpGenAddr addr;
  Tessel::Fib::FecId fecId;  ///< None while the address does not resolve.
  QOR_VALUE(NexthopStatusEntry, addr, fecId);
};

class NexthopVrfStatus : public Qor::Entity {
 public:
  QOR_ENTITY(NexthopVrfStatus);
  QOR_KEY(258, vrfName, L3::VrfName);
  QOR_VALUES(259, nexthop, NexthopStatusEntry, addr);

  bool isNexthopResolved(const Kerno::IpGenAddr& addr) const;
};

class NexthopStatus : public Qor::Entity {
 public:
  QOR_ENTITY(NexthopStatus);
  QOR_CHILDREN(258, vrf, NexthopVrfStatus);
};

/// The addresses that wait for their client. Only additions are published, so the client can drain
/// it from its handler without being called again.
class NexthopBacklog : public Qor::Entity {
 public:
  QOR_ENTITY(NexthopBacklog);
  QOR_SET(259, backlog, Kerno::IpGenAddr);

  bool backlogDel(const Kerno::IpGenAddr& addr) { return backlog_.erase(addr); }
  void backlogDelAll() { backlog_.clear(); }
};

/// Puts an address into the backlog when it resolves, stops resolving or changes its FEC, and when
/// its FEC appears, changes or goes. It reports inside the notification, and so needs no task.
class FibMonitorHelperSm : public Fenna::Reactor {
 public:
  FENNA_CREATOR(FibMonitorHelperSm);
  FibMonitorHelperSm(Fenna::String name, Fenna::Ptr<const NexthopVrfStatus> nexthopVrfStatus,
                     Fenna::Ptr<NexthopBacklog> backlog,
                     const Fenna::Ptr<const Tessel::FibGen::ForwardingStatus>& forwardingStatus,
                     const Fenna::Ptr<Brumo::TaskScheduler>& scheduler);

  const Fenna::String& name() const { return name_; }

 private:
  void handleNexthop(const Kerno::IpGenAddr& addr);
  void handleFec(Tessel::Fib::FecId fecId);
  /// Files the address under the FEC that it has now; returns whether that is another one.
  bool refile(const Kerno::IpGenAddr& addr);

  const Fenna::String name_;
  const Fenna::Ptr<const NexthopVrfStatus> nexthopVrfStatus_;
  const Fenna::Ptr<NexthopBacklog> backlog_;
  Qor::Map<Kerno::IpGenAddr, Tessel::Fib::FecId> fecOfAddr_;
  Qor::Set<std::pair<Tessel::Fib::FecId, Kerno::IpGenAddr>> addrsByFec_;
};

}  // namespace Routing
