#include "peers/RovaBgpOutputSm.h"
#include "testing/Testing.h"

namespace Rova {
namespace {

using testing::Contains;
using testing::HasSubstr;
using Testing::ip;
using testing::IsSupersetOf;
using testing::Not;

/// Router 10.0.0.1 advertises the WAN ids 1 and 2 of "mpls".
class BgpOutput : public testing::Test {
 protected:
  BgpOutput() {
    config->remoteDynamicIs(true);
    db->routerIdIs(ip("10.0.0.1"));
    exportVia(1, 100);
    exportVia(2, 200);
    start();
  }

  void start() { sm = rovaBgpOutputSmFactory("mpls", config, output, info, db); }

  void exportVia(U32 number, U16 port) {
    const RovaWanId wanId(number);
    info->pathGroupExportInfoIs(wanId, {wanId,
                                        {wanId, ip("198.51.100.1"), port},
                                        Testing::intf("Ethernet1"),
                                        true,
                                        IpSource::stunPublicIp});
  }
  void dropVia(U32 number) { info->pathGroupExportInfoDel(RovaWanId(number)); }

  /// Each router with the ports of its vias.
  String advertised() const {
    const auto group = output->localPathGroup("mpls");
    if (!group) return "no entry";
    std::string text;
    for (const auto& [addr, router] : group->router()) {
      text += fmt::format("{}:", addr);
      for (const auto& [wanId, via] : router->via())
        text += fmt::format(" {}", via.endpoint.udpPort);
    }
    return text;
  }

  Ptr<PathGroupConfig> config = PathGroupConfig::PathGroupConfigIs("mpls");
  Ptr<RovaDb> db = rovaDbFactory("db");
  Ptr<PathGroupInfo> info = db->pathGroupInfoIs("mpls");
  Ptr<RovaBgpOutput> output = RovaBgpOutput::RovaBgpOutputIs();
  Ptr<RovaBgpOutputSm> sm;
};

TEST_F(BgpOutput, FollowsTheExportedEndpointsAndGoesWithTheLast) {
  EXPECT_TRUE(output->localPathGroup("mpls")->router(ip("10.0.0.1"))->via() ==
              info->pathGroupExportInfo());
  exportVia(1, 101);
  exportVia(3, 300);
  dropVia(2);
  EXPECT_EQ(advertised(), "10.0.0.1: 101 300");
  info->pathGroupExportInfoDelAll();
  EXPECT_EQ(advertised(), "no entry");
}

TEST_F(BgpOutput, ViasMoveWithTheRouterId) {
  db->routerIdIs(ip("10.0.0.2"));
  EXPECT_EQ(advertised(), "10.0.0.2: 100 200");
  for (const auto& none : {ip("0.0.0.0"), Kerno::IpGenAddr()}) {
    db->routerIdIs(none);
    exportVia(2, none ? 201 : 202);
    EXPECT_EQ(advertised(), "");
  }
  db->routerIdIs(ip("10.0.0.3"));
  EXPECT_EQ(advertised(), "10.0.0.3: 100 202");
}

TEST_F(BgpOutput, FirstRouterIdStartsTheAdvertising) {
  sm = nullptr;
  output->localPathGroupDelAll();
  db->routerIdIs({});
  start();
  EXPECT_EQ(advertised(), "no entry");
  db->routerIdIs(ip("10.0.0.2"));
  EXPECT_EQ(advertised(), "10.0.0.2: 100 200");
}

TEST_F(BgpOutput, ViaDroppedWhileRemoteDynamicIsOffIsForgotten) {
  config->remoteDynamicIs(false);
  dropVia(1);
  exportVia(2, 201);
  db->routerIdIs(ip("10.0.0.2"));
  EXPECT_EQ(advertised(), "no entry");
  config->remoteDynamicIs(true);
  EXPECT_EQ(advertised(), "10.0.0.2: 201");
  dropVia(2);
  EXPECT_EQ(advertised(), "no entry");
}

TEST_F(BgpOutput, ViaDroppedWithoutARouterIdIsForgotten) {
  db->routerIdIs({});
  dropVia(1);
  db->routerIdIs(ip("10.0.0.1"));
  dropVia(2);
  EXPECT_EQ(advertised(), "no entry");

  exportVia(1, 100);
  db->routerIdIs({});
  dropVia(1);
  db->routerIdIs(ip("10.0.0.1"));
  EXPECT_EQ(advertised(), "no entry");
}

TEST_F(BgpOutput, EntryOutlivesTheMachineUntilOneStartsWithRemoteDynamicOff) {
  sm = nullptr;
  config->remoteDynamicIs(false);
  EXPECT_EQ(advertised(), "10.0.0.1: 100 200");
  start();
  EXPECT_EQ(advertised(), "no entry");
}

TEST_F(BgpOutput, LosingTheRouterIdAlsoWithdrawsThatOfAnEarlierRun) {
  sm = nullptr;
  db->routerIdIs(ip("10.0.0.2"));
  start();
  db->routerIdIs({});
  EXPECT_EQ(advertised(), "");
}

TEST_F(BgpOutput, EachTraceNamesTheHandlerThatItComesFrom) {
  const Testing::TraceCapture traces("RovaBgpSm");
  const std::string prefix = "RovaBgpSm 7 void Rova::RovaBgpOutputSm::";
  const std::string wanId = prefix + "handleWanId(Rova::RovaWanId): ";
  const std::string routerId = "void Rova::RovaBgpOutputSm::handleRouterId()";
  const std::string routerEntry =
      "RovaBgpSm 7 Rova::RovaDynamicViaConfig::Ptr Rova::RovaBgpOutputSm::getRovaBgpVia(): ";
  exportVia(1, 101);
  dropVia(1);
  exportVia(1, 100);
  db->routerIdIs(ip("10.0.0.2"));
  db->routerIdIs({});
  exportVia(1, 102);
  config->remoteDynamicIs(false);
  start();

  EXPECT_THAT(traces.lines, IsSupersetOf({
                                routerEntry + "Router Id: 10.0.0.1",
                                wanId + "pathGroup: mpls, wanId: 1, remoteDynamic: true",
                                wanId + "Updating IP,Port to 198.51.100.1:101 for wanId 1 ",
                                wanId + "Deleting via with wanId 1 IP 198.51.100.1",
                                wanId + "Adding via with wanId 1 IP:Port 198.51.100.1:100",
                                "RovaBgpSm 0 " + routerId + ": ",
                                "RovaBgpSm 1 " + routerId + ": new Router id: 10.0.0.2",
                                "RovaBgpSm 1 " + routerId + ": removed router id: 10.0.0.2",
                                routerEntry + "Router does not have an IP address yet",
                                prefix + "handleRemoteDynamic(): name=mpls dynamic=false",
                                prefix + "handleInitialized(): ",
                                prefix + "handleWanId(): ",
                            }));
  EXPECT_THAT(traces.lines, Not(Contains(HasSubstr("Via(Rova::RovaDynamicViaConfig&"))));
}

}  // namespace
}  // namespace Rova
