/*
 * Plays the agents around the library by answering, in tasks, what it finds in the shared state. A
 * change only puts a key into a backlog through review(); the task then hands the key to answer(),
 * which reads the state as it is by that time and writes or removes the matching output. Routing
 * and ipsec watch their own inputs. Hardware and probes watch nothing themselves: DataPlaneSm
 * follows the path status and passes them the indexes to review.
 */
#include "host/Neighbours.h"

#include "platform/qorfenna/Backlog.h"
#include "platform/qorfenna/EntryWatch.h"
#include "platform/qorfenna/ReactorMap.h"

namespace Rova {
namespace {

constexpr Brumo::TaskPriority kPriority = 3;

/// Collects the keys that need an answer and answers them in a task.
template <class Key>
class NeighbourSm : public Fenna::Reactor {
 public:
  // Changes no shared state, so it can be called from the middle of a notification; the writing is
  // left to the task.
  void review(const Key& key) {
    if (backlog_.add(key)) task_->scheduleTask();
  }

 protected:
  NeighbourSm(const SharedState& state, const Ptr<Brumo::TaskScheduler>& scheduler, String name)
      : state_(state), task_(Brumo::Task::TaskIs(scheduler, kPriority, std::move(name))) {
    watch(task_, Brumo::Task::runId,
          [this] { backlog_.drain(*task_, [this](const Key& key) { answer(key); }); });
  }

  // Gets a key and not the change behind it. An implementation has to look up the current input,
  // treat a missing one as a removal, and give the same result when asked again.
  virtual void answer(const Key& key) = 0;

  const SharedState& state_;

 private:
  const Ptr<Brumo::Task> task_;
  QorFenna::Backlog<Key> backlog_;
};

/// A next hop in its VRF; with the unset address, the VRF itself.
using Nexthop = std::pair<L3::VrfName, Kerno::IpGenAddr>;

/// Each VRF has one FEC, with a via for every interface that is up: the first host of its subnet.
class RoutingSm final : public NeighbourSm<Nexthop> {
 public:
  RoutingSm(const SharedState& state, const Ptr<Brumo::TaskScheduler>& scheduler)
      : NeighbourSm(state, scheduler, "Routing") {
    // Answers left from an earlier run are dropped before anything is followed; the VRF reactors
    // then ask again for each next hop that is registered.
    state.nexthopStatus()->vrfDelAll();
    state.forwardingGenStatus()->fecDelAll();
    vrfs_.follow(state.nexthopConfig(), Routing::NexthopConfig::vrfId);
    // Address, VRF and link state are the three things that decide whether an interface gives a
    // via, so a change of any of them ends in handleIntf.
    addresses_.follow(state.ipStatus(), Ip::Status::ipIntfStatusId,
                      Ip::IpIntfStatus::activeAddrWithMaskId,
                      &RoutingSm::handleIntf<Kerno::IpAddrWithMask>);
    intfVrfs_.follow(state.ipStatus(), Ip::Status::ipIntfStatusId, Ip::IpIntfStatus::vrfId,
                     &RoutingSm::handleIntf<L3::VrfName>);
    links_.follow(state.allIntfStatusDir(), Interface::AllIntfStatusDir::intfStatusId,
                  Interface::IntfStatus::operStatusId,
                  &RoutingSm::handleIntf<Interface::OperStatus>);
  }

 private:
  struct VrfReactor final : Qor::NotifieeConst<Routing::NexthopVrfConfig, RoutingSm> {
    VrfReactor(Ptr<const Routing::NexthopVrfConfig> config, RoutingSm& routing)
        : NotifieeConst(std::move(config), routing) {
      watch(notifier(), Routing::NexthopVrfConfig::nexthopId, &VrfReactor::review);
      reviewAll();
    }

    void review(const Kerno::IpGenAddr& addr) { owner().review({notifier()->vrfName(), addr}); }

    void reviewAll() {
      // The unset address asks for the VRF's own status and FEC.
      review({});
      for (const auto& [addr, entry] : notifier()->nexthop()) review(addr);
    }

    // With the VRF's config gone, answer() finds nothing under its name and withdraws both the
    // status and the FEC.
    void onZombie() override { reviewAll(); }
  };

  template <class Value>
  void handleIntf(const Kerno::IntfId& /*intf*/, const Value* /*was*/, const Value* /*now*/) {
    // An interface that moves concerns the VRF it leaves as well as the one it joins, so the FEC
    // of each followed VRF is worked out anew. The next hops need no review, as they refer to the
    // FEC by an id that stays the same.
    for (const auto& [vrfName, reactor] : vrfs_) review({vrfName, {}});
  }

  void answer(const Nexthop& nexthop) override {
    const auto& [vrfName, addr] = nexthop;
    const auto config = state_.nexthopConfig()->vrf(vrfName);
    // Tested before the address, because without a config a next hop's key and the VRF's own key
    // call for the same removal.
    if (!config) {
      state_.nexthopStatus()->vrfDel(vrfName);
      state_.forwardingGenStatus()->fecDel(fecIdOf(vrfName));
    } else if (!addr) {
      state_.forwardingGenStatus()->fecIs({fecIdOf(vrfName), viasOf(vrfName)});
      state_.nexthopStatus()->vrfIs(vrfName);
    } else if (config->nexthopHas(addr)) {
      // Creates the VRF status if need be, so a next hop does not depend on the VRF's own key
      // having been answered first.
      state_.nexthopStatus()->vrfIs(vrfName)->nexthopIs({addr, fecIdOf(vrfName)});
    } else if (const auto status = state_.nexthopStatus()->vrf(vrfName)) {
      // Looks the status up without creating it: a next hop that is no longer registered must not
      // bring a VRF status into being.
      status->nexthopDel(addr);
    }
  }

  Tessel::Fib::FecId fecIdOf(const L3::VrfName& vrfName) {
    const auto [fecId, isNew] = fecIds_.findOrInsert(vrfName);
    // The reference points into the map, which already counts the new entry: the first VRF gets 1,
    // the second 2. Entries are not erased, so ids stay unique and a VRF that comes back finds its
    // old one.
    if (isNew) fecId = Tessel::Fib::FecId(fecIds_.size());
    return fecId;
  }

  std::vector<Tessel::FibGen::Via> viasOf(const L3::VrfName& vrfName) const {
    std::vector<Tessel::FibGen::Via> vias;
    for (const auto& [intf, ip] : state_.ipStatus()->ipIntfStatus()) {
      const auto link = state_.allIntfStatusDir()->intfStatus(intf);
      // An interface without a link status counts as up, so one that has only an address and a VRF
      // still gives a via.
      const bool up = !link || link->operStatus() == Interface::OperStatus::up;
      if (up && ip->vrf() == vrfName && ip->activeAddrWithMask()) {
        vias.push_back({.hop = gatewayOf(ip->activeAddrWithMask()), .intfId = intf});
      }
    }
    return vias;
  }

  static Kerno::IpAddr gatewayOf(const Kerno::IpAddrWithMask& subnet) {
    const auto hostBits = static_cast<U32>(U64{UINT32_MAX} >> subnet.length);
    return Kerno::IpAddr((subnet.address.value32() & ~hostBits) + 1);
  }

  Qor::Map<L3::VrfName, Tessel::Fib::FecId> fecIds_;
  QorFenna::ReactorMap<L3::VrfName, VrfReactor> vrfs_{*this};
  QorFenna::EntryWatch<Ip::IpIntfStatus, Kerno::IpAddrWithMask> addresses_{*this};
  QorFenna::EntryWatch<Ip::IpIntfStatus, L3::VrfName> intfVrfs_{*this};
  QorFenna::EntryWatch<Interface::IntfStatus, Interface::OperStatus> links_{*this};
};

class IpsecSm final : public NeighbourSm<Ipsec::ConnectionKey> {
 public:
  IpsecSm(const SharedState& state, const Ptr<Brumo::TaskScheduler>& scheduler)
      : NeighbourSm(state, scheduler, "Ipsec") {
    state.ipsecPathStatusDir()->ipsecPathStatusDelAll();
    watch(state.ipsecPathConfigDir(), Ipsec::Path::PathConnConfig::ipsecPathConfigId,
          &IpsecSm::review);
  }

 private:
  void answer(const Ipsec::ConnectionKey& key) override {
    const auto* config = state_.ipsecPathConfigDir()->ipsecPathConfig().find(key);
    if (!config) return void(state_.ipsecPathStatusDir()->ipsecPathStatusDel(key));
    // Copied before the status is written: the writes notify whoever watches, and a reaction that
    // changes the config could leave the pointer stale.
    const U64 genId = config->genId;
    const auto status = state_.ipsecPathStatusDir()->ipsecPathStatusIs(key);
    status->statusStateIs(Ipsec::Path::StatusState::usable);
    // Zero means that no id was given yet. Counting up before use makes the first id 1, and a
    // connection keeps its id when only its generation changes.
    if (status->encapId() == 0) status->encapIdIs(++lastEncapId_);
    status->connectionStateIs(Ipsec::Path::ConnectionState::established);
    // Written last, so that whoever sees the new generation finds the state and the encap id
    // already in place.
    status->genIdIs(genId);
  }

  U32 lastEncapId_ = 0;
};

class HardwareSm final : public NeighbourSm<RovaPathIndex> {
 public:
  HardwareSm(const SharedState& state, const Ptr<Brumo::TaskScheduler>& scheduler)
      : NeighbourSm(state, scheduler, "Hardware") {
    state.hwPathStatus()->hwPathStatusListDelAll();
  }

 private:
  void answer(const RovaPathIndex& index) override {
    const auto path = state_.pathStatusEntry(index);
    // A path whose status has gone and one that is not up are treated alike: the hardware entry is
    // removed.
    if (!path || path->pathInfo().pathState != PathState::up) {
      return void(state_.hwPathStatus()->hwPathStatusListDel(index));
    }
    const PathKey key = path->pathKey();
    const auto entry = state_.hwPathStatus()->hwPathStatusListIs(index);
    entry->hwPathKeyIs({key.srcAddr, key.dstAddr, key.vrfId, key.dstPort});
    entry->ipsecEncapIdIs(path->pathInfo().ipsecEncapId);
    // The path's own index serves as the ARP index, which keeps the two in step and distinct from
    // path to path.
    entry->hwArpIndexIs(index.value());
  }
};

class ProbesSm final : public NeighbourSm<RovaPathIndex> {
 public:
  ProbesSm(const SharedState& state, const Ptr<Brumo::TaskScheduler>& scheduler)
      : NeighbourSm(state, scheduler, "Probes") {
    state.pomoSessStateStatus()->sessionStateDelAll();
  }

 private:
  void answer(const RovaPathIndex& index) override {
    const auto path = state_.pathStatusEntry(index);
    Qor::Optional<Pomo::PomoSessKey> wanted;
    if (path && path->programmed()) wanted = {path->pathKey().vrfId, index.value()};

    const auto& sessions = state_.pomoSessStateStatus();
    // The session key contains the VRF id, so the index alone does not find an old session. If
    // path 5 moves from VRF id 1 to 2, the session {1, 5} is deleted here and {2, 5} is added
    // below. take() also empties the slot, which is why it is filled again for a wanted session.
    if (const auto old = sessionOf_.take(index); old && old != wanted) {
      sessions->sessionStateDel(*old);
    }
    if (wanted) {
      sessionOf_[index] = *wanted;
      sessions->sessionStateIs({.key = *wanted, .active = true, .lastActiveTime = 1});
    }
  }

  Qor::Map<RovaPathIndex, Pomo::PomoSessKey> sessionOf_;
};

/// Tells hardware and probes, either of which may be absent, of the paths that concern them.
class DataPlaneSm final : public Fenna::Reactor {
 public:
  DataPlaneSm(const SharedState& state, Ptr<HardwareSm> hardware, Ptr<ProbesSm> probes)
      : hardware_(std::move(hardware)), probes_(std::move(probes)) {
    // Needs both neighbour pointers in place, because a path reactor tells them of its path as
    // soon as it is constructed.
    vrfs_.follow(state.pathStatusDir(), PathStatusDir::pathStatusId);
  }

 private:
  struct VrfReactor;

  struct PathReactor final : Qor::NotifieeConst<PathStatusEntry, VrfReactor> {
    PathReactor(Ptr<const PathStatusEntry> path, VrfReactor& vrf)
        : NotifieeConst(std::move(path), vrf) {
      // The key matters to both, as hardware copies its addresses and probes use its VRF id. The
      // path info matters to hardware alone, and the programmed flag to probes alone.
      watch(notifier(), PathStatusEntry::pathKeyId, [this] { tellBoth(); });
      watch(notifier(), PathStatusEntry::pathInfoId, [this] { tell(plane().hardware_); });
      watch(notifier(), PathStatusEntry::programmedId, [this] { tell(plane().probes_); });
      tellBoth();
    }

    // The index is still readable here; the neighbours look it up later in their tasks and clear
    // what they hold for a path that is gone.
    void onZombie() override { tellBoth(); }

    void tellBoth() {
      tell(plane().hardware_);
      tell(plane().probes_);
    }

    void tell(const Ptr<NeighbourSm<RovaPathIndex>>& neighbour) {
      if (neighbour) neighbour->review(notifier()->pathIndex());
    }

    const DataPlaneSm& plane() const { return owner().owner(); }
  };

  struct VrfReactor final : Qor::NotifieeConst<PathStatus, DataPlaneSm> {
    VrfReactor(Ptr<const PathStatus> status, DataPlaneSm& plane)
        : NotifieeConst(std::move(status), plane) {
      paths.follow(notifier(), PathStatus::pathStatusEntryId);
    }

    using NotifieeConst::owner;

    QorFenna::ReactorMap<RovaPathIndex, PathReactor> paths{*this};
  };

  const Ptr<NeighbourSm<RovaPathIndex>> hardware_;
  const Ptr<NeighbourSm<RovaPathIndex>> probes_;
  // Declared after the neighbours and so destroyed before them: no path reactor outlives the
  // pointers that it uses.
  QorFenna::ReactorMap<L3::VrfName, VrfReactor> vrfs_{*this};
};

}  // namespace

std::vector<Ptr<Fenna::Reactor>> startNeighbours(const std::set<Neighbour>& without,
                                                 const SharedState& state,
                                                 const Ptr<Brumo::TaskScheduler>& scheduler) {
  const auto start = [&]<class Sm>(Neighbour neighbour, Ptr<Sm>& sm) {
    // A neighbour left out stays null and is not constructed, so its tables are not emptied either
    // and belong to the script.
    if (!without.contains(neighbour)) sm = Fenna::make<Sm>(state, scheduler);
  };
  Ptr<RoutingSm> routing;
  Ptr<IpsecSm> ipsec;
  Ptr<HardwareSm> hardware;
  Ptr<ProbesSm> probes;
  start(Neighbour::routing, routing);
  start(Neighbour::ipsec, ipsec);
  start(Neighbour::hardware, hardware);
  start(Neighbour::probes, probes);
  // Hardware and probes are not in the result themselves; the DataPlaneSm keeps them alive. The
  // entries for routing and ipsec are null when those are left out.
  return {routing, ipsec, Fenna::make<DataPlaneSm>(state, hardware, probes)};
}

}  // namespace Rova
