#include "peers/RovaBgpPeerFilterSm.h"
#include "testing/Testing.h"

namespace Rova {
namespace {

using Sorn::SornNodeInfo;
using Testing::ip;
using enum Sorn::SornRole;

const Kerno::IpGenAddr kRouter = ip("192.0.2.1");
constexpr SornNodeInfo kHere{spoke, 1, 1, 1};
constexpr SornNodeInfo kFarAway{spoke, 2, 2, 2};

/// BGP carries one router.
class BgpPeerFilter : public testing::Test {
 protected:
  BgpPeerFilter() { group->routerIs(kRouter); }

  bool isAdmitted() const { return filtered->routerHas(kRouter); }

  bool admits(const SornNodeInfo& self, const SornNodeInfo& peer) {
    nodeStatus->nodeInfoIs(self);
    input->remoteNodeInfoIs(kRouter, peer);
    return isAdmitted();
  }

  void expectUnplacedNodesAreAdmitted() {
    for (const SornNodeInfo& unplaced :
         {SornNodeInfo{unset, 3, 3, 3}, {spoke, 0, 3, 3}, {spoke, 3, 0, 3}, {spoke, 3, 3, 0}}) {
      EXPECT_TRUE(admits(kHere, unplaced)) << unplaced;
      EXPECT_TRUE(admits(unplaced, kHere)) << unplaced;
    }
    ASSERT_FALSE(admits(kHere, kFarAway));
    sm = nullptr;
    sm = rovaBgpPeerFilterSmFactory("mpls", nullptr, input, group, filtered);
    EXPECT_TRUE(isAdmitted()) << "without node status";
  }

  Ptr<Sorn::SornNodeStatus> nodeStatus = Sorn::SornNodeStatus::SornNodeStatusIs();
  Ptr<RovaBgpInput> input = RovaBgpInput::RovaBgpInputIs();
  Ptr<RovaBgpPathGroup> group = input->remotePathGroupIs("mpls");
  Ptr<RovaBgpFilteredPeer> filtered = rovaBgpFilteredPeerFactory();
  Ptr<RovaBgpPeerFilterSm> sm =
      rovaBgpPeerFilterSmFactory("mpls", nodeStatus, input, group, filtered);
};

TEST_F(BgpPeerFilter, RouterNeedsBothItsEntryAndItsNodeInfo) {
  EXPECT_FALSE(isAdmitted());
  EXPECT_TRUE(admits(kHere, kHere));
  group->routerDel(kRouter);
  EXPECT_FALSE(isAdmitted());
  group->routerIs(kRouter);
  EXPECT_TRUE(isAdmitted());
  input->remoteNodeInfoDel(kRouter);
  EXPECT_FALSE(isAdmitted());
}

TEST_F(BgpPeerFilter, AdmissionAndWithdrawalAreTracedByTheRoutersHandler) {
  const Testing::TraceCapture traces("RovaBgpSm");
  admits(kHere, kHere);
  input->remoteNodeInfoDel(kRouter);
  const std::string handler =
      "RovaBgpSm 8 void Rova::RovaBgpPeerFilterSm::handleBgpPeerInfo(const Kerno::IpGenAddr&): ";
  EXPECT_THAT(traces.lines,
              testing::IsSupersetOf({
                  handler + "peer vtep 192.0.2.1",
                  handler + "peer 192.0.2.1 is allowed. ",
                  handler + "adding vtep 192.0.2.1 to filtered list",
                  handler + "peer 192.0.2.1 is either not allowed or being withdrawn.",
                  handler + "deleting vtep from filtered list192.0.2.1",
              }));
}

TEST_F(BgpPeerFilter, OurOwnMoveReviewsTheRouters) {
  EXPECT_FALSE(admits(kHere, kFarAway));
  nodeStatus->nodeInfoIs(kFarAway);
  EXPECT_TRUE(isAdmitted());
}

TEST_F(BgpPeerFilter, ReplacedRouterIsPassedOn) {
  ASSERT_TRUE(admits(kHere, kHere));
  const auto successor = RovaDynamicViaConfig::RovaDynamicViaConfigIs(kRouter);
  RovaBgpPathGroup::routerId.set(*group, kRouter, successor);
  EXPECT_TRUE(filtered->router(kRouter) == successor);
  EXPECT_THROW(filtered->routerIs(nullptr), Qor::Exception);
}

TEST_F(BgpPeerFilter, FabricRuleOfThePeersRoleOpensRegionsAndZones) {
  const struct {
    Sorn::SornWanFabricRuleStatus rule;
    bool sameSite, otherZone, otherRegion, otherRegionAndZone;
  } cases[] = {
      {{.role = spoke, .interRegion = true, .interZone = true}, true, false, false, false},
      {{.role = zoneHub, .interRegion = true}, true, false, true, false},
      {{.role = zoneHub, .interZone = true}, true, true, false, false},
      {{zoneHub, true, true, true, /*refused=*/true}, false, false, false, false},
      {{.role = zoneHub, .interRegion = true, .interZone = true}, true, true, true, true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.rule);
    admits(kHere, {zoneHub, 2, 2, 1});
    nodeStatus->wanFabricRuleStatusIs(each.rule);
    EXPECT_EQ(isAdmitted(), each.otherRegionAndZone);
    EXPECT_EQ(admits(kHere, {zoneHub, 1, 1, 1}), each.sameSite);
    EXPECT_EQ(admits(kHere, {zoneHub, 1, 2, 1}), each.otherZone);
    EXPECT_EQ(admits(kHere, {zoneHub, 2, 1, 1}), each.otherRegion);
  }
  nodeStatus->wanFabricRuleStatusDelAll();
  expectUnplacedNodesAreAdmitted();
}

TEST_F(BgpPeerFilter, LegacyRuleGoesByScopeAndBothRoles) {
  const Testing::ToggleOff off("SornWanFabric", "HalvoCommon.json");
  const struct {
    Sorn::SornRole self;
    SornNodeInfo peer;
    bool admitted;
  } cases[] = {
      {zoneHub, {zoneHub, 1, 1, 1}, false},       // The same site.
      {spoke, {spoke, 1, 1, 2}, true},            // Another site.
      {controller, {controller, 1, 2, 1}, true},  // Another zone.
      {spoke, {controller, 1, 2, 1}, false},
      {regionHub, {spoke, 1, 2, 1}, false},
      {spoke, {zoneHub, 1, 2, 1}, true},
      {zoneHub, {spoke, 1, 2, 1}, true},
      {zoneHub, {zoneHub, 2, 1, 1}, true},  // Another region.
      {regionHub, {regionHub, 2, 1, 1}, true},
      {zoneHub, {regionHub, 2, 1, 1}, false},
      {controller, {controller, 2, 2, 1}, false},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(admits({each.self, 1, 1, 1}, each.peer), each.admitted) << each.self << each.peer;
  }
  expectUnplacedNodesAreAdmitted();
}

}  // namespace
}  // namespace Rova
