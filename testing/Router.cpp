/*
 * Sets up a host for tests by writing directly into the shared state that configuration, BGP and
 * the STUN server would fill, and reads the results back as text. The writing methods turn their
 * text arguments into addresses, interface ids and VRF names and change the entities below
 * state(). On the reading side indexes() walks the path configuration of every VRF; paths() and
 * indexOf() work from that listing, and statusOf() from the index found there. Nothing is cached,
 * so each reading shows the state at the time of the call.
 */
#include "testing/Router.h"

namespace Testing {
namespace {

using namespace Rova;

// Most significant byte first: 0xC0000201 becomes the bytes C0 00 02 01. The braced list keeps
// zero bytes and always gives four characters, which the length 4 in stunViaIs() relies on.
std::string bigEndian(U32 number) {
  return {static_cast<char>(number >> 24), static_cast<char>(number >> 16),
          static_cast<char>(number >> 8), static_cast<char>(number)};
}

}  // namespace

void Router::intfIs(Text name, Text address, Text vrf) {
  const auto status = state().ipStatus()->ipIntfStatusIs(intf(name));
  // On a change of VRF the old address goes first, so that it never shows up in the new VRF. When
  // the VRF stays the same, only the address is written.
  if (status->vrf() != L3::VrfName(vrf)) {
    status->activeAddrWithMaskIs({});
    status->vrfIs(L3::VrfName(vrf));
  }
  status->activeAddrWithMaskIs(address.empty() ? Kerno::IpAddrWithMask() : prefix(address));
}

void Router::routerIdIs(Text address) {
  const auto vti = state().vtiStatusDir()->vtiStatusIs(intf("Vxlan1"));
  vti->localVtepAddrIs(ip(address).v4Addr());
  // Comes last, so that whoever reacts to the interface coming up finds the address already there.
  vti->operStatusIs(Interface::OperStatus::up);
}

Ptr<PathGroupConfig> Router::group(Text name) {
  return state().cliConfig()->pathGroupConfigIs(name);
}

void Router::groupDel(Text name) { state().cliConfig()->pathGroupConfigDel(name); }

void Router::localIntfIs(Text group, Text intf, Text vrf) {
  // The parameters hide the method group() and the function intf(), hence the two qualified calls.
  this->group(group)->localIntfIs(Testing::intf(intf), {.vrfName = L3::VrfName(vrf)});
}

void Router::staticViaIs(Text group, Text peer, Text via) {
  this->group(group)->remoteViaConfigIs(ip(peer))->remoteEncapIs(ip(via), true);
}

void Router::staticPeerDel(Text group, Text peer) {
  // Goes through group(), so removing a peer from an absent group creates that group.
  this->group(group)->remoteViaConfigDel(ip(peer));
}

void Router::policyIs(Text vrf, const std::vector<std::string>& groups) {
  const auto& config = state().cliConfig();
  const std::string name = "for-" + vrf;
  const auto profile = config->loadBalanceProfileIs(name);
  U16 priority = 0;
  // Priorities start at 1 in list order: {"internet", "mpls"} gives internet 1 and mpls 2.
  for (Text group : groups)
    profile->pathGroupPriorityIs(group, Sorn::PathGroupPriority(++priority));

  const auto policy = config->halvoPolicyConfigIs(name);
  policy->ruleIs(10)->appProfileNameIs("default");
  // The action finds the load-balance profile by name, so both must use the same text, such as
  // "for-default" for the default VRF.
  policy->ruleIs(10)->actionNameIs(name);
  policy->configVersionInc(1);
  // The VRF is bound last, when the profile and the rule are complete.
  config->halvoVrfConfigIs(L3::VrfName(vrf))->policyNameIs(name);
}

void Router::bgpViaIs(Text group, Text peer, U32 wanId, Text via, U16 port) {
  const auto& input = state().rovaBgpInput();
  // Node information that a test has set earlier is kept; an empty one is added only for a new
  // peer.
  if (!input->remoteNodeInfoHas(ip(peer))) input->remoteNodeInfoIs(ip(peer), {});
  input->remotePathGroupIs(group)->routerIs(ip(peer))->viaIs(
      {.wanId = RovaWanId(wanId), .endpoint = {RovaWanId(wanId), ip(via), port}});
}

void Router::bgpPeerDel(Text group, Text peer) {
  // Takes the router out of this group with all its vias; its node information stays.
  state().rovaBgpInput()->remotePathGroupIs(group)->routerDel(ip(peer));
}

Stun::StunResponseKey Router::stunViaIs(Text group, Text peer, U32 wanId, Text via, U16 port) {
  Stun::StunResponseKey key{fmt::format("{}/{}:{}", peer, wanId, port), ip(via)};
  // Each TLV holds a type, a length and a value: the peer's IPv4 address, the group name and the
  // WAN id. The length must match the bytes, so "internet" goes with 8.
  state().stunServerStatus()->bindingInfoIs(
      {.key = key,
       .sourceAddress = ip(via),
       .sourcePort = port,
       .tlv = {{0xfffa, 4, bigEndian(ip(peer).v4Addr().value32())},
               {0xfffb, static_cast<U16>(group.size()), group},
               {0xfffc, 4, bigEndian(wanId)}}});
  return key;
}

void Router::stunViaDel(const Stun::StunResponseKey& key) {
  state().stunServerStatus()->bindingInfoDel(key);
}

std::multimap<std::string, int> Router::indexes() const {
  // A multimap, because the text leaves out the VRF and two VRFs may have paths that read the
  // same.
  std::multimap<std::string, int> indexes;
  for (const auto& [vrfName, config] : state().pathConfigDir()->pathConfig()) {
    for (const auto& [index, entry] : config->pathConfigEntry()) {
      const auto info = state().rovaDb()->activePathInfo(index);
      const PathKey& key = entry->pathKey();
      // A path that is configured but has no active path information is still listed, with "?" for
      // its group.
      indexes.emplace(
          fmt::format("{} {}>{}", info ? info->pgName() : "?", key.srcAddr, key.dstAddr),
          index.value());
    }
  }
  return indexes;
}

std::vector<std::string> Router::paths() const { return keysOf(indexes()); }

RovaPathIndex Router::indexOf(Text source, Text destination) const {
  for (const auto& [path, index] : indexes()) {
    if (path.ends_with(fmt::format(" {}>{}", source, destination))) return RovaPathIndex(index);
  }
  return {};
}

Ptr<PathStatusEntry> Router::statusOf(Text source, Text destination) const {
  return state().pathStatusEntry(indexOf(source, destination));
}

}  // namespace Testing
