/// A host with short ways to configure it and to look at its paths.
///
///     Router router;
///     router.intfIs("Ethernet1", "10.0.1.2/24");
///     router.localIntfIs("internet", "Ethernet1");
///     router.staticViaIs("internet", "192.0.2.1", "198.51.100.1");
///     router.start();
///     router.run();
///     EXPECT_THAT(router.paths(), ElementsAre("internet 10.0.1.2>198.51.100.1"));
#pragma once

#include "host/Host.h"
#include "testing/Testing.h"

namespace Testing {

class Router : public Rova::Host {
 public:
  using Host::Host;
  using Text = const std::string&;

  // The router's own state.

  /// Gives an interface its VRF and then its primary address; the empty text for none.
  void intfIs(Text name, Text address, Text vrf = L3::kDefaultVrf);
  /// Brings up the VXLAN interface, whose address the load balancer makes the router id.
  void routerIdIs(Text address);

  // Configuration. Each creates its group when it is absent.

  Fenna::Ptr<Rova::PathGroupConfig> group(Text name);
  void groupDel(Text name);
  void localIntfIs(Text group, Text intf, Text vrf = L3::kDefaultVrf);
  void staticViaIs(Text group, Text peer, Text via);
  void staticPeerDel(Text group, Text peer);
  /// A policy whose one rule sends all traffic of `vrf` over `groups`, best first.
  void policyIs(Text vrf, const std::vector<std::string>& groups);

  // What peers tell us.

  /// The group takes it only with `remoteDynamic` on.
  void bgpViaIs(Text group, Text peer, U32 wanId, Text via, U16 port = Rova::kDefaultUdpPort);
  void bgpPeerDel(Text group, Text peer);
  /// A binding request from `via`, as the STUN server records it; returns its key.
  Stun::StunResponseKey stunViaIs(Text group, Text peer, U32 wanId, Text via,
                                  U16 port = Rova::kDefaultUdpPort);
  void stunViaDel(const Stun::StunResponseKey& key);

  // Outputs.

  /// The paths of the path configuration, as "group source>destination", each with its index.
  std::multimap<std::string, int> indexes() const;
  /// The same without the indexes, sorted.
  std::vector<std::string> paths() const;
  /// The index of the path between two addresses; 0 when there is none.
  Rova::RovaPathIndex indexOf(Text source, Text destination) const;
  /// Its status; null when there is none.
  Fenna::Ptr<Rova::PathStatusEntry> statusOf(Text source, Text destination) const;
};

}  // namespace Testing
