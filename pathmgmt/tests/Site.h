/// A router with four interfaces, EthernetN at 10.0.N.2, and ways to look at path management.
#pragma once

#include "pathgroup/RovaPathGroupDirSm.h"
#include "pathmgmt/RovaPathGroupSm.h"
#include "testing/Router.h"

namespace Testing {

inline const std::string kPeer = "192.0.2.1";
inline const std::string kOtherPeer = "192.0.2.2";

class Site : public Router {
 public:
  explicit Site(Rova::HostOptions options = {}) : Router(std::move(options)) {
    for (int n = 1; n <= 4; ++n)
      intfIs(fmt::format("Ethernet{}", n), fmt::format("10.0.{}.2/24", n));
  }

  /// Starts with "inet" on Ethernet1 and "mpls" on Ethernet2. Both take BGP peers.
  void startTwoGroups() {
    localIntfIs("inet", "Ethernet1");
    localIntfIs("mpls", "Ethernet2");
    group("inet")->remoteDynamicIs(true);
    group("mpls")->remoteDynamicIs(true);
    start();
    run();
  }

  void peerNameIs(Text group, Text peer, Text name) {
    this->group(group)->remoteViaConfigIs(ip(peer))->peerNameIs(name);
  }

  /// For the groups' tasks only: the database writers ask first, and would never write.
  void alwaysYield() {
    scheduler().yieldScriptIs([this] {
      for (const auto& [name, group] : directory().pgLifecycleInfo()) {
        if (groupSm(name).pgTask()->taskCurrentlyRunning()) return true;
      }
      return false;
    });
  }

  /// The paths, once the tasks have run.
  std::vector<std::string> settledPaths() {
    run();
    return paths();
  }

  /// Each peer status entry in one line, once the tasks have run.
  std::vector<std::string> settledPeers() {
    run();
    std::vector<std::string> lines;
    for (const auto& [peer, entry] : state().peerStatus()->peerStatusEntry()) {
      std::string line = fmt::format("{} {}", peer, entry->viaType());
      for (const auto& pair : entry->pathViaPair()) {
        line += fmt::format(" {}/{}", pair.remotePgName, pair.localPgName);
      }
      if (!entry->peerName().empty()) line += " '" + entry->peerName() + "'";
      for (const auto& group : entry->pathGroupWithPeerName()) line += " by " + group;
      lines.push_back(line);
    }
    return lines;
  }

  Fenna::Ptr<Rova::PathGroupInfo> info(Text group) const {
    return state().rovaDb()->pathGroupInfo(group);
  }
  Rova::RovaWanId wanIdOf(Text group, Text name) const {
    return directory().findWanId(intf(name), {}, group);
  }
  Fenna::Ptr<Rova::PathConfigEntry> configOf(Text source, Text destination) const {
    const auto config = state().pathConfigDir()->pathConfig(L3::kDefaultVrf);
    return config->pathConfigEntry(indexOf(source, destination));
  }
  Rova::RovaPathGroupSm& groupSm(Text group) const { return *directory().rovaPathGroupSm(group); }
  Rova::RovaPathMgmtSm& ownPair(Text group) const {
    return *groupSm(group).rovaPathMgmtSm({group, group});
  }

  /// Runs tasks up to and including the next run of the group's.
  void runGroupTask(Text group) {
    const auto task = groupSm(group).pgTask();
    const U64 runs = task->run();
    while (task->run() == runs) ASSERT_TRUE(scheduler().runOne());
  }
};

}  // namespace Testing
