/*
 * Checks which endpoint a path group publishes for a WAN id: its local address, a configured
 * public one, or the one that a STUN answer reports. The tests change configuration, state or
 * answers and compare the export straight afterwards, so a change must have taken effect when its
 * call returns. Two groups recur: `inet` owns WAN id 7, and `lte` imports it and depends on the
 * owner's machine for news. The order of starts, answers and settings is often the very thing
 * tested, so moving a line can empty a test of its meaning.
 */
#include "stun/tests/ExportFixture.h"

namespace Rova {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::IsEmpty;

class StunExport : public StunExportFixture {
 protected:
  // The import is set after the start, so a first call tests its arrival at a running machine.
  // When the machine is restarted, the entry is still in `lte.info` and is found at the start.
  void startImporter() {
    start(lte);
    lte.info->importedLocalWanInfoIs(kWan, {"inet"});
  }

  Group lte = group("lte");
};

TEST_F(StunExport, AnInterfaceIsExportedWithItsPublicAddressElseItsOwn) {
  start(inet);
  EXPECT_EQ(inet.info->pathGroupExportInfo(kWan),
            (RovaPathGroupExportInfo{
                kWan, {kWan, ip("10.0.1.2"), 4793}, eth1, false, IpSource::localIntfIp}));

  inet.config->localIntfIs(eth1, {.publicIp = ip("203.0.113.5")});
  EXPECT_EQ(inet.exported(), "203.0.113.5:4793 configuredPublicIp");
  inet.config->preferLocalIpIs(true);
  EXPECT_EQ(inet.exported(), kLocal);
  inet.config->preferLocalIpIs(false);
  EXPECT_EQ(inet.exported(), "203.0.113.5:4793 configuredPublicIp");

  inet.config->localIntfIs(eth1, {});
  eth1AddressIs("10.0.1.3");
  EXPECT_EQ(inet.exported(), "10.0.1.3:4793 localIntfIp");
}

TEST_F(StunExport, AnAddressIsExportedWithItsPublicAddressElseAsItIs) {
  start(inet);
  // An address that the group lists but no interface holds gets no WAN id, hence no export; the
  // list of keys at the end proves it.
  inet.config->localIpIs(ip("10.9.9.9"), ip("203.0.113.99"));  // On no interface.
  const RovaWanId wanId(8);
  addressMemberIs(ip("10.0.2.2"), wanId);
  EXPECT_EQ(inet.exported(wanId), "10.0.2.2:4793 localIntfIp");

  inet.config->localIpIs(ip("10.0.2.2"), ip("203.0.113.6"));
  EXPECT_EQ(inet.exported(wanId), "203.0.113.6:4793 configuredPublicIp");
  EXPECT_THAT(keysOf(inet.info->pathGroupExportInfo()), ElementsAre(kWan, wanId));
}

TEST_F(StunExport, AChangeOfAPublicAddressReachesTheOtherKindOfMemberAtItsNextEvaluation) {
  start(inet);
  inet.config->localIpIs(ip("10.0.1.2"), ip("203.0.113.5"));
  EXPECT_EQ(inet.exported(), kLocal);
  inet.config->localIntfIs(eth1, {.publicIp = ip("203.0.113.7")});
  EXPECT_EQ(inet.exported(), "203.0.113.7:4793 configuredPublicIp");
  inet.config->localIntfIs(eth1, {});
  EXPECT_EQ(inet.exported(), kLocal);

  const RovaWanId wanId(8);
  addressMemberIs(ip("10.0.2.2"), wanId);
  inet.config->localIntfIs(intf("Ethernet2"), {.publicIp = ip("203.0.113.6")});
  EXPECT_EQ(inet.exported(wanId), "10.0.2.2:4793 localIntfIp");

  // A new UDP port evaluates both WAN ids afresh, and now each takes the public address configured
  // for the other kind of member.
  cli->udpPortIs(5000);
  EXPECT_EQ(inet.exported(), "203.0.113.5:5000 configuredPublicIp");
  EXPECT_EQ(inet.exported(wanId), "203.0.113.6:5000 configuredPublicIp");
}

TEST_F(StunExport, TheRequestFollowsStaticIpsecAndTheExportDynamicIpsec) {
  using enum IpsecConfigState;
  // With a server profile and no answer there would be no export, and so no port to compare;
  // preferring the local address provides one.
  inet.config->preferLocalIpIs(true);
  startWithProfile();
  const auto ports = [&] {
    return std::pair<int, int>(request()->sourcePort(),
                               inet.info->pathGroupExportInfo(kWan).endpoint.udpPort);
  };

  cli->udpPortIs(5000);
  EXPECT_EQ(ports(), std::pair(5000, 5000));
  EXPECT_EQ(inet.sm->getPathGroupIpsecState(), noIpsec);

  inet.info->ipsecStateIs(ipsec);
  EXPECT_EQ(ports(), std::pair(4500, 5000));
  cli->udpPortIs(5001);
  EXPECT_EQ(ports(), std::pair(4500, 5001));
  EXPECT_EQ(inet.sm->getPathGroupIpsecState(), ipsec);

  inet.info->dynamicIpsecStateIs(ipsec);
  EXPECT_EQ(ports(), std::pair(4500, 4500));
  // Both ports are 4500 by now, so another UDP port changes nothing in the request and must not
  // raise its version.
  const U16 version = request()->version();
  cli->udpPortIs(5002);
  EXPECT_EQ(request()->version(), version);
}

TEST_F(StunExport, AWanIdThatLeavesTakesEverythingWithIt) {
  startWithProfile();
  answer();
  inet.info->localPgInfoDel(kWan);
  EXPECT_THAT(inet.info->pathGroupExportInfo(), IsEmpty());
  EXPECT_THAT(inet.info->stunServerProfile(), IsEmpty());
  EXPECT_THAT(requests->stunRequest(), IsEmpty());
}

TEST_F(StunExport, TeardownRemovesExportsAndOwnRequestsButNoProfiles) {
  // Groups share one collection of requests, and a machine may delete only its own. This one, for
  // WAN id 9, stands for another group's.
  const auto foreign = requests->stunRequestIs(tid(RovaWanId(9)));
  startWithProfile();
  answer();
  inet.sm = nullptr;
  EXPECT_THAT(inet.info->pathGroupExportInfo(), IsEmpty());
  EXPECT_THAT(keysOf(requests->stunRequest()), ElementsAre(foreign->transactionId()));
  EXPECT_THAT(inet.info->stunServerProfile(kWan)->serverProfile(), ElementsAre("a"));
}

TEST_F(StunExport, AnImporterTakesTheOwnersAddressesButGoesByItsOwnSettings) {
  start(inet);
  lte.info->dynamicIpsecStateIs(IpsecConfigState::ipsec);
  startImporter();
  EXPECT_EQ(lte.info->pathGroupExportInfo(kWan),
            (RovaPathGroupExportInfo{
                kWan, {kWan, ip("10.0.1.2"), 4500}, eth1, true, IpSource::localIntfIp}));

  inet.config->localIntfIs(eth1, {.publicIp = ip("203.0.113.5")});
  // The owner's preference concerns its own export only: the importer keeps the configured public
  // address until its own preference is set.
  inet.config->preferLocalIpIs(true);
  EXPECT_EQ(lte.exported(), "203.0.113.5:4500 configuredPublicIp");
  lte.config->preferLocalIpIs(true);
  EXPECT_EQ(lte.exported(), "10.0.1.2:4500 localIntfIp");

  lte.info->importedLocalWanInfoDel(kWan);
  EXPECT_EQ(lte.exported(), "");
}

TEST_F(StunExport, OnlyOwnerAndImportersActOnAResponse) {
  startWithProfile();
  inet.config->preferLocalIpIs(true);
  Group other = group("other");
  start(other);
  // The importer uses the owner's request. Its arrival must not raise the version.
  const U16 version = request()->version();
  startImporter();
  EXPECT_EQ(request()->version(), version);

  answer();
  EXPECT_EQ(inet.exported(), kLocal);
  EXPECT_EQ(lte.exported(), kAnswered);
  EXPECT_EQ(other.exported(), "");

  // A withdrawn answer leaves the importer's export alone, as `applyStunResponse` returns before
  // it writes. Only the loss of the last server profile, below, takes the importer back to the
  // local address.
  responses->stunResponseDel(tid());
  EXPECT_EQ(lte.exported(), kAnswered);
  profiles()->serverProfileDel("a");
  EXPECT_EQ(lte.exported(), kLocal);
}

TEST_F(StunExport, ALateImporterReusesTheOwnersResponseWhateverItsOwnPort) {
  startWithProfile();
  answer();
  // The importer's port is now 4500, while the answer came to 4793. It is accepted all the same,
  // because 4793 is the port that the owner's request went out from.
  lte.info->dynamicIpsecStateIs(IpsecConfigState::ipsec);
  startImporter();
  EXPECT_EQ(lte.exported(), kAnswered);
}

TEST_F(StunExport, AnImporterHearsOfAChangeWhenTheOwnerExportsIt) {
  startWithProfile();
  lte.config->preferLocalIpIs(true);
  startImporter();
  EXPECT_EQ(lte.exported(), kLocal);
  // The owner withdraws its export until an answer comes. The importer is not told of the new
  // address meanwhile, and keeps the old one.
  eth1AddressIs("10.0.1.3");
  EXPECT_EQ(inet.exported(), "");
  EXPECT_EQ(lte.exported(), kLocal);
  answer();
  EXPECT_EQ(inet.exported(), kAnswered);
  EXPECT_EQ(lte.exported(), "10.0.1.3:4793 localIntfIp");
}

TEST_F(StunExport, AnImporterReusesWhatTheClientHoldsWhenTheRouterIdArrives) {
  answer();
  db->routerIdIs({});
  inet.config->preferLocalIpIs(true);
  profiles()->serverProfileIs("a");
  startImporter();
  start(inet);
  EXPECT_EQ(lte.exported(), kLocal);
  db->routerIdIs(ip("10.1.2.3"));
  EXPECT_EQ(inet.exported(), kLocal);
  EXPECT_EQ(lte.exported(), kAnswered);
}

// The owner tries the answer that the client holds again, and turns it down: it prefers its local
// address, or the answer is to another port than its own. An importer judges it as it would at a
// start, by its own port and its own preference.
struct HeldAnswerCase {
  const char* story;
  bool ownerPrefersLocal;
  bool importerPrefersLocal;
  bool importerHasIpsec;  ///< Then its port is 4500, and the owner's 4793.
  // Expected both after the owner gets a profile again and after the importer restarts.
  const char* importerExports;
};

// GoogleTest finds this by argument-dependent lookup and names the story in a failure.
void PrintTo(const HeldAnswerCase& story, std::ostream* out) { *out << story.story; }

class HeldAnswer : public StunExport, public testing::WithParamInterface<HeldAnswerCase> {};

TEST_P(HeldAnswer, ReachesTheImporterWheneverTheOwnerTriesItAgain) {
  const HeldAnswerCase& story = GetParam();
  inet.config->preferLocalIpIs(story.ownerPrefersLocal);
  lte.config->preferLocalIpIs(story.importerPrefersLocal);
  if (story.importerHasIpsec) lte.info->dynamicIpsecStateIs(IpsecConfigState::ipsec);
  const std::string local = story.importerHasIpsec ? "10.0.1.2:4500 localIntfIp" : kLocal;
  profiles()->serverProfileIs("west");
  start(inet);
  startImporter();
  answer(story.importerHasIpsec ? 4500 : kDefaultUdpPort);
  EXPECT_EQ(lte.exported(), story.importerPrefersLocal ? local : kAnswered);

  // This takes the only profile away, so STUN no longer decides the endpoint; the answer itself
  // stays with the client. The new profile "east" then makes the owner try it again.
  const auto map = inet.config->intfStunConfigDel(eth1);
  EXPECT_EQ(lte.exported(), local);
  inet.config->intfStunConfigIs(eth1)->serverProfileIs("east");
  EXPECT_EQ(lte.exported(), story.importerExports);

  // A machine removes its exports when it goes, so the old one must be gone before the new one
  // writes.
  lte.sm = nullptr;
  startImporter();
  EXPECT_EQ(lte.exported(), story.importerExports);
}

// The cases are named by index because GoogleTest allows no spaces or apostrophes in test names.
INSTANTIATE_TEST_SUITE_P(
    Stories, HeldAnswer,
    testing::Values(HeldAnswerCase{"the owner prefers its local address", true, false, false,
                                   "203.0.113.9:6000 stunPublicIp"},
                    HeldAnswerCase{"the answer is to the importer's port", false, false, true,
                                   "203.0.113.9:6000 stunPublicIp"},
                    HeldAnswerCase{"the importer prefers its local address too", true, true, false,
                                   "10.0.1.2:4793 localIntfIp"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(StunExport, ImportsOfOwnOrUnknownWanIdsDoNoHarm) {
  start(inet);
  inet.info->importedLocalWanInfoIs(kWan, {"inet"});
  // No group owns WAN id 9, so there is no local endpoint to export for it.
  inet.info->importedLocalWanInfoIs(RovaWanId(9), {"gone"});
  EXPECT_EQ(inet.info->importedLocalWanInfo(kWan).version, 0U);
  EXPECT_THAT(keysOf(inet.info->pathGroupExportInfo()), ElementsAre(kWan));
}

}  // namespace
}  // namespace Rova
