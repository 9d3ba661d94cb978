/// Path export machines alone on their entities. The test plays the directory and the STUN client.
#pragma once

#include "stun/RovaPathExportSm.h"
#include "stun/StunWire.h"
#include "testing/Testing.h"

namespace Rova {

/// Starts with the router id 10.1.2.3 and the group "inet", in which Ethernet1 has the address
/// 10.0.1.2 and WAN id 7. No machine runs yet.
class StunExportFixture : public testing::Test {
 protected:
  static constexpr RovaWanId kWan{7};

  struct Group {
    Ptr<PathGroupConfig> config;
    Ptr<PathGroupInfo> info;
    Ptr<RovaPathExportSm> sm;

    /// As "address:port source"; empty when there is no export.
    std::string exported(RovaWanId wanId = kWan) const {
      const auto* entry = info->pathGroupExportInfo().find(wanId);
      if (!entry) return {};
      return fmt::format("{}:{} {}", entry->endpoint.ipAddr, entry->endpoint.udpPort,
                         entry->ipSource);
    }
  };

  StunExportFixture() {
    client->enabledIs(true);
    db->routerIdIs(Testing::ip("10.1.2.3"));
    inet.config->localIntfIs(eth1, {});
    db->localIntfInfoToWanIdIs({{}, eth1, "inet"}, kWan);
    eth1AddressIs("10.0.1.2");
  }

  Group group(const String& name) {
    return {cli->pathGroupConfigIs(name), db->pathGroupInfoIs(name)};
  }

  void start(Group& group) {
    group.sm = rovaPathExportSmFactory(group.info->name(), cli, group.config, group.info, requests,
                                       client, db, pathStatusDir, probes);
    group.sm->rovaStunClientStatusIs(responses);
  }

  void startWithProfile() {
    profiles()->serverProfileIs("a");
    start(inet);
  }

  void eth1AddressIs(const char* address) {
    inet.info->localPgInfoIs(kWan, {Testing::ip(address), eth1, "default"});
  }

  /// Makes an address on Ethernet2 a member of "inet".
  void addressMemberIs(const Kerno::IpGenAddr& address, RovaWanId wanId) {
    const Kerno::IntfId eth2("Ethernet2");
    db->srcToIntfMappingIs("default")->srcToIntfIs(address, eth2);
    inet.config->localIpIs(address, {});
    db->localIntfInfoToWanIdIs({address, eth2, "inet"}, wanId);
    inet.info->localPgInfoIs(wanId, {address, eth2, "default"});
  }

  Ptr<IntfStunProfileMap> profiles() { return inet.config->intfStunConfigIs(eth1); }

  static Stun::TransactionId tid(RovaWanId wanId = kWan, const char* routerId = "10.1.2.3") {
    return StunWire::transactionId(wanId, Testing::ip(routerId).v4Addr());
  }

  Ptr<Stun::StunRequest> request(RovaWanId wanId = kWan) {
    return requests->stunRequest(tid(wanId));
  }

  /// The answer for WAN id 7: it is seen as 203.0.113.9:6000.
  Ptr<Stun::StunResponse> answer(U16 sourcePort = kDefaultUdpPort) {
    auto response = responses->stunResponseIs(tid());
    response->sourceAddressIs(Testing::ip("10.0.1.2"));
    response->sourcePortIs(sourcePort);
    response->publicAddressIs(Testing::ip("203.0.113.9"));
    response->publicPortIs(6000);
    return response;
  }

  static constexpr const char* kLocal = "10.0.1.2:4793 localIntfIp";
  static constexpr const char* kAnswered = "203.0.113.9:6000 stunPublicIp";

  const Kerno::IntfId eth1{"Ethernet1"};
  const Ptr<RovaCliConfig> cli = Fenna::make<RovaCliConfig>();
  const Ptr<RovaDb> db = rovaDbFactory("db");
  const Ptr<Stun::StunClientStatus> client = Fenna::make<Stun::StunClientStatus>();
  const Ptr<Stun::ClientAppConfig> requests = Fenna::make<Stun::ClientAppConfig>();
  Ptr<Stun::ClientAppStatus> responses = Fenna::make<Stun::ClientAppStatus>();
  const Ptr<PathStatusDir> pathStatusDir = Fenna::make<PathStatusDir>();
  const Ptr<PomoTessel::PomoSessStateStatus> probes =
      Fenna::make<PomoTessel::PomoSessStateStatus>();
  Group inet = group("inet");
};

}  // namespace Rova
