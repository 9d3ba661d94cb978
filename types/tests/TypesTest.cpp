#include <syslog.h>

#include "platform/fenna/Reactor.h"
#include "platform/qor/TypeData.h"
#include "testing/Testing.h"
#include "types/LogMessages.h"
#include "types/RovaTypes.h"

namespace Rova {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Testing::ip;
using testing::Pair;
using testing::ThrowsMessage;

TEST(Types, APathIndexIsBoundedAndAWanIdIsNot) {
  EXPECT_TRUE(RovaPathIndex(4096).valid());
  EXPECT_FALSE(RovaPathIndex().valid());
  for (const U64 beyond : {4097, 65536 + 1}) {
    EXPECT_THAT([=] { return RovaPathIndex(beyond); },
                ThrowsMessage<Qor::RangeException>("Rova::RovaPathIndex::value < "
                                                   "Rova::RovaPathIndex::min or > "
                                                   "Rova::RovaPathIndex::max not allowed"));
  }
  EXPECT_THAT(
      [] { return Sorn::PathMtu(9195); },
      ThrowsMessage<Qor::RangeException>("Sorn::PathMtu::value < Sorn::PathMtu::minMtu or > "
                                         "Sorn::PathMtu::maxMtu not allowed"));
  EXPECT_EQ(RovaWanId(UINT32_MAX).value(), UINT32_MAX);
  EXPECT_NE((RemoteWanId{RovaWanId(1), true}), (RemoteWanId{RovaWanId(1), false}));
}

TEST(Types, ValuesPrintAsOperatorsKnowThem) {
  const PathEndpoint endpoint{RovaWanId(1), ip("192.0.2.1"), {RovaWanId(2), true}};
  EXPECT_EQ(fmt::to_string(endpoint), "( localWanId: 1, remoteWanId: 2, remotePeerIp: 192.0.2.1 )");
  const PathEndpoint learnt{RovaWanId(1), ip("192.0.2.1"), {RovaWanId(3325256706), true}};
  EXPECT_EQ(fmt::to_string(learnt),
            "( localWanId: 1, remoteWanId: -969710590, remotePeerIp: 192.0.2.1 )");
  const RovaPathEnumStringHelper helper;
  EXPECT_EQ(Qor::fromText<RovaPathEnumStringHelper>("anything at all"), helper);
  EXPECT_FALSE(helper);
  EXPECT_EQ(fmt::to_string(helper), "Rova::RovaPathEnumStringHelper()");
  EXPECT_EQ(helper.pathRouteStateToStr(PathRouteState::arpPending), "ARP pending");
  EXPECT_EQ(fmt::to_string(SiteGroupKey{"mpls", ip("192.0.2.1")}), " ( mpls:192.0.2.1 )");
  EXPECT_EQ(fmt::to_string(LbProfileKey{ip("192.0.2.1"), 5, 1}), " ( 192.0.2.1 : 5 : 1 )");
  EXPECT_EQ(pathViaPairToStr("t", {"a", "a"}), "<t>");
  EXPECT_EQ(pathViaPairToStr("t", {"r", "l"}), "<target:t, remote:r, local:l, I>");
  EXPECT_EQ(LifecycleStateInstance(2), LifecycleStateInstance("deletePending"));
  EXPECT_EQ(fmt::format("{}", LifecycleState::deletePending), "deletePending");
  EXPECT_EQ(Qor::toText(FecId(7)), "7");

  const PathIdStatusEntry answer{endpoint, RovaPathIndex(9), "mpls"};
  EXPECT_EQ(Qor::fromText<PathIdStatusEntry>(Qor::toText(answer)), answer);
  EXPECT_THAT([] { Qor::fromText<PathResolutionStatusEntry>("(pathVia=(hop=x))"); },
              ThrowsMessage<Qor::ParseException>(HasSubstr("pathVia: hop:")));
  EXPECT_THAT([] { Qor::fromText<PathIdConfigEntry>("(pathInfo=0x10)"); },
              ThrowsMessage<Qor::ParseException>(HasSubstr("pathInfo:")));
}

TEST(Types, AbsentEntriesReadAsTheirSpecialDefaults) {
  const RovaPathIndex index(1);
  EXPECT_EQ(pathResolutionVrfStatusFactory("red")->statusEntryDel(index).ipsecEncapId, 0xfffffffe);
  EXPECT_EQ(lbProfileStatusEntryFactory({})->pathPriorityDel(index).value(), 65535);

  const auto names = Vrf::VrfIdMap::Status::StatusIs();
  names->vrfIdToNameIs(Vrf::VrfId(0), "default");
  EXPECT_EQ(names->vrfEntry(Vrf::VrfId(0)), Vrf::VrfIdMap::VrfEntry(0, "default"));
  EXPECT_EQ(names->vrfEntry(Vrf::VrfId(1)), Vrf::VrfIdMap::VrfEntry(0xffffff));
  EXPECT_EQ(getVrfName(names, 0), "default");
  EXPECT_EQ(getVrfName(names, 1), "");
  EXPECT_EQ(getVrfName(names, 0x1000000), "");

  names->vrfIdToNameIs(Vrf::VrfId(5), "red");
  names->corruptionOfKeyIs(Vrf::VrfId(5));
  EXPECT_EQ(getVrfName(names, 5), "");
  EXPECT_EQ(getVrfName(names, 0), "default");
  EXPECT_EQ(names->corruptionReports(), 1U);
  EXPECT_THAT(names->lastCorruptionReport(), HasSubstr("the entry 5 is damaged"));
  names->corruptionDel();
  EXPECT_EQ(getVrfName(names, 5), "red");
}

TEST(Types, TheStatusRootReplacesItsLoadBalanceStatusOnlyForAnotherName) {
  const auto status = rovaStatusDirFactory("status");
  EXPECT_EQ(status->rovaPortStatus(), 4793);
  EXPECT_EQ(status->rovaLbProfileStatus(), nullptr);
  std::vector<String> replaced;
  const auto observer = Fenna::make<Fenna::Observer>();
  observer->watch(status, RovaStatusDir::rovaLbProfileStatusId,
                  [&](auto& was, auto&) { replaced.push_back(was ? was->name() : "none"); });
  EXPECT_EQ(status->rovaLbProfileStatusIs("x"), status->rovaLbProfileStatusIs("x"));
  status->rovaLbProfileStatusIs("y");
  EXPECT_EQ(status->rovaLbProfileStatusDel()->name(), "y");
  EXPECT_EQ(status->rovaLbProfileStatusDel(), nullptr);
  EXPECT_THAT(replaced, ElementsAre("none", "x", "y"));
}

TEST(Types, ADerivedEntityHasItsBasesAttributesInItsTable) {
  const auto db = rovaDbFactory("db");
  Qor::setByPath(*db, "routerId", "192.0.2.9");
  Qor::setByPath(*db, "pathGroupInfo[mpls]/ipsecState", "ipsec");
  EXPECT_EQ(db->routerId(), ip("192.0.2.9"));
  EXPECT_EQ(db->pathGroupInfo("mpls")->ipsecState(), IpsecConfigState::ipsec);
  EXPECT_EQ(Qor::getByPath(*db, "name"), R"("db")");
  EXPECT_EQ(db->typeData().module, "RovaTypes");
}

TEST(Types, EachSyslogMessageTakesItsArguments) {
  std::vector<std::pair<int, std::string>> logged;
  Qor::logSinkIs([&](int severity, const String& line) { logged.emplace_back(severity, line); });
  const auto [a, b, peer] = std::tuple(ip("10.0.0.1"), ip("10.0.0.2"), ip("192.0.2.1"));
  Qor::log(VEXO_ROVA_PATH_LIMIT_NORMAL);
  Qor::log(VEXO_ROVA_PATH_LIMIT_EXCEEDED, 7);
  Qor::log(VEXO_ROVA_VNI_OUT_OF_RANGE, 300, L3::VrfName("red"));
  Qor::log(VEXO_PATH_INACTIVE, "g", a, b, RovaPathIndex(3), peer, U8{0});
  Qor::log(VEXO_PATH_ACTIVE, "g", a, b, RovaPathIndex(3), peer, U8{1});
  Qor::log(VEXO_ROVA_PATH_STATE, RovaPathIndex(3), a, b, "g", peer, "IPsec pending");
  Qor::logSinkIs({});

  // The catalogue reads a message without recommended action by this one byte.
  for (const auto* handle :
       {&VEXO_ROVA_PATH_LIMIT_NORMAL, &VEXO_PATH_ACTIVE, &VEXO_ROVA_PATH_STATE}) {
    EXPECT_STREQ(handle->record().recommendedAction, "\x01") << handle->record().id;
  }
  EXPECT_STREQ(VEXO_ROVA_VNI_OUT_OF_RANGE.record().recommendedAction,
               "Configure a VNI between 1 and 255.");

  using testing::MatchesRegex;
  EXPECT_THAT(
      logged,
      ElementsAre(
          Pair(LOG_ERR, MatchesRegex("VEXO_ROVA_PATH_LIMIT_NORMAL: All ROVA paths .*")),
          Pair(LOG_ERR, MatchesRegex("VEXO_ROVA_PATH_LIMIT_EXCEEDED: .* limit of 7. Not all .*")),
          Pair(LOG_WARNING, MatchesRegex("VEXO_ROVA_VNI_OUT_OF_RANGE: VNI 300 .* VRF red is .*")),
          Pair(LOG_INFO, MatchesRegex("VEXO_PATH_INACTIVE: .* is inactive for traffic class 0.")),
          Pair(LOG_INFO,
               "VEXO_PATH_ACTIVE: Group g path 10.0.0.1 to 10.0.0.2 (ID:3) to peer 192.0.2.1 is "
               "active for traffic class 1."),
          Pair(LOG_INFO, MatchesRegex("VEXO_ROVA_PATH_STATE: .* changed to IPsec pending."))));
}

}  // namespace
}  // namespace Rova
