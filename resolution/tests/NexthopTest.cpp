/*
 * Checks how paths get their via from the answers for their destination. The constructor starts
 * the machine, so paths, next hop answers and FECs written by a test arrive as changes to be
 * followed. An answer names a FEC, and a path takes the first via there that leaves through the
 * interface of its source address. Destinations are registered once per VRF, however many paths
 * share them.
 */
#include "resolution/tests/ResolutionFixture.h"

namespace Rova {
namespace {

class NexthopResolution : public ResolutionFixture {
 protected:
  NexthopResolution() { start(); }

  const Path first{};
  const Path second{.index = 2, .src = "10.0.2.2"};
};

TEST_F(NexthopResolution, EachPathTakesTheFirstViaThroughItsOwnInterface) {
  pathIs(first);
  EXPECT_THAT(registered(), ElementsAre(kDst));
  EXPECT_EQ(statusOf(first), (PathResolutionStatusEntry{RovaPathIndex(1), {}, ipsecEncapIdNone}));

  resolve(kDst, 1);
  pathIs(second);
  EXPECT_EQ(viaOf(first), "10.0.1.1 Ethernet1");
  EXPECT_EQ(viaOf(second), "10.0.2.1 Ethernet2");

  fecIs(1, {{"10.0.9.1", "Ethernet9"}, {"10.0.2.7", "Ethernet2"}, {"10.0.2.1", "Ethernet2"}});
  EXPECT_EQ(viaOf(first), "none");
  EXPECT_EQ(viaOf(second), "10.0.2.7 Ethernet2");

  resolve(kDst, 0);
  EXPECT_EQ(viaOf(second), "none");
  EXPECT_THAT(registered(), ElementsAre(kDst));
}

TEST_F(NexthopResolution, ADestinationThatIsResolvedAlreadyNeedsNoReport) {
  resolve(kDst, 1);
  pathIs(first);
  EXPECT_THAT(registered(), ElementsAre(kDst));
  EXPECT_EQ(viaOf(first), "10.0.1.1 Ethernet1");
}

TEST_F(NexthopResolution, APathKeepsItsViaUntilTheFecArrives) {
  pathIs(first);
  resolve(kDst, 1);
  resolve(kDst, 2);
  EXPECT_EQ(viaOf(first), "10.0.1.1 Ethernet1");
  fecIs(2, {{"10.0.1.7", "Ethernet1"}});
  EXPECT_EQ(viaOf(first), "10.0.1.7 Ethernet1");
}

TEST_F(NexthopResolution, AnOversizedFecIsReadUpToItsLimit) {
  pathIs(first);
  pathIs(second);
  Tessel::FibGen::Fec fec{Tessel::Fib::FecId(2)};
  // The filler leaves one place within the limit: the Ethernet1 via is the last one read, and the
  // Ethernet2 via lies just beyond it.
  fec.via.resize(Tessel::FibGen::Fec::kMaxVias - 1, {.intfId = intf("Ethernet9")});
  fec.via.push_back({.hop = ip("10.0.1.1"), .intfId = intf("Ethernet1")});
  fec.via.push_back({.hop = ip("10.0.2.1"), .intfId = intf("Ethernet2")});
  s->forwardingGenStatus()->fecIs(fec);
  resolve(kDst, 2);
  EXPECT_EQ(viaOf(first), "10.0.1.1 Ethernet1");
  EXPECT_EQ(viaOf(second), "none");
}

TEST_F(NexthopResolution, AViaGivenDirectlyMustLeaveThroughThePathsInterface) {
  pathIs(first);
  const auto machine = dirSm->rovaPathResolutionSm("default");
  updatePathVia(*machine, first.key(), Tessel::Fib::Via{intf("Ethernet1"), Kerno::IpAddr(1)});
  updatePathVia(*machine, first.key(), Tessel::Fib::Via{intf("Ethernet2"), Kerno::IpAddr(2)});
  EXPECT_EQ(viaOf(first), "0.0.0.1 Ethernet1");
}

TEST_F(NexthopResolution, VrfsWithTheSameAddressesStayApart) {
  const Path red{.index = 2, .vrfId = kRed};
  pathIs(first);
  pathIs(red);
  fecIs(2, {{"10.0.1.3", "Ethernet3"}});
  resolve(kDst, 1);
  EXPECT_EQ(viaOf(red), "none");
  resolve(kDst, 2, "red");
  EXPECT_EQ(viaOf(first), "10.0.1.1 Ethernet1");
  EXPECT_EQ(viaOf(red), "10.0.1.3 Ethernet3");

  pathDel(first);
  EXPECT_THAT(registered(), IsEmpty());
  EXPECT_THAT(vrfStatus()->statusEntry(), IsEmpty());
  resolve(kDst, 0, "red");
  EXPECT_EQ(viaOf(red), "none");
}

TEST_F(NexthopResolution, ADestinationGoesWithItsLastPath) {
  pathIs(first);
  pathIs(second);
  pathDel(first);
  EXPECT_THAT(registered(), ElementsAre(kDst));
  EXPECT_THAT(keysOf(vrfStatus()->statusEntry()), ElementsAre(RovaPathIndex(2)));
  resolve(kDst, 1);
  EXPECT_EQ(viaOf(second), "10.0.2.1 Ethernet2");

  pathDel(second);
  EXPECT_THAT(registered(), IsEmpty());
  // A late answer for a destination that no path uses must not bring its key set back.
  resolve(kDst, 0);
  EXPECT_THAT(s->rovaDb()->addrToPathKeySet(), IsEmpty());
}

TEST_F(NexthopResolution, ARekeyedPathLeavesItsOldDestinationAndNextHopBehind) {
  pathIs(first);
  resolve(kDst, 1);
  const Path moved{.dst = kOtherDst};
  pathIs(moved);
  EXPECT_EQ(viaOf(moved), "none");
  EXPECT_THAT(registered(), ElementsAre(kOtherDst));
  resolve(kOtherDst, 1);
  EXPECT_EQ(viaOf(moved), "10.0.1.1 Ethernet1");
}

TEST_F(NexthopResolution, ANewPortDisturbsNeitherRegistrationNorStatus) {
  pathIs(first);
  resolve(kDst, 1);
  int changes = 0;
  const auto observer = Fenna::make<Fenna::Observer>();
  observer->watch(s->nexthopConfig()->vrf("default"), Routing::NexthopVrfConfig::nexthopId,
                  [&] { ++changes; });
  observer->watch(vrfStatus(), PathResolutionVrfStatus::statusEntryId, [&] { ++changes; });
  // Only the port differs, so the destination and the status entry stay as they were. The answer
  // below must still find the path under its new key.
  const Path moved{.port = 5000};
  pathIs(moved);
  EXPECT_EQ(changes, 0);

  resolve(kDst, 0);
  EXPECT_EQ(viaOf(moved), "none");
  pathDel(moved);
  EXPECT_THAT(registered(), IsEmpty());
}

TEST_F(NexthopResolution, ReportsThatAReviewSetsOffAreHandledAfterIt) {
  const Path other{.index = 2, .dst = kOtherDst};
  pathIs(first);
  pathIs(other);
  const auto observer = Fenna::make<Fenna::Observer>();
  observer->watch(vrfStatus(), PathResolutionVrfStatus::statusEntryId, [&](RovaPathIndex index) {
    // The resolve() below runs inside the review of kOtherDst, and its effect on path 1 has to
    // wait until that review ends. Ignoring index 1 keeps that later change from calling resolve()
    // again.
    if (index != RovaPathIndex(2)) return;
    resolve(kDst, 1);
    EXPECT_EQ(viaOf(first), "none");
  });
  resolve(kOtherDst, 1);
  EXPECT_EQ(viaOf(first), "10.0.1.1 Ethernet1");
}

TEST_F(NexthopResolution, KeysWithoutIndexOrInterfaceAreSkipped) {
  const Path homeless{.index = 3, .src = "10.0.9.2"};
  pathIs(first);
  pathIs(second);
  pathIs(homeless);
  // All three keys share kDst. The first now has no index and the third no interface, and skipping
  // them must not keep the second from its via.
  s->rovaDb()->pathKeyToIndexDel(first.key());
  resolve(kDst, 1);
  EXPECT_EQ(viaOf(first), "none");
  EXPECT_EQ(viaOf(second), "10.0.2.1 Ethernet2");
  EXPECT_EQ(viaOf(homeless), "none");
}

}  // namespace
}  // namespace Rova
