/*
 * Checks when a STUN request exists, what it contains and when it is sent again. Profile names,
 * local addresses and the router id go in through the fixture's configuration objects, and the
 * results are read from the requests, from the profile names collected for each WAN id and from
 * the group's exported endpoint. StunRequests covers the content and lifetime of requests.
 * StunRefresh adds a live path and changes its session, taking a higher request version as the
 * sign of a renewed request.
 */
#include "stun/tests/ExportFixture.h"

namespace Rova {
namespace {

using namespace StunWire;
using namespace Testing;
using testing::ElementsAre;
using testing::IsEmpty;

class StunRequests : public StunExportFixture {
 protected:
  // Builds the attributes expected of the fixture's default request. They are compared as a set,
  // so their order does not matter, and without a port the source port attribute is absent.
  static Qor::Set<Stun::Tlv> tlvsWithPort(Qor::Optional<U16> port) {
    Qor::Set<Stun::Tlv> tlvs{routerIdTlv(ip("10.1.2.3").v4Addr()), *pgNameTlv("inet"),
                             wanIdTlv(kWan)};
    if (port) tlvs.insert(sourcePortTlv(*port));
    return tlvs;
  }
};

TEST_F(StunRequests, ARequestSaysWhoAsksFromWhere) {
  startWithProfile();
  ASSERT_TRUE(request());
  EXPECT_EQ(request()->sourceAddress(), ip("10.0.1.2"));
  EXPECT_EQ(request()->sourcePort(), 4793);
  EXPECT_EQ(request()->sourceIntf(), eth1);
  EXPECT_EQ(request()->tlv(), tlvsWithPort(4793));
  EXPECT_EQ(request()->version(), 1);
  EXPECT_GT(request()->creationTime(), 0);

  // The artificial time 1 is a marker: the port change below has to raise the version from 1 to 2
  // on the same request without setting a new creation time.
  request()->creationTimeIs(1);
  cli->udpPortIs(5000);
  EXPECT_EQ(request()->tlv(), tlvsWithPort(5000));
  EXPECT_EQ(request()->version(), 2);
  EXPECT_EQ(request()->creationTime(), 1);
}

TEST_F(StunRequests, ThePortAttributeAndTheInterfaceCanBeLeftOut) {
  const ToggleOff toggle("StunEndpointDependentNat", "Stun.json");
  setenv("ROVA_STUN_INTF_BIND_DISABLE", "", 1);
  startWithProfile();
  // The variable has done its work once the request exists, and unsetting it before the
  // expectations keeps it out of later tests.
  unsetenv("ROVA_STUN_INTF_BIND_DISABLE");
  EXPECT_EQ(request()->tlv(), tlvsWithPort({}));
  EXPECT_FALSE(request()->sourceIntf());
}

TEST_F(StunRequests, AGroupNameTooLongForItsAttributeIsLeftOut) {
  // One character more than the 65535 that a 16-bit attribute length can express. The request must
  // still go out with its other three attributes.
  Group huge = group(std::string(65536, 'x'));
  huge.info->localPgInfoIs(kWan, {ip("10.0.1.2"), eth1, "default"});
  huge.config->intfStunConfigIs(eth1)->serverProfileIs("a");
  start(huge);
  ASSERT_TRUE(request());
  EXPECT_EQ(request()->tlv(), (Qor::Set<Stun::Tlv>{routerIdTlv(ip("10.1.2.3").v4Addr()),
                                                   wanIdTlv(kWan), sourcePortTlv(4793)}));
}

TEST_F(StunRequests, TheFirstProfileStartsStunAndTheLastEndsIt) {
  start(inet);
  // Without a name, the WAN id already has its profile entry, but that entry is empty and causes
  // no request.
  EXPECT_THAT(inet.info->stunServerProfile(kWan)->serverProfile(), IsEmpty());
  EXPECT_FALSE(request());

  profiles()->serverProfileIs("a");
  EXPECT_EQ(inet.exported(), kLocal);
  answer();
  profiles()->serverProfileIs("b");
  EXPECT_THAT(request()->serverProfile(), ElementsAre("a", "b"));
  profiles()->serverProfileDel("a");
  EXPECT_THAT(request()->serverProfile(), ElementsAre("b"));
  // Version 1 came with "a", 2 with the addition of "b" and 3 with the removal of "a". The answer
  // stays in use through all of them.
  EXPECT_EQ(request()->version(), 3);
  EXPECT_EQ(inet.exported(), kAnswered);

  profiles()->serverProfileDel("b");
  EXPECT_FALSE(request());
  EXPECT_EQ(inet.exported(), kLocal);

  // No new answer is given here: the one from before is still stored and serves the new request at
  // once.
  profiles()->serverProfileIs("c");
  EXPECT_EQ(inet.exported(), kAnswered);
}

TEST_F(StunRequests, AWholeProfileMapCountsAsEachOfItsNames) {
  profiles()->serverProfileIs("b");
  startWithProfile();
  answer();
  // The removed map still holds "a" and "b". Taking it away must have the effect of removing both
  // names.
  const auto map = inet.config->intfStunConfigDel(eth1);
  EXPECT_FALSE(request());
  EXPECT_THAT(inet.info->stunServerProfile(kWan)->serverProfile(), IsEmpty());
  EXPECT_EQ(inet.exported(), kLocal);

  // Puts the same map object back, so its names arrive together with it and not one by one.
  PathGroupConfig::intfStunConfigId.set(*inet.config, eth1, map);
  ASSERT_TRUE(request());
  EXPECT_THAT(request()->serverProfile(), ElementsAre("a", "b"));
  EXPECT_EQ(inet.exported(), kAnswered);
}

TEST_F(StunRequests, AnAddressMemberTakesTheProfilesOfItsAddressAlone) {
  start(inet);
  const auto address = ip("10.0.2.2");
  const RovaWanId wanId(8);
  // One name is there before the address becomes a member and one comes after it. The name on
  // Ethernet2 must not reach the request at either time.
  inet.config->ipStunConfigIs(address)->serverProfileIs("early");
  inet.config->intfStunConfigIs(intf("Ethernet2"))->serverProfileIs("interface");
  addressMemberIs(address, wanId);
  inet.config->ipStunConfig(address)->serverProfileIs("late");
  EXPECT_THAT(request(wanId)->serverProfile(), ElementsAre("early", "late"));

  inet.config->ipStunConfigDel(address);
  EXPECT_THAT(requests->stunRequest(), IsEmpty());
}

TEST_F(StunRequests, AnEvaluationAddsTheNamesThatApplyAndTakesNoneAway) {
  const auto address = ip("10.0.1.2");
  startWithProfile();
  inet.config->ipStunConfigIs(address)->serverProfileIs("address");
  // Listing the address makes its map the one that applies, but the name "address" is not taken
  // over until an evaluation. Switching the preference on and off does not bring one about, while
  // the new UDP port below does.
  inet.config->localIpIs(address, {});
  EXPECT_THAT(request()->serverProfile(), ElementsAre("a"));
  inet.config->preferLocalIpIs(true);
  inet.config->preferLocalIpIs(false);
  EXPECT_THAT(request()->serverProfile(), ElementsAre("a"));

  cli->udpPortIs(5000);
  EXPECT_THAT(inet.info->stunServerProfile(kWan)->serverProfile(), ElementsAre("a", "address"));
  EXPECT_THAT(request()->serverProfile(), ElementsAre("a", "address"));
  // The interface's map no longer feeds the WAN id, and the address's keeps what it had.
  profiles()->serverProfileDel("a");
  EXPECT_THAT(request()->serverProfile(), ElementsAre("a", "address"));
  // With the address no longer listed and the interface on another one, the interface's map feeds
  // the WAN id again. That lets "b" through, while "a" and "address" stay although that map has
  // neither.
  inet.config->localIpDel(address);
  eth1AddressIs("10.0.1.3");
  EXPECT_THAT(request()->serverProfile(), ElementsAre("a", "address"));
  profiles()->serverProfileIs("b");
  EXPECT_THAT(request()->serverProfile(), ElementsAre("a", "address", "b"));
}

// Ethernet1 is a member, and so is its address 10.0.1.2, which the group lists: the address's map
// feeds both WAN ids, as an evaluation would have it.
TEST_F(StunRequests, ANameReachesExactlyTheWanIdsThatItsMapFeeds) {
  const auto address = ip("10.0.1.2");
  const RovaWanId wanId(8);
  struct Case {
    const char* story;
    std::function<void()> change;
    std::vector<std::string> names;  ///< Of both WAN ids, and of their requests.
  };
  // The first case expects no names, because the listed address makes its own map the source for
  // both WAN ids and the interface's map feeds neither.
  const Case cases[] = {
      {"a name added to the interface's map", [&] { profiles()->serverProfileIs("intf"); }, {}},
      {"a name added to the address's map",
       [&] { inet.config->ipStunConfigIs(address)->serverProfileIs("addr"); },
       {"addr"}},
      {"a name removed from the address's map",
       [&] { inet.config->ipStunConfig(address)->serverProfileDel("old"); },
       {"addr"}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.story);
    // The state machine goes first, so that it does not react to the clean-up. Then its results
    // and the configuration are emptied, which gives each case the same beginning.
    inet.sm = nullptr;
    requests->stunRequestDelAll();
    inet.info->stunServerProfileDelAll();
    inet.config->intfStunConfigDelAll();
    inet.config->ipStunConfigDelAll();
    // The removal needs both names in place before the start, so that taking "old" away leaves
    // "addr" behind. Comparing the pointers is enough, as `each` refers to the array's own
    // element.
    if (each.story == cases[2].story) {
      const auto map = inet.config->ipStunConfigIs(address);
      map->serverProfileIs("addr");
      map->serverProfileIs("old");
    }
    inet.config->localIpIs(address, {});
    db->srcToIntfMappingIs("default")->srcToIntfIs(address, eth1);
    db->localIntfInfoToWanIdIs({address, eth1, "inet"}, wanId);
    inet.info->localPgInfoIs(wanId, {address, eth1, "default"});
    start(inet);

    each.change();
    for (const RovaWanId member : {kWan, wanId}) {
      EXPECT_THAT(inet.info->stunServerProfile(member)->serverProfile(),
                  testing::ElementsAreArray(each.names));
      const auto asked = request(member);
      // Without names there must be no request at all, not merely one without profiles.
      EXPECT_EQ(asked != nullptr, !each.names.empty());
      if (asked) {
        EXPECT_THAT(asked->serverProfile(), testing::ElementsAreArray(each.names));
      }
    }
  }
}

TEST_F(StunRequests, ProfilesWaitForTheInterfacesAddress) {
  // Takes away the address that the fixture has set for the WAN id, so that the profile name comes
  // before it.
  inet.info->localPgInfoDel(kWan);
  start(inet);
  profiles()->serverProfileIs("a");
  EXPECT_FALSE(request());
  eth1AddressIs("10.0.1.2");
  EXPECT_TRUE(request());
}

TEST_F(StunRequests, ANewRouterIdReplacesTheRequests) {
  startWithProfile();
  answer();
  db->routerIdIs(ip("10.4.5.6"));
  // The router id is part of the transaction id, so the request under the former id must be gone
  // and a single new one must stand in its place. The export keeps the answer meanwhile.
  EXPECT_THAT(keysOf(requests->stunRequest()), ElementsAre(tid(kWan, "10.4.5.6")));
  EXPECT_EQ(inet.exported(), kAnswered);
}

TEST_F(StunRequests, NothingIsAskedWithoutAUsableRouterId) {
  startWithProfile();
  for (const char* unusable : {"", "0.0.0.0", "::", "2001:db8::1"}) {
    SCOPED_TRACE(unusable);
    db->routerIdIs(ip(unusable));
    // The port change and the new profile name, for which the text serves too, each give a reason
    // to ask while the router id is unusable. Neither may produce a request.
    cli->udpPortIs(cli->udpPort() + 1);
    profiles()->serverProfileIs(unusable);
    EXPECT_THAT(requests->stunRequest(), IsEmpty());
    db->routerIdIs(ip("10.1.2.3"));
    EXPECT_TRUE(request());
  }
}

TEST_F(StunRequests, ALeftoverRequestIsAdopted) {
  // Runs both orders: the profile set before the start, and the profile set on a running state
  // machine.
  for (const bool profileComesLater : {false, true}) {
    SCOPED_TRACE(profileComesLater);
    // The request is held by pointer, so the expectations below show that this very object was
    // updated: its old name is gone and its attributes are replaced.
    const auto leftover = requests->stunRequestIs(tid());
    leftover->serverProfileIs("old");
    leftover->tlvIs(*pgNameTlv("another"));
    if (profileComesLater) start(inet);
    profiles()->serverProfileIs("a");
    if (!profileComesLater) start(inet);
    EXPECT_THAT(leftover->serverProfile(), ElementsAre("a"));
    EXPECT_EQ(leftover->tlv(), tlvsWithPort(4793));

    inet.sm = nullptr;
    EXPECT_FALSE(request());
    // Clears the names for the second round, which would otherwise begin with "a" already
    // configured.
    profiles()->serverProfileDelAll();
    inet.info->stunServerProfileDelAll();
  }
}

class StunRefresh : public StunExportFixture {
 protected:
  // Sets up what makes a path count as live before the start: a path key in the group, an active
  // path info and an entry in the status of "default". The status "blue" has no entry and stands
  // for one that does not know the path.
  StunRefresh() {
    inet.info->pathKeySetIs(kIndex, {});
    db->activePathInfoIs(kIndex, rovaPathInfoFactory("inet", {kWan}));
    pathStatusDir->pathStatusIs("blue");
    pathStatusDir->pathStatusIs("default")->pathStatusEntryIs(kIndex);
    startWithProfile();
  }

  /// Whether the request is sent again when a session that was active goes down.
  bool refreshesOnLoss(U16 index = kIndex.value()) {
    const U16 before = request()->version();
    // The session has to be active first, since a loss is the step from active to inactive.
    probes->sessionStateIs({{0, index}, true, 1});
    probes->sessionStateIs({{0, index}, false, 1});
    return request()->version() != before;
  }

  static constexpr RovaPathIndex kIndex{5};
};

TEST_F(StunRefresh, ALostSessionAsksAgain) {
  const Pomo::PomoSessKey key{0, kIndex.value()};
  probes->sessionStateIs({key, false, 0});
  probes->sessionStateIs({key, true, 1});
  // Neither the inactive beginning nor the step to active asks again. The loss then gives version
  // 2, and deleting the session gives 3 although it was already down.
  EXPECT_EQ(request()->version(), 1);
  probes->sessionStateIs({key, false, 1});
  EXPECT_EQ(request()->version(), 2);
  probes->sessionStateDel(key);
  EXPECT_EQ(request()->version(), 3);
}

TEST_F(StunRefresh, ASessionThatTheTableCannotGiveCountsAsGone) {
  const Pomo::PomoSessKey key{0, kIndex.value()};
  // Reads the session directly to get the text of the table's own failure, which the report must
  // carry unchanged.
  const auto failedRead = [&] {
    try {
      probes->sessionState(key);
    } catch (const Mempa::CorruptionDetected& error) {
      return std::string(error.what());
    }
    return std::string("no failure");
  };
  // The first fault affects this one key, the second is set on the table without a key.
  const std::function<void()> faults[] = {[&] { probes->corruptionOfKeyIs(key); },
                                          [&] { probes->corruptionIs(); }};
  for (const auto& fault : faults) {
    probes->sessionStateIs({key, true, 1});
    const U16 version = request()->version();
    const std::size_t reports = probes->corruptionReports();
    fault();
    // The session is written as active, but the state machine cannot read it. That has to count as
    // a loss, with one report and one version more.
    probes->sessionStateIs({key, true, 2});
    EXPECT_EQ(probes->corruptionReports(), reports + 1);
    EXPECT_EQ(probes->lastCorruptionReport(), failedRead());
    EXPECT_EQ(request()->version(), version + 1);

    // With the table readable again, the active session asks for nothing, and its next loss counts
    // as usual. This shows that the failed read did not stop the tracking.
    probes->corruptionDel();
    probes->sessionStateIs({key, true, 3});
    EXPECT_EQ(request()->version(), version + 1);
    probes->sessionStateIs({key, false, 3});
    EXPECT_EQ(request()->version(), version + 2);
    EXPECT_EQ(probes->corruptionReports(), reports + 1);
  }

  // The table is not read for a path that has gone.
  pathStatusDir->pathStatusDel("default");
  probes->corruptionIs();
  probes->sessionStateIs({key, false, 4});
  // The two rounds above gave one report each, so a third would mean that the table was read for
  // the removed path.
  EXPECT_EQ(probes->corruptionReports(), 2U);
}

TEST_F(StunRefresh, OnlyALivePathOfTheGroupCounts) {
  // The group has no path with this index. Each block below takes away one condition of a live
  // path and restores it, so that a missing refresh is due to that condition alone.
  EXPECT_FALSE(refreshesOnLoss(65535));

  inet.info->pathKeySetDel(kIndex);
  EXPECT_FALSE(refreshesOnLoss());
  inet.info->pathKeySetIs(kIndex, {});

  const auto info = db->activePathInfoDel(kIndex);
  EXPECT_FALSE(refreshesOnLoss());
  db->activePathInfoIs(kIndex, info);

  client->enabledIs(false);
  EXPECT_FALSE(refreshesOnLoss());
  client->enabledIs(true);

  // Shows that everything was restored and that a loss does refresh. Without it, the expectations
  // above could hold for the wrong reason.
  EXPECT_TRUE(refreshesOnLoss());
  pathStatusDir->pathStatusDel("default");
  EXPECT_FALSE(refreshesOnLoss());
}

}  // namespace
}  // namespace Rova
