/*
 * Checks how settings of a path group travel into the configuration and status records of its
 * existing paths. The fixture settles one path for each kind of via, static, BGP and STUN, from a
 * single endpoint, and each test then changes settings and reads the records again. Some checks
 * follow a change directly, without a run, because the value has to arrive at once; others let the
 * tasks run first.
 */
#include "pathmgmt/tests/Site.h"

namespace Rova {
namespace {

using namespace Testing;

class GroupSettings : public testing::Test {
 protected:
  static constexpr auto kSource = "10.0.1.2";
  static constexpr auto kStaticVia = "198.51.100.1";
  static constexpr auto kBgpVia = "198.51.100.2";
  static constexpr auto kStunVia = "198.51.100.3";

  GroupSettings() {
    site.routerIdIs("192.0.2.100");
    site.startTwoGroups();
    site.staticViaIs("inet", kPeer, kStaticVia);
    site.bgpViaIs("inet", kOtherPeer, 1, kBgpVia);
    site.stunViaIs("inet", "192.0.2.3", 1, kStunVia);
    site.run();
  }

  // Configures the same interface again, this time with an address to export. Its WAN id and paths
  // stay.
  void publicIpIs(const std::string& address) {
    inet->localIntfIs(intf("Ethernet1"), {L3::kDefaultVrf, ip(address)});
  }

  Site site;
  // Must stay below the site, from which it is initialized.
  const Ptr<PathGroupConfig> inet = site.group("inet");
};

// No run comes between a change and its check, so a setting that only reached the path through the
// queues would fail here.
TEST_F(GroupSettings, EachParameterReachesTheStatusAtOnce) {
  const auto status = site.statusOf(kSource, kBgpVia);
  inet->mssIs(1200);
  EXPECT_EQ(status->mssEgress(), 1200);
  inet->idlePathProbeIs(true);
  EXPECT_TRUE(status->idlePathProbe());
  inet->keepaliveIntervalIs(250);
  EXPECT_EQ(status->keepaliveInterval(), 250);
  inet->feedbackScaleIs(7);
  EXPECT_EQ(status->feedbackScale(), 7);
  inet->mtuIs(1400);
  EXPECT_EQ(status->mtuConfig(), 1400);
  inet->mtuDiscIntervalIs(90);
  EXPECT_EQ(status->mtuDiscIntervalConfig(), 90);
  inet->pathGroupIdIs(Sorn::PathGroupId(12));
  EXPECT_EQ(status->pathGroupId(), Sorn::PathGroupId(12));
  inet->flowAssignmentLanIs(true);
  EXPECT_TRUE(status->lanPathGroup());
  site.state().cliConfig()->udpPortIs(5000);
  EXPECT_EQ(status->localEndPoint().udpPort, 5000);
}

TEST_F(GroupSettings, TheRouterWideDiscoveryIntervalReachesAPathAtItsNextUpdate) {
  const auto status = site.statusOf(kSource, kBgpVia);
  const U16 interval = status->mtuDiscIntervalConfig();
  site.state().cliConfig()->mtuDiscIntervalIs(300);
  EXPECT_EQ(status->mtuDiscIntervalConfig(), interval);
  // Any update of the path will do: setting the segment size also carries over the router-wide
  // interval that was left waiting.
  inet->mssIs(1200);
  EXPECT_EQ(status->mtuDiscIntervalConfig(), 300);
}

TEST_F(GroupSettings, TheIpsecChoiceReachesEveryKindOfVia) {
  using enum IpsecConfigState;
  const struct {
    String profile;
    bool dynamicPeerNoIpsec;
    String bgpProfile;
    IpsecConfigState state;
    IpsecConfigState dynamicState;
  } steps[] = {{"aes", false, "aes", ipsec, ipsec},
               {"aes", true, "", ipsec, noIpsec},
               {"gcm", true, "", ipsec, noIpsec},
               {"gcm", false, "gcm", ipsec, ipsec},
               {"", false, "", noIpsec, noIpsec}};
  for (const auto& step : steps) {
    SCOPED_TRACE(fmt::format("'{}' {}", step.profile, step.dynamicPeerNoIpsec));
    inet->ipsecProfileIs(step.profile);
    inet->dynamicPeerNoIpsecIs(step.dynamicPeerNoIpsec);
    ASSERT_EQ(site.settledPaths().size(), 3U);
    EXPECT_EQ(site.configOf(kSource, kStaticVia)->ipsecProfile(), step.profile);
    EXPECT_EQ(site.configOf(kSource, kStunVia)->ipsecProfile(), step.profile);
    EXPECT_EQ(site.configOf(kSource, kBgpVia)->ipsecProfile(), step.bgpProfile);
    EXPECT_EQ(site.info("inet")->ipsecState(), step.state);
    EXPECT_EQ(site.info("inet")->dynamicIpsecState(), step.dynamicState);
  }
}

TEST_F(GroupSettings, AnExportedAddressReachesThePathsOfItsWanIdAndOutlivesTheExport) {
  site.localIntfIs("inet", "Ethernet3");
  site.run();
  publicIpIs("203.0.113.7");
  const auto config = site.configOf(kSource, kBgpVia);
  EXPECT_EQ(config->publicIp(), ip("203.0.113.7"));
  EXPECT_EQ(site.state().rovaDb()->activePathInfo(config->pathIndex())->publicIp(),
            ip("203.0.113.7"));
  // The new address belongs to the WAN id of Ethernet1, so the path from Ethernet3 keeps its own
  // address as the public one.
  EXPECT_EQ(site.configOf("10.0.3.2", kBgpVia)->publicIp(), ip("10.0.3.2"));

  site.info("inet")->pathGroupExportInfoDel(site.wanIdOf("inet", "Ethernet1"));
  EXPECT_EQ(config->publicIp(), ip("203.0.113.7"));
}

TEST_F(GroupSettings, WhatADamagedVrfIdMapKeptFromThePathsReachesThemOnceItRecovers) {
  const auto config = site.configOf(kSource, kBgpVia);
  const auto status = site.statusOf(kSource, kBgpVia);
  const auto& names = site.state().vrfIdMapStatus();
  names->corruptionOfKeyIs(Vrf::VrfId(0));
  const RovaWanId wanId = site.wanIdOf("inet", "Ethernet1");
  RovaPathGroupExportInfo exported = site.info("inet")->pathGroupExportInfo(wanId);
  exported.endpoint.ipAddr = ip("203.0.113.7");
  site.info("inet")->pathGroupExportInfoIs(wanId, exported);  // As the address's export does.
  inet->mssIs(1200);
  // With the VRF entry unreadable, neither the address nor the segment size gets through: the path
  // keeps its source address and a size of 0.
  EXPECT_EQ(config->publicIp(), ip(kSource));
  EXPECT_EQ(status->mssEgress(), 0);
  EXPECT_GT(names->corruptionReports(), 0U);

  // Nothing is configured again after the recovery. The run alone has to deliver both changes, and
  // to the other paths too.
  names->corruptionDel();
  site.run();
  EXPECT_EQ(config->publicIp(), ip("203.0.113.7"));
  EXPECT_EQ(status->mssEgress(), 1200);
  EXPECT_EQ(site.configOf(kSource, kStunVia)->publicIp(), ip("203.0.113.7"));
}

TEST_F(GroupSettings, APathWithMissingRecordsDoesNotKeepThemFromTheOthers) {
  constexpr U32 kVrfWithoutName = 77;
  const auto& db = site.state().rovaDb();
  const RovaPathIndex first(1);
  const RovaPathIndex second(2);
  // Two paths are spoiled in different ways: the first loses its path record, the second gets a
  // key whose VRF has no name. The first is whole again before the segment size changes, the
  // second is not. Both changes still have to reach the STUN path, whose records were left alone.
  const auto pathInfo = db->activePathInfoDel(first);
  const PathKey key = site.info("inet")->pathKeySet(second);
  site.info("inet")->pathKeySetIs(second, {.vrfId = kVrfWithoutName});

  publicIpIs("203.0.113.7");
  db->activePathInfoIs(first, pathInfo);
  inet->mssIs(1200);
  EXPECT_EQ(site.configOf(kSource, kStunVia)->publicIp(), ip("203.0.113.7"));
  EXPECT_EQ(site.statusOf(kSource, kStunVia)->mssEgress(), 1200);
  site.info("inet")->pathKeySetIs(second, key);
}

}  // namespace
}  // namespace Rova
