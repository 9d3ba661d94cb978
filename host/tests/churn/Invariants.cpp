// What holds whenever the scheduler is idle. The checks follow a path down its road: each takes
// for granted what those before it have established.
#include "host/tests/churn/Checks.h"
#include "host/tests/churn/Expected.h"
#include "pathgroup/RovaPathGroupDirSm.h"
#include "pathid/RovaPathIdAllocatorSm.h"
#include "stun/RovaStunInputSm.h"

namespace Rova::Churn {
namespace {

template <class... Fields>
using Table = std::set<std::tuple<Fields...>>;

template <class... Fields>
void demandSame(const char* rule, const Table<Fields...>& found, const Table<Fields...>& wanted) {
  const auto text = [](const auto&... fields) { return (fmt::format(" {}", fields) + ...); };
  for (const auto& row : found) {
    CHURN_DEMAND(wanted.contains(row), rule, "without cause:{}", std::apply(text, row));
  }
  for (const auto& row : wanted) {
    CHURN_DEMAND(found.contains(row), rule, "missing:{}", std::apply(text, row));
  }
}

class Inspector {
 public:
  explicit Inspector(const Rig& rig) : rig_(rig) {}

  void inspect() const {
    checkFrozenEndpoints();
    checkStunVias();
    checkRequests();
    checkClaims();
    checkWanIds();
    checkPathIndexes();
    checkPathConfig();
    checkResolution();
    checkPathStatus();
    checkPublicAddresses();
    checkConnections();
    checkPeers();
    checkRouteReflectors();
    checkVtepMtus();
    checkLoadBalancing();
  }

 private:
  const auto& requests() const { return rig_.directory().pathIdConfig()->pathIdConfigEntry(); }
  const auto& waiting() const { return allocator_.pendingPathIdAllocate(); }
  const FrozenMember* frozenOf(const RovaPathInfo& path) const {
    const auto found = frozen_.find(path.pathEndpoint().localWanId);
    return found == frozen_.end() ? nullptr : &found->second;
  }
  /// A frozen member's path that has kept the id of its VRF.
  const FrozenMember* keepsFrozenId(const RovaPathInfo& path) const {
    const FrozenMember* frozen = frozenOf(path);
    return frozen && path.pathKey().vrfId == frozen->vrfId ? frozen : nullptr;
  }
  /// Where the path may be configured; the empty name for nowhere. A path is configured where its
  /// key's id names, and it stays there while the id names another VRF or none, until it is paired
  /// again or its VRF is whole again. A frozen member's path that keeps its VRF's id stays in that
  /// VRF, or goes where the id has named since. A VRF that had no path tables then has it nowhere.
  std::set<L3::VrfName> placesOf(const RovaPathInfo& path) const {
    if (const FrozenMember* frozen = keepsFrozenId(path)) {
      std::set<L3::VrfName> places = frozen->namesOfItsId;
      places.insert(frozen->vrfName);
      return places;
    }
    return rig_.placesOf(path);
  }
  /// Where the path is configured, if that is one of its places; else where it should be.
  L3::VrfName homeOf(const RovaPathInfo& path) const {
    L3::VrfName configured = configuredIn_.get(path.pathIndex());
    if (placesOf(path).contains(configured)) return configured;
    const FrozenMember* frozen = keepsFrozenId(path);
    return frozen ? frozen->vrfName : vrfOf(path.pathKey());
  }
  /// The VRF of the path's source address: a frozen member's VRF for a path that keeps its id, and
  /// otherwise the VRF that has the key's id.
  L3::VrfName sourceVrfOf(const RovaPathInfo& path) const {
    const FrozenMember* frozen = keepsFrozenId(path);
    return frozen ? frozen->vrfName : rig_.vrfNamed(path.pathKey().vrfId);
  }
  /// A path that is configured nowhere, or in another VRF than that of its source address. What it
  /// is there depends on the paths and members of that other VRF, so it is left out.
  bool isAway(const RovaPathInfo& path) const {
    const L3::VrfName home = homeOf(path);
    return home.empty() || home != sourceVrfOf(path);
  }
  /// A frozen member's path that was paired while its interface was in another VRF, or while its
  /// VRF was out and had the default VRF's id: it is configured with an address of another VRF.
  /// What resolution makes of that depends on what that VRF has known of addresses, and is left
  /// out.
  bool isStray(const RovaPathInfo& path) const {
    const FrozenMember* frozen = frozenOf(path);
    return frozen && !keepsFrozenId(path) && rig_.vrfNamed(path.pathKey().vrfId) != frozen->vrfName;
  }
  /// Whether what resolution makes of the path is checked.
  bool isResolutionChecked(const RovaPathInfo& path) const {
    return !isAway(path) && !isStray(path) && !isLeftOut(path);
  }
  bool isResolutionChecked(RovaPathIndex index) const {
    const auto path = db_.activePathInfo(index);
    return !path || isResolutionChecked(*path);
  }
  /// A path whose id names another VRF than the one where it is configured, or none, hears nothing
  /// of the hardware or of IPsec: what they say of it goes to that VRF. It hears again once the id
  /// names its VRF again.
  bool isDeaf(const RovaPathInfo& path) const {
    const L3::VrfName home = homeOf(path);
    return !home.empty() && rig_.nameOfId(path.pathKey().vrfId) != home;
  }
  /// A request may be neither answered nor waiting: the answer to a request whose VRF id has no
  /// name cannot be recorded until it has one. And where its pairing waits for a name, the request
  /// that it had before stays as it was, though the allocator has let it go with the endpoint that
  /// the member had meanwhile.
  bool isSetAside(const PathEndpoint& endpoint) const {
    const auto path = requests().get(endpoint).pathInfo;
    if (!path) return false;
    const bool mayBeUnanswered = rig_.nameOfId(path->pathKey().vrfId).empty() ||
                                 mayWaitForAName({endpoint, path->pathViaPair()});
    return mayBeUnanswered && db_.activePathInfo(path->pathIndex()) != path &&
           !waiting().contains(endpoint);
  }
  /// Those of them that hold their stored index unused count `withIndex`.
  std::size_t setAside(bool withIndex = false) const {
    const auto& stored = state_.rovaPathIdStore()->pathEndpointToIndex();
    return std::ranges::count_if(requests(), [&](const auto& each) {
      const PathEndpoint& endpoint = each.first;
      return isSetAside(endpoint) && (!withIndex || (stored.contains(endpoint) &&
                                                     !db_.activePathInfoHas(stored.get(endpoint))));
    });
  }
  /// A pairing that gives a VRF id without a name waits for one, unseen: that of a live member
  /// with its claim's id, and that of a frozen member with an id that a pairing has given it since
  /// the freeze. The id that the frozen member's claim keeps was paired before. So does a frozen
  /// member's pairing of the moment before the freeze, while its VRF's id has had no name since.
  bool mayWaitForAName(const ClaimId& id) const {
    if (const auto frozen = frozen_.find(id.first.localWanId); frozen != frozen_.end()) {
      return frozen->second.pairingsWaitForAName ||
             std::ranges::any_of(frozen->second.pairedIds,
                                 [&](U32 vrfId) { return rig_.nameOfId(vrfId).empty(); });
    }
    const auto claim = expected_.claims.find(id);
    return claim != expected_.claims.end() && rig_.nameOfId(claim->second.key.vrfId).empty();
  }
  /// The pair's request then keeps what the pairing before had given it, whatever that was: only
  /// that it has a cause, and its index, are checked.
  bool isLeftOut(const RovaPathInfo& path) const {
    return mayWaitForAName({path.pathEndpoint(), path.pathViaPair()});
  }
  bool isLeftOut(RovaPathIndex index) const {
    const auto path = db_.activePathInfo(index);
    return path && isLeftOut(*path);
  }
  L3::VrfName vrfOf(const PathKey& key) const {
    return getVrfName(db_.vrfIdMapStatus(), key.vrfId);
  }

  /// It keeps what it had when its VRF left the hardware, whatever has happened to its address.
  void checkFrozenEndpoints() const {
    Churn::checkFrozenEndpoints(rig_);
    rig_.saw(Sight::frozenMember, frozen_.size());
  }

  void checkStunVias() const {
    Table<Kerno::IpGenAddr, RovaWanId> found, wanted;
    for (const auto& [key, binding] : state_.stunServerStatus()->bindingInfo()) {
      const RovaStunBrkeyToPeer sender = getBindingResponseToPeerInfo(binding);
      wanted.emplace(sender.peer, sender.wanId);
    }
    for (const auto& [peer, client] : state_.rovaStunInput()->stunClient()) {
      for (const auto& [wanId, via] : client->via()) {
        const auto binding = state_.stunServerStatus()->bindingInfo(via.brkey);
        if (binding.sourceAddress == via.endpoint.ipAddr) found.emplace(peer, wanId);
      }
    }
    demandSame("STUN vias are the bindings", found, wanted);
    for (const auto& key : state_.rovaStunUserStatus()->brkeysInUse()) {
      CHURN_DEMAND(state_.stunServerStatus()->bindingInfoHas(key), "a binding in use exists", "{}",
                   key);
    }
  }

  const Claim& claimOf(const RovaPathInfo& path, const char* rule) const {
    const auto found = expected_.claims.find({path.pathEndpoint(), path.pathViaPair()});
    CHURN_DEMAND(found != expected_.claims.end(), rule, "{} of {}", path.pathEndpoint(),
                 path.pathViaPair());
    const Claim& claim = found->second;
    if (isLeftOut(path)) return claim;
    CHURN_DEMAND(claim.allows(path.pathKey()) && path.pgName() == claim.pgName &&
                     path.remoteViaType() == claim.viaType,
                 rule, "{} of {} is {} {} {}, not {} {} {}", path.pathEndpoint(),
                 path.pathViaPair(), path.pgName(), path.remoteViaType(), path.pathKey(),
                 claim.pgName, claim.viaType, claim.key);
    return claim;
  }

  void checkRequests() const {
    for (const auto& [endpoint, request] : requests()) {
      const RovaPathInfo& path = *request.pathInfo;
      if (isSetAside(endpoint)) continue;
      claimOf(path, "a request has a cause");
      const bool active = db_.activePathInfo(path.pathIndex()) == request.pathInfo;
      CHURN_DEMAND(active != waiting().contains(endpoint), "a request is answered or waits", "{}",
                   endpoint);
    }
    for (const auto& [key, parked] : db_.pendingPathInfo()) {
      claimOf(*parked, "a parked path has a cause");
    }
    CHURN_DEMAND(db_.activePathInfo().size() + waiting().size() + setAside() == requests().size(),
                 "a path has a request", "{} paths", db_.activePathInfo().size());
    rig_.saw(Sight::parkedPath, db_.pendingPathInfo().size());
  }

  /// No path is lost: a claim is granted, or waits its turn behind a rival.
  void checkClaims() const {
    for (const auto& [id, claim] : expected_.claims) {
      const auto& [endpoint, pair] = id;
      const auto request = requests().get(endpoint).pathInfo;
      if ((request && request->pathViaPair() == pair) || rig_.wasCrowdedOut(id)) continue;
      if (frozen_.contains(endpoint.localWanId)) rig_.saw(Sight::frozenPath);
      const auto isParked = [&claimId = id](const Ptr<RovaPathInfo>& parked) {
        return parked && ClaimId(parked->pathEndpoint(), parked->pathViaPair()) == claimId;
      };
      Ptr<RovaPathInfo> parked;
      for (const U32 vrfId : claim.vrfIds()) {
        PathKey key = claim.key;
        key.vrfId = vrfId;
        if (!isParked(parked)) parked = db_.pendingPathInfo(key);
      }
      if (!isParked(parked) && mayWaitForAName(id)) continue;
      CHURN_DEMAND(isParked(parked), "no path is lost", "{} of {} with {}", endpoint, pair,
                   claim.key);
      CHURN_DEMAND(request || db_.pathKeyToIndexHas(parked->pathKey()), "a parked path has a rival",
                   "{} of {} with {}", endpoint, pair, parked->pathKey());
    }
  }

  void checkWanIds() const {
    std::map<RovaWanId, U32> counts;
    for (const auto& [endpoint, request] : requests()) ++counts[endpoint.localWanId];
    Table<RovaWanId, U32> counted;
    for (const auto& [wanId, counter] : db_.wanIdRefCntr())
      counted.emplace(wanId, counter->value());
    demandSame("WAN id counts equal the requests", counted, {counts.begin(), counts.end()});

    Table<RovaWanId, LocalIntfInfo> known, stored;
    for (const auto& [member, wanId] : db_.localIntfInfoToWanId()) known.emplace(wanId, member);
    for (const auto& [wanId, member] : state_.rovaWanIdStore()->wanId())
      stored.emplace(wanId, member);
    demandSame("a WAN id stands for one member", known, stored);
    if (expected_.lacksWanId) rig_.saw(Sight::noWanId);
  }

  void checkPathIndexes() const {
    const auto& stored = state_.rovaPathIdStore()->pathEndpointToIndex();
    std::multiset<RovaPathIndex> all(allocator_.freePathId().begin(),
                                     allocator_.freePathId().end());
    for (const auto& [endpoint, index] : stored) all.insert(index);
    for (U32 number = 1; number < rig_.options().maxPathIndex; ++number) {
      CHURN_DEMAND(all.count(RovaPathIndex(number)) == 1, "an index is either free or stored", "{}",
                   number);
    }
    if (waiting().empty()) return;
    CHURN_DEMAND(db_.activePathInfo().size() + setAside(/*withIndex=*/true) == all.size(),
                 "none waits while an index is unused", "{}", *waiting().firstKey());
    rig_.saw(Sight::noPathIndex);
  }

  void checkPathConfig() const {
    Table<L3::VrfName, RovaPathIndex, PathKey, RemoteViaType, String> found, wanted;
    Table<PathKey, RovaPathIndex> keys, wantedKeys;
    for (const auto& [index, path] : db_.activePathInfo()) {
      CHURN_DEMAND(state_.rovaPathIdStore()->pathEndpointToIndex(path->pathEndpoint()) == index,
                   "a path has its stored index", "{}", index);
      const Claim& claim = claimOf(*path, "a path has a cause");
      const PathKey& key = path->pathKey();
      wantedKeys.emplace(key, index);
      if (isLeftOut(*path)) continue;
      if (const L3::VrfName home = homeOf(*path); !home.empty() || !isAway(*path)) {
        wanted.emplace(home, index, key, claim.viaType, claim.ipsecProfile);
      }
      rig_.saw(Sight::path);
      if (path->pathViaPair().namesDiffer()) rig_.saw(Sight::importedPath);
      if (!claim.ipsecProfile.empty()) rig_.saw(Sight::securedPath);
      if (frozenOf(*path)) rig_.saw(Sight::frozenPath);
      if (isAway(*path)) rig_.saw(Sight::awayPath);
    }
    for (const auto& [vrfName, config] : state_.pathConfigDir()->pathConfig()) {
      for (const auto& [index, entry] : config->pathConfigEntry()) {
        if (isLeftOut(index)) continue;
        found.emplace(vrfName, index, entry->pathKey(), entry->viaType(), entry->ipsecProfile());
      }
    }
    for (const auto& [key, index] : db_.pathKeyToIndex()) keys.emplace(key, index);
    demandSame("no two paths share a key", keys, wantedKeys);
    demandSame("the path configuration is the paths", found, wanted);
  }

  void checkResolution() const {
    Table<L3::VrfName, RovaPathIndex> resolved, paths;
    Table<L3::VrfName, Kerno::IpGenAddr> nexthops, destinations, unresolvedDestinations;
    Table<Ipsec::ConnectionKey, String> connections, secured;
    for (const auto& [index, path] : db_.activePathInfo()) {
      const PathKey& key = path->pathKey();
      if (!isResolutionChecked(*path)) {
        unresolvedDestinations.emplace(homeOf(*path), key.dstAddr);
        continue;
      }
      paths.emplace(homeOf(*path), index);
      destinations.emplace(homeOf(*path), key.dstAddr);
      if (!path->ipsecProfile().empty()) secured.emplace(connectionOf(*path), path->ipsecProfile());
    }
    for (const auto& [vrfName, status] : state_.pathResolutionStatus()->vrfStatus()) {
      for (const auto& [index, entry] : status->statusEntry()) {
        if (isResolutionChecked(index)) resolved.emplace(vrfName, index);
      }
    }
    // A destination that only paths which are left out use is left out.
    std::erase_if(unresolvedDestinations,
                  [&](const auto& row) { return destinations.contains(row); });
    for (const auto& [vrfName, config] : state_.nexthopConfig()->vrf()) {
      CHURN_DEMAND(hasMembersIn(vrfName), "a registered VRF has members", "{}", vrfName);
      for (const auto& [addr, entry] : config->nexthop()) {
        if (!unresolvedDestinations.contains({vrfName, addr})) nexthops.emplace(vrfName, addr);
      }
    }
    for (const auto& [key, config] : state_.ipsecPathConfigDir()->ipsecPathConfig()) {
      if (isResolutionChecked(RovaPathIndex(key.id))) connections.emplace(key, config.profileName);
    }
    demandSame("the resolution status is that of the paths", resolved, paths);
    demandSame("the next hops are the destinations", nexthops, destinations);
    demandSame("the IPsec configurations are the secured paths", connections, secured);
  }

  bool hasMembersIn(const L3::VrfName& vrfName) const {
    for (const auto& [name, group] : state_.cliConfig()->pathGroupConfig()) {
      if (vrfName == L3::kDefaultVrf && !group->localIp().empty()) return true;
      for (const auto& [intf, member] : group->localIntf()) {
        if (member.vrfName == vrfName) return true;
      }
    }
    return false;
  }

  static Ipsec::ConnectionKey connectionOf(const RovaPathInfo& path) {
    const PathKey& key = path.pathKey();
    return {key.vrfId, key.srcAddr, key.dstAddr, Ipsec::ConnectionIdType::pathIndex,
            path.pathIndex().value()};
  }

  /// By what the neighbours say, not by what the library has made of it. A path leaves through an
  /// interface of the VRF where it is configured, which a frozen member's interface may have left.
  bool isUp(const RovaPathInfo& path) const {
    const auto intf = state_.rovaWanIdStore()->wanId(path.pathEndpoint().localWanId).localIntf;
    const auto link = state_.allIntfStatusDir()->intfStatus(intf);
    if (link && link->operStatus() != Interface::OperStatus::up) return false;
    const auto status = state_.ipStatus()->ipIntfStatus(intf);
    if (!status || !status->activeAddrWithMask() || status->vrf() != homeOf(path)) return false;
    const auto connection = state_.ipsecPathStatusDir()->ipsecPathStatus(connectionOf(path));
    return !connection ||
           connection->connectionState() == Ipsec::Path::ConnectionState::established;
  }

  bool holds(const Kerno::IntfId& intf, const L3::VrfName& vrfName,
             const Kerno::IpGenAddr& ip) const {
    const auto status = state_.ipStatus()->ipIntfStatus(intf);
    if (!status || status->vrf() != vrfName) return false;
    if (status->activeAddrWithMask().address == ip) return true;
    return std::ranges::any_of(status->secondaryAddr(), [&](const auto& each) {
      return each.second && each.first.address == ip;
    });
  }

  /// The interface of the path's WAN id, and its address if that is a listed one.
  LocalIntfInfo memberOf(const RovaPathInfo& path) const {
    return state_.rovaWanIdStore()->wanId(path.pathEndpoint().localWanId);
  }

  void checkPathStatus() const {
    Table<L3::VrfName, RovaPathIndex, PathKey, String, bool, bool> found, wanted;
    Table<SiteGroupKey, RovaPathIndex> members, programmedPaths;
    for (const auto& [index, path] : db_.activePathInfo()) {
      if (!isResolutionChecked(*path)) continue;
      bool up = isUp(*path);
      const auto hardware = state_.hwPathStatus()->hwPathStatusList(index);
      bool programmed = hardware && hardware->hwArpIndex() != 0;
      const auto status = state_.pathStatusDir()->pathStatus(homeOf(*path));
      const auto entry = status ? status->pathStatusEntry(index) : nullptr;
      // A path that is down has no entry if it was learnt over STUN.
      const bool upThere = entry && entry->pathInfo().pathState == PathState::up;
      // It has what it heard before it went deaf. A secured one that was up may have gone pending
      // since, as its configuration was rewritten.
      if (isDeaf(*path)) {
        rig_.saw(Sight::deafPath);
        const Rig::Heard* heard = rig_.heardBeforeDeafness(index, path->pathKey());
        if (!path->ipsecProfile().empty()) up = heard && !heard->connected ? false : upThere;
        programmed = heard ? heard->programmed : entry ? entry->programmed() : programmed;
      }
      // Its via is reviewed through whichever interface holds its address now, if any.
      if (frozenOf(*path) &&
          !holds(memberOf(*path).localIntf, homeOf(*path), path->pathKey().srcAddr)) {
        up = upThere;
      }
      if (!up && path->remoteViaType() == RemoteViaType::stunVia) continue;
      wanted.emplace(homeOf(*path), index, path->pathKey(), path->pgName(), up, programmed);
      const SiteGroupKey site{path->pgName(), path->pathEndpoint().remotePeerIp};
      if (programmed) programmedPaths.emplace(site, index);
    }
    for (const auto& [vrfName, status] : state_.pathStatusDir()->pathStatus()) {
      for (const auto& [index, entry] : status->pathStatusEntry()) {
        if (!isResolutionChecked(index)) continue;
        found.emplace(vrfName, index, entry->pathKey(), entry->pgName(),
                      entry->pathInfo().pathState == PathState::up, entry->programmed());
      }
    }
    for (const auto& [site, entry] : state_.siteGroupStatus()->siteGroupStatusEntry()) {
      if (entry->pathIndexEntry().empty()) members.emplace(site, RovaPathIndex());
      for (const RovaPathIndex index : entry->pathIndexEntry()) {
        if (isResolutionChecked(index)) members.emplace(site, index);
      }
    }
    demandSame("the path status is that of the paths", found, wanted);
    demandSame("the site groups are the programmed paths", members, programmedPaths);
  }

  /// A configured path shows the address that its WAN id exports, once it hears of it: a deaf one
  /// hears of it when its id names its VRF again. Without an export it keeps the last.
  void checkPublicAddresses() const {
    for (const auto& [index, path] : db_.activePathInfo()) {
      if (isLeftOut(*path) || isDeaf(*path)) continue;
      const auto config = state_.pathConfigDir()->pathConfig(configuredIn_.get(index));
      const auto entry = config ? config->pathConfigEntry(index) : nullptr;
      const auto group = db_.pathGroupInfo(path->pgName());
      const auto* exported =
          group ? group->pathGroupExportInfo().find(path->pathEndpoint().localWanId) : nullptr;
      if (!entry || !exported) continue;
      CHURN_DEMAND(entry->publicIp() == exported->endpoint.ipAddr,
                   "a configured path shows its exported address", "{}: {}, not {}", index,
                   entry->publicIp(), exported->endpoint.ipAddr);
    }
  }

  /// A secured path's connection leaves through its member's interface while that holds the
  /// path's source address. That of a listed address leaves through whichever holds it last.
  void checkConnections() const {
    for (const auto& [index, path] : db_.activePathInfo()) {
      if (!isResolutionChecked(*path) || path->ipsecProfile().empty()) continue;
      const LocalIntfInfo member = memberOf(*path);
      if (member.localIp || !holds(member.localIntf, homeOf(*path), path->pathKey().srcAddr)) {
        continue;
      }
      const auto* connection =
          state_.ipsecPathConfigDir()->ipsecPathConfig().find(connectionOf(*path));
      CHURN_DEMAND(connection && connection->localIntf == member.localIntf,
                   "a connection leaves through its member's interface", "{}: {}", index,
                   connection ? connection->localIntf.stringValue() : "no connection");
    }
  }

  /// A pair that has no via of a peer may still be there for its name.
  void checkPeers() const {
    Table<Kerno::IpGenAddr, RovaPathViaPair> found, wanted;
    for (const auto& [peer, pairs] : expected_.pairsOfPeer) {
      for (const RovaPathViaPair& pair : pairs) wanted.emplace(peer, pair);
    }
    for (const auto& [peer, entry] : state_.peerStatus()->peerStatusEntry()) {
      if (entry->pathViaPair().empty()) found.emplace(peer, RovaPathViaPair());
      for (const RovaPathViaPair& pair : entry->pathViaPair()) {
        const auto group = state_.cliConfig()->pathGroupConfig(pair.remotePgName);
        const auto configured = group ? group->remoteViaConfig(peer) : nullptr;
        if (configured && !configured->peerName().empty()) wanted.emplace(peer, pair);
        found.emplace(peer, pair);
      }
    }
    demandSame("the peer entries are the peers", found, wanted);
  }

  void checkRouteReflectors() const {
    const auto sessions =
        state_.bgpPeerStateDir()->entityPtr<Routing::Bgp::BgpPeerAfiSafiStateTable>(
            L3::kDefaultVrf);
    bool reachable = false;
    for (const auto& [peer, entry] : state_.peerStatus()->peerStatusEntry()) {
      std::set<RemoteViaType> sources;
      for (const RovaPathViaPair& pair : entry->pathViaPair()) {
        for (const auto& [endpoint, record] : db_.rovaRemote(pair.remotePgName)->remoteVia()) {
          if (record->peer() == peer) sources.insert(record->remoteViaType());
        }
      }
      CHURN_DEMAND(sources.contains(entry->viaType()), "a peer's via type has a cause", "{} {}",
                   peer, entry->viaType());
      const auto session = sessions->bgpPeerAfiSafiState(peer);
      reachable |= entry->viaType() == RemoteViaType::staticVia && session &&
                   session->bgpPeerState() == Routing::Bgp::BgpPeerState::established;
    }
    CHURN_DEMAND(state_.ipsecControllerStatus()->connectionStatus() == reachable,
                 "a route reflector is a static peer with a session", "reachable: {}", reachable);
  }

  void checkVtepMtus() const {
    std::set<Kerno::IpGenAddr> peers;
    for (const auto& [index, path] : db_.activePathInfo()) {
      if (state_.hwPathStatus()->hwPathStatusListHas(index))
        peers.insert(path->pathEndpoint().remotePeerIp);
    }
    for (const auto& [vtep, entry] : state_.remoteVtepMtuStatus()->dpRemoteVtepMtuTableEntry()) {
      CHURN_DEMAND(peers.contains(vtep.vtep), "a VTEP with an MTU has a path", "{}", vtep);
    }
  }

  void checkLoadBalancing() const {
    const auto& entries = state_.lbProfileStatus()->lbProfileStatusEntry();
    const U16 maxLbIndex = rig_.options().maxLbIndex;
    std::set<U16> ids;
    Table<LbProfileKey, RovaPathIndex> found, wanted;
    for (const auto& [key, entry] : entries) {
      const U16 id = entry->lbIndex();
      CHURN_DEMAND(id >= 1 && id <= maxLbIndex && ids.insert(id).second, "LB ids are unique", "{}",
                   id);
      for (const auto& [index, priority] : entry->pathPriority()) found.emplace(key, index);
    }
    // Rules that share an application each write its entries as their own profile ranks.
    std::set<std::pair<U16, U32>> apps, sharedApps;
    for (const auto& [vrfName, rules] : state_.rovaStatusDir()->halvoRuleStatus()) {
      const U32 vrfId = state_.vrfNameStatus()->vrfNameToId(vrfName).value();
      for (const Halvo::HalvoRuleEntry& rule : rules->halvoRuleEntry()) {
        if (!apps.emplace(rule.appProfileId, vrfId).second) {
          sharedApps.emplace(rule.appProfileId, vrfId);
        }
        const auto profile = state_.cliConfig()->loadBalanceProfile(rule.actionName);
        for (const auto& [site, members] : state_.siteGroupStatus()->siteGroupStatusEntry()) {
          if (!profile || !profile->pathGroupPriorityHas(site.name)) continue;
          const LbProfileKey key{site.routerIp, rule.appProfileId, vrfId};
          if (ids.size() == maxLbIndex && !entries.contains(key)) {
            rig_.saw(Sight::noLbId);
            continue;
          }
          for (const RovaPathIndex index : members->pathIndexEntry()) wanted.emplace(key, index);
        }
      }
    }
    const auto isShared = [&](const auto& row) {
      const LbProfileKey& key = std::get<0>(row);
      return sharedApps.contains({key.appProfileId, key.vrfId});
    };
    for (const auto& row : found) {
      if (!isShared(row)) continue;
      CHURN_DEMAND(wanted.contains(row), "a balanced path is one that a rule ranks", "{} {}",
                   std::get<0>(row), std::get<1>(row));
    }
    std::erase_if(found, isShared);
    std::erase_if(wanted, isShared);
    demandSame("the balanced paths are those that the rules rank", found, wanted);
  }

  const Rig& rig_;
  const SharedState& state_ = rig_.state();
  const RovaDb& db_ = *state_.rovaDb();
  const RovaPathIdAllocatorSm& allocator_ = rig_.directory().rovaPathIdAllocatorSm();
  const Expected expected_ = expectedOf(rig_);
  const std::map<RovaWanId, FrozenMember> frozen_ = rig_.frozenMembers();
  const Qor::Map<RovaPathIndex, L3::VrfName> configuredIn_ = [this] {
    Qor::Map<RovaPathIndex, L3::VrfName> configured;
    for (const auto& [vrfName, config] : state_.pathConfigDir()->pathConfig()) {
      for (const auto& [index, entry] : config->pathConfigEntry()) configured[index] = vrfName;
    }
    return configured;
  }();
};

}  // namespace

/// It keeps what it had when its VRF left the hardware, whatever has happened to its address: its
/// endpoint, or none in any group.
void checkFrozenEndpoints(const Rig& rig) {
  const RovaDb& db = *rig.state().rovaDb();
  const auto frozenMembers = rig.frozenMembers();
  for (const auto& [wanId, frozen] : frozenMembers) {
    const auto group = db.pathGroupInfo(frozen.member.pgName);
    const PathGroupLocalInfo kept{frozen.ip, frozen.member.localIntf, frozen.vrfName};
    CHURN_DEMAND(group && group->localPgInfo().get(wanId) == kept,
                 "a frozen member keeps its endpoint", "{} of {}: {}", wanId, frozen.member, kept);
  }
  for (const auto& [name, config] : rig.state().cliConfig()->pathGroupConfig()) {
    const auto group = db.pathGroupInfo(name);
    const auto lifecycle = rig.directory().pgLifecycleInfo().get(name);
    if (!lifecycle || lifecycle->pgState() != LifecycleState::created) continue;
    for (const auto& [intf, member] : config->localIntf()) {
      const RovaWanId wanId = db.localIntfInfoToWanId({{}, intf, name});
      if (!group || !rig.isFrozen(intf) || frozenMembers.contains(wanId)) continue;
      CHURN_DEMAND(!group->localPgInfoHas(wanId), "a frozen member keeps its endpoint",
                   "{} of {} in {} has one", wanId, intf, name);
    }
  }
}

void checkInvariants(const Rig& rig) {
  Inspector(rig).inspect();
  rig.saw(Sight::check);
}

void rebootAndCheckStores(Rig& rig) {
  const bool orderly = rig.isRunning();
  CHURN_DEMAND(rig.stop(), "the database takes every write", "");
  const auto paths = rig.state().rovaPathIdStore();
  const auto wanIds = rig.state().rovaWanIdStore();
  rig.reboot();
  // With few WAN ids, the start itself may reclaim some, and their indexes with them.
  if (!orderly || rig.isTight()) return;
  CHURN_DEMAND(rig.state().rovaPathIdStore()->pathEndpointToIndex() == paths->pathEndpointToIndex(),
               "a reboot keeps the stores", "path indexes");
  for (const auto& [wanId, member] : wanIds->wanId()) {
    CHURN_DEMAND(rig.state().rovaWanIdStore()->wanId(wanId) == member, "a reboot keeps the stores",
                 "WAN id {}", wanId);
  }
}

void checkWanIdsComeBack(Rig& rig) {
  rig.state().cliConfig()->pathGroupConfigDelAll();
  rig.settle();
  checkInvariants(rig);
  for (U32 number = 1; number < rig.options().maxWanId; ++number) {
    const std::string name = fmt::format("Spare{}", number);
    rig.localIntfIs("spare", name);
    CHURN_DEMAND(rig.directory().findWanId(Testing::intf(name), {}, "spare"), "no WAN id leaks",
                 "only {} are left", number - 1);
  }
}

}  // namespace Rova::Churn
