#include "stun/tests/ExportFixture.h"

namespace Rova {
namespace {

using Testing::ip;
using StunResponses = StunExportFixture;

TEST_F(StunResponses, TheExportFollowsCompleteAnswersAndOutlivesThem) {
  startWithProfile();
  const auto response = responses->stunResponseIs(tid());
  response->publicAddressIs(ip("203.0.113.9"));
  EXPECT_EQ(inet.exported(), "");
  response->publicPortIs(6000);
  EXPECT_EQ(inet.exported(), kAnswered);
  response->publicAddressIs({});
  EXPECT_EQ(inet.exported(), kAnswered);
  response->publicAddressIs(ip("203.0.113.10"));
  EXPECT_EQ(inet.exported(), "203.0.113.10:6000 stunPublicIp");

  responses->stunResponseDel(tid());
  EXPECT_EQ(request()->version(), 2);
  response->publicPortIs(6001);
  EXPECT_EQ(inet.exported(), "203.0.113.10:6000 stunPublicIp");
}

TEST_F(StunResponses, AnAnswerWithoutARequestIsIgnored) {
  start(inet);
  answer();
  EXPECT_EQ(inet.exported(), kLocal);
}

TEST_F(StunResponses, TheAnswerIsSetAsideWhileTheClientIsOffOrTheLocalAddressPreferred) {
  startWithProfile();
  answer();
  client->enabledIs(false);
  EXPECT_EQ(inet.exported(), kLocal);
  EXPECT_TRUE(request());
  client->enabledIs(true);
  EXPECT_EQ(inet.exported(), kAnswered);

  inet.config->preferLocalIpIs(true);
  answer()->publicPortIs(6001);
  EXPECT_EQ(inet.exported(), kLocal);
  inet.config->preferLocalIpIs(false);
  EXPECT_EQ(inet.exported(), "203.0.113.9:6001 stunPublicIp");
}

TEST_F(StunResponses, AnAnswerFromBeforeTheStartIsReused) {
  answer();
  startWithProfile();
  EXPECT_EQ(inet.exported(), kAnswered);
}

TEST_F(StunResponses, AnAnswerFromBeforeTheRouterIdIsReused) {
  answer();
  db->routerIdIs({});
  startWithProfile();
  EXPECT_EQ(inet.exported(), "");
  db->routerIdIs(ip("10.1.2.3"));
  EXPECT_EQ(inet.exported(), kAnswered);
}

// The request goes out from the IPsec port, and the export names the configured one. The client
// keeps its answer and announces nothing new, so after a restart only this answer can be used.
TEST_F(StunResponses, AnAnswerToTheIpsecPortIsReusedThoughTheExportHasAnother) {
  inet.info->ipsecStateIs(IpsecConfigState::ipsec);
  startWithProfile();
  answer(request()->sourcePort());
  EXPECT_EQ(inet.exported(), kAnswered);

  inet.sm = nullptr;
  start(inet);
  EXPECT_EQ(inet.exported(), kAnswered);
  inet.config->preferLocalIpIs(true);
  inet.config->preferLocalIpIs(false);
  EXPECT_EQ(inet.exported(), kAnswered);
}

// The answer that the client kept was to a request from another port, or from another address. The
// renewed one may differ from it in its source alone, as behind a NAT that keeps the port.
TEST_F(StunResponses, AnAnswerForAnotherLocalEndpointWaitsForItsRenewal) {
  const auto response = answer(5000);
  startWithProfile();
  EXPECT_EQ(inet.exported(), "");
  inet.config->preferLocalIpIs(true);
  inet.config->preferLocalIpIs(false);
  EXPECT_EQ(inet.exported(), kLocal);
  response->sourcePortIs(4793);
  EXPECT_EQ(inet.exported(), kAnswered);

  inet.info->localPgInfoDel(kWan);
  eth1AddressIs("10.0.1.3");
  EXPECT_EQ(inet.exported(), "");
  response->sourceAddressIs(ip("10.0.1.3"));
  EXPECT_EQ(inet.exported(), kAnswered);
}

TEST_F(StunResponses, OnlyTheBoundStatusIsHeard) {
  startWithProfile();
  const auto old = answer();
  responses = Fenna::make<Stun::ClientAppStatus>();
  const auto current = answer();
  current->publicPortIs(6001);
  inet.sm->rovaStunClientStatusIs(responses);
  old->publicPortIs(1);
  EXPECT_EQ(inet.exported(), "203.0.113.9:6001 stunPublicIp");
  current->publicPortIs(6002);
  EXPECT_EQ(inet.exported(), "203.0.113.9:6002 stunPublicIp");

  inet.sm->rovaStunClientStatusIs(nullptr);
  const U16 version = request()->version();
  current->publicPortIs(2);
  responses->stunResponseDel(tid());
  EXPECT_EQ(inet.exported(), "203.0.113.9:6002 stunPublicIp");
  EXPECT_EQ(request()->version(), version);
}

}  // namespace
}  // namespace Rova
