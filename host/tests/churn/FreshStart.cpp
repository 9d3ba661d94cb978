// The comparison with a router that has no history. Every attribute of every output takes part,
// so that one added later does too. What rightly depends on history is named here, and nowhere
// else: it is either cleared away first, or ends the comparison, or is left out of it.
#include <fnmatch.h>
#include <rapidjson/document.h>

#include <cstring>
#include <span>

#include "host/tests/churn/Checks.h"
#include "host/tests/churn/Expected.h"
#include "pathgroup/RovaPathGroupDirSm.h"
#include "pathid/RovaPathIdAllocatorSm.h"
#include "platform/qor/TypeData.h"
#include "stun/RovaStunInputSm.h"

namespace Rova::Churn {
namespace {

// Cleared away first.

/// The neighbours of a fresh start have had no mishaps.
void endFlaps(Rig& rig) {
  const SharedState& state = rig.state();
  using Ipsec::Path::ConnectionState;
  for (const auto& [key, connection] : state.ipsecPathStatusDir()->ipsecPathStatus()) {
    connection->connectionStateIs(ConnectionState::established);
  }
  for (const auto& [index, entry] : state.hwPathStatus()->hwPathStatusList()) {
    entry->hwArpIndexIs(index.value());
  }
}

/// Nor have its probes. And which binding a path keeps in use is decided when its probe reports.
void haveProbesReport(Rig& rig) {
  const auto& probes = rig.state().pomoSessStateStatus();
  for (const auto& [key, probe] : probes->sessionState()) {
    probes->sessionStateIs({key, true, probe.lastActiveTime + 1});
  }
}

/// Of the bindings for one via the latest counts, and a fresh start cannot tell which that was.
void expireSupersededBindings(Rig& rig) {
  for (const auto& [key, binding] : rig.state().stunServerStatus()->bindingInfo()) {
    const RovaStunBrkeyToPeer sender = getBindingResponseToPeerInfo(binding);
    const auto client = rig.state().rovaStunInput()->stunClient(sender.peer);
    if (client->via(sender.wanId).brkey != key) rig.stunViaDel(key);
  }
}

/// The last group to claim a member has it, and the first to import a pair runs it.
void dropIdleRivals(Rig& rig) {
  for (const auto& [name, group] : rig.state().cliConfig()->pathGroupConfig()) {
    for (const auto& [intf, member] : group->localIntf()) {
      if (!rig.directory().isIntfPartofPathGroup(intf, name)) group->localIntfDel(intf);
    }
    for (const auto& [ip, publicIp] : group->localIp()) {
      if (rig.wasContested(ip.stringValue())) group->localIpDel(ip);
    }
    const auto lifecycle = rig.directory().pgLifecycleInfo().get(name);
    for (const RovaPathViaPair& pair : group->pathViaPairSet()) {
      if (!lifecycle->pathViaPairLcInfoHas(pair)) group->pathViaPairSetDel(pair);
    }
  }
}

/// A member interface's primary address is a listed address's endpoint only if the group found it
/// there when it took the address up, or it was one already.
void dropListedPrimariesOfMembers(Rig& rig) {
  for (const auto& [name, group] : rig.state().cliConfig()->pathGroupConfig()) {
    for (const auto& [ip, publicIp] : group->localIp()) {
      for (const auto& [intf, status] : rig.state().ipStatus()->ipIntfStatus()) {
        if (rig.holdsAsMemberPrimary(intf, ip)) group->localIpDel(ip);
      }
    }
  }
}

/// Where a VRF's tables disagree, its paths are configured where its id named when they were last
/// paired, and the id-to-name map comes to agree with the names in the end.
void nameEveryIdAsItsVrfHasIt(Rig& rig) {
  const SharedState& state = rig.state();
  std::set<Vrf::VrfId> held;
  for (const auto& [vrfName, id] : state.vrfNameStatus()->vrfNameToId()) {
    held.insert(id);
    if (rig.nameOfId(id.value()) != vrfName) state.vrfIdMapStatus()->vrfIdToNameIs(id, vrfName);
  }
  const Qor::Map<Vrf::VrfId, L3::VrfName>& names = state.vrfIdMapStatus()->vrfIdToName();
  for (const auto& [id, vrfName] : names) {
    if (!held.contains(id)) state.vrfIdMapStatus()->vrfIdToNameDel(id);
  }
}

/// A member interface whose VRF has left the hardware keeps what it had then.
void dropFrozenMembers(Rig& rig) {
  for (const auto& [name, group] : rig.state().cliConfig()->pathGroupConfig()) {
    for (const auto& [intf, member] : group->localIntf()) {
      if (rig.isFrozen(intf)) group->localIntfDel(intf);
    }
  }
}

// The end of the comparison.

/// Who gets the last ids depends on who came first.
bool isAtALimit(const Rig& rig) {
  // An interface needs a WAN id even while it is no local endpoint.
  for (const auto& [name, group] : rig.state().cliConfig()->pathGroupConfig()) {
    for (const auto& [intf, member] : group->localIntf()) {
      if (rig.isTight() && !rig.directory().findWanId(intf, {}, name)) return true;
    }
  }
  return expectedOf(rig).lacksWanId ||
         !rig.directory().rovaPathIdAllocatorSm().pendingPathIdAllocate().empty() ||
         rig.state().lbProfileStatus()->lbProfileStatusEntry().size() == rig.options().maxLbIndex;
}

/// So does which of two claims to one key or endpoint is granted. That each router has granted a
/// rightful one is among the invariants.
std::set<ClaimId> grantedClaims(const Host& host) {
  std::set<ClaimId> claims;
  for (const auto& [endpoint, request] : host.directory().pathIdConfig()->pathIdConfigEntry()) {
    claims.insert({endpoint, request.pathInfo->pathViaPair()});
  }
  return claims;
}

/// A WAN id that waits for STUN keeps the export that it had. Without a router id it waits on.
bool waitsForStun(const Host& fresh) {
  if (fresh.state().rovaDb()->routerId()) return false;
  for (const auto& [name, group] : fresh.state().rovaDb()->pathGroupInfo()) {
    const std::size_t wanIds = group->localPgInfo().size() + group->importedLocalWanInfo().size();
    if (group->pathGroupExportInfo().size() < wanIds) return true;
  }
  return false;
}

/// The public addresses that a group configures for the interface and for the address of a member.
struct PublicIps {
  PublicIps(const PathGroupConfig& config, const PathGroupLocalInfo& local)
      : ofIp(config.localIp(local.localIp)) {
    if (const LocalIntfConfig* intf = config.localIntf().find(local.localIntf))
      ofIntf = intf->publicIp;
  }

  Kerno::IpGenAddr inFull() const { return ofIntf ? ofIntf : ofIp; }

  Kerno::IpGenAddr ofIntf;
  Kerno::IpGenAddr ofIp;
};

/// An export of a public address that its configuration gives no more.
bool isStale(const PathGroupInfo& info, RovaWanId wanId, const Kerno::IpGenAddr& configured) {
  const auto* exported = info.pathGroupExportInfo().find(wanId);
  return exported && exported->ipSource == IpSource::configuredPublicIp &&
         exported->endpoint.ipAddr != configured;
}

/// An export of the local address where the configuration now gives a public one.
bool lacksAPublicIp(const PathGroupInfo& info, RovaWanId wanId,
                    const Kerno::IpGenAddr& configured) {
  const auto* exported = info.pathGroupExportInfo().find(wanId);
  return exported && exported->ipSource == IpSource::localIntfIp && configured;
}

/// The WAN ids whose exported endpoint a history has decided.
using WanIds = std::set<RovaWanId>;

/// A change of a public address reaches the member of its kind. One of the other kind that has
/// that interface or address takes it, in its place or after its own, and lets it go again, only
/// when evaluated in full. An importer evaluates in full, but only when the owner writes.
WanIds choosingAPublicAddressOfTheOtherKind(const Rig& rig) {
  const RovaDb& db = *rig.state().rovaDb();
  const auto configOf = [&](const String& name) {
    return rig.state().cliConfig()->pathGroupConfig(name);
  };
  WanIds wanIds;
  for (const auto& [name, info] : db.pathGroupInfo()) {
    const auto config = configOf(name);
    if (!config || config->preferLocalIp()) continue;
    for (const auto& [wanId, local] : info->localPgInfo()) {
      const PublicIps publicIps(*config, local);
      const bool isIntfMember = db.localIntfInfoToWanId({{}, local.localIntf, name}) == wanId;
      const Kerno::IpGenAddr own = isIntfMember ? publicIps.ofIntf : publicIps.ofIp;
      if (publicIps.inFull() != own || isStale(*info, wanId, own)) wanIds.insert(wanId);
    }
    for (const auto& [wanId, imported] : info->importedLocalWanInfo()) {
      const auto owner = db.pathGroupInfo(imported.sourcePathGroup);
      const auto ownerConfig = configOf(imported.sourcePathGroup);
      if (!owner || !ownerConfig || !owner->localPgInfoHas(wanId)) continue;
      const Kerno::IpGenAddr inFull = PublicIps(*ownerConfig, owner->localPgInfo(wanId)).inFull();
      if (isStale(*info, wanId, inFull) || lacksAPublicIp(*info, wanId, inFull)) {
        wanIds.insert(wanId);
      }
    }
  }
  return wanIds;
}

/// Server profile names come from the address's map if the group lists the address, else from the
/// interface's. A WAN id follows the changes of that map, takes up the other when evaluated in
/// full, and gives up a name only when its map says so.
WanIds withServerProfilesOfAnEarlierMap(const Rig& rig) {
  WanIds wanIds;
  for (const auto& [name, info] : rig.state().rovaDb()->pathGroupInfo()) {
    const auto config = rig.state().cliConfig()->pathGroupConfig(name);
    if (!config) continue;
    for (const auto& [wanId, local] : info->localPgInfo()) {
      Qor::Set<String> configured;
      if (config->localIpHas(local.localIp)) {
        if (const auto map = config->ipStunConfig(local.localIp)) configured = map->serverProfile();
      } else if (const auto map = config->intfStunConfig(local.localIntf)) {
        configured = map->serverProfile();
      }
      const auto profiles = info->stunServerProfile(wanId);
      if ((profiles ? profiles->serverProfile() : Qor::Set<String>()) != configured) {
        wanIds.insert(wanId);
      }
    }
  }
  return wanIds;
}

// Left out.

constexpr const char* kLeftOut[] = {
    // Counts of rewrites, and times.
    "*/genId",
    "*/ipsecGenId",
    "*/version",
    "*/creationTime",
    // Handed out in order of arrival, by us and by IPsec.
    "*/lbIndex",
    "*/ipsecEncapId",
    // A VRF's tables are made before its first path and stay, empty, after its last.
    "pathConfigDir/pathConfig/*/vrfName",
    "*/pathStatus/*/vrfName",
    "pathResolutionStatus/*/vrfName",
    "nexthopConfig/vrf/*/vrfName",
    "nexthopConfig/vrf/*/fecIdType",
    // So do the tables of policies, and the names of VRF ids.
    "*/halvoRuleStatus/*/vrfName",
    "*/featurePolicy/*/name",
    "*/targetType",
    "*/vrfIdToName/*",
    // The router-wide MTU discovery interval reaches a path when its parameters are next written.
    "*/pathStatusEntry/*/mtuDiscIntervalConfig",
    // A measurement counts for the path that is there when it comes, and stays its best guess.
    "*/pathMtu",
    "remoteVtepMtuStatus/*",
    // Where a peer's groups know it from different sources, the last to speak says which, and so
    // whether it counts as a route reflector. The invariants hold it to one of those sources.
    "*/peerStatusEntry/*/viaType",
    "ipsecControllerStatus/connectionStatus",
};

/// The value of every attribute, by its path.
using Facts = std::map<std::string, std::string>;

auto membersOf(const rapidjson::Value& object) {
  return std::span(object.MemberBegin(), object.MemberEnd());
}

std::string textOf(const rapidjson::Value& value) {
  if (value.IsString()) return {value.GetString(), value.GetStringLength()};
  if (value.IsNumber()) return fmt::format("{}", value.GetDouble());
  if (!value.IsObject()) return value.IsTrue() ? "true" : "false";
  std::string text;
  for (const auto& member : membersOf(value)) text += textOf(member.value) + " ";
  return text;
}

void addFacts(Facts& facts, const std::string& path, const rapidjson::Value& value) {
  if (value.IsObject()) {
    for (const auto& [name, member] : membersOf(value)) {
      addFacts(facts, path + "/" + textOf(name), member);
    }
  } else if (value.IsArray()) {
    for (const auto& element : value.GetArray()) facts[path + "/" + textOf(element)] = "present";
  } else {
    facts[path] = textOf(value);
  }
}

/// By application profile id and VRF id, the applications whose rule entries name them with
/// different actions or classes. Where all agree, the order in which they apply does not matter.
std::set<std::pair<U16, U32>> sharedApplications(const SharedState& state) {
  std::map<std::pair<U16, U32>, std::tuple<String, Halvo::TrafficClass, Halvo::Dscp>> seen;
  std::set<std::pair<U16, U32>> shared;
  for (const auto& [vrfName, rules] : state.rovaStatusDir()->halvoRuleStatus()) {
    const U32 vrfId = state.rovaDb()->vrfNameToId(vrfName);
    for (const Halvo::HalvoRuleEntry& rule : rules->halvoRuleEntry()) {
      const std::pair<U16, U32> app{rule.appProfileId, vrfId};
      const auto applied = std::tuple(rule.actionName, rule.trafficClass, rule.dscp);
      if (!seen.emplace(app, applied).second && seen.at(app) != applied) shared.insert(app);
    }
  }
  return shared;
}

Facts outputsOf(const Host& host) {
  Facts facts;
  const auto add = [&](const char* root) {
    rapidjson::Document json;
    json.Parse(Qor::getByPath(host.state(), root).c_str());
    addFacts(facts, root, json);
  };
  for (const char* root : {"rovaStatusDir", "pathConfigDir", "pathResolutionStatus",
                           "siteGroupStatus", "nexthopConfig", "routeInput", "ipsecPathConfigDir",
                           "ipsecControllerStatus", "rovaStunInput", "rovaStunUserStatus",
                           "rovaFeaturePolicyDir", "remoteVtepMtuStatus", "arpInputConfig"}) {
    add(root);
  }
  // Until there is a router id, what an earlier run advertised stays, and so do emptied groups.
  if (host.state().rovaDb()->routerId()) add("rovaBgpOutput");
  // A STUN client that stops keeps the requests that it had.
  if (host.state().stunClientStatus()->enabled()) add("rovaStunClientConfig");
  // An LB entry outlives its paths, so that a router that flaps keeps its id. The rules that name
  // an application differently each write its entries as their own profile has them, and the last
  // holds.
  const std::set<std::pair<U16, U32>> shared = sharedApplications(host.state());
  for (const auto& [key, entry] : host.state().lbProfileStatus()->lbProfileStatusEntry()) {
    if (!entry->pathPriority().empty() && !shared.contains({key.appProfileId, key.vrfId})) continue;
    const auto path = "rovaStatusDir/rovaLbProfileStatus/lbProfileStatusEntry/" + Qor::toText(key);
    facts.erase(facts.lower_bound(path), facts.lower_bound(path + "0"));
  }
  return facts;
}

/// The path that an IPsec configuration is for, by its name: "path" and the index.
Ptr<const PathConfigEntry> pathOf(const SharedState& state, const Ipsec::Path::PathConfig& config) {
  const auto paths =
      state.pathConfigDir()->pathConfig(getVrfName(state.vrfIdMapStatus(), config.key.vrfId));
  const auto index = Qor::fromText<RovaPathIndex>(std::string_view(config.name).substr(4));
  return paths ? paths->pathConfigEntry(index) : nullptr;
}

/// A path's IPsec configuration tells how its peer was learnt when it was last written: a change of
/// the via type alone does not write it again.
void leaveOutEarlierViaTypes(const Host& host, Facts& churned, Facts& fresh) {
  for (const auto& [key, config] : host.state().ipsecPathConfigDir()->ipsecPathConfig()) {
    const auto path = pathOf(host.state(), config);
    if (!path || (path->fromBgp() == config.fromBgp &&
                  (path->viaType() == RemoteViaType::stunVia) == config.fromStun)) {
      continue;
    }
    for (const char* field : {"fromBgp", "fromStun", "localId"}) {
      const auto fact = fmt::format("ipsecPathConfigDir/ipsecPathConfig/{}/{}", key, field);
      churned.erase(fact);
      fresh.erase(fact);
    }
  }
}

bool matchesAny(const std::vector<std::string>& patterns, const std::string& path) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return fnmatch(pattern.c_str(), path.c_str(), 0) == 0;
  });
}

/// What follows from the exported endpoints of those WAN ids: the public address of their paths,
/// in the path and the IPsec configuration, their vias for BGP, and their STUN requests.
void leaveOutExportsOf(const WanIds& wanIds, const Host& host, const Host& fresh,
                       Facts& churnedFacts, Facts& freshFacts) {
  std::vector<std::string> patterns;
  for (const Host* each : {&host, &fresh}) {
    for (const auto& [index, info] : each->state().rovaDb()->activePathInfo()) {
      if (!wanIds.contains(info->pathEndpoint().localWanId)) continue;
      patterns.push_back(
          fmt::format("pathConfigDir/pathConfig/*/pathConfigEntry/{}/publicIp", index));
      for (const char* field : {"publicIp", "localId"}) {
        patterns.push_back(
            fmt::format("ipsecPathConfigDir/ipsecPathConfig/*, id={})/{}", index, field));
      }
    }
  }
  std::vector<std::string> vias;
  for (const RovaWanId wanId : wanIds) {
    vias.push_back(fmt::format("rovaBgpOutput/localPathGroup/*/router/*/via/{}/*", wanId.value()));
    patterns.push_back(fmt::format("rovaStunClientConfig/stunRequest/{:08x}*", wanId.value()));
  }
  patterns.insert(patterns.end(), vias.begin(), vias.end());

  // A group's entry that those vias alone make.
  std::set<std::string> groupsOfVias, groupsWithOthers;
  for (const Facts* facts : {&churnedFacts, &freshFacts}) {
    for (const auto& [path, value] : *facts) {
      if (!path.starts_with("rovaBgpOutput/localPathGroup/")) continue;
      const std::string group =
          path.substr(0, path.find('/', std::strlen("rovaBgpOutput/localPathGroup/")));
      if (matchesAny(vias, path)) {
        groupsOfVias.insert(group);
      } else if (path.find("/via/") != std::string::npos) {
        groupsWithOthers.insert(group);
      }
    }
  }
  for (const std::string& group : groupsOfVias) {
    if (!groupsWithOthers.contains(group)) patterns.push_back(group + "/*");
  }
  for (Facts* facts : {&churnedFacts, &freshFacts}) {
    std::erase_if(*facts, [&](const auto& fact) { return matchesAny(patterns, fact.first); });
  }
}

void demandSameOutputs(const Facts& churned, const Facts& fresh) {
  Facts differing;
  std::set_symmetric_difference(churned.begin(), churned.end(), fresh.begin(), fresh.end(),
                                std::inserter(differing, differing.end()));
  std::string rule, detail;
  for (const auto& fact : differing) {
    const std::string& path = fact.first;
    const auto matches = [&](const char* pattern) {
      return fnmatch(pattern, path.c_str(), 0) == 0;
    };
    if (std::any_of(std::begin(kLeftOut), std::end(kLeftOut), matches)) continue;
    const auto in = [&](const Facts& facts) {
      return facts.contains(path) ? facts.at(path) : "absent";
    };
    if (rule.empty()) rule = path.substr(0, path.find('/', path.find('/') + 1));
    detail += fmt::format("\n  {}: {}, but {} after a fresh start", path, in(churned), in(fresh));
  }
  CHURN_DEMAND(rule.empty(), rule + " is as after a fresh start", "{}", detail);
}

/// The neighbours' answers are not inputs: the fresh router has neighbours of its own.
void shareInputs(SharedState& to, const SharedState& from) {
  using S = SharedState;
  const auto share = [&](const auto&... roots) { ((to.*roots.member = roots.of(from)), ...); };
  share(S::cliConfigId, S::sornNodeStatusId, S::ipStatusId, S::allIntfStatusDirId,
        S::routingHwRouteStatusId, S::vrfIdMapStatusId, S::vrfNameStatusId, S::rovaBgpInputId,
        S::bgpPeerStateDirId, S::stunClientStatusId, S::stunClientAppStatusDirId,
        S::stunServerStatusId, S::vtiStatusDirId, S::appProfileIdMapId, S::halvoCommonDirId,
        S::pomoSessStatusId);
}

void copyStores(SharedState& to, const SharedState& from) {
  for (const auto& [endpoint, index] : from.rovaPathIdStore()->pathEndpointToIndex()) {
    to.rovaPathIdStore()->pathEndpointToIndexIs(endpoint, index);
  }
  for (const auto& [wanId, member] : from.rovaWanIdStore()->wanId()) {
    to.rovaWanIdStore()->wanIdIs(wanId, member);
  }
  to.rovaPathIdStore()->readCompleteIs(true);
  to.rovaWanIdStore()->readCompleteIs(true);
}

}  // namespace

void compareWithFreshStart(Rig& rig) {
  expireSupersededBindings(rig);
  dropIdleRivals(rig);
  dropListedPrimariesOfMembers(rig);
  nameEveryIdAsItsVrfHasIt(rig);
  dropFrozenMembers(rig);
  rig.settle();
  rig.answerStunRequests();  // A WAN id keeps its old export until then.
  endFlaps(rig);
  rig.settle();
  haveProbesReport(rig);
  rig.settle();
  checkInvariants(rig);
  if (isAtALimit(rig)) return;
  WanIds decidedByHistory;
  for (const auto& [sight, wanIds] :
       {std::pair(Sight::publicAddressOfTheOtherKind, choosingAPublicAddressOfTheOtherKind(rig)),
        std::pair(Sight::serverProfilesOfAnEarlierMap, withServerProfilesOfAnEarlierMap(rig))}) {
    if (!wanIds.empty()) rig.saw(sight);
    decidedByHistory.insert(wanIds.begin(), wanIds.end());
  }

  HostOptions options = rig.options();
  options.dbPath.clear();
  Host fresh(options);
  shareInputs(fresh.state(), rig.state());
  copyStores(fresh.state(), rig.state());
  fresh.start();
  fresh.run();
  if (grantedClaims(fresh) != grantedClaims(rig) || waitsForStun(fresh)) return;

  Facts churned = outputsOf(rig);
  Facts unchurned = outputsOf(fresh);
  leaveOutEarlierViaTypes(rig, churned, unchurned);
  leaveOutExportsOf(decidedByHistory, rig, fresh, churned, unchurned);
  demandSameOutputs(churned, unchurned);
  rig.saw(Sight::comparison);
}

}  // namespace Rova::Churn
