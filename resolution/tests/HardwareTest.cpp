/*
 * Drives the hardware's path entries and reads back whether the path's status says programmed. A
 * path is configured through `pathIs`, the hardware's side is played by `program` or by writing an
 * entry directly, and the two are joined by path index and path key. Changes that arrive while the
 * VRF id has no usable name are not lost: the status catches up once the id names the VRF again.
 */
#include <functional>

#include "resolution/tests/ResolutionFixture.h"

namespace Rova {
namespace {

class HardwareResolution : public ResolutionFixture {
 protected:
  HardwareResolution() { start(); }

  const Path path{};
};

TEST_F(HardwareResolution, APathIsProgrammedWhileItHasAnArpIndex) {
  pathIs(path);
  resolve(kDst, 1);
  const auto entry = program(path);
  EXPECT_TRUE(statusOf(path).programmed);
  EXPECT_EQ(viaOf(path), "10.0.1.1 Ethernet1");
  // The new FEC has another next hop on the same interface. The flag follows the hardware entry,
  // so a changed via leaves it set.
  fecIs(1, {{"10.0.1.7", "Ethernet1"}});
  EXPECT_TRUE(statusOf(path).programmed);

  // An ARP index of 0 counts as none. Any change between 0 and 5 has to show, though the entry
  // itself stays.
  entry->hwArpIndexIs(0);
  EXPECT_FALSE(statusOf(path).programmed);
  entry->hwArpIndexIs(5);
  EXPECT_TRUE(statusOf(path).programmed);
  s->hwPathStatus()->hwPathStatusListDelAll();
  EXPECT_FALSE(statusOf(path).programmed);
}

TEST_F(HardwareResolution, EntriesForUnknownPathsAndVrfsChangeNothing) {
  pathIs(path);
  program({.index = 2});
  // This entry does have the index of the configured path, but its key names another VRF, so the
  // ARP index written next must not reach the path.
  const auto entry = s->hwPathStatus()->hwPathStatusListIs(RovaPathIndex(1));
  for (const U32 vrfId : {99U, 0xffffffffU}) {
    entry->hwPathKeyIs({.vrfId = vrfId});
    entry->hwArpIndexIs(vrfId);
    EXPECT_FALSE(statusOf(path).programmed);
  }
  EXPECT_EQ(vrfStatus()->statusEntry().size(), 1);
}

TEST_F(HardwareResolution, AVrfIdThatADamagedMapCannotGiveIsUnknownUntilTheMapRecovers) {
  pathIs(path);
  const auto entry = program(path);
  entry->hwArpIndexIs(0);
  const auto& names = s->vrfIdMapStatus();
  for (const bool wholeTable : {true, false}) {
    SCOPED_TRACE(wholeTable);
    // The second round damages the entry of id 0 alone, which is the id of the path's VRF.
    wholeTable ? names->corruptionIs() : names->corruptionOfKeyIs(Vrf::VrfId(0));
    // Counted after the damage is done, so the one further report belongs to the lookup that the
    // next write sets off.
    const std::size_t reports = names->corruptionReports();
    entry->hwArpIndexIs(100);
    EXPECT_FALSE(statusOf(path).programmed);
    EXPECT_EQ(names->corruptionReports(), reports + 1);
    EXPECT_THAT(names->lastCorruptionReport(), testing::HasSubstr("the entry 0 is damaged"));

    names->corruptionDel();  // Its writer writes it anew, and what came meanwhile is taken up.
    EXPECT_TRUE(statusOf(path).programmed);
    entry->hwArpIndexIs(0);
    EXPECT_FALSE(statusOf(path).programmed);
  }

  // What goes meanwhile counts once the map recovers.
  entry->hwArpIndexIs(100);
  names->corruptionIs();
  s->hwPathStatus()->hwPathStatusListDel(entry->hwPathIndex());
  EXPECT_TRUE(statusOf(path).programmed);
  names->corruptionDel();
  EXPECT_FALSE(statusOf(path).programmed);
}

TEST_F(HardwareResolution, AVrfIdThatNamesItsVrfAgainHasItsPathsHearWhatTheyMissed) {
  const Path path{.vrfId = kRed};
  pathIs(path);
  const auto entry = program(path);
  const Vrf::VrfId id(kRed);
  // While another VRF has the id, what the hardware says of the path reaches no path of red.
  const std::pair<std::function<void()>, bool> meanwhile[] = {
      {[&] { entry->hwArpIndexIs(0); }, false},
      {[&] { entry->hwArpIndexIs(3); }, true},
      {[&] { s->hwPathStatus()->hwPathStatusListDel(entry->hwPathIndex()); }, false},
      {[&] { program(path); }, true},
      {[] {}, true}};
  // The rows build on each other: the fourth programs the entry that the third deleted, and the
  // last expects what the fourth left.
  for (const auto& [change, programmed] : meanwhile) {
    const bool before = statusOf(path).programmed;
    s->vrfIdMapStatus()->vrfIdToNameIs(id, "blue");
    change();
    EXPECT_EQ(statusOf(path).programmed, before);
    s->vrfIdMapStatus()->vrfIdToNameIs(id, "red");
    EXPECT_EQ(statusOf(path).programmed, programmed);
  }
}

TEST_F(HardwareResolution, AnotherIdThatNamesItsVrfLeavesItsPathsAsTheHardwareHasThem) {
  const Path path{.vrfId = kRed};
  pathIs(path);
  program(path);
  const Vrf::VrfId other(kRed + 1);
  s->vrfIdMapStatus()->vrfIdToNameIs(other, "red");
  s->vrfIdMapStatus()->vrfIdToNameDel(other);
  EXPECT_TRUE(statusOf(path).programmed);
}

TEST_F(HardwareResolution, ANewPathAdoptsTheEntryOfItsIndexOnlyIfThatIsItsOwn) {
  // The port is no part of the comparison, so 5000 is adopted. Another source, destination or VRF
  // under the same index is not.
  const std::pair<Path, bool> cases[] = {{{}, true},
                                         {{.port = 5000}, true},
                                         {{.src = "10.0.2.2"}, false},
                                         {{.dst = kOtherDst}, false},
                                         {{.vrfId = kRed}, false}};
  for (const auto& [inHardware, adopted] : cases) {
    SCOPED_TRACE(inHardware.key());
    program(inHardware);
    pathIs(path);
    EXPECT_EQ(statusOf(path).programmed, adopted);
    pathDel(path);
  }
}

TEST_F(HardwareResolution, AReusedIndexIsProgrammedOnceTheTwoKeysAgree) {
  const Path earlier{.dst = kOtherDst};
  program(earlier);
  pathIs(path);
  // Only the key of the entry changes here, so the key alone has to be enough to set the flag.
  program(path);  // The ARP index stays the same.
  EXPECT_TRUE(statusOf(path).programmed);

  pathDel(path);
  // The index passes to the other destination and back while the hardware keeps the key of `path`,
  // so the second rewrite finds the two in agreement again.
  pathIs(earlier);
  pathIs(path);
  EXPECT_TRUE(statusOf(path).programmed);

  program({.vrfId = kRed});
  EXPECT_FALSE(statusOf(path).programmed);
}

}  // namespace
}  // namespace Rova
