/*
 * Checks when a VRF gets a resolution machine, what that machine publishes, and what it takes back
 * when it goes. A test arranges the shared state, calls start() to create the directory machine,
 * and then compares VRF statuses, next hop registrations and IPsec connections. What is written
 * before start() is the backlog that the initial pass must find, and what comes later has to be
 * followed as a change. Results are read right after the writes, since no test here runs the
 * scheduler.
 */
#include "resolution/tests/ResolutionFixture.h"

namespace Rova {
namespace {

class ResolutionLifecycle : public ResolutionFixture {
 protected:
  std::vector<String> vrfs() const { return keysOf(s->pathResolutionStatus()->vrfStatus()); }

  const Path path{.profile = "strong"};
};

TEST_F(ResolutionLifecycle, AVrfIsServedOnceItHasBothNexthopEntriesInEitherOrder) {
  // The fixture gives both VRFs both entries. Here "default" keeps only its status and "red" only
  // its configuration, so the missing halves below arrive in opposite orders.
  s->nexthopConfig()->vrfDel("default");
  s->nexthopStatus()->vrfDel("red");
  pathIs(path);
  start();
  EXPECT_THAT(vrfs(), IsEmpty());

  s->nexthopConfig()->vrfIs("default");
  s->nexthopStatus()->vrfIs("red");
  EXPECT_THAT(vrfs(), ElementsAre("default", "red"));
  EXPECT_THAT(registered(), ElementsAre(kDst));
  EXPECT_EQ(ipsecOf(path).genId, 1);

  s->nexthopStatus()->vrfDel("default");
  EXPECT_THAT(vrfs(), ElementsAre("red"));
  dirSm->deleteAllPathResolutionSms();
  EXPECT_THAT(vrfs(), IsEmpty());
}

TEST_F(ResolutionLifecycle, TeardownTakesEverythingBackAndAsksForNothing) {
  stunProfilesOf("internet", 11)->serverProfileIs("a");
  start();
  pathIs(path);
  resolve(kDst, 1);
  establish(path.connection(), 77);
  program(path);

  std::vector<std::string> changes;
  const auto observer = Fenna::make<Fenna::Observer>();
  // A null now means a removal, so losing a next hop is logged as "-nexthop" and gaining or
  // changing one as "+nexthop". Recording starts after the setup, which leaves only the teardown
  // in the list.
  const auto record = [&](const auto& source, const auto& attribute) {
    observer->watch(source, attribute,
                    [&changes, name = attribute.name](const auto&, const void*, const void* now) {
                      changes.push_back(fmt::format("{}{}", now ? '+' : '-', name));
                    });
  };
  record(s->nexthopConfig()->vrf("default"), Routing::NexthopVrfConfig::nexthopId);
  record(vrfStatus(), PathResolutionVrfStatus::statusEntryId);
  record(s->pathResolutionStatus(), PathResolutionStatus::vrfStatusId);
  record(s->ipsecPathConfigDir(), Ipsec::Path::PathConnConfig::ipsecPathConfigId);
  dirSm = nullptr;
  // The order counts. The watch on vrfStatusId covers both VRFs and so fires twice, with the
  // path's connection leaving in between.
  EXPECT_THAT(changes, ElementsAre("-nexthop", "-statusEntry", "-vrfStatus", "-ipsecPathConfig",
                                   "-vrfStatus"));
}

TEST_F(ResolutionLifecycle, ANewNexthopConfigurationGetsANewMachine) {
  start();
  pathIs(path);
  resolve(kDst, 1);
  program(path);
  // Held as it would be if the change came from inside one of its own handlers.
  auto old = dirSm->rovaPathResolutionSm("default");
  s->nexthopConfig()->vrfDel("default");
  s->nexthopConfig()->vrfIs("default");
  // The old machine is let go only after its successor's configuration exists. What it withdraws
  // on its way out must not include the registration, via or connection that the new machine now
  // answers for.
  old = nullptr;

  establish(path.connection(), 77);
  EXPECT_THAT(registered(), ElementsAre(kDst));
  EXPECT_EQ(viaOf(path), "10.0.1.1 Ethernet1");
  EXPECT_EQ(statusOf(path).ipsecEncapId, 77);
  EXPECT_TRUE(statusOf(path).programmed);
}

TEST_F(ResolutionLifecycle, AVrfWithoutPathConfigurationIsServedWhenItGetsOne) {
  s->pathConfigDir()->pathConfigDel("red");
  s->pathStatusDir()->pathStatusDel("red");
  start();
  const Path red{.vrfId = kRed};
  // Written by hand because pathIs() needs the path configuration that "red" lacks. The answer for
  // kDst then leads to a key and an index but to no configured path, so no status entry may come
  // of it.
  s->rovaDb()->pathKeyToIndexIs(red.key(), RovaPathIndex(1));
  s->rovaDb()->addrToPathKeySetIs(ip(kDst))->pathKeyIs(red.key());
  resolve(kDst, 1, "red");
  EXPECT_THAT(vrfStatus("red")->statusEntry(), IsEmpty());

  s->pathConfigDir()->pathConfigIs("red");
  s->pathStatusDir()->pathStatusIs("red");
  pathIs(red);
  EXPECT_THAT(registered("red"), ElementsAre(kDst));
}

TEST_F(ResolutionLifecycle, WhatAnEarlierRunLeftIsRemovedAtStart) {
  pathIs(path);
  // Index 1 has configuration and path info, index 2 has configuration alone, and index 3 has
  // neither. Only index 1 may keep a status entry, and VRF "gone", which has no next hop entries,
  // must vanish altogether.
  const Path withoutInfo{.index = 2, .dst = kOtherDst};
  configOf(withoutInfo)->pathKeyIs(withoutInfo.key());
  for (const char* vrf : {"default", "gone"}) {
    for (const U16 index : {1, 2, 3}) {
      s->pathResolutionStatus()->vrfStatusIs(vrf)->statusEntryIs(
          {RovaPathIndex(index), {Kerno::IpAddr(1), intf("Ethernet9")}, 77, true});
    }
  }
  s->nexthopConfig()->vrf("default")->nexthopIs({ip("198.51.100.99")});
  start();
  EXPECT_THAT(vrfs(), ElementsAre("default", "red"));
  EXPECT_THAT(keysOf(vrfStatus()->statusEntry()), ElementsAre(RovaPathIndex(1)));
  // The entry stays but not its contents: Ethernet9, 77 and the programmed flag came from the
  // earlier run. The id is pending rather than none because the path has an IPsec profile.
  EXPECT_EQ(statusOf(path), (PathResolutionStatusEntry{RovaPathIndex(1), {}, ipsecEncapIdPending}));
  EXPECT_THAT(registered(), ElementsAre(kDst));

  const Path heir{.index = 2, .src = "10.0.2.2"};
  resolve(kDst, 1);
  pathIs(heir);
  EXPECT_EQ(viaOf(heir), "10.0.2.1 Ethernet2");
}

TEST_F(ResolutionLifecycle, AttachingTheBacklogBeforeTheInitialPassOnlyTraces) {
  const Testing::TraceCapture traces("RovaPathResolutionSm");
  start();
  // Each of the two machines looks when its backlog is attached, which is too early for it.
  EXPECT_EQ(std::ranges::count(traces.texts, "RovaPathResolutionSm not initialized"), 2);
}

TEST_F(ResolutionLifecycle, ASecondInitialPassChangesNothing) {
  start();
  pathIs(path);
  establish(path.connection(), 77);
  // This route belongs to no peer, so the sweep of an initial pass would remove it. Finding it at
  // the end shows that the sweep did not run again.
  s->routeInput()->routeIs({});
  dirSm->handleInitialized();
  dirSm->rovaPathResolutionSm("default")->handleInitialized();
  EXPECT_THAT(registered(), ElementsAre(kDst));
  EXPECT_EQ(statusOf(path).ipsecEncapId, 77);
  EXPECT_EQ(s->routeInput()->route().size(), 1);
}

TEST_F(ResolutionLifecycle, AReplacedEntryKeepsItsPathAndIsFollowed) {
  start();
  pathIs(path);
  program(path);
  const auto replacement = pathConfigEntryFactory(RovaPathIndex(1));
  replacement->pathKeyIs(path.key());
  replacement->ipsecProfileIs("stronger");
  // Puts another object at index 1 without deleting the first. The machine has to watch the new
  // object, or the public address written to it below would go unnoticed.
  PathConfig::pathConfigEntryId.set(*s->pathConfigDir()->pathConfig("default"), RovaPathIndex(1),
                                    replacement);
  EXPECT_EQ(ipsecOf(path).profileName, "stronger");
  EXPECT_TRUE(statusOf(path).programmed);
  replacement->publicIpIs(ip("203.0.113.10"));
  EXPECT_EQ(ipsecOf(path).publicIp, ip("203.0.113.10"));

  // This connection gets no encapsulation id, and the hardware entry below gets no key. Putting
  // them in place of the full ones must clear both 77 and the programmed flag.
  const auto connection = Ipsec::Path::PathStatus::PathStatusIs(path.connection());
  connection->statusStateIs(Ipsec::Path::StatusState::usable);
  establish(path.connection(), 77);
  Ipsec::Path::PathStatusDir::ipsecPathStatusId.set(*s->ipsecPathStatusDir(), path.connection(),
                                                    connection);
  HwPathStatus::hwPathStatusListId.set(*s->hwPathStatus(), RovaPathIndex(1),
                                       hwPathStatusEntryFactory(RovaPathIndex(1)));
  EXPECT_EQ(statusOf(path), (PathResolutionStatusEntry{RovaPathIndex(1), {}, ipsecEncapIdNone}));
}

TEST_F(ResolutionLifecycle, AHostCanCreateTheMachineOfOneVrfItself) {
  // Without this entry the directory machine leaves "default" alone, so the machine created below
  // is the only one that serves it.
  s->nexthopConfig()->vrfDel("default");
  start();
  pathIs(path);
  resolve(kDst, 1);
  auto machine = rovaPathResolutionSmFactory(
      "default", s->pathConfigDir()->pathConfig("default"), nullptr, s->pathResolutionStatus(),
      nullptr, s->ipsecPathConfigDir(), s->rovaDb(), nullptr, nullptr,
      Routing::NexthopVrfConfig::NexthopVrfConfigIs("default"), s->nexthopStatus()->vrf("default"),
      s->forwardingGenStatus(), scheduler, dirSm, nullptr);
  EXPECT_EQ(viaOf(path), "10.0.1.1 Ethernet1");
  machine = nullptr;
  EXPECT_THAT(vrfs(), ElementsAre("red"));
  EXPECT_THAT(connections(), IsEmpty());
}

TEST_F(ResolutionLifecycle, StunServersAreCountedWhileTheMachinesAreSwitchedOff) {
  constexpr U32 kPublicId = 0xcb007109;  // 203.0.113.9, the identifier without a STUN server.
  s->nexthopConfig()->vrfDel("red");
  start();
  // pathIs() puts this path in group "internet", while its STUN profile will be in "importer".
  // What links the two is WAN id 13.
  const Path red{.index = 2, .vrfId = kRed, .profile = "strong", .wanId = 13};
  pathIs(path);
  pathIs(red);
  // A host may serve a VRF itself.
  const auto redMachine = rovaPathResolutionSmFactory(
      "red", s->pathConfigDir()->pathConfig("red"), nullptr, s->pathResolutionStatus(), nullptr,
      s->ipsecPathConfigDir(), s->rovaDb(), nullptr, nullptr,
      Routing::NexthopVrfConfig::NexthopVrfConfigIs("red"), s->nexthopStatus()->vrf("red"),
      s->forwardingGenStatus(), scheduler, dirSm, nullptr);
  const auto switchBoth = [&](bool on) {
    dirSm->hasNotificationActiveIs(on);
    redMachine->hasNotificationActiveIs(on);
  };
  const auto localIds = [&] { return std::pair(ipsecOf(path).localId, ipsecOf(red).localId); };
  ASSERT_EQ(localIds(), std::pair(kPublicId, kPublicId));

  // Changes made while notifications are off go unseen, so switching on has to look again. A path
  // whose WAN id has a server uses that id as its local id, 11 or 13 here, and otherwise its
  // public address as a number.
  switchBoth(false);
  stunProfilesOf("internet", 11)->serverProfileIs("a");
  stunProfilesOf("importer", 13)->serverProfileIs("a");  // Its group is new too.
  switchBoth(true);
  EXPECT_EQ(localIds(), std::pair(11U, 13U));

  switchBoth(false);
  // Two ways to lose a server: the whole group goes, or the profile stays and only its server is
  // taken out.
  s->rovaDb()->pathGroupInfoDel("internet");
  stunProfilesOf("importer", 13)->serverProfileDel("a");
  switchBoth(true);
  EXPECT_EQ(localIds(), std::pair(kPublicId, kPublicId));
}

TEST_F(ResolutionLifecycle, EveryIpv4PeerHasAHostRoute) {
  const auto routeTo = [](const char* prefix) {
    return Routing::RouteKey{Testing::prefix(prefix), 1};
  };
  const auto& peers = s->halvoCommonDir();
  const auto& routes = s->routeInput()->route();
  const auto arp = s->arpInputConfig()->vrfIs("default");
  arp->entryIs(ip("192.0.2.9"), "stale");
  arp->entryIs(ip("2001:db8::9"), "not ours");
  s->routeInput()->routeIs(routeTo("192.0.2.9/32"));
  peers->halvoRemoteIpListIs(ip("192.0.2.1"));
  start();
  EXPECT_THAT(keysOf(arp->entry()), ElementsAre(ip("2001:db8::9")));
  ASSERT_THAT(keysOf(routes), ElementsAre(routeTo("192.0.2.1/32")));
  EXPECT_THAT(keysOf(routes.get(routeTo("192.0.2.1/32"))->via()),
              ElementsAre(Routing::Via{ip("0.0.0.0"), intf("Rova1")}));

  peers->halvoRemoteIpListIs(ip("192.0.2.2"));
  peers->halvoRemoteIpListIs(ip("2001:db8::1"));
  peers->halvoRemoteIpListDel(ip("192.0.2.1"));
  dirSm = nullptr;
  EXPECT_THAT(keysOf(routes), ElementsAre(routeTo("192.0.2.2/32")));
}

TEST_F(ResolutionLifecycle, IpsecIsToldTheRouterId) {
  s->rovaDb()->routerIdIs(ip("192.0.2.100"));
  start();
  EXPECT_EQ(s->ipsecPathConfigDir()->routerId(), ip("192.0.2.100"));
  s->rovaDb()->routerIdIs({});
  EXPECT_FALSE(s->ipsecPathConfigDir()->routerId());
}

}  // namespace
}  // namespace Rova
