// The world is small, so that events keep running into each other: three groups, three
// interfaces, three VRFs and three peers, with two or three values for everything else.
#include "host/tests/churn/Events.h"

#include "host/tests/churn/Checks.h"
#include "platform/mempa/Mempa.h"
#include "platform/qor/TypeData.h"

namespace Rova::Churn {
namespace {

using fmt::format;
using std::string;
using Testing::intf;

// Counts the rounds of the main loop in tell(). The furnishing at the start, the task runs, the
// checks and the comparisons come on top.
constexpr int kEventsPerHistory = 300;

// An empty `value` selects the form of setByPath without a value. To set an empty string, a caller
// passes a pair of quotes, "\"\"". Path and value are captured by copy, because the event is
// applied long after its maker has returned.
Event set(const string& path, const string& value = {}) {
  return {format("set {} {}", path, value), [=](Rig& rig) {
            value.empty() ? Qor::setByPath(rig.state(), path)
                          : Qor::setByPath(rig.state(), path, value);
          }};
}

Event del(const string& path) {
  return {"del " + path, [=](Rig& rig) { Qor::delByPath(rig.state(), path); }};
}

/// Both at once: no task runs between them.
Event operator+(const Event& first, const Event& second) {
  // The copies of both parts make one event with a text of two or more lines. When a failing
  // history is shortened, the parts stay or go together, so a sequence that makes sense only as a
  // whole belongs in one sum.
  return {first.text + "\n" + second.text, [=](Rig& rig) {
            first.apply(rig);
            second.apply(rig);
          }};
}

/// Calls `change` for one entry of a neighbour's table, if it has any. The neighbour's own view
/// of shared memory is never damaged.
template <class Table, class Change>
void withEntry(const Table& table, U32 pick, Change change) {
  // The entry is chosen only when the event is applied, since the size of the table is unknown
  // while the story is told. The modulo makes any `pick` valid: 7 among 3 entries is entry 1. The
  // check for emptiness also keeps the modulo from dividing by zero.
  const typename Table::Collection& entries = table;
  if (!entries.empty()) change(std::next(entries.begin(), pick % entries.size())->second);
}

/// Damages a table in shared memory throughout, or at the entry that `pick` chooses.
template <class Table, class Entries>
Mempa::Table& damage(Table& table, const Entries& entries, U32 pick, bool throughout) {
  // The key is looked up in the plain collection, as in withEntry, so choosing an entry does not
  // itself count as a read of the damaged table.
  const typename Entries::Collection& plain = entries;
  if (throughout) {
    table.corruptionIs();
  } else if (!plain.empty()) {
    table.corruptionOfKeyIs(std::next(plain.begin(), pick % plain.size())->first);
  }
  // Returned as the common base type, so that damagedTable() can count reports and heal without
  // knowing which table was hit. With an empty table and `throughout` false, nothing is damaged.
  return table;
}

// Only interfaces in the taker's VRF lose the address, because the same address may be in use in
// different VRFs. The taker is recognised by identity, so it keeps the address whether it was
// given before or after this call.
void takeAddressFromOthers(Rig& rig, const Ip::IpIntfStatus& taker, const string& address) {
  const auto prefix = Testing::prefix(address);
  for (const auto& [name, other] : rig.state().ipStatus()->ipIntfStatus()) {
    if (other.get() == &taker || other->vrf() != taker.vrf()) continue;
    if (other->activeAddrWithMask() == prefix) other->activeAddrWithMaskIs({});
    other->secondaryAddrDel(prefix);
  }
}

/// Lists a VRF, or with id 0 takes it out: by 'n'ame, by 'i'd and in 'h'ardware. An id's entry
/// that names another VRF is replaced, or left to that VRF when this one goes.
void listVrf(Rig& rig, const L3::VrfName& name, U32 id, const string& order, U32 runsBetween) {
  const SharedState& state = rig.state();
  // Read before any table changes: the 'n' step deletes this entry, and a later 'i' step still
  // needs the old id.
  const Vrf::VrfId oldId = state.vrfNameStatus()->vrfNameToId(name);
  // A VRF without an id has nothing to take out.
  if (!id && !oldId) return;
  for (const char table : order) {
    if (table == 'n') {
      id ? state.vrfNameStatus()->vrfNameToIdIs(name, Vrf::VrfId(id))
         : void(state.vrfNameStatus()->vrfNameToIdDel(name));
    } else if (table == 'i') {
      // If red had id 1 and the entry of id 1 names blue by now, red's departure leaves that entry
      // in place.
      if (id) {
        state.vrfIdMapStatus()->vrfIdToNameIs(Vrf::VrfId(id), name);
      } else if (rig.nameOfId(oldId.value()) == name) {
        state.vrfIdMapStatus()->vrfIdToNameDel(oldId);
      }
    } else {
      id ? state.routingHwRouteStatus()->vrfStatusIs(name)->vrfIdIs(id)
         : void(state.routingHwRouteStatus()->vrfStatusDel(name));
    }
    // A VRF that comes back one table at a time leaves its members as they were meanwhile.
    if (rig.isRunning() && state.rovaLifecycleInfo()->rovaState() == LifecycleState::created) {
      checkFrozenEndpoints(rig);
    }
    // With 0 the three tables change back to back; with more, tasks get to see the VRF in some
    // tables and not in others.
    rig.runTasks(runsBetween);
  }
}

/// The order without its id-to-name entry.
string withoutIdName(string order) {
  // Works on a copy, so the caller's order stays whole: "nih" gives "nh", which leaves the
  // id-to-name entry standing.
  std::erase(order, 'i');
  return order;
}

// Makes up one history from one seed. Each maker method rolls the dice while the story is told and
// returns an event whose lambda acts later, on whatever state the rig has by then. A seed must
// give the same history each time, so the number and order of the rolls are part of the result:
// one more roll of dice_ changes everything that follows it. New variety should therefore roll
// variant_ or extra_, and even then it shifts the later rolls of those.
class Storyteller {
 public:
  // The seed is mixed with two different constants so that the three dice do not roll the same
  // sequence.
  explicit Storyteller(U64 seed)
      : dice_(seed), variant_(seed ^ kVariantSeed), extra_(seed ^ kExtraSeed) {}

  History tell() {
    // Rolled first, since play() builds the rig from it before it applies any event: 4 path
    // indexes with tight limits, 256 with roomy ones.
    History history{.tight = dice_.percent(40)};
    auto& events = history.events;
    // Interface N gets 10.0.N.2 as its primary address. Other makers count on this pattern, with
    // .2 for primary addresses and .3 mostly for secondary ones.
    for (U32 n = 1; n <= 3; ++n) events.push_back(addressOn(n, format("10.0.{}.2/24", n), false));
    events.push_back(set(kVti + "operStatus", "up") + set(kVti + "localVtepAddr", "192.0.2.100"));
    events.push_back(policyForAll());
    // Three rounds make it likely that several groups, peers and VRFs exist before the main loop.
    // The elements of a braced list are evaluated from left to right, so the rolls of these makers
    // come in a settled order.
    for (int i = 0; i < 3; ++i)
      events.insert(events.end(), {vrf(), furnishedGroup(), bgpPeer(), import(), stunProfile()});
    // The agent starts afresh with all of the furnishing in place, instead of meeting it piece by
    // piece.
    events.push_back(restart());

    // Must come before the loop, which draws from this list, and before any damagedTable(), which
    // draws from it too.
    makers_ = chooseMakers();
    for (int i = 0; i < kEventsPerHistory; ++i) {
      // Each place in the list is equally likely, so a maker that is listed several times is
      // chosen that much more often.
      events.push_back((this->*makers_[dice_.below(makers_.size())])());
      if (dice_.percent(busyPercent_)) events.push_back(someTasks());
      if (dice_.percent(8)) events.push_back(check());
      if (dice_.percent(1)) events.push_back(comparison());
    }
    // However the dice fall, a history ends with a check and a comparison, so what the last events
    // did is looked at too.
    events.push_back(comparison());
    return history;
  }

 private:
  using Maker = Event (Storyteller::*)();

  /// Each history leaves some kinds of events out, and so gets deeper with the others.
  std::vector<Maker> chooseMakers() {
    using S = Storyteller;
    // A weight is the number of places that a kind gets in the list if it is kept. The weights add
    // up to 104, so a history that keeps every kind has 105 places, with the one that staticPeer
    // has from the start.
    static constexpr std::pair<Maker, int> kWeights[] = {
        {&S::furnishedGroup, 3}, {&S::groupGoes, 2},    {&S::import, 7},      {&S::localIntf, 6},
        {&S::localIp, 3},        {&S::rivalMember, 1},  {&S::address, 6},     {&S::intfGoes, 1},
        {&S::intfChangesVrf, 3}, {&S::vrf, 3},          {&S::staticPeer, 7},  {&S::peerName, 2},
        {&S::bgpPeer, 8},        {&S::bgpAdmission, 2}, {&S::stunPeer, 6},    {&S::ipsec, 4},
        {&S::port, 2},           {&S::groupSetting, 4}, {&S::stunProfile, 3}, {&S::stunClient, 6},
        {&S::routerId, 2},       {&S::policy, 4},       {&S::lbProfile, 3},   {&S::vrfPolicy, 3},
        {&S::linkFlap, 2},       {&S::answerFlap, 4},   {&S::reflector, 1},   {&S::downtime, 2},
        {&S::restart, 2},        {&S::timePasses, 1},   {&S::damagedTable, 1}};
    // This entry is unconditional. It keeps the list from being empty, and it gives damagedTable()
    // a maker other than itself to find. If staticPeer is kept below as well, it has 1 + 7 = 8
    // places.
    std::vector<Maker> makers{&S::staticPeer};
    for (const auto& [maker, weight] : kWeights) {
      if (dice_.percent(70)) makers.insert(makers.end(), weight, maker);
    }
    return makers;
  }

  // Names.

  string groupName() { return dice_.oneOf({"inet", "lte", "mpls"}); }
  static string pathOf(const string& group) {
    return format("cliConfig/pathGroupConfig[{}]", group);
  }
  string group() { return pathOf(groupName()); }
  string intfName() { return format("Ethernet{}", dice_.between(1, 3)); }
  // "default" is listed twice, so half of the picks fall on it and a quarter each on red and blue.
  string vrfName() { return dice_.oneOf({"default", "default", "red", "blue"}); }
  string flag(U32 chance = 50) { return dice_.percent(chance) ? "true" : "false"; }
  // Half of the picks are a quoted empty string, which sets no public address.
  string publicIp() { return dice_.oneOf({"\"\"", "\"\"", "203.0.113.1", "203.0.113.2"}); }
  string lbName() { return dice_.oneOf({"fast", "cheap"}); }
  string policyName() { return dice_.oneOf({"gold", "bronze"}); }
  U32 peerNumber() { return dice_.between(1, 3); }
  static string peerOf(U32 number) { return format("192.0.2.{}", number); }

  /// Mostly the address that belongs to the peer's WAN id, but two may end up behind one NAT.
  string viaOf(U32 peer, U32 wanId) {
    // Peer 1 with WAN id 2 has 198.51.100.12. In a clash the address is one of three, whoever
    // asks: if peer 3 gets .12 as well, it shares an address with peer 1.
    return dice_.percent(clashPercent_) ? format("198.51.100.{}", dice_.oneOf({11, 12, 21}))
                                        : format("198.51.100.{}{}", peer, wanId);
  }

  U16 viaPort() { return dice_.percent(80) ? kDefaultUdpPort : Ipsec::kNatTraversalPort; }

  // The caller works out `value` even when the event turns out to be a deletion, so the rolls
  // behind the value are spent either way.
  Event setOrDel(const string& path, const string& value = {}, U32 setPercent = 60) {
    return dice_.percent(setPercent) ? set(path, value) : del(path);
  }

  // Groups and their members.

  Event furnishedGroup() {
    const string name = groupName();
    const U32 peer = peerNumber();
    const string link = intfName();
    const Event member =
        memberMoves(name, format("localIntf[{}]", link), "(default)") + expectedIn(link);
    // At 100 percent the peer is certainly set, so the group has a remote end as well as a local
    // one.
    const Event via = staticVia(name, peer, 100);
    return member + via + set(pathOf(name) + "/remoteDynamic", flag(80));
  }

  Event groupGoes() { return del(group()); }

  Event import() {
    const string target = groupName();
    // Before the swap the target is the remote side of the pair at least 70 percent of the time.
    // The swap makes it the local side just as often.
    string remote = dice_.percent(70) ? target : groupName();
    string local = groupName();
    if (dice_.percent(50)) std::swap(remote, local);
    const string pairs = pathOf(target) + "/pathViaPairSet";
    Event change =
        dice_.percent(80) ? set(format("{}[({}, {})]", pairs, remote, local)) : del(pairs);
    // The die is rolled before the groups are compared, so extra_ moves on by one in either case.
    // A pair of one group with itself is left out, because the second profile would just overwrite
    // the first.
    if (!extra_.percent(25) || remote == local) return change;
    // The importer and the owner go by different ports.
    const bool remoteSecured = extra_.percent(50);
    // Exactly one of the two groups ends up with a profile.
    return change + set(pathOf(remote) + "/ipsecProfile", remoteSecured ? "strong" : "\"\"") +
           set(pathOf(local) + "/ipsecProfile", remoteSecured ? "\"\"" : "strong");
  }

  /// The new group may claim the member before or after the old one lets go.
  Event memberMoves(const string& to, const string& member, const string& value) {
    // If the claim comes first, two groups list the member for a moment; otherwise none does. No
    // task runs in between, but the order in which the changes are notified differs.
    const bool claimFirst = dice_.percent(50);
    const Event claim = set(format("{}/{}", pathOf(to), member), value);
    const Event release{
        format("# the other groups drop {}", member), [=](Rig& rig) {
          // Which groups exist is known only when the event is applied, so the others are looked
          // up here and not while the story is told.
          for (const auto& name : Testing::keysOf(rig.state().cliConfig()->pathGroupConfig())) {
            if (name != to) Qor::delByPath(rig.state(), pathOf(name) + "/" + member);
          }
        }};
    return claimFirst ? claim + release : release + claim;
  }

  Event member(const string& member, const string& value) {
    const string name = groupName();
    // The deletion takes a random group, which need not have the member.
    return dice_.percent(70) ? memberMoves(name, member, value) : del(pathOf(name) + "/" + member);
  }

  Event localIntf() {
    const string name = intfName();
    const string vrf = vrfName();
    const Event change = member(format("localIntf[{}]", name), format("({}, {})", vrf, publicIp()));
    // In the other fifth of the cases the group may list the interface for a VRF where it is not.
    return dice_.percent(80) ? change + expectedIn(name) : change;
  }

  string localAddress() {
    const U32 subnet = dice_.between(1, 3);
    // Host 2 is the primary address of an interface and so collides with an interface member. That
    // comes up only in histories whose clashPercent_ is above 0; otherwise the address ends in .3.
    return format("10.0.{}.{}", subnet, dice_.percent(clashPercent_) ? 2 : 3);
  }

  Event localIp() {
    const string address = localAddress();
    const Event change = member(format("localIp[{}]", address), publicIp());
    // In 40 percent of the cases some interface first takes the address as a secondary one, so
    // that the group does not list an address that nobody has.
    const Event event =
        dice_.percent(60) ? change : addressOn(dice_.between(1, 3), address + "/24", true) + change;
    return extra_.percent(25) ? event + intfAndItsAddress() : event;
  }

  /// A group lists an interface and the interface's primary address, whatever it is then.
  Event intfAndItsAddress() {
    const string name = extra_.oneOf({"inet", "lte", "mpls"});
    const string link = format("Ethernet{}", extra_.between(1, 3));
    return {format("# {} lists {} and its primary address", name, link), [=](Rig& rig) {
              const auto config = rig.state().cliConfig()->pathGroupConfigIs(name);
              // An interface that is gone counts as in the default VRF and without an address;
              // then only the interface itself is listed.
              const auto status = rig.state().ipStatus()->ipIntfStatus(intf(link));
              const L3::VrfName vrf = status ? status->vrf() : L3::VrfName(L3::kDefaultVrf);
              const auto address = status ? status->activeAddrWithMask() : Kerno::IpAddrWithMask();
              // The other groups let go of both members before the chosen one takes them, so the
              // event leaves no rival behind.
              for (const auto& [other, group] : rig.state().cliConfig()->pathGroupConfig()) {
                if (other == name) continue;
                group->localIntfDel(intf(link));
                if (address) group->localIpDel(address.address);
              }
              config->localIntfIs(intf(link), {vrf, {}});
              if (address) config->localIpIs(address.address, {});
            }};
  }

  Event rivalMember() {
    // Unlike memberMoves(), this makes no other group let go, so two groups may go on listing the
    // same member.
    const string path = group();
    return dice_.percent(60) ? set(format("{}/localIntf[{}]", path, intfName()), "(default)")
                             : set(format("{}/localIp[{}]", path, localAddress()));
  }

  // Interfaces, addresses and VRFs.

  /// Whoever holds the address lets go of it, just before or just after.
  Event addressOn(U32 intfNumber, const string& address, bool secondary) {
    const string name = format("Ethernet{}", intfNumber);
    const bool overlaps = dice_.percent(50);
    return {format("# {} takes {} as {}{}", name, address, secondary ? "secondary" : "primary",
                   overlaps ? " before its holder lets go" : ""),
            [=](Rig& rig) {
              // The interface is created if intfGoes() has removed it, so an address can bring an
              // interface back.
              const auto status = rig.state().ipStatus()->ipIntfStatusIs(intf(name));
              if (!overlaps) takeAddressFromOthers(rig, *status, address);
              secondary ? status->secondaryAddrIs(Testing::prefix(address), true)
                        : status->activeAddrWithMaskIs(Testing::prefix(address));
              // Runs in both cases. Without overlap the first call has already cleared the others
              // and this one finds nothing more to take.
              takeAddressFromOthers(rig, *status, address);
            }};
  }

  Event address() {
    const U32 number = dice_.between(1, 3);
    const string path = format("ipStatus/ipIntfStatus[Ethernet{}]/", number);
    // A fifth of the events take away the primary address, or all secondary addresses together.
    if (dice_.percent(20)) return del(path + dice_.oneOf({"activeAddrWithMask", "secondaryAddr"}));
    // An interface mostly stays in its own subnet. When it strays, addressOn() takes the address
    // from an interface in the same VRF that has it.
    const U32 subnet = dice_.percent(70) ? number : dice_.between(1, 3);
    const U32 host = dice_.between(2, 3);
    // Host 3 is secondary 70 percent of the time and host 2 only 10 percent, which keeps the usual
    // pattern but lets each appear in the other's role.
    const bool secondary = dice_.percent(host == 3 ? 70 : 10);
    return addressOn(number, format("10.0.{}.{}/24", subnet, host), secondary);
  }

  Event intfGoes() { return del(format("ipStatus/ipIntfStatus[{}]", intfName())); }

  /// Without a VRF, in the one where the interface is.
  static Event expectedIn(const string& name, const string& vrf = {}) {
    return {
        format("# the group of {} expects it {}", name, vrf.empty() ? "where it is" : "in " + vrf),
        [=](Rig& rig) {
          const auto status = rig.state().ipStatus()->ipIntfStatus(intf(name));
          // If no VRF is given and the interface is absent, the expected VRF name is empty.
          const L3::VrfName expected = vrf.empty() && status ? status->vrf() : L3::VrfName(vrf);
          for (const auto& [pgName, group] : rig.state().cliConfig()->pathGroupConfig()) {
            if (!group->localIntfHas(intf(name))) continue;
            // The entry is written as a whole, so the public address that it had is read back and
            // passed on.
            group->localIntfIs(intf(name), {expected, group->localIntf(intf(name)).publicIp});
          }
        }};
  }

  /// Mostly the operator tells the interface's group as well.
  Event intfChangesVrf() {
    const U32 number = dice_.between(1, 3);
    const string vrf = vrfName();
    const string path = format("ipStatus/ipIntfStatus[Ethernet{}]/", number);
    // The addresses go before the VRF changes, and the primary one is given again only afterwards.
    // No address is carried from one VRF into the other, and addressOn() looks for rivals in the
    // new VRF.
    Event move = del(path + "secondaryAddr") + del(path + "activeAddrWithMask") +
                 set(path + "vrf", vrf) + addressOn(number, format("10.0.{}.2/24", number), false);
    const Event tell = expectedIn(format("Ethernet{}", number), vrf);
    // In a fifth of the cases the group goes on listing the old VRF. Otherwise it learns of the
    // new one just before or just after the move.
    if (dice_.percent(20)) return move;
    return dice_.percent(50) ? move + tell : tell + move;
  }

  // All six orders of the tables that listVrf() writes.
  string vrfOrder() { return dice_.oneOf({"nih", "nhi", "inh", "ihn", "hni", "hin"}); }

  /// A VRF that goes may leave its id-to-name entry behind, for the VRF that takes the id next to
  /// replace. The variants have dice of their own, so that a seed tells the rest of its history as
  /// it did before they came.
  Event vrf() {
    Event event = vrfTables();
    if (!extra_.percent(30)) return event;
    if (extra_.percent(50)) return event + addressWhileVrfIsOut();
    // The swap rolls extra_ here and not variant_, so the rolls that vrfTables() takes from
    // variant_ stay as they are.
    return event + memberOfTheOtherVrf() + swapIds(extra_.oneOf({0, 0, 1, 5}), extra_);
  }

  Event vrfTables() {
    const L3::VrfName name(dice_.oneOf({"red", "blue"}));
    if (dice_.percent(25)) {
      // Built before variant_ decides whether it is used, so that dice_ is rolled equally often in
      // both cases. The variants further down likewise wait until all rolls of dice_ are done.
      const Event hardware = vrfHardware(name);
      return variant_.percent(20) ? defaultVrfFlaps() : hardware;
    }
    // In a quarter of the cases the id is 0, which means that the VRF goes and does not come back
    // in this event.
    const U32 id = dice_.percent(75) ? dice_.between(1, 3) : 0;
    const string leaving = vrfOrder();
    const string coming = vrfOrder();
    const U32 runs = dice_.oneOf({0, 0, 1, 5});
    // Of a hundred values, 8 give idName(), 6 give swapIds() and the other 86 go on to the
    // ordinary change.
    const U32 variant = variant_.below(100);
    if (variant < 8) return idName();
    if (variant < 14) return swapIds(runs);
    const bool holderLeavesItsName = variant_.percent(25);
    const bool leavesItsName = variant_.percent(15);
    const string left = leavesItsName ? withoutIdName(leaving) : leaving;
    return {
        format("# VRF {} {}; its tables go in the order {}{}{}, {} tasks apart", name,
               id ? format("takes id {}", id) : "goes", left,
               id ? " and come in the order " + coming : "",
               holderLeavesItsName ? "; the id's holder leaves its id-to-name entry" : "", runs),
        [=](Rig& rig) {
          // Looked up when the event is applied. If blue holds id 2 and red takes it, blue goes
          // out of its tables first, then red leaves its old id, and last red comes in with id 2.
          // Without the first step two VRFs would have the same id by name.
          const L3::VrfName holder = rig.vrfNamed(id);
          if (id && !holder.empty() && holder != name) {
            listVrf(rig, holder, 0, holderLeavesItsName ? withoutIdName(leaving) : leaving, runs);
          }
          listVrf(rig, name, 0, left, runs);
          if (id) listVrf(rig, name, id, coming, runs);
        }};
  }

  /// The VRF stays in its other tables.
  Event vrfHardware(const L3::VrfName& name) {
    if (dice_.percent(50)) return del(format("routingHwRouteStatus/vrfStatus[{}]", name));
    return {format("# the hardware entry of VRF {} comes back, if it has an id", name),
            [=](Rig& rig) {
              const SharedState& state = rig.state();
              const Vrf::VrfIdMap::NameToIdMapWrapper& ids = *state.vrfNameStatus();
              // A VRF without an id could not be listed under the right one, and one that is
              // listed already needs nothing.
              if (!ids.vrfNameToIdHas(name) || state.routingHwRouteStatus()->vrfStatusHas(name))
                return;
              const U32 id = ids.vrfNameToId(name).value();
              // Listed with its id already set: id 0 would be taken for the default VRF.
              const auto entry = Routing::Hardware::VrfStatus::VrfStatusIs(name);
              entry->vrfIdIs(id);
              Routing::Hardware::RouteStatus::vrfStatusId.set(*state.routingHwRouteStatus(), name,
                                                              entry);
            }};
  }

  /// It leaves the hardware and comes back within one event: the members and listed addresses of
  /// the default VRF are not modelled while it is out.
  Event defaultVrfFlaps() {
    const U32 runs = variant_.oneOf({0, 0, 1, 5, 100});
    return {
        format("# the hardware entry of the default VRF goes and comes back, {} tasks apart", runs),
        [=](Rig& rig) {
          const auto& hardware = rig.state().routingHwRouteStatus();
          hardware->vrfStatusDel(L3::kDefaultVrf);
          rig.runTasks(runs);
          // Needs no id, since 0 is the one of the default VRF.
          hardware->vrfStatusIs(L3::kDefaultVrf);
        }};
  }

  /// The id-to-name entry alone goes, comes back, or names another VRF.
  Event idName() {
    const U32 id = variant_.between(1, 3);
    const string path = format("vrfIdMapStatus/vrfIdToName[{}]", id);
    switch (variant_.below(3)) {
      case 0: return del(path);
      // The name is picked without regard to who has the id, so the entry may name a VRF that has
      // another id or none.
      case 1: return set(path, variant_.oneOf({"red", "blue"}));
      default:
        return {format("# id {} names the VRF that has it, if any", id), [=](Rig& rig) {
                  // Puts the entry right again after one of the other two cases, if a VRF has the
                  // id.
                  const L3::VrfName holder = rig.vrfNamed(id);
                  if (!holder.empty())
                    rig.state().vrfIdMapStatus()->vrfIdToNameIs(Vrf::VrfId(id), holder);
                }};
    }
  }

  /// A VRF's hardware entry goes, and the name of its id with it. Meanwhile an interface in it
  /// loses its address or takes another. The entry comes back, and the name perhaps before it,
  /// after it, or not.
  Event addressWhileVrfIsOut() {
    const L3::VrfName name(extra_.oneOf({"red", "blue"}));
    const U32 pick = extra_.below(3);
    const bool loses = extra_.percent(40);
    const U32 nameComes = extra_.below(3);  ///< Before the entry, after it, or not.
    // The die is rolled first, whatever nameComes is. A new id is ruled out when the name stays
    // away, because only nameIsBack() writes the new id into the two name tables; without it the
    // hardware entry would disagree with them.
    const U32 runs = extra_.oneOf({0, 0, 1, 5});
    // Under another id it comes back whole, its names after it or before.
    const bool underAnotherId = extra_.percent(30) && nameComes != 2;
    const char* const whenName[] = {"before it", "after it", "not"};
    return {format("# VRF {} leaves the hardware and its id's name; an interface in it {}; the "
                   "entry comes back{}, the name {}, {} tasks apart",
                   name, loses ? "loses its address" : "takes 10.0.N.7/24",
                   underAnotherId ? " under an id that no VRF has" : "", whenName[nameComes], runs),
            [=](Rig& rig) {
              const SharedState& state = rig.state();
              if (!state.vrfNameStatus()->vrfNameToIdHas(name)) return;
              const Vrf::VrfId oldId = state.vrfNameStatus()->vrfNameToId(name);
              Vrf::VrfId id = oldId;
              // An id is free if no VRF has it and no left-over entry names one. The last free one
              // wins: with 2 and 3 free the id is 3. With none free, the VRF comes back under its
              // old id.
              for (U32 free = 1; underAnotherId && free <= 3; ++free) {
                if (rig.vrfNamed(free).empty() && rig.nameOfId(free).empty()) id = Vrf::VrfId(free);
              }
              std::vector<std::pair<U32, Ptr<Ip::IpIntfStatus>>> inIt;
              for (U32 number = 1; number <= 3; ++number) {
                const auto status =
                    state.ipStatus()->ipIntfStatus(intf(format("Ethernet{}", number)));
                if (status && status->vrf() == name) inIt.emplace_back(number, status);
              }
              // Returns before anything has changed, so a VRF without interfaces stays in all its
              // tables.
              if (inIt.empty()) return;
              const auto& [number, status] = inIt[pick % inIt.size()];
              // One step is a change, then the check that must hold at any moment, then the tasks.
              // The check comes before the tasks, so it sees the state that the change itself
              // leaves behind.
              const auto step = [&](const std::function<void()>& change) {
                change();
                if (rig.isRunning() &&
                    state.rovaLifecycleInfo()->rovaState() == LifecycleState::created) {
                  checkFrozenEndpoints(rig);
                }
                rig.runTasks(runs);
              };
              const auto nameIsBack = [&] {
                state.vrfNameStatus()->vrfNameToIdIs(name, id);
                state.vrfIdMapStatus()->vrfIdToNameIs(id, name);
              };
              // First the hardware entry goes, then the name of the id, then the address changes.
              // The name-to-id entry stays meanwhile, so the VRF is out of only some of its tables
              // when the address changes.
              step([&] { state.routingHwRouteStatus()->vrfStatusDel(name); });
              step([&] {
                if (rig.nameOfId(oldId.value()) == name)
                  state.vrfIdMapStatus()->vrfIdToNameDel(oldId);
              });
              step([&, number = number, status = status] {
                // Host 7 is given out nowhere else in these events, so this address is new to the
                // interface and nobody has to let go of it.
                const auto address = Testing::prefix(format("10.0.{}.7/24", number));
                status->activeAddrWithMaskIs(loses ? Kerno::IpAddrWithMask() : address);
              });
              if (nameComes == 0) step(nameIsBack);
              step([&] {
                // The entry gets its id before it is attached, as in vrfHardware(), so that nobody
                // sees it with id 0.
                const auto entry = Routing::Hardware::VrfStatus::VrfStatusIs(name);
                entry->vrfIdIs(id.value());
                Routing::Hardware::RouteStatus::vrfStatusId.set(*state.routingHwRouteStatus(), name,
                                                                entry);
              });
              if (nameComes == 1) step(nameIsBack);
            }};
  }

  /// A member's group lists it for red while its interface is in blue, or the other way round.
  Event memberOfTheOtherVrf() {
    const string link = format("Ethernet{}", extra_.between(1, 3));
    return {format("# the group of {} expects it in the other of red and blue", link),
            [=](Rig& rig) {
              const auto status = rig.state().ipStatus()->ipIntfStatus(intf(link));
              // An interface that is gone or in the default VRF has no counterpart, and the event
              // does nothing.
              if (!status || (status->vrf() != "red" && status->vrf() != "blue")) return;
              const L3::VrfName other(status->vrf() == "red" ? "blue" : "red");
              for (const auto& [pgName, group] : rig.state().cliConfig()->pathGroupConfig()) {
                if (!group->localIntfHas(intf(link))) continue;
                group->localIntfIs(intf(link), {other, group->localIntf(intf(link)).publicIp});
              }
            }};
  }

  Event swapIds(U32 runs) { return swapIds(runs, variant_); }

  /// Red and blue swap their ids: every entry that they have is written anew, and none leaves.
  Event swapIds(U32 runs, Dice& dice) {
    struct Write {
      bool ofBlue;
      char table;  ///< 'n'ame, 'i'd or 'h'ardware, as in listVrf.
    };
    // Three tables for each of the two VRFs make six writes, which are then put in random order.
    std::vector<Write> writes;
    for (const char table : {'n', 'i', 'h'})
      writes.insert(writes.end(), {{false, table}, {true, table}});
    // Each place from the back is swapped with a random one at or before it, so every order of the
    // six writes can come up.
    for (std::size_t i = writes.size() - 1; i > 0; --i) {
      std::swap(writes[i], writes[dice.below(i + 1)]);
    }
    string order;
    for (const Write& write : writes)
      order += format("{}{} ", write.ofBlue ? "blue" : "red", write.table);
    return {format("# red and blue swap their ids; their tables are written in the order {}{} "
                   "tasks apart",
                   order, runs),
            [=](Rig& rig) {
              const SharedState& state = rig.state();
              const auto& ids = *state.vrfNameStatus();
              const L3::VrfName red("red"), blue("blue");
              if (!ids.vrfNameToIdHas(red) || !ids.vrfNameToIdHas(blue)) return;
              // Both ids are read before the first write; later the tables hold a mixture of old
              // and new.
              const Vrf::VrfId redId = ids.vrfNameToId(red), blueId = ids.vrfNameToId(blue);
              for (const Write& write : writes) {
                const L3::VrfName& vrf = write.ofBlue ? blue : red;
                // With red at 1 and blue at 2, red is written with 2 and blue with 1. After the
                // first name write both have the same id until the other one follows, and with
                // `runs` above 0 tasks see that state.
                const Vrf::VrfId id = write.ofBlue ? redId : blueId;
                if (write.table == 'n') {
                  state.vrfNameStatus()->vrfNameToIdIs(vrf, id);
                } else if (write.table == 'i') {
                  state.vrfIdMapStatus()->vrfIdToNameIs(id, vrf);
                } else if (const auto entry = state.routingHwRouteStatus()->vrfStatus(vrf)) {
                  entry->vrfIdIs(id.value());
                }
                rig.runTasks(runs);
              }
            }};
  }

  // Peers.

  /// Some are IPv6, and two of those may end in the same 32 bits.
  Event staticVia(const string& group, U32 peer, U32 setPercent) {
    // Rolled even if an IPv6 address replaces it, which keeps dice_ in step. For peer 1,
    // 2001:db8::11 and 2001:db9::11 differ only above their last 32 bits.
    string via = viaOf(peer, dice_.between(1, 2));
    if (extra_.percent(10)) {
      via = format("2001:db{}::{}{}", extra_.oneOf({8, 8, 9}), peer, extra_.between(1, 2));
    }
    return setOrDel(
        format("{}/remoteViaConfig[{}]/remoteEncap[{}]", pathOf(group), peerOf(peer), via), "true",
        setPercent);
  }

  Event staticPeer() {
    const string name = groupName();
    const U32 peer = peerNumber();
    if (dice_.percent(70)) return staticVia(name, peer, 65);
    // Takes the peer out with all its static vias at once, where staticVia() removes a single one.
    return del(format("{}/remoteViaConfig[{}]", pathOf(name), peerOf(peer)));
  }

  Event peerName() {
    const string path = group();
    const U32 peer = peerNumber();
    Event event = setOrDel(format("{}/remoteViaConfig[{}]/peerName", path, peerOf(peer)),
                           format("site{}", peer));
    return extra_.percent(40) ? event + namedPeerWithOtherVias() : event;
  }

  /// A configured peer with a name, whose static via comes or goes while BGP or STUN has vias of
  /// it.
  Event namedPeerWithOtherVias() {
    const string name = extra_.oneOf({"inet", "lte", "mpls"});
    const U32 peer = extra_.between(1, 3);
    const U32 wanId = extra_.between(1, 2);
    const string via = format("198.51.100.{}{}", peer, wanId);
    const bool overBgp = extra_.percent(60);
    const Event other{format("# {}: {} in {} has WAN id {} at {}", overBgp ? "BGP" : "STUN",
                             peerOf(peer), name, wanId, via),
                      [=](Rig& rig) {
                        if (overBgp) {
                          rig.group(name)->remoteDynamicIs(true);
                          rig.bgpViaIs(name, peerOf(peer), wanId, via, kDefaultUdpPort);
                        } else {
                          rig.stunViaIs(name, peerOf(peer), wanId, via, kDefaultUdpPort);
                        }
                      }};
    const Event named = set(format("{}/remoteViaConfig[{}]/peerName", pathOf(name), peerOf(peer)),
                            format("site{}", peer));
    // The WAN id is rolled anew, so in half of the cases this is the very address that BGP or STUN
    // has for the peer, and in the other half a second one.
    const string path = format("{}/remoteViaConfig[{}]/remoteEncap[198.51.100.{}{}]", pathOf(name),
                               peerOf(peer), peer, extra_.between(1, 2));
    const Event staticOne = extra_.percent(50) ? set(path, "true") : del(path);
    // In both orders the name is there before the static via changes; only the place of the BGP or
    // STUN via differs.
    return extra_.percent(50) ? named + other + staticOne : other + named + staticOne;
  }

  Event bgpPeer() {
    const string name = groupName();
    const U32 peer = peerNumber();
    const U32 wanId = dice_.between(1, 2);
    const string path = format("rovaBgpInput/remotePathGroup[{}]", name);
    const string router = format("{}/router[{}]", path, peerOf(peer));
    if (dice_.percent(30)) {
      // The router is listed twice: half of the deletions take one router, a quarter the whole
      // group, and a quarter a single WAN id.
      return del(dice_.oneOf({path, router, router, format("{}/via[{}]", router, wanId)}));
    }
    const string via = viaOf(peer, wanId);
    const U16 port = viaPort();
    return {format("# BGP: {} in {} has WAN id {} at {}:{}", peerOf(peer), name, wanId, via, port),
            [=](Rig& rig) { rig.bgpViaIs(name, peerOf(peer), wanId, via, port); }};
  }

  Event bgpAdmission() {
    const string place = format("(spoke, {}, 1, 1)", dice_.oneOf({1, 1, 2}));
    // This is the router's own node, not that of a peer. Its place and that of a peer are rolled
    // from the same values, so they agree at some times and differ at others.
    if (dice_.percent(30)) return setOrDel("sornNodeStatus/nodeInfo", place);
    return setOrDel(format("rovaBgpInput/remoteNodeInfo[{}]", peerOf(peerNumber())), place, 80);
  }

  Event stunPeer() {
    if (dice_.percent(50)) {
      const U32 pick = dice_.below(100);
      return {format("# STUN binding number {} expires", pick), [=](Rig& rig) {
                // The binding is picked from those that exist when the event is applied; with
                // none, nothing expires.
                withEntry(rig.state().stunServerStatus()->bindingInfo(), pick,
                          [&](const auto& binding) { rig.stunViaDel(binding.key); });
              }};
    }
    // In 15 percent of the cases the binding carries no group name.
    const string name = dice_.percent(85) ? groupName() : "";
    const U32 peer = peerNumber();
    const U32 wanId = dice_.between(1, 2);
    const string via = viaOf(peer, wanId);
    const U16 port = viaPort();
    return {
        format("# STUN: {} in '{}' has WAN id {} at {}:{}", peerOf(peer), name, wanId, via, port),
        [=](Rig& rig) { rig.stunViaIs(name, peerOf(peer), wanId, via, port); }};
  }

  Event reflector() {
    const string peer = peerOf(peerNumber());
    if (dice_.percent(30)) return setOrDel(format("halvoCommonDir/halvoRemoteIpList[{}]", peer));
    return setOrDel(
        format("bgpPeerStateDir/entry[default]/bgpPeerAfiSafiState[{}]/bgpPeerState", peer),
        "established");
  }

  // Settings.

  Event ipsec() {
    const string path = group();
    if (dice_.percent(25)) return set(path + "/dynamicPeerNoIpsec", flag());
    return set(path + "/ipsecProfile", dice_.oneOf({"\"\"", "strong", "weak"}));
  }

  Event port() { return set("cliConfig/udpPort", dice_.oneOf({"4793", "4793", "5000"})); }

  Event groupSetting() {
    const string path = group() + "/";
    // Values 0 to 3 have a sixth of the cases each; the remaining third changes remoteDynamic.
    switch (dice_.below(6)) {
      case 0: return set(path + "preferLocalIp", flag(30));
      case 1: return set(path + "flowAssignmentLan", flag());
      case 2: return setOrDel(path + dice_.oneOf({"mss", "mtu", "mtuDiscInterval"}), "1400");
      case 3: return setOrDel("cliConfig/mtuDiscInterval", "300");
      default: return set(path + "remoteDynamic", flag(70));
    }
  }

  /// For every group, since only one has the member.
  Event stunProfile() {
    const string map = dice_.percent(70) ? format("intfStunConfig[{}]", intfName())
                                         : format("ipStunConfig[{}]", localAddress());
    const string profile = format("{}/serverProfile[{}]", map, dice_.oneOf({"east", "west"}));
    const bool adds = dice_.percent(60);
    // Setting names a profile. A deletion takes away either one profile or, in 40 percent of the
    // cases, the whole map with all its profiles.
    const string path = adds || dice_.percent(60) ? profile : map;
    Event event{format("# every group: {} {}", adds ? "set" : "del", path), [=](Rig& rig) {
                  for (const auto& [name, group] : rig.state().cliConfig()->pathGroupConfig()) {
                    // The path is relative to the group, so the same one serves for each of them.
                    adds ? Qor::setByPath(*group, path) : Qor::delByPath(*group, path);
                  }
                }};
    const U32 extra = extra_.below(100);
    if (extra < 25) return event + stunProfileOfAPrimaryAddress();
    if (extra < 50) return event + stunProfileMapComesBack();
    return event;
  }

  /// The map of the address that an interface has as its primary one, whatever it is then.
  Event stunProfileOfAPrimaryAddress() {
    const string link = format("Ethernet{}", extra_.between(1, 3));
    const string profile = extra_.oneOf({"east", "west"});
    const bool adds = extra_.percent(60);
    return {format("# every group: {} ipStunConfig[the primary address of {}]/serverProfile[{}]",
                   adds ? "set" : "del", link, profile),
            [=](Rig& rig) {
              const auto status = rig.state().ipStatus()->ipIntfStatus(intf(link));
              // Without an interface or a primary address there is no key for the map.
              if (!status || !status->activeAddrWithMask()) return;
              const Kerno::IpGenAddr address = status->activeAddrWithMask().address;
              for (const auto& [name, group] : rig.state().cliConfig()->pathGroupConfig()) {
                if (adds) {
                  group->ipStunConfigIs(address)->serverProfileIs(profile);
                } else if (const auto map = group->ipStunConfig(address)) {
                  map->serverProfileDel(profile);
                }
              }
            }};
  }

  /// The map of an interface goes, and another comes in its place, in every group.
  Event stunProfileMapComesBack() {
    const string link = format("Ethernet{}", extra_.between(1, 3));
    const string profile = extra_.oneOf({"east", "west"});
    return {format("# every group: intfStunConfig[{}] goes, and comes back with serverProfile[{}]",
                   link, profile),
            [=](Rig& rig) {
              for (const auto& [name, group] : rig.state().cliConfig()->pathGroupConfig()) {
                // Both happen with no task in between, so the agent finds a different map under
                // the same key and cannot go by the key alone.
                group->intfStunConfigDel(intf(link));
                group->intfStunConfigIs(intf(link))->serverProfileIs(profile);
              }
            }};
  }

  Event stunClient() {
    Event answer{"# STUN answers our requests", &Rig::answerStunRequests};
    Event event = answer;
    // Three of the six values change something on the client's side; the other three, half of the
    // cases, just answer the open requests.
    switch (dice_.below(6)) {
      case 0: event = set("stunClientStatus/enabled", flag(70)); break;
      case 1: event = del("stunClientAppStatusDir/entry[rova]/stunResponse"); break;
      // The answer must follow the new mapping, or the agent would not hear of it in this event.
      case 2: event = Event{"# our NAT maps anew", &Rig::rebindNat} + answer; break;
      default: break;
    }
    return extra_.percent(15) ? event + heldAnswerForAnImporter() : event;
  }

  /// A group imports the WAN ids of another, which turns the held answer to its request down: it
  /// prefers its local address, or the answer is to the port that it had before. Then the profile
  /// map of the owner's interface goes and comes back, and the owner tries the answer again.
  Event heldAnswerForAnImporter() {
    const string owner = extra_.oneOf({"inet", "lte", "mpls"});
    string importer = extra_.oneOf({"inet", "lte", "mpls"});
    // A group cannot import from itself here: "inet" gives way to "lte", and the other two to
    // "inet".
    if (importer == owner) importer = owner == "inet" ? "lte" : "inet";
    const bool prefersLocal = extra_.percent(50);
    const string profile = extra_.oneOf({"east", "west"});
    return {format("# {} imports the WAN ids of {}, which {}; STUN answers; the profile map of its "
                   "interface goes and comes back with serverProfile[{}]",
                   importer, owner,
                   prefersLocal ? "prefers its local address" : "had IPsec when it was answered",
                   profile),
            [=](Rig& rig) {
              const auto& groups = rig.state().cliConfig()->pathGroupConfig();
              const auto ownerConfig = groups.get(owner);
              const auto importerConfig = groups.get(importer);
              // Without both groups and an interface in the owner there is no request to hold an
              // answer for, and nothing is changed.
              if (!ownerConfig || !importerConfig || ownerConfig->localIntf().empty()) return;
              const Kerno::IntfId link = ownerConfig->localIntf().begin()->first;
              // The pair is (remote, local), as in import(): the importer's remote side with the
              // owner's local one.
              importerConfig->pathViaPairSetIs({importer, owner});
              importerConfig->preferLocalIpIs(false);
              ownerConfig->preferLocalIpIs(prefersLocal);
              if (!prefersLocal) {
                // Both groups have IPsec while the request is answered. The owner loses it
                // afterwards, so the answer it holds is for a port that it no longer uses.
                ownerConfig->ipsecProfileIs("strong");
                importerConfig->ipsecProfileIs("strong");
              }
              for (const auto& [name, group] : groups)
                group->intfStunConfigIs(link)->serverProfileIs(profile);
              // Lets the agent send the requests that the next line answers. The second run of
              // tasks likewise lets it take in the answer before the maps go.
              rig.runTasks(100);
              rig.answerStunRequests();
              if (!prefersLocal) ownerConfig->ipsecProfileIs("");
              rig.runTasks(100);
              for (const auto& [name, group] : groups) {
                group->intfStunConfigDel(link);
                group->intfStunConfigIs(link)->serverProfileIs(profile);
              }
            }};
  }

  Event routerId() {
    if (dice_.percent(40)) return set(kVti + "operStatus", dice_.oneOf({"up", "up", "down"}));
    return set(kVti + "localVtepAddr", dice_.oneOf({"192.0.2.100", "192.0.2.101"}));
  }

  // Load balancing.

  Event policyForAll() {
    const string profile = "cliConfig/loadBalanceProfile[fast]/pathGroupPriority";
    const string policy = "cliConfig/halvoPolicyConfig[gold]/";
    // "gold" applies to the default VRF and sends everything by "fast", which ranks inet first and
    // mpls second. The third group, lte, has no priority until lbProfile() gives it one.
    return set(profile + "[inet]", "1") + set(profile + "[mpls]", "2") +
           set(policy + "defaultAction", "(true, fast)") + set(policy + "configVersion", "1") +
           set("cliConfig/halvoVrfConfig[default]/policyName", "gold");
  }

  Event policy() {
    const string name = policyName();
    const string path = format("cliConfig/halvoPolicyConfig[{}]", name);
    const string rule = format("{}/rule[{}]", path, dice_.oneOf({10, 20}));
    const string application = dice_.oneOf({"voice", "video", "default"});
    const string action = dice_.percent(90) ? lbName() : "\"\"";
    // Raises the version after the edit that it is added to, so that the edit is in place when the
    // policy counts as committed. If the policy is gone, this creates it again.
    const Event commit{"# the policy is committed", [=](Rig& rig) {
                         rig.state().cliConfig()->halvoPolicyConfigIs(name)->configVersionInc(1);
                       }};
    // All names are rolled above, so each case uses up the same rolls for them. Three of the eight
    // values go to the default case, which writes a rule in full.
    switch (dice_.below(8)) {
      case 0: return del(path);
      case 1: return del(rule) + commit;
      case 2: return setOrDel(path + "/defaultAction", format("(true, {})", action)) + commit;
      case 3: return setOrDel("appProfileIdMap/nameToId[voice]", dice_.oneOf({"1", "3"}), 80);
      case 4: return setOrDel("appProfileIdMap/nameToId[video]", "2", 80);
      default:
        return set(rule + "/appProfileName", application) + set(rule + "/actionName", action) +
               commit;
    }
  }

  Event lbProfile() {
    const string path = format("cliConfig/loadBalanceProfile[{}]", lbName());
    if (dice_.percent(10)) return del(path);
    // Comes into play only when the profile was not deleted, so latency is changed in 18 percent
    // of all cases.
    if (dice_.percent(20)) return setOrDel(path + "/latency", "50");
    const string priority = format("{}/pathGroupPriority[{}]", path, groupName());
    return setOrDel(priority, dice_.oneOf({"1", "2"}), 75);
  }

  Event vrfPolicy() {
    const string name = vrfName();
    if (dice_.percent(40)) {
      return setOrDel(format("{}vrfToVniMap[{}]", kVti, name), dice_.oneOf({"7", "8", "999"}), 80);
    }
    const string path = format("cliConfig/halvoVrfConfig[{}]", name);
    return dice_.percent(85) ? set(path + "/policyName", policyName()) : del(path);
  }

  // What the neighbours report.

  Event linkFlap() {
    const string path = format("allIntfStatusDir/intfStatus[{}]/operStatus", intfName());
    return set(path, dice_.oneOf({"up", "up", "down"}));
  }

  Event answerFlap() {
    const U32 pick = dice_.below(100);
    const bool up = dice_.percent(50);
    const auto text = [&](const char* what) {
      return format("# {} number {} goes {}", what, pick, up ? "up" : "down");
    };
    // A quarter each for IPsec and the hardware, and half for the probes.
    switch (dice_.below(4)) {
      case 0:
        return {text("IPsec connection"), [=](Rig& rig) {
                  using enum Ipsec::Path::ConnectionState;
                  withEntry(
                      rig.state().ipsecPathStatusDir()->ipsecPathStatus(), pick,
                      [&](const auto& each) { each->connectionStateIs(up ? established : down); });
                }};
      case 1:
        return {text("hardware entry"), [=](Rig& rig) {
                  withEntry(rig.state().hwPathStatus()->hwPathStatusList(), pick,
                            [&](const auto& each) { each->hwArpIndexIs(up ? 1 : 0); });
                }};
      default:
        return {text("probe"), [=](Rig& rig) {
                  const auto& probes = rig.state().pomoSessStateStatus();
                  withEntry(probes->sessionState(), pick, [&](const auto& each) {
                    // The session is replaced as a whole, so its key and its last active time are
                    // passed on unchanged.
                    probes->sessionStateIs({each.key, up, each.lastActiveTime});
                    // The measured size comes under the same key, whether the session goes up or
                    // down. With `pick` below 100 it lies between 1300 and 1399.
                    rig.state().pomoSessStatus()->pmtuStatusIs({each.key, U16(1300 + pick)});
                  });
                }};
    }
  }

  // The agent.

  /// It stays away, or on its way out, until the next restart or check, while the inputs go on
  /// changing.
  Event downtime() {
    // The three ways out have about 25, 22 and 53 percent: a request to go, an orderly stop, and a
    // sudden end.
    if (dice_.percent(25)) return set("rovaLifecycleInfo/rovaState", "deletePending");
    if (dice_.percent(30)) return {"stop", [](Rig& rig) { rig.stop(); }};
    return {"# the agent dies", [](Rig& rig) { rig.halt(); }};
  }

  Event restart() {
    if (dice_.percent(30)) return {"reboot", rebootAndCheckStores};
    return {"restart", [](Rig& rig) {
              // One task is run just before the restart. If runTasks() then returns false, the
              // agent still had work to do, and the restart counts as one that hit it busy. An
              // agent that is not running is left out of the count.
              if (rig.isRunning() && !rig.runTasks(1, 100)) rig.saw(Sight::busyRestart);
              rig.restart();
            }};
  }

  /// A table in shared memory reads as damaged while other events come and tasks run, then it
  /// heals. Whatever the machines made of their reads meanwhile, they mend from then on.
  Event damagedTable() {
    // The order must match the numbers by which the lambda below chooses the table for `which`.
    static constexpr const char* kTables[] = {"vrfIdMapStatus", "pomoSessStateStatus",
                                              "pomoSessStatus"};
    const U32 which = dice_.below(std::size(kTables));
    const U32 pick = dice_.below(100);
    const bool throughout = dice_.percent(30);
    std::vector<Event> meanwhile{someTasks()};
    for (U32 events = dice_.between(1, 3); events > 0; --events) {
      // Leaves itself out, since an inner event could heal the table while the outer one still
      // counts on the damage. The search ends because chooseMakers() always lists staticPeer.
      Maker maker = &Storyteller::damagedTable;
      while (maker == &Storyteller::damagedTable) maker = makers_[dice_.below(makers_.size())];
      // Each event goes to the front, so the run of tasks that was put in first comes last and
      // meets the table while it is still damaged.
      meanwhile.insert(meanwhile.begin(), (this->*maker)());
    }
    string texts;
    for (const Event& event : meanwhile) texts += event.text + "\n";
    const string name = kTables[which];
    // Which entry is chosen only as it happens, so that one has no script line.
    const string onset =
        throughout ? format("corrupt {}", name) : format("# an entry of {} reads as damaged", name);
    return {format("{}\n{}recover {}", onset, texts, name), [=](Rig& rig) {
              const SharedState& state = rig.state();
              const auto& names = state.vrfIdMapStatus();
              const auto& sessions = state.pomoSessStateStatus();
              const auto& measures = state.pomoSessStatus();
              Mempa::Table& table =
                  which == 0   ? damage(*names, names->vrfIdToName(), pick, throughout)
                  : which == 1 ? damage(*sessions, sessions->sessionState(), pick, throughout)
                               : damage(*measures, measures->pmtuStatus(), pick, throughout);
              // Reports from earlier damage may already be counted, so only a rise during this
              // event shows that the agent came across it.
              const std::size_t reports = table.corruptionReports();
              for (const Event& event : meanwhile) {
                event.apply(rig);
                rig.takeNotes();  // As after any other event.
              }
              if (table.corruptionReports() > reports) rig.saw(Sight::damageReported);
              table.corruptionDel();
            }};
  }

  Event timePasses() {
    return {"# a minute passes", [](Rig& rig) { rig.scheduler().advance(60); }};
  }

  Event someTasks() {
    const U32 runs = dice_.oneOf({1, 1, 2, 3, 5, 10, 100});
    // The yield percentage is copied into the lambda. Using the member itself would capture
    // `this`, and the Storyteller is gone by the time the event is applied.
    return {format("# {} tasks run", runs), [=, yields = yieldPercent_, seed = dice_.below(1000)](
                                                Rig& rig) { rig.runTasks(runs, yields, seed); }};
  }

  Event check() {
    return {"run  # and check", [yields = yieldPercent_, seed = dice_.below(1000)](Rig& rig) {
              // The invariants hold for an idle router only, so the work must be done first.
              rig.settle(yields, seed);
              checkInvariants(rig);
            }};
  }

  Event comparison() {
    // compareWithFreshStart() needs an idle router too; the check in front makes it idle and
    // reports a broken invariant before the outputs are compared.
    return check() + Event{"# compare with a fresh start", compareWithFreshStart};
  }

  inline static const string kVti = "vtiStatusDir/vtiStatus[Vxlan1]/";

  static constexpr U64 kVariantSeed = 0x9e3779b97f4a7c15;
  static constexpr U64 kExtraSeed = 0xc2b2ae3d27d4eb4f;

  Dice dice_;
  Dice variant_;  ///< For the kinds of VRF events that came later.
  Dice extra_;    ///< For the kinds of member, profile, import and peer events that came later.
  std::vector<Maker> makers_;
  // These three are rolled as the object is built, in the order of declaration, so they must stay
  // below dice_ and in this order. They hold for the whole history, which gives each history a
  // character of its own.
  const U32 yieldPercent_ = dice_.oneOf({0, 10, 50, 90});
  const U32 busyPercent_ = dice_.oneOf({20, 50, 90});  ///< How often tasks follow an event.
  // Half of the histories have no clashes at all.
  const U32 clashPercent_ = dice_.oneOf({0, 0, 10, 40});
};

}  // namespace

// Gives the same history for the same seed. ChurnTest.cpp counts on that: it makes a failing
// history again from its seed alone before cutting it down. The Storyteller ends with this line,
// so no event may refer to it.
History historyOf(U64 seed) { return Storyteller(seed).tell(); }

}  // namespace Rova::Churn
