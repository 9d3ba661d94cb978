/*
 * Works out which tunnel claims the routers' state should lead to, reading the configuration,
 * statuses and learnt peers through a Rig. A first pass over the groups collects their local
 * endpoints and picks one runner for each pair of groups. A second pass joins a pair's local
 * endpoints with the vias of its remote group's peers, one claim for each combination. WAN ids,
 * and ties that state alone cannot settle, are read back from the router's own tables, so those
 * are followed and not predicted.
 */
#include "host/tests/churn/Expected.h"

#include "pathgroup/RovaPathGroupDirSm.h"

namespace Rova::Churn {
namespace {

struct LocalEndpoint {
  RovaWanId wanId;
  Kerno::IpGenAddr ip;
  U32 vrfId;
  // Null unless the member is frozen; otherwise it points into the oracle's own map, so it must
  // not outlive the oracle.
  const FrozenMember* frozen = nullptr;
};

struct Peer {
  RemoteViaType type;
  std::map<RemoteWanId, RovaWanEndpoint> vias;
};

// Good for one answer: the passes append to the members, so a second call would list each local
// endpoint twice.
class Oracle {
 public:
  explicit Oracle(const Rig& rig)
      : rig_(rig), in_(rig.state()), config_(*in_.cliConfig()), frozen_(rig.frozenMembers()) {}

  Expected answer() {
    for (const auto& [name, group] : config_.pathGroupConfig()) {
      findLocalEndpoints(*group);
      findPairs(*group);
    }
    // Needs the first loop finished, because whether a STUN via counts depends on the local
    // endpoints of other groups too.
    for (const auto& [pair, runner] : runners_) claimPaths(pair, *config_.pathGroupConfig(runner));
    return expected_;
  }

 private:
  void findLocalEndpoints(const PathGroupConfig& group) {
    for (const auto& [intf, member] : group.localIntf()) {
      const RovaWanId wanId = in_.rovaDb()->localIntfInfoToWanId({{}, intf, group.name()});
      // Comes before the live checks, since a frozen member keeps its recorded address and VRF id
      // whatever the interface shows now.
      if (const auto frozen = frozen_.find(wanId); frozen != frozen_.end()) {
        locals_[group.name()].push_back(
            {wanId, frozen->second.ip, frozen->second.vrfId, &frozen->second});
        continue;
      }
      if (rig_.isFrozen(intf)) continue;
      const auto status = in_.ipStatus()->ipIntfStatus(intf);
      const auto vrf = in_.routingHwRouteStatus()->vrfStatus(member.vrfName);
      if (!status || !status->activeAddrWithMask() || !vrf || status->vrf() != member.vrfName)
        continue;
      addLocalEndpoint({{}, intf, group.name()}, status->activeAddrWithMask().address,
                       vrf->vrfId());
    }
    for (const auto& [ip, publicIp] : group.localIp()) {
      for (const auto& [intf, status] : in_.ipStatus()->ipIntfStatus()) {
        const Kerno::IpAddrWithMask prefix{ip.v4Addr(), 24};
        const bool holds = status->activeAddrWithMask() == prefix || status->secondaryAddr(prefix);
        if (!holds || status->vrf() != L3::kDefaultVrf) continue;
        if (rig_.holdsAsMemberPrimary(intf, ip)) {
          keepLocalEndpoint({ip, intf, group.name()}, ip, 0);
        } else {
          addLocalEndpoint({ip, intf, group.name()}, ip, 0);
        }
      }
    }
  }

  /// A member interface's primary address stays a listed address's endpoint if it was one, as the
  /// secondary that became the primary, or the holder that a group found when it took the address
  /// up.
  void keepLocalEndpoint(const LocalIntfInfo& member, const Kerno::IpGenAddr& ip, U32 vrfId) {
    const RovaWanId wanId = in_.rovaDb()->localIntfInfoToWanId(member);
    if (wanId && in_.rovaDb()->pathGroupInfo(member.pgName)->localPgInfoHas(wanId))
      locals_[member.pgName].push_back({wanId, ip, vrfId});
  }

  void addLocalEndpoint(const LocalIntfInfo& member, const Kerno::IpGenAddr& ip, U32 vrfId) {
    const RovaWanId wanId = in_.rovaDb()->localIntfInfoToWanId(member);
    const std::string name = member.localIp ? ip.stringValue() : member.localIntf.stringValue();
    // In a tight rig a missing id is a permitted outcome, so it is noted and gives no claims.
    // Elsewhere an uncontested endpoint is listed even with a null id, and its claims are expected
    // under that id.
    if (!wanId && rig_.isTight()) {
      expected_.lacksWanId = true;
    } else if (!rig_.wasContested(name) ||
               in_.rovaDb()->pathGroupInfo(member.pgName)->localPgInfoHas(wanId)) {
      locals_[member.pgName].push_back({wanId, ip, vrfId});
    }
  }

  /// Of the groups that import one pair, any one may run it.
  void findPairs(const PathGroupConfig& group) {
    runners_[{group.name(), group.name()}] = group.name();
    for (const RovaPathViaPair& pair : group.pathViaPairSet()) {
      if (!pair.namesDiffer() || !config_.pathGroupConfigHas(pair.remotePgName) ||
          !config_.pathGroupConfigHas(pair.localPgName)) {
        continue;
      }
      const auto lifecycle = rig_.directory().pgLifecycleInfo().get(group.name());
      // The first importer visited is the default, and a later one replaces it only if its
      // lifecycle info holds the pair. With importers A then B, B runs it if B holds it; if only A
      // or neither does, A stays.
      if (!runners_.contains(pair) || lifecycle->pathViaPairLcInfoHas(pair))
        runners_[pair] = group.name();
    }
  }

  /// Its own local endpoints count, and those that it imports for its own peers.
  bool hasLocalEndpoints(const String& pgName) {
    return std::any_of(runners_.begin(), runners_.end(), [&](const auto& each) {
      const auto& [pair, runner] = each;
      // The lookup adds an empty list for an unknown group, which is why this method is not const.
      return runner == pgName && pair.remotePgName == pgName && !locals_[pair.localPgName].empty();
    });
  }

  bool isAdmitted(const Kerno::IpGenAddr& peer) const {
    const auto* place = in_.rovaBgpInput()->remoteNodeInfo().find(peer);
    // Region 0 on either side matches everything. With own region 2, peers in regions 0 and 2 are
    // admitted and one in region 3 is not; a peer without node info is refused.
    const U8 ownRegion = in_.sornNodeStatus()->nodeInfo().region;
    return place && (ownRegion == 0 || place->region == 0 || place->region == ownRegion);
  }

  /// Each peer has the vias of the first source that knows any.
  std::map<Kerno::IpGenAddr, Peer> peersOf(const PathGroupConfig& group) {
    std::map<Kerno::IpGenAddr, Peer> peers;
    const auto offer = [&](const Kerno::IpGenAddr& address, RemoteViaType type, RemoteWanId id,
                           const RovaWanEndpoint& via) {
      // The first offer fixes the peer's type, so the order of the three sources below is their
      // precedence: STUN, static, BGP. A peer known by STUN gets none of its static vias.
      Peer& peer = peers.try_emplace(address, Peer{type}).first->second;
      if (peer.type == type) peer.vias[id] = via;
    };

    for (const auto& [peer, client] : in_.rovaStunInput()->stunClient()) {
      for (const auto& [wanId, via] : client->via()) {
        // Another group's via is used only while that group has no local endpoints to reach it
        // from.
        if (via.pgName != group.name() && hasLocalEndpoints(via.pgName)) continue;
        offer(peer, RemoteViaType::stunVia, {wanId, true}, via.endpoint);
      }
    }

    const U16 port = group.ipsecProfile().empty() ? config_.udpPort() : Ipsec::kNatTraversalPort;
    for (const auto& [peer, entry] : group.remoteViaConfig()) {
      for (const auto& [via, unused] : entry->remoteEncap()) {
        const RovaWanId wanId(via.low32());
        offer(peer, RemoteViaType::staticVia, {wanId, false}, {wanId, via, port});
      }
    }

    const auto learnt = in_.rovaBgpInput()->remotePathGroup(group.name());
    // Returns what STUN and the static configuration gave; only the learnt routers are left out.
    if (!learnt || !group.remoteDynamic()) return peers;
    for (const auto& [peer, router] : learnt->router()) {
      if (!isAdmitted(peer)) continue;
      for (const auto& [wanId, via] : router->via()) {
        offer(peer, RemoteViaType::bgpVia, {wanId, true}, via.endpoint);
      }
    }
    return peers;
  }

  void claimPaths(const RovaPathViaPair& pair, const PathGroupConfig& runner) {
    for (const auto& [address, peer] : peersOf(*config_.pathGroupConfig(pair.remotePgName))) {
      const bool isBgp = peer.type == RemoteViaType::bgpVia;
      if (pair.namesDiffer() && peer.type == RemoteViaType::staticVia) continue;
      if (isBgp && !runner.remoteDynamic()) continue;

      // Recorded before the local endpoints are looked at, so a peer has its pair even when no
      // claim follows.
      expected_.pairsOfPeer[address].insert(pair);
      const String profile = isBgp && runner.dynamicPeerNoIpsec() ? "" : runner.ipsecProfile();
      // Two local endpoints and three vias give six claims, all with the runner's name and
      // profile.
      for (const LocalEndpoint& local : locals_[pair.localPgName]) {
        for (const auto& [remoteWanId, via] : peer.vias) {
          const ClaimId id{{local.wanId, address, remoteWanId}, pair};
          Claim& claim = expected_.claims[id] = {
              runner.name(), {local.ip, via.ipAddr, local.vrfId, via.udpPort}, peer.type, profile};
          if (local.frozen) keepsWhatItHadAtTheFreeze(claim, id, *local.frozen);
        }
      }
    }
  }

  /// A frozen member's claim keeps the VRF id that it had when the VRF left the hardware, if it had
  /// its key then. One paired meanwhile has the id that the pairing gave it.
  static void keepsWhatItHadAtTheFreeze(Claim& claim, const ClaimId& id,
                                        const FrozenMember& frozen) {
    const auto then = frozen.claimsAtFreeze.find(id);
    // The whole key must match, so a claim whose via has since changed address or port does not
    // qualify.
    claim.mayKeepItsVrfId = then != frozen.claimsAtFreeze.end() && then->second.contains(claim.key);
    claim.otherVrfIds = frozen.pairedIds;
  }

  const Rig& rig_;
  const SharedState& in_;
  const RovaCliConfig& config_;
  std::map<String, std::vector<LocalEndpoint>> locals_;
  std::map<RovaPathViaPair, String> runners_;
  // A copy held for the oracle's lifetime and never changed, which keeps the endpoints' pointers
  // into it valid.
  const std::map<RovaWanId, FrozenMember> frozen_;
  Expected expected_;
};

}  // namespace

Expected expectedOf(const Rig& rig) { return Oracle(rig).answer(); }

}  // namespace Rova::Churn
