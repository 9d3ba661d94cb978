/*
 * Checks which interfaces and addresses become local endpoints of a path group, and in which VRF
 * their paths are configured, while VRFs, addresses and memberships come and go. A VRF is spread
 * over three tables: the hardware route status, the map from name to id and the map from id to
 * name. Many tests change these one at a time, often in every order, and run the router in
 * between. They then compare endpoints, registered VRFs, path indexes and the place of a path's
 * configuration. Expectations that come before a run are about changes that take effect at once.
 * An unchanged index, configuration entry or IPsec generation shows that a path was left alone and
 * not made anew.
 */
#include <algorithm>
#include <array>
#include <functional>

#include "pathgroup/tests/DirectoryTest.h"

namespace Rova {
namespace {

// Adds views of who holds an address and where a path is configured, so that a test can tell a
// path that exists from one that sits in the right VRF.
class DirectoryEndpoints : public DirectoryTest {
 protected:
  // Gives an empty string when no interface holds the address in that VRF. Some tests join two
  // results and compare them with "", which holds just when both are empty.
  std::string holderOf(Text address, Text vrf = "default") const {
    return db().intfOfSource(vrf, ip(address)).stringValue();
  }
  // Looks at the path to kVia alone. A path without a status counts as not working, and so does
  // one whose status is not programmed.
  bool hasWorkingPath(Text source) const {
    const auto status = router.statusOf(source, kVia);
    return status && status->programmed();
  }

  /// A group "inet" on Ethernet3, in VRF "red" with id 5, with one path to a static peer.
  void onePathInRed(Text ipsecProfile = "") {
    state().vrfIs("red", 5);
    router.intfIs("Ethernet3", "10.0.3.2/24", "red");
    router.localIntfIs("inet", "Ethernet3", "red");
    // The profile comes before the peer, so the path has it from the beginning and its IPsec
    // generation does not change on that account later.
    if (!ipsecProfile.empty()) router.group("inet")->ipsecProfileIs(ipsecProfile);
    router.staticViaIs("inet", kPeer, kVia);
    router.run();
  }

  /// The index of the path from the source, whether it is configured or not; 0 for none.
  RovaPathIndex indexFrom(Text source) const {
    // Searches the active paths of the database and not the configuration, so it also finds a path
    // that placeOf() reports as "nowhere". It returns the first match, so the source should have
    // just one path.
    for (const auto& [index, info] : db().activePathInfo()) {
      if (info->pathKey().srcAddr == ip(source)) return index;
    }
    return {};
  }
  /// Where the path is configured, and under which VRF id, as "red 5"; "nowhere" for nowhere.
  std::string placeOf(RovaPathIndex index) const {
    // Stops at the first VRF whose configuration has the index. A second copy in another VRF can
    // go unseen, which is why some tests also check that the other VRF's configuration is empty.
    for (const auto& [vrfName, config] : state().pathConfigDir()->pathConfig()) {
      if (const auto entry = config->pathConfigEntry(index)) {
        return fmt::format("{} {}", vrfName, entry->pathKey().vrfId);
      }
    }
    return "nowhere";
  }
};

// The WAN id of a member interface is stored without an address, so it outlives a change of
// address, and the path index that hangs on it does too.
TEST_F(DirectoryEndpoints, InterfaceKeepsItsPathIndexAcrossAddresses) {
  onePath();
  const RovaPathIndex index = router.indexOf("10.0.1.2", kVia);

  // With a moment in which the VRF is not registered, and then without.
  for (const bool runBetween : {true, false}) {
    router.intfIs("Ethernet1", "");
    // The registration goes with the address at once, before the queued work has removed the path.
    EXPECT_THAT(registeredVrfs(), IsEmpty());
    // In the first round the path is really gone before the new address comes. In the second, the
    // loss and the new address meet in one run.
    if (runBetween) {
      router.run();
      expectNoTraceOfPaths();
    }
    router.intfIs("Ethernet1", "10.0.9.2/24");
    router.run();
    EXPECT_EQ(router.indexOf("10.0.9.2", kVia), index);
    EXPECT_TRUE(hasWorkingPath("10.0.9.2"));
  }

  // Removing the whole status must have the same effect as removing the address from it.
  state().ipStatus()->ipIntfStatusDel(intf("Ethernet1"));
  router.run();
  expectNoTraceOfPaths();
}

// Goes through all 120 orders of five conditions: the hardware entry (0), name to id (1), id to
// name (2), the interface (3) and the configuration (4). The path must appear when they are met
// and go when the interface or the configuration is undone.
TEST_F(DirectoryEndpoints, VrfInterfaceAndConfigurationMayComeAndGoInAnyOrder) {
  const L3::VrfName red = "red";
  const Vrf::VrfId id(5);
  struct Condition {
    std::function<void()> meet;
    std::function<void()> undo;
  };
  const std::array<Condition, 5> conditions{{
      {[&] { state().routingHwRouteStatus()->vrfStatusIs(red)->vrfIdIs(id.value()); },
       [&] { state().routingHwRouteStatus()->vrfStatusDel(red); }},
      {[&] { state().vrfNameStatus()->vrfNameToIdIs(red, id); },
       [&] { state().vrfNameStatus()->vrfNameToIdDel(red); }},
      {[&] { state().vrfIdMapStatus()->vrfIdToNameIs(id, red); },
       [&] { state().vrfIdMapStatus()->vrfIdToNameDel(id); }},
      {[&] { router.intfIs("Ethernet3", "10.0.3.2/24", "red"); },
       [&] { state().ipStatus()->ipIntfStatusDel(intf("Ethernet3")); }},
      {[&] { router.localIntfIs("inet", "Ethernet3", "red"); },
       [&] { router.group("inet")->localIntfDel(intf("Ethernet3")); }},
  }};
  router.staticViaIs("inet", kPeer, kVia);

  // next_permutation() stops after the last sorted order, so the array must start sorted for the
  // loop to visit them all.
  std::array order{0, 1, 2, 3, 4};
  do {
    SCOPED_TRACE(testing::PrintToString(order));
    // A new address of a member interface in the VRF of the configured name needs no id for that
    // name once the VRF is fully created: whether it comes then, or came before and waited for it.
    const auto place = [&](int condition) { return std::ranges::find(order, condition); };
    // In the order 0, 2, 4, 3, 1 the address comes to an interface that is already a member, so
    // the path is there before step 4. In the order 0, 2, 3, 4, 1 the configuration comes after
    // the address and has to wait for the id.
    const bool addressNeedsNoId = order[4] == 1 && place(3) > place(4);
    for (std::size_t step = 0; step < order.size(); ++step) {
      // Looked at before the step is taken: there is no path before steps 0 to 3, and before step
      // 4 there is one in the exceptional case alone.
      ASSERT_EQ(router.paths().empty(), step < 4 || !addressNeedsNoId) << "before " << step;
      conditions[order[step]].meet();
      router.run();
    }
    ASSERT_TRUE(hasWorkingPath("10.0.3.2"));
    EXPECT_EQ(router.statusOf("10.0.3.2", kVia)->pathKey().vrfId, 5);
    const RovaPathIndex index = router.indexOf("10.0.3.2", kVia);
    // A path that is there needs none of the VRF's three entries: it waits for them, while the
    // interface and the configuration stay.
    bool waits = true;
    // The conditions are undone in the order in which they were met. With 0, 1, 3, 2, 4 the path
    // stays after 0 and 1, goes with the interface at 3, and must not come back at 2 or 4; waits
    // therefore stays false once it is false.
    for (const int each : order) {
      conditions[each].undo();
      router.run();
      waits = waits && each <= 2;
      if (waits) {
        ASSERT_EQ(router.indexOf("10.0.3.2", kVia), index) << "undone: " << each;
        continue;
      }
      expectNoTraceOfPaths();
      ASSERT_THAT(registeredVrfs(), IsEmpty());
    }
  } while (std::next_permutation(order.begin(), order.end()));
  // The name that was recorded for id 5 outlasts the three entries. Id 0, which a new hardware
  // entry has until its own is set, must not have been recorded as red.
  EXPECT_EQ(state().vrfStatus()->vrfIdToName(5), red);
  EXPECT_NE(state().vrfStatus()->vrfIdToName(0), red);
}

// The existing path keeps its configuration under id 5 while the hardware entry is away, and a
// peer that arrives meanwhile gets a path as well. Both must be in red, under the current id, once
// the VRF is back.
TEST_F(DirectoryEndpoints, PathsWaitForAVrfThatLeavesTheHardwareAndComeBackWhole) {
  onePathInRed();
  const RovaPathIndex index = router.indexOf("10.0.3.2", kVia);
  ASSERT_TRUE(hasWorkingPath("10.0.3.2"));

  state().routingHwRouteStatus()->vrfStatusDel("red");
  router.staticViaIs("inet", kOtherPeer, kOtherVia);
  router.run();
  EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet3 10.0.3.2"));
  EXPECT_THAT(registeredVrfs(), ElementsAre("red"));
  EXPECT_EQ(state().pathConfigDir()->pathConfig("red")->pathConfigEntry(index)->pathKey().vrfId, 5);

  // Whatever the paths took meanwhile, and under whichever id it comes back.
  for (const U32 id : {5, 6}) {
    SCOPED_TRACE(id);
    if (id == 6) {
      state().vrfIs("red", 6);
    } else {
      // The entry gets its id before it is put into the table, so the directory sees the VRF
      // return in one change. The second round changes the id from 5 to 6 without taking the VRF
      // out again.
      const auto entry = Routing::Hardware::VrfStatus::VrfStatusIs("red");
      entry->vrfIdIs(id);
      Routing::Hardware::RouteStatus::vrfStatusId.set(*state().routingHwRouteStatus(), "red",
                                                      entry);
    }
    router.run();
    EXPECT_EQ(router.indexOf("10.0.3.2", kVia), index);
    for (Text via : Texts{kVia, kOtherVia}) {
      ASSERT_TRUE(router.statusOf("10.0.3.2", via)) << via;
      EXPECT_TRUE(router.statusOf("10.0.3.2", via)->programmed()) << via;
      EXPECT_EQ(router.statusOf("10.0.3.2", via)->pathKey().vrfId, id) << via;
    }
    // The path that was made while red was away had been configured in the default VRF, so this
    // checks that it was moved and not copied.
    EXPECT_THAT(keysOf(state().pathConfigDir()->pathConfig("default")->pathConfigEntry()),
                IsEmpty());
  }
}

TEST_F(DirectoryEndpoints, AVrfThatComesBackMovesOnlyThePathsThatMissedItsId) {
  // Two pairs can take the path to the peer; the importer has it.
  state().vrfIs("red", 5);
  router.intfIs("Ethernet3", "10.0.3.2/24", "red");
  router.localIntfIs("inet", "Ethernet3", "red");
  router.group("inet")->ipsecProfileIs("strong");
  router.group("inet")->pathViaPairSetIs({"lte", "inet"});
  router.localIntfIs("lte", "Ethernet2");
  bgpViaIs("inet", kPeer, kVia);
  bgpViaIs("lte", kPeer, kVia);
  // The endpoint pair shows that the import pair of lte and inet has the path, and not inet's own
  // pair.
  ASSERT_THAT(pairs(), Contains(HasSubstr("remotePgName=lte, localPgName=inet")));
  const Texts before = pairs();
  // Looks the IPsec configuration up by the path's current key and index. An unchanged generation
  // means that the path kept its configuration.
  const auto generationOf = [&](Text via) {
    const auto key = router.statusOf("10.0.3.2", via)->pathKey();
    return state()
        .ipsecPathConfigDir()
        ->ipsecPathConfig({key.vrfId, key.srcAddr, key.dstAddr, Ipsec::ConnectionIdType::pathIndex,
                           router.indexOf("10.0.3.2", via).value()})
        .genId;
  };
  const U64 generation = generationOf(kVia);

  // A peer that comes meanwhile makes the group's own pair pair the endpoint again.
  state().routingHwRouteStatus()->vrfStatusDel("red");
  router.staticViaIs("inet", kOtherPeer, kOtherVia);
  router.run();
  state().routingHwRouteStatus()->vrfStatusIs("red")->vrfIdIs(5);
  router.run();
  EXPECT_EQ(router.statusOf("10.0.3.2", kOtherVia)->pathKey().vrfId, 5);
  // A superset, because the path to the other peer has been added. The earlier paths must still be
  // there under the same index, endpoint and pair.
  EXPECT_THAT(pairs(), IsSupersetOf(before));
  EXPECT_EQ(generationOf(kVia), generation);
}

// The entry leaves and returns without a run in between, so the queued work sees only the final
// state, while whatever acts at once also sees the passing id 0.
TEST_F(DirectoryEndpoints, AVrfThatComesBackUnderItsIdLeavesItsPathsAlone) {
  onePathInRed("strong");
  ASSERT_TRUE(hasWorkingPath("10.0.3.2"));
  const RovaPathIndex index = router.indexOf("10.0.3.2", kVia);
  const U64 generation = state().pathStatusDir()->ipsecGenId();
  const TraceCapture traces("RovaPathSm");

  // Listed anew, the entry has id 0 before it gets its own.
  state().routingHwRouteStatus()->vrfStatusDel("red");
  state().routingHwRouteStatus()->vrfStatusIs("red")->vrfIdIs(5);
  router.run();
  EXPECT_EQ(router.indexOf("10.0.3.2", kVia), index);
  EXPECT_TRUE(hasWorkingPath("10.0.3.2"));
  EXPECT_EQ(state().pathStatusDir()->ipsecGenId(), generation);
  // Such a trace is written when an interface's VRF and the configured one have different ids.
  // Here it would mean that the passing id 0 was compared with 5.
  EXPECT_THAT(traces.texts, Not(Contains(HasSubstr("Mismatch"))));
}

// After each table that returns, the members must look as if nothing had happened: the endpoint,
// the registration and the index stay, whichever of the six orders is used. No new IPsec
// generation and no syslog line may come of it either.
TEST_F(DirectoryEndpoints, AVrfThatComesBackInAnyOrderLeavesItsMembersAsTheyWere) {
  onePathInRed("strong");
  const Vrf::VrfId id(5);
  const RovaPathIndex index = router.indexOf("10.0.3.2", kVia);
  const U64 generation = state().pathStatusDir()->ipsecGenId();
  const SyslogCapture syslog;

  const std::array<std::function<void()>, 3> tables{
      [&] { state().vrfNameStatus()->vrfNameToIdIs("red", id); },
      [&] { state().vrfIdMapStatus()->vrfIdToNameIs(id, "red"); },
      [&] { state().routingHwRouteStatus()->vrfStatusIs("red")->vrfIdIs(id.value()); }};
  std::array order{0, 1, 2};
  do {
    SCOPED_TRACE(testing::PrintToString(order));
    state().vrfDel("red");
    router.run();
    for (const int table : order) {
      tables[table]();
      router.run();
      // Checked after every single table and not just at the end, because an endpoint that goes
      // and returns would look the same once the VRF is whole.
      ASSERT_THAT(endpoints("inet"), ElementsAre("Ethernet3 10.0.3.2"));
      ASSERT_THAT(registeredVrfs(), ElementsAre("red"));
      ASSERT_EQ(router.indexOf("10.0.3.2", kVia), index);
    }
    EXPECT_TRUE(hasWorkingPath("10.0.3.2"));
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(state().pathStatusDir()->ipsecGenId(), generation);
  EXPECT_THAT(syslog.lines, IsEmpty());
}

// The name of id 5 leads to the tables in which a path is configured. While the id has no name, or
// blue's, a new public address can reach the active path but not its configuration in red, so it
// must be delivered once the id names red again.
TEST_F(DirectoryEndpoints,
       AnExportedAddressReachesAPathWhoseIdNamedNoneOrAnotherVrfOnceItNamesItsOwn) {
  state().vrfIs("blue", 6);
  router.restart();  // Which makes blue's path tables.
  onePathInRed();
  const RovaPathIndex index = router.indexOf("10.0.3.2", kVia);
  const Vrf::VrfId id(5);
  const auto exportedAddressIs = [&](Text address) {
    router.group("inet")->localIntfIs(intf("Ethernet3"), {L3::VrfName("red"), ip(address)});
  };
  // The two cases use different addresses, so the second cannot pass on what the first one left in
  // the configuration.
  const struct {
    const char* story;
    std::function<void()> idLeaves;
    const char* address;
  } whileAway[] = {
      {"no name", [&] { state().vrfIdMapStatus()->vrfIdToNameDel(id); }, "203.0.113.1"},
      {"another VRF's name", [&] { state().vrfIdMapStatus()->vrfIdToNameIs(id, "blue"); },
       "203.0.113.2"}};
  for (const auto& [story, idLeaves, address] : whileAway) {
    SCOPED_TRACE(story);
    idLeaves();
    exportedAddressIs(address);
    router.run();
    // The active path must know the address already; otherwise the last check would not show that
    // a change was held back and delivered later.
    ASSERT_EQ(db().activePathInfo(index)->publicIp(), ip(address));
    state().vrfIdMapStatus()->vrfIdToNameIs(id, "red");
    router.run();
    EXPECT_EQ(state().pathConfigDir()->pathConfig("red")->pathConfigEntry(index)->publicIp(),
              ip(address));
  }
}

// The new path cannot be given red's id while the hardware entry is missing, so it is placed under
// the default VRF's id 0. The path that was there before stays where it was, under id 5.
TEST_F(DirectoryEndpoints, APathPairedWhileItsVrfIsOutOfTheHardwareHasTheDefaultVrfsId) {
  onePathInRed();
  state().routingHwRouteStatus()->vrfStatusDel("red");
  router.staticViaIs("inet", kOtherPeer, kOtherVia);
  router.run();
  const RovaPathIndex index = router.indexOf("10.0.3.2", kOtherVia);
  EXPECT_EQ(placeOf(index), "default 0");
  EXPECT_EQ(placeOf(router.indexOf("10.0.3.2", kVia)), "red 5");
}

/// Whichever of its three tables comes last, a VRF is back once they agree, and not before.
TEST_F(DirectoryEndpoints, AVrfThatComesBackUnderAnIdThatAnotherNamedIsBackWhenItsTablesAgree) {
  state().vrfIs("blue", 7);
  router.restart();  // Which makes blue's path tables.
  onePathInRed();
  const RovaPathIndex index = router.indexOf("10.0.3.2", kVia);
  U32 id = 5;
  const std::array<std::function<void(Vrf::VrfId)>, 3> tables{
      [&](Vrf::VrfId vrfId) {
        state().routingHwRouteStatus()->vrfStatusIs("red")->vrfIdIs(vrfId.value());
      },
      [&](Vrf::VrfId vrfId) { state().vrfNameStatus()->vrfNameToIdIs("red", vrfId); },
      [&](Vrf::VrfId vrfId) { state().vrfIdMapStatus()->vrfIdToNameIs(vrfId, "red"); }};
  std::array order{0, 1, 2};
  do {
    SCOPED_TRACE(testing::PrintToString(order));
    // The id alternates between 5 and 6 from one order to the next, so red returns under another
    // id than the one its path still has.
    const Vrf::VrfId next(id == 5 ? 6 : 5);
    state().vrfDel("red");
    state().vrfIdMapStatus()->vrfIdToNameIs(next, "blue");  // Red replaces it.
    router.run();
    for (const int table : order) {
      // While the three tables disagree, the path stays under the old id. In the first round it is
      // "red 5" before each of the three steps and "red 6" after the last.
      ASSERT_EQ(placeOf(index), fmt::format("red {}", id));
      tables[table](next);
      router.run();
    }
    id = next.value();
    EXPECT_EQ(placeOf(index), fmt::format("red {}", id));
    EXPECT_TRUE(hasWorkingPath("10.0.3.2"));
  } while (std::next_permutation(order.begin(), order.end()));
  // Blue had the name of the next id for a while and has path tables, so a path could have strayed
  // there; placeOf() might have missed a second copy.
  EXPECT_THAT(keysOf(state().pathConfigDir()->pathConfig("blue")->pathConfigEntry()), IsEmpty());
}

// Red's hardware entry and its name both still say 5. A second id that names red, and later stops
// doing so, must not touch the endpoint, the path or its IPsec generation.
TEST_F(DirectoryEndpoints, AnotherIdThatNamesAWholeVrfLeavesItsMembersAndPathsAlone) {
  onePathInRed("strong");
  const RovaPathIndex index = router.indexOf("10.0.3.2", kVia);
  const U64 generation = state().pathStatusDir()->ipsecGenId();
  const SyslogCapture syslog;
  const Vrf::VrfId other(6);
  state().vrfIdMapStatus()->vrfIdToNameIs(other, "red");
  router.run();
  state().vrfIdMapStatus()->vrfIdToNameDel(other);
  router.run();
  EXPECT_EQ(router.indexOf("10.0.3.2", kVia), index);
  EXPECT_EQ(placeOf(index), "red 5");
  EXPECT_TRUE(hasWorkingPath("10.0.3.2"));
  EXPECT_EQ(state().pathStatusDir()->ipsecGenId(), generation);
  EXPECT_THAT(syslog.lines, IsEmpty());
}

// A path made while id 5 has no name goes where the id's next name leads, here to blue. If blue
// has no path tables the path is configured nowhere, but it stays active and must come home in
// both cases.
TEST_F(DirectoryEndpoints, APathThatAnotherVrfsNameTookComesHomeOnceItsIdNamesItsVrfAgain) {
  state().vrfIs("red", 5);
  router.intfIs("Ethernet3", "10.0.3.2/24", "red");
  router.localIntfIs("inet", "Ethernet3", "red");
  router.run();
  const Vrf::VrfId id(5);
  // Red's hardware entry and name stay. Blue has no path tables at first, and then it has them.
  for (const bool blueHasTables : {false, true}) {
    SCOPED_TRACE(blueHasTables);
    if (blueHasTables) {
      state().vrfIs("blue", 6);
      router.restart();
    }
    state().vrfIdMapStatus()->vrfIdToNameDel(id);
    router.staticViaIs("inet", kPeer, kVia);
    router.run();
    state().vrfIdMapStatus()->vrfIdToNameIs(id, "blue");
    router.run();
    // Taken from the active paths, since in the first round the path has no configuration at this
    // point.
    const RovaPathIndex index = indexFrom("10.0.3.2");
    ASSERT_EQ(placeOf(index), blueHasTables ? "blue 5" : "nowhere");

    state().vrfIdMapStatus()->vrfIdToNameIs(id, "red");
    router.run();
    EXPECT_EQ(placeOf(index), "red 5");
    EXPECT_TRUE(hasWorkingPath("10.0.3.2"));
    // The peer is removed so that the next round pairs a new path while the id has no name,
    // instead of finding one that is already configured in red.
    router.staticPeerDel("inet", kPeer);
    router.run();
  }
}

// Neither VRF is taken out: the ids are overwritten where they stand. On the way both can claim
// the same id, as when red's hardware entry already says 6 and blue's still does, so the places
// are checked after a whole round.
TEST_F(DirectoryEndpoints, TwoVrfsThatSwapTheirIdsInPlaceKeepTheirPathsAtHome) {
  state().vrfIs("blue", 6);
  router.intfIs("Ethernet2", "10.0.2.2/24", "blue");
  router.localIntfIs("inet", "Ethernet2", "blue");
  onePathInRed();
  const RovaPathIndex redPath = router.indexOf("10.0.3.2", kVia);
  const RovaPathIndex bluePath = router.indexOf("10.0.2.2", kVia);
  // Tables 0 and 1 are keyed by the VRF's name and table 2 by the id. Writing table 2 for one VRF
  // therefore replaces the other one's name for that id.
  const auto rewrite = [&](int table, const L3::VrfName& vrfName, U32 vrfId) {
    const Vrf::VrfId id(vrfId);
    if (table == 0) state().routingHwRouteStatus()->vrfStatusIs(vrfName)->vrfIdIs(vrfId);
    if (table == 1) state().vrfNameStatus()->vrfNameToIdIs(vrfName, id);
    if (table == 2) state().vrfIdMapStatus()->vrfIdToNameIs(id, vrfName);
  };

  // Each round swaps them again, a table at a time, in another order.
  U32 redId = 5;
  std::array order{0, 1, 2};
  do {
    SCOPED_TRACE(testing::PrintToString(order));
    // Each round gives blue the id that red had: after the first, red has 6 and blue 5, and after
    // the second they are back at 5 and 6.
    const U32 blueId = redId;
    redId = redId == 5 ? 6 : 5;
    for (const int table : order) {
      rewrite(table, "red", redId);
      router.run();
      rewrite(table, "blue", blueId);
      router.run();
    }
    EXPECT_EQ(placeOf(redPath), fmt::format("red {}", redId));
    EXPECT_EQ(placeOf(bluePath), fmt::format("blue {}", blueId));
    EXPECT_TRUE(hasWorkingPath("10.0.3.2"));
    EXPECT_TRUE(hasWorkingPath("10.0.2.2"));
  } while (std::next_permutation(order.begin(), order.end()));
}

/// How blue comes back for the path that red took from it while blue was out.
class DirectoryBlueReturns : public DirectoryEndpoints,
                             public testing::WithParamInterface<std::string> {};

// Red takes over both the id 2 and the path of blue, although the group lists the interface for
// blue. When blue has the id again, the path must move back under the index it had.
TEST_P(DirectoryBlueReturns, AndGetsItsPathBackConfiguredInIt) {
  state().vrfIs("red", 3);
  router.restart();       // Which makes red's path tables.
  state().vrfDel("red");  // They stay.
  state().vrfIs("blue", 2);
  router.intfIs("Ethernet3", "10.0.3.2/24", "blue");
  router.localIntfIs("inet", "Ethernet3", "blue");
  router.run();

  // The path waits for its id's name, and gets red's, which takes up the id meanwhile.
  const Vrf::VrfId id(2);
  // With the name of id 2 gone, the new path is tied to an id and not yet to a VRF's tables, which
  // is what lets red take it.
  state().vrfIdMapStatus()->vrfIdToNameDel(id);
  router.staticViaIs("inet", kPeer, kVia);
  router.run();
  state().vrfDel("blue");
  state().vrfIs("red", 2);
  router.run();
  const RovaPathIndex index = router.indexOf("10.0.3.2", kVia);
  ASSERT_EQ(placeOf(index), "red 2");

  // Any other parameter takes the stepwise branch, so the string here and the one in the "Whole"
  // suite must stay the same.
  if (GetParam() == "whole") {
    state().vrfDel("red");
    state().vrfIs("blue", 2);
  } else {
    // Red leaves but for its id's name, which blue's replaces last.
    state().routingHwRouteStatus()->vrfStatusDel("red");
    state().vrfNameStatus()->vrfNameToIdDel("red");
    router.run();
    state().routingHwRouteStatus()->vrfStatusIs("blue")->vrfIdIs(id.value());
    router.run();
    state().vrfNameStatus()->vrfNameToIdIs("blue", id);
    router.run();
    state().vrfIdMapStatus()->vrfIdToNameIs(id, "blue");
  }
  router.run();
  EXPECT_EQ(router.indexOf("10.0.3.2", kVia), index);
  EXPECT_EQ(placeOf(index), "blue 2");
  // The path must have left red's tables, and placeOf() alone would not prove that if it came upon
  // blue first.
  EXPECT_THAT(keysOf(state().pathConfigDir()->pathConfig("red")->pathConfigEntry()), IsEmpty());
  EXPECT_TRUE(hasWorkingPath("10.0.3.2"));
}

// The two ways have suites of their own, so the name of a failing test tells which way it was.
INSTANTIATE_TEST_SUITE_P(Whole, DirectoryBlueReturns, testing::Values("whole"));
INSTANTIATE_TEST_SUITE_P(OneTableAtATime, DirectoryBlueReturns,
                         testing::Values("one table at a time"));

// While red's hardware entry is away, its two name tables stay. An address that goes meanwhile
// must still be noticed when the entry returns, or the group would keep an endpoint that the
// interface no longer has.
TEST_F(DirectoryEndpoints, APrimaryAddressThatGoesWhileItsVrfIsOutGoesWhenItReturns) {
  onePathInRed();
  // The run before the change makes sure that the directory has dealt with the missing entry
  // first, and the run after it that the change is handled while the entry is still missing.
  const auto hardwareEntryGoesWhile = [&](const std::function<void()>& change) {
    state().routingHwRouteStatus()->vrfStatusDel("red");
    router.run();
    change();
    router.run();
    state().routingHwRouteStatus()->vrfStatusIs("red")->vrfIdIs(5);
    router.run();
  };

  // A new address is followed; the loss of one is not, until the VRF is back.
  hardwareEntryGoesWhile([&] { router.intfIs("Ethernet3", "10.0.3.3/24", "red"); });
  EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet3 10.0.3.3"));
  EXPECT_TRUE(hasWorkingPath("10.0.3.3"));
  hardwareEntryGoesWhile([&] { router.intfIs("Ethernet3", "", "red"); });
  EXPECT_THAT(endpoints("inet"), IsEmpty());
  expectNoTraceOfPaths();

  // An interface whose endpoint went this way is still a member, so a new address is enough to
  // bring the path back.
  router.intfIs("Ethernet3", "10.0.3.2/24", "red");
  router.run();
  EXPECT_TRUE(hasWorkingPath("10.0.3.2"));
}

// Each history ends with an interface that has no address, so the endpoint must be gone. Three of
// them end while red is still out, because the removal of the interface's status does not wait for
// the VRF as the loss of an address does.
TEST_F(DirectoryEndpoints, AnAddressThatAMemberLosesWhileItsVrfIsOutTakesItsEndpointWhateverComes) {
  state().vrfIs("blue", 6);
  onePathInRed();
  const auto redIsOut = [&] { state().routingHwRouteStatus()->vrfStatusDel("red"); };
  const auto redIsBack = [&] { state().routingHwRouteStatus()->vrfStatusIs("red")->vrfIdIs(5); };
  const auto statusGoes = [&] { state().ipStatus()->ipIntfStatusDel(intf("Ethernet3")); };
  const auto addressGoes = [&] { router.intfIs("Ethernet3", "", "red"); };
  // It takes the address while in blue, which is out, and then again in red, which is there.
  const auto comesIntoRed = [&] {
    state().routingHwRouteStatus()->vrfStatusDel("blue");
    addressGoes();
    router.intfIs("Ethernet3", "10.0.3.2/24", "blue");
    router.intfIs("Ethernet3", "", "blue");
    router.intfIs("Ethernet3", "10.0.3.2/24", "red");
    router.run();
    ASSERT_TRUE(hasWorkingPath("10.0.3.2"));
  };
  const std::pair<const char*, std::vector<std::function<void()>>> histories[] = {
      {"the status goes with its address on", {redIsOut, statusGoes}},
      {"the loss waits for the VRF", {redIsOut, addressGoes, redIsBack}},
      {"the loss waits, and the status goes", {redIsOut, addressGoes, statusGoes}},
      {"a wait ends in a VRF that is there", {comesIntoRed, redIsOut, addressGoes, redIsBack}},
      {"a wait ends, and the status goes", {comesIntoRed, redIsOut, addressGoes, statusGoes}}};
  for (const auto& [story, steps] : histories) {
    SCOPED_TRACE(story);
    // Each step gets its own run, so a loss that has to wait is already waiting when the next step
    // comes.
    for (const auto& step : steps) {
      step();
      router.run();
    }
    EXPECT_THAT(endpoints("inet"), IsEmpty());
    expectNoTraceOfPaths();

    // Puts the interface and both VRFs back for the next history, and also shows that no leftover
    // wait removes the endpoint again.
    router.intfIs("Ethernet3", "10.0.3.2/24", "red");
    redIsBack();
    state().routingHwRouteStatus()->vrfStatusIs("blue")->vrfIdIs(6);
    router.run();
    ASSERT_TRUE(hasWorkingPath("10.0.3.2"));
  }
}

TEST_F(DirectoryEndpoints,
       AnInterfaceThatMovesBetweenVrfsThatAreOutIsNoEndpointOnceItsNewOneIsBack) {
  state().vrfIs("blue", 6);
  onePathInRed();
  ASSERT_TRUE(hasWorkingPath("10.0.3.2"));

  state().routingHwRouteStatus()->vrfStatusDel("red");
  state().routingHwRouteStatus()->vrfStatusDel("blue");
  router.intfIs("Ethernet3", "10.0.3.3/24", "blue");
  router.run();
  EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet3 10.0.3.2"));

  state().routingHwRouteStatus()->vrfStatusIs("blue")->vrfIdIs(6);
  router.run();
  EXPECT_THAT(endpoints("inet"), IsEmpty());
  expectNoTraceOfPaths();
  state().routingHwRouteStatus()->vrfStatusIs("red")->vrfIdIs(5);
  router.run();
  EXPECT_THAT(endpoints("inet"), IsEmpty());
}

// Red's hardware entry goes, and the name of its id with it. The address change waits for the
// entry alone: the VRF's names are for its return.
TEST_F(DirectoryEndpoints, AnAddressChangeThatWaitedForTheHardwareEntryIsTakenWhenTheEntryIsBack) {
  onePathInRed();
  const Vrf::VrfId id(5);
  const struct {
    const char* story;
    const char* address;
    const char* endpoint;  ///< None for none.
  } changes[] = {{"the address goes", "", nullptr},
                 {"a new address", "10.0.3.7/24", "Ethernet3 10.0.3.7"}};
  for (const auto& [story, address, endpoint] : changes) {
    // Together with the two changes this makes four cases: an address that goes or is replaced,
    // each with the name or the hardware entry back first.
    for (const bool nameFirst : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {} back first", story, nameFirst ? "the name" : "the entry"));
      state().routingHwRouteStatus()->vrfStatusDel("red");
      state().vrfIdMapStatus()->vrfIdToNameDel(id);
      router.intfIs("Ethernet3", address, "red");
      router.run();
      // The change is held back at this point, so the endpoint still has the old address even
      // after a run.
      ASSERT_THAT(endpoints("inet"), ElementsAre("Ethernet3 10.0.3.2"));
      if (nameFirst) {
        state().vrfIdMapStatus()->vrfIdToNameIs(id, "red");
        router.run();
        // The name alone does not release the change.
        EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet3 10.0.3.2"));
      }
      state().routingHwRouteStatus()->vrfStatusIs("red")->vrfIdIs(id.value());
      router.run();
      const Texts expected = endpoint ? Texts{endpoint} : Texts{};
      // The hardware entry is enough, even if the id has no name yet. When the name follows, it
      // must leave the result as it is.
      EXPECT_EQ(endpoints("inet"), expected);
      if (!nameFirst) {
        state().vrfIdMapStatus()->vrfIdToNameIs(id, "red");
        router.run();
        EXPECT_EQ(endpoints("inet"), expected);
      }
      if (endpoint) {
        EXPECT_TRUE(hasWorkingPath("10.0.3.7"));
        // By now the name is back in either order, and the path must be configured in red under
        // its id.
        EXPECT_EQ(placeOf(indexFrom("10.0.3.7")), "red 5");
      } else {
        expectNoTraceOfPaths();
      }

      // The next case starts from the old address again, which also shows that the endpoint can
      // still follow a change.
      router.intfIs("Ethernet3", "10.0.3.2/24", "red");
      router.run();
      ASSERT_TRUE(hasWorkingPath("10.0.3.2"));
    }
  }
}

// Ethernet2 is in blue, and lte lists it for red: its ids differ, but for a moment in which they
// agree and the member is admitted. Once blue or red is whole again, the member no longer fits.
TEST_F(DirectoryEndpoints, AMemberWhoseInterfaceIsInAVrfThatIsWholeAgainFitsItOrLosesItsEndpoint) {
  using Name = const L3::VrfName&;
  // These helpers return steps that run later. Name is a reference, but [=] copies the object it
  // refers to, so a step does not depend on a temporary that has gone by then.
  const auto hardware = [&](Name vrfName, U32 id) {
    return [=, this] { state().routingHwRouteStatus()->vrfStatusIs(vrfName)->vrfIdIs(id); };
  };
  const auto hardwareGoes = [&](Name vrfName) {
    return [=, this] { state().routingHwRouteStatus()->vrfStatusDel(vrfName); };
  };
  const auto nameToId = [&](Name vrfName, U32 id) {
    return [=, this] { state().vrfNameStatus()->vrfNameToIdIs(vrfName, Vrf::VrfId(id)); };
  };
  const auto idToName = [&](U32 id, Name vrfName) {
    return [=, this] { state().vrfIdMapStatus()->vrfIdToNameIs(Vrf::VrfId(id), vrfName); };
  };
  const auto publicAddressIs = [&](Text address) {
    return [=, this] {
      router.group("lte")->localIntfIs(intf("Ethernet2"), {L3::VrfName("red"), ip(address)});
    };
  };
  const struct {
    const char* story;
    std::vector<std::function<void()>> steps;
    // Counted from 0. In the first history it is 2: after the third step red has id 3 in its three
    // tables, like blue's hardware entry, and the member is admitted.
    std::size_t admittedAfter;  ///< The step that makes the ids agree.
  } histories[] = {
      {"red and blue swap their ids one table at a time, and back",
       {hardware("red", 3), nameToId("red", 3), idToName(3, "red"), hardware("blue", 2),
        nameToId("blue", 2), idToName(2, "blue"), hardwareGoes("blue"), hardware("red", 2),
        nameToId("red", 2), idToName(2, "red"), nameToId("blue", 3), idToName(3, "blue"),
        hardware("blue", 3)},
       2},
      {"blue's hardware entry has red's id for a moment",
       {hardware("blue", 2), publicAddressIs("203.0.113.1"), hardware("blue", 3)},
       1},
      // Blue stays as it is, but that id 3 names red in the end.
      {"red has blue's id for a moment, and is whole under its own again",
       {hardware("red", 3), nameToId("red", 3), idToName(3, "red"), hardware("red", 2),
        nameToId("red", 2), idToName(2, "red")},
       2},
  };
  // The two ids differ, so lte has no endpoint to begin with. The first two histories end with
  // these ids in place again; the third leaves id 3 named red, so a history added after it would
  // start from another state.
  state().vrfIs("red", 2);
  state().vrfIs("blue", 3);
  router.intfIs("Ethernet2", "10.0.2.2/24", "blue");
  router.localIntfIs("lte", "Ethernet2", "red");
  router.staticViaIs("lte", kPeer, kVia);
  router.run();
  for (const auto& [story, steps, admittedAfter] : histories) {
    SCOPED_TRACE(story);
    ASSERT_THAT(endpoints("lte"), IsEmpty());
    for (std::size_t step = 0; step < steps.size(); ++step) {
      steps[step]();
      router.run();
      // Without this check a history in which the member was not admitted at all would pass as
      // well.
      if (step == admittedAfter) {
        EXPECT_THAT(endpoints("lte"), ElementsAre("Ethernet2 10.0.2.2"));
      }
    }
    EXPECT_THAT(endpoints("lte"), IsEmpty());
    expectNoTraceOfPaths();
  }
}

// A VRF with another id, a name without an id and an empty name must all cost the interface its
// endpoint and the VRF its registration, at once and without a run.
TEST_F(DirectoryEndpoints, InterfaceCountsOnlyInTheVrfThatIsConfigured) {
  state().vrfIs("red", 5);
  for (const char* wrongVrf : {"red", "unknown", ""}) {
    // Listed for its real VRF again, so that each wrong name has an endpoint to take away.
    router.localIntfIs("inet", "Ethernet1");
    ASSERT_THAT(endpoints("inet"), ElementsAre("Ethernet1 10.0.1.2"));
    router.localIntfIs("inet", "Ethernet1", wrongVrf);
    EXPECT_THAT(endpoints("inet"), IsEmpty()) << wrongVrf;
    EXPECT_THAT(registeredVrfs(), IsEmpty()) << wrongVrf;
  }
}

// With the toggle off, an interface in red is no endpoint even when the configuration says red
// too, and the holder of its address is not recorded under red.
TEST_F(DirectoryEndpoints, OnlyTheDefaultVrfCountsWithTheToggleOff) {
  const ToggleOff off("RovaUnderlayIntfInNonDefaultVrf", "Rova.json");
  state().vrfIs("red", 5);
  onePath();
  ASSERT_EQ(router.paths().size(), 1);

  router.localIntfIs("inet", "Ethernet1", "red");
  EXPECT_THAT(endpoints("inet"), IsEmpty());
  router.intfIs("Ethernet1", "10.0.1.2/24", "red");
  router.run();
  expectNoTraceOfPaths();
  EXPECT_EQ(holderOf("10.0.1.2", "red"), "");
}

// Ethernet1 is listed by both groups for a while, and the later claim wins. When the earlier group
// drops its listing, the interface must stay with its new owner; the same goes for a listed
// address.
TEST_F(DirectoryEndpoints, MemberMovesToTheLastGroupThatClaimsIt) {
  onePath();
  int withdrawals = 0;
  const auto observer = Fenna::make<Fenna::Observer>();
  // The observer gets a null value when a VRF is withdrawn, so the counter also notices a
  // registration that goes and comes back before the test can look.
  observer->watch(state().nexthopConfig(), Routing::NexthopConfig::vrfId,
                  [&](const L3::VrfName&, const void*, const void* now) { withdrawals += !now; });
  router.staticViaIs("lte", kPeer, kVia);
  router.localIntfIs("lte", "Ethernet1");
  router.run();
  EXPECT_EQ(withdrawals, 0);  // The only interface of its VRF took the VRF along.
  EXPECT_THAT(router.paths(), ElementsAre("lte 10.0.1.2>198.51.100.1"));
  EXPECT_TRUE(hasWorkingPath("10.0.1.2"));

  router.group("inet")->localIntfDel(intf("Ethernet1"));
  // Here lte claims the address first and inet last, so the deletion of lte's listing must leave
  // the endpoint with inet.
  router.group("lte")->localIpIs(ip("10.0.2.2"), {});
  router.group("inet")->localIpIs(ip("10.0.2.2"), {});
  router.group("lte")->localIpDel(ip("10.0.2.2"));
  router.run();
  EXPECT_THAT(router.paths(),
              ElementsAre("inet 10.0.2.2>198.51.100.1", "lte 10.0.1.2>198.51.100.1"));
}

// The old group still has the interface when the new one claims it. Its deletion must not take the
// endpoint or the path away from lte afterwards.
TEST_F(DirectoryEndpoints, InterfaceMovesOutOfAGroupThatIsBeingDeleted) {
  onePath();
  router.groupDel("inet");
  router.localIntfIs("lte", "Ethernet1");
  router.staticViaIs("lte", kPeer, kVia);
  router.run();
  EXPECT_THAT(router.paths(), ElementsAre("lte 10.0.1.2>198.51.100.1"));
  EXPECT_TRUE(hasWorkingPath("10.0.1.2"));
}

// A listed address needs the VRF as much as an interface does, and so does a member interface that
// had no address when it was listed. The registration goes when the last of them does.
TEST_F(DirectoryEndpoints, VrfStaysRegisteredWhileAnyMemberNeedsIt) {
  router.localIntfIs("inet", "Ethernet1");
  router.group("lte")->localIpIs(ip("10.0.2.2"), {});
  router.group("inet")->localIntfDelAll();
  router.run();
  EXPECT_THAT(registeredVrfs(), ElementsAre("default"));

  router.intfIs("Ethernet3", "");
  router.localIntfIs("mpls", "Ethernet3");
  router.group("lte")->localIpDelAll();
  router.run();
  EXPECT_THAT(registeredVrfs(), ElementsAre("default"));

  router.groupDel("mpls");
  router.run();
  EXPECT_THAT(registeredVrfs(), IsEmpty());
}

// Dropping lte's interface must not withdraw the VRF yet, as inet's endpoint stays until the run
// has finished the deletion.
TEST_F(DirectoryEndpoints, VrfStaysRegisteredWhileAGroupOnItsWayOutStillHasAnEndpointInIt) {
  onePath();
  router.localIntfIs("lte", "Ethernet2");
  router.run();
  router.groupDel("inet");
  router.group("lte")->localIntfDel(intf("Ethernet2"));
  EXPECT_THAT(registeredVrfs(), ElementsAre("default"));
  router.run();
  expectNoTraceOfPaths();
  EXPECT_THAT(registeredVrfs(), IsEmpty());
}

// Both groups list the same member, and the one that claimed it last drops it first. What remains
// is a listing that may have no endpoint, and its removal must still release the VRF.
TEST_F(DirectoryEndpoints, VrfGoesWithTheLastListingEvenIfThatWasNoEndpoint) {
  for (Text group : Texts{"inet", "lte"}) router.group(group)->localIpIs(ip("10.0.1.2"), {});
  for (Text group : Texts{"lte", "inet"}) router.group(group)->localIpDelAll();
  EXPECT_THAT(registeredVrfs(), IsEmpty());

  for (Text group : Texts{"inet", "lte"}) router.localIntfIs(group, "Ethernet1");
  for (Text group : Texts{"lte", "inet"}) router.group(group)->localIntfDelAll();
  EXPECT_THAT(registeredVrfs(), IsEmpty());

  // Ethernet2 is in red but listed for the default VRF at first. Once Ethernet1 has gone and the
  // listing is corrected, nothing may be left that keeps the default VRF registered.
  state().vrfIs("red", 5);
  router.intfIs("Ethernet2", "10.0.2.2/24", "red");
  router.localIntfIs("inet", "Ethernet1");
  router.localIntfIs("inet", "Ethernet2");
  router.group("inet")->localIntfDel(intf("Ethernet1"));
  router.localIntfIs("inet", "Ethernet2", "red");
  EXPECT_THAT(registeredVrfs(), ElementsAre("red"));
}

// Two holders do not count at first: Ethernet3, because it is in red, and Ethernet1, because its
// secondary address is entered with false.
TEST_F(DirectoryEndpoints, AddressIsAnEndpointWhileAnInterfaceOfTheDefaultVrfHoldsIt) {
  const auto address = prefix("10.0.9.2/24");
  state().vrfIs("red", 5);
  router.group("inet")->localIpIs(ip("10.0.9.2"), {});
  router.intfIs("Ethernet3", "10.0.9.2/24", "red");
  ipStatus("Ethernet1")->secondaryAddrIs(address, false);
  EXPECT_THAT(endpoints("inet"), IsEmpty());

  // Not before the default VRF is fully created.
  state().routingHwRouteStatus()->vrfStatusDel(L3::kDefaultVrf);
  ipStatus("Ethernet1")->secondaryAddrIs(address, true);
  state().ipStatus()->ipIntfStatusDel(intf("Ethernet3"));
  EXPECT_THAT(endpoints("inet"), IsEmpty());
  state().routingHwRouteStatus()->vrfStatusIs(L3::kDefaultVrf)->vrfIdIs(0);
  EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet1 10.0.9.2"));

  // The secondary becomes the primary, on an interface that is a member itself.
  router.localIntfIs("lte", "Ethernet1");
  // The interface has the address twice for a moment. Removing the secondary must not take the
  // endpoint away, because the primary still holds the address.
  ipStatus("Ethernet1")->activeAddrWithMaskIs(address);
  ipStatus("Ethernet1")->secondaryAddrDel(address);
  EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet1 10.0.9.2"));
  EXPECT_EQ(holderOf("10.0.9.2"), "Ethernet1");
  EXPECT_FALSE(db().intfToIpMappingHas(intf("Ethernet1")));  // The secondary went last.

  router.intfIs("Ethernet1", "10.0.1.2/24");
  EXPECT_THAT(endpoints("inet"), IsEmpty());
}

// First Ethernet2 takes the address and drops it again, so Ethernet1 keeps it. Then Ethernet2
// takes it once more and Ethernet1 drops it. The order matters, as Ethernet1 has no address left
// after the second round.
TEST_F(DirectoryEndpoints, AddressOnTwoInterfacesStaysWithTheOneThatKeepsIt) {
  router.group("inet")->localIpIs(ip("10.0.1.2"), {});
  router.staticViaIs("inet", kPeer, kVia);
  for (const char* dropper : {"Ethernet2", "Ethernet1"}) {
    router.intfIs("Ethernet2", "10.0.1.2/24");
    router.run();
    router.intfIs(dropper, "");
    router.run();
    // The conversion to std::string makes this a comparison of the text; two char pointers would
    // be compared as addresses.
    const std::string keeper = dropper == std::string("Ethernet1") ? "Ethernet2" : "Ethernet1";
    EXPECT_THAT(endpoints("inet"), ElementsAre(keeper + " 10.0.1.2"));
    ASSERT_TRUE(hasWorkingPath("10.0.1.2"));
    EXPECT_EQ(router.statusOf("10.0.1.2", kVia)->localIntf(), intf(keeper));
  }
}

// The first holder keeps the endpoint and the path while a second interface has the address too.
// When the first lets go, the successor takes over if it is in the default VRF and the group still
// lists the address.
TEST_F(DirectoryEndpoints, AddressThatAnotherInterfaceTakesKeepsItsPathUntilTheFirstLetsGo) {
  const auto address = prefix("10.9.9.9/32");
  const auto secondary = [&](Text name, bool held) {
    if (held) {
      ipStatus(name)->secondaryAddrIs(address, true);
    } else {
      ipStatus(name)->secondaryAddrDel(address);
    }
  };
  struct Case {
    const char* story;
    std::function<void()> takeOver;
    std::function<void()> letGo;
    const char* successor;  ///< None for one that cannot take the address over.
  };
  const Case cases[] = {
      {"as a secondary", [&] { secondary("Ethernet2", true); },
       [&] { secondary("Ethernet1", false); }, "Ethernet2"},
      {"as its primary", [&] { router.intfIs("Ethernet2", "10.9.9.9/32"); },
       [&] { secondary("Ethernet1", false); }, "Ethernet2"},
      {"in another VRF", [&] { router.intfIs("Ethernet3", "10.9.9.9/32", "red"); },
       [&] { secondary("Ethernet1", false); }, nullptr},
      {"and the first goes away", [&] { secondary("Ethernet2", true); },
       [&] { state().ipStatus()->ipIntfStatusDel(intf("Ethernet1")); }, "Ethernet2"},
      {"and the group lets the address go", [&] { secondary("Ethernet2", true); },
       [&] { router.group("inet")->localIpDel(ip("10.9.9.9")); }, nullptr},
  };
  state().vrfIs("red", 5);
  router.staticViaIs("inet", kPeer, kVia);
  for (const Case& each : cases) {
    SCOPED_TRACE(each.story);
    router.group("inet")->localIpIs(ip("10.9.9.9"), {});
    router.intfIs("Ethernet1", "10.0.1.2/24");
    secondary("Ethernet1", true);
    router.run();
    ASSERT_TRUE(hasWorkingPath("10.9.9.9"));
    const RovaPathIndex index = router.indexOf("10.9.9.9", kVia);
    // Kept so that the same entry, and not just an equal one, can be demanded after the second
    // interface has taken the address.
    const auto config = state().pathConfigDir()->pathConfig("default")->pathConfigEntry(index);

    each.takeOver();
    router.run();
    EXPECT_EQ(state().pathConfigDir()->pathConfig("default")->pathConfigEntry(index), config);
    EXPECT_EQ(router.statusOf("10.9.9.9", kVia)->localIntf(), intf("Ethernet1"));
    // The successor's path is parked until the address is free. The third case has none, because
    // Ethernet3 holds the address in red. cases[2] stands for that case, so it must stay the third
    // in the list.
    EXPECT_EQ(parked().size(), each.story == cases[2].story ? 0 : 1);

    each.letGo();
    router.run();
    if (each.successor) {
      ASSERT_TRUE(hasWorkingPath("10.9.9.9"));
      const auto status = router.statusOf("10.9.9.9", kVia);
      EXPECT_EQ(status->localIntf(), intf(each.successor));
      // The id of a listed address is stored with its interface as well, so the successor has an
      // id of its own and the path must carry that one.
      EXPECT_EQ(status->rovaHop().localWanId,
                router.directory().findWanId(intf(each.successor), ip("10.9.9.9"), "inet"));
      EXPECT_EQ(status->pathInfo().pathVia.intfId, intf(each.successor));
      EXPECT_THAT(parked(), IsEmpty());
    } else {
      // This includes the parked path, which must go too when the group gives up the address.
      expectNoTraceOfPaths();
    }

    // The address leaves every interface.
    ipStatus("Ethernet2")->secondaryAddrDelAll();
    router.intfIs("Ethernet2", "10.0.2.2/24");
    state().ipStatus()->ipIntfStatusDel(intf("Ethernet3"));
    router.run();
  }
}

// Ethernet1 is a member of mpls, so its primary address belongs to mpls. It must not become inet's
// endpoint as well, even when it is the last interface that holds the address that inet lists.
TEST_F(DirectoryEndpoints, AMemberInterfacesPrimaryAddressIsItsOwnEndpointAndNoListedOne) {
  const auto address = prefix("10.9.9.9/32");
  router.localIntfIs("mpls", "Ethernet1");
  router.group("inet")->localIpIs(ip("10.9.9.9"), {});
  router.staticViaIs("inet", kPeer, kVia);
  ipStatus("Ethernet2")->secondaryAddrIs(address, true);
  router.run();
  ASSERT_THAT(endpoints("inet"), ElementsAre("Ethernet2 10.9.9.9"));

  router.intfIs("Ethernet1", "10.9.9.9/32");
  router.run();
  EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet2 10.9.9.9"));
  // There is one path, as mpls has an endpoint but no peer.
  EXPECT_THAT(router.paths(), ElementsAre("inet 10.9.9.9>198.51.100.1"));

  ipStatus("Ethernet2")->secondaryAddrDel(address);
  EXPECT_THAT(endpoints("inet"), IsEmpty());
  EXPECT_EQ(holderOf("10.9.9.9"), "Ethernet1");
  EXPECT_THAT(endpoints("mpls"), ElementsAre("Ethernet1 10.9.9.9"));

  ipStatus("Ethernet1")->secondaryAddrIs(address, true);  // As a listed address it counts.
  EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet1 10.9.9.9"));
}

// Ethernet1 becomes the holder while the default VRF is out of the hardware. That is recorded at
// once, but the endpoint has to wait for the VRF.
TEST_F(DirectoryEndpoints, TheNextHolderOfAListedAddressWaitsForItsVrf) {
  const auto address = prefix("10.9.9.9/32");
  router.group("inet")->localIpIs(ip("10.9.9.9"), {});
  state().routingHwRouteStatus()->vrfStatusDel(L3::kDefaultVrf);
  ipStatus("Ethernet1")->secondaryAddrIs(address, true);
  ipStatus("Ethernet2")->secondaryAddrIs(address, true);
  ipStatus("Ethernet2")->secondaryAddrDel(address);
  EXPECT_EQ(holderOf("10.9.9.9"), "Ethernet1");
  EXPECT_THAT(endpoints("inet"), IsEmpty());

  // The new entry is put in as it is: its id is 0 from the beginning, which is the default VRF's,
  // so no later change of the id can announce the VRF.
  const auto entry = Routing::Hardware::VrfStatus::VrfStatusIs(L3::kDefaultVrf);
  Routing::Hardware::RouteStatus::vrfStatusId.set(*state().routingHwRouteStatus(), L3::kDefaultVrf,
                                                  entry);
  EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet1 10.9.9.9"));
}

// It waits for the hardware entry alone: the id's name may come later.
TEST_F(DirectoryEndpoints, AHeldBackHolderIsTakenUpByTheVrfThatItWaitedFor) {
  state().vrfIs("red", 5);
  router.group("inet")->localIpIs(ip("10.9.9.9"), {});
  for (const bool nameGoes : {false, true}) {
    SCOPED_TRACE(nameGoes ? "the name of id 0 goes too" : "the hardware entry goes");
    state().routingHwRouteStatus()->vrfStatusDel(L3::kDefaultVrf);
    if (nameGoes) state().vrfIdMapStatus()->vrfIdToNameDel(Vrf::VrfId(0));
    ipStatus("Ethernet2")->secondaryAddrIs(prefix("10.9.9.9/32"), true);
    ipStatus("Ethernet2")->vrfIs("red");  // The address still counts in the default VRF.
    EXPECT_THAT(endpoints("inet"), IsEmpty());

    state().routingHwRouteStatus()->vrfStatusIs(L3::kDefaultVrf);
    // The endpoint is there with the hardware entry, before the name of id 0 is put back; the next
    // check shows that the name changes nothing.
    EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet2 10.9.9.9"));
    state().vrfIdMapStatus()->vrfIdToNameIs(Vrf::VrfId(0), L3::kDefaultVrf);
    EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet2 10.9.9.9"));

    // The address goes before the interface returns to the default VRF, so the next round starts
    // without a holder.
    ipStatus("Ethernet2")->secondaryAddrDelAll();
    ipStatus("Ethernet2")->vrfIs(L3::kDefaultVrf);
    ASSERT_THAT(endpoints("inet"), IsEmpty());
  }
}

// Unlike the primary address of a member interface, a listed address that is let go does not wait
// for the VRF's return: endpoint and path go while it is out, and the return must not revive them.
TEST_F(DirectoryEndpoints, AnAddressThatItsHolderLetsGoWhileItsVrfIsOutOfTheHardwareGoes) {
  const auto address = prefix("10.9.9.9/32");
  router.group("inet")->localIpIs(ip("10.9.9.9"), {});
  router.staticViaIs("inet", kPeer, kVia);
  ipStatus("Ethernet2")->secondaryAddrIs(address, true);
  router.run();
  ASSERT_TRUE(hasWorkingPath("10.9.9.9"));

  state().routingHwRouteStatus()->vrfStatusDel(L3::kDefaultVrf);
  ipStatus("Ethernet2")->secondaryAddrDel(address);
  router.run();
  EXPECT_THAT(endpoints("inet"), IsEmpty());
  expectNoTraceOfPaths();
  state().routingHwRouteStatus()->vrfStatusIs(L3::kDefaultVrf);
  router.run();
  EXPECT_THAT(endpoints("inet"), IsEmpty());
}

// The endpoint counts in the default VRF, where the address came, but its path is configured in
// red, where the interface is now. The return of the default VRF and a new pairing must both leave
// it there.
TEST_F(DirectoryEndpoints, TheDefaultVrfsReturnLeavesAListedAddressKeyedInTheVrfOfItsHolder) {
  state().vrfIs("red", 5);
  router.restart();  // Which makes red's path tables.
  router.group("inet")->localIpIs(ip("10.9.9.9"), {});
  ipStatus("Ethernet1")->secondaryAddrIs(prefix("10.9.9.9/32"), true);
  ipStatus("Ethernet1")->vrfIs("red");  // The address still counts in the default VRF.
  router.staticViaIs("inet", kPeer, kVia);
  router.run();
  const RovaPathIndex index = indexFrom("10.9.9.9");
  ASSERT_EQ(placeOf(index), "red 5");

  defaultVrfGoesAndReturns();
  EXPECT_EQ(placeOf(index), "red 5");
  state().cliConfig()->udpPortIs(5000);  // Which pairs it again.
  router.run();
  EXPECT_EQ(placeOf(index), "red 5");
}

// A holder is recorded in the VRF that the interface had when the address was handled. A later
// change of the interface's VRF does not move it, so the path stays; a change of the address
// itself does.
TEST_F(DirectoryEndpoints, AnAddressKeepsTheVrfUnderWhichItCameUntilItChanges) {
  const auto address = prefix("10.9.9.9/32");
  state().vrfIs("red", 5);
  router.group("inet")->localIpIs(ip("10.9.9.9"), {});
  router.staticViaIs("inet", kPeer, kVia);
  ipStatus("Ethernet2")->secondaryAddrIs(address, true);
  router.run();
  const RovaPathIndex index = router.indexOf("10.9.9.9", kVia);
  ASSERT_TRUE(hasWorkingPath("10.9.9.9"));

  // No address of the interface changes with its VRF, and another that comes counts in the new one.
  ipStatus("Ethernet2")->vrfIs("red");
  ipStatus("Ethernet2")->secondaryAddrIs(prefix("10.8.8.8/32"), true);
  router.run();
  EXPECT_EQ(router.indexOf("10.9.9.9", kVia), index);
  EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet2 10.9.9.9"));
  EXPECT_EQ(holderOf("10.9.9.9"), "Ethernet2");
  EXPECT_EQ(holderOf("10.8.8.8", "red"), "Ethernet2");
  EXPECT_EQ(holderOf("10.8.8.8"), "");

  // Once the address itself changes, it counts in the interface's VRF.
  ipStatus("Ethernet2")->secondaryAddrIs(address, false);
  ipStatus("Ethernet2")->secondaryAddrIs(address, true);
  router.run();
  EXPECT_EQ(holderOf("10.9.9.9"), "");
  EXPECT_EQ(holderOf("10.9.9.9", "red"), "Ethernet2");
  expectNoTraceOfPaths();
}

// The mapping keeps one address for an interface, the one handled last, be it primary or
// secondary. If that one is a secondary entered with false, the mapping goes.
TEST_F(DirectoryEndpoints, LastAddressHandledIsTheInterfacesAddress) {
  const Kerno::IntfId ethernet1 = intf("Ethernet1");
  ipStatus("Ethernet1")->secondaryAddrIs(prefix("10.0.9.2/24"), true);
  EXPECT_EQ(db().intfToIpMapping(ethernet1), ip("10.0.9.2"));
  router.intfIs("Ethernet1", "10.0.1.3/24");
  EXPECT_EQ(db().intfToIpMapping(ethernet1), ip("10.0.1.3"));
  ipStatus("Ethernet1")->secondaryAddrIs(prefix("10.0.8.2/24"), false);
  EXPECT_FALSE(db().intfToIpMappingHas(ethernet1));

  // At the start the secondary addresses come before and after the primary, in their order.
  router.restart();
  EXPECT_EQ(db().intfToIpMapping(ethernet1), ip("10.0.9.2"));
}

// A whole new status object takes the place of the old one. With the same primary address the
// path's configuration entry stays untouched, and the secondary address that came with the object
// is not recorded.
TEST_F(DirectoryEndpoints, AnotherStatusOfAnInterfaceCountsOnlyForItsPrimaryAddress) {
  onePath();
  const RovaPathIndex index = router.indexOf("10.0.1.2", kVia);
  const auto config = state().pathConfigDir()->pathConfig("default")->pathConfigEntry(index);
  // The addresses are set before the object is entered, so the directory sees them as part of the
  // replacement and not as changes to a status it already follows.
  const auto replaceStatus = [&](Text primary) {
    const auto status = Ip::IpIntfStatus::IpIntfStatusIs(intf("Ethernet1"));
    status->activeAddrWithMaskIs(prefix(primary));
    status->secondaryAddrIs(prefix("10.0.9.2/24"), true);
    Ip::Status::ipIntfStatusId.set(*state().ipStatus(), intf("Ethernet1"), status);
    router.run();
  };

  replaceStatus("10.0.1.2/24");
  EXPECT_EQ(state().pathConfigDir()->pathConfig("default")->pathConfigEntry(index), config);
  EXPECT_EQ(holderOf("10.0.9.2"), "");

  replaceStatus("10.0.1.3/24");
  // A new primary address in the new object is followed like an ordinary change: the index stays,
  // and the old address has no holder any more.
  EXPECT_EQ(router.indexOf("10.0.1.3", kVia), index);
  EXPECT_TRUE(hasWorkingPath("10.0.1.3"));
  EXPECT_EQ(holderOf("10.0.1.2") + holderOf("10.0.9.2"), "");
}

// The test keeps the configuration object after the group's deletion. Until the run a change to it
// still adds an endpoint, so the deletion has to clear Ethernet2 as well as Ethernet1.
TEST_F(DirectoryEndpoints, ConfigurationOfAGroupOnItsWayOutStillTakesEffect) {
  onePath();
  const auto config = router.group("inet");
  router.groupDel("inet");
  config->localIntfIs(intf("Ethernet2"), {.vrfName = L3::VrfName("default")});
  EXPECT_THAT(endpoints("inet"), ElementsAre("Ethernet1 10.0.1.2", "Ethernet2 10.0.2.2"));
  router.run();
  expectNoTraceOfPaths();
  EXPECT_THAT(registeredVrfs(), IsEmpty());
}

// Removing the status must release the primary and the secondary address and the interface's
// mapping, all at once.
TEST_F(DirectoryEndpoints, OnlyALivePrimaryAddressMakesAnInterfaceAnEndpoint) {
  ipStatus("Ethernet1")->secondaryAddrIs(prefix("10.0.9.2/24"), true);
  state().ipStatus()->ipIntfStatusDel(intf("Ethernet1"));
  EXPECT_EQ(holderOf("10.0.1.2") + holderOf("10.0.9.2"), "");
  EXPECT_FALSE(db().intfToIpMappingHas(intf("Ethernet1")));

  ipStatus("Ethernet1")->secondaryAddrIs(prefix("10.0.8.2/24"), true);
  router.localIntfIs("inet", "Ethernet1");
  router.group("inet")->localIpIs(ip("10.0.9.2"), {});
  router.restart();
  EXPECT_THAT(endpoints("inet"), IsEmpty());
}

}  // namespace
}  // namespace Rova
