/*
 * Runs the show command on a simulated router and compares the JSON that it writes. The command
 * lists only unprogrammed paths, so ShowRouter leaves out the hardware by default to keep its path
 * on the list. Changes to the configuration take effect through run(), after which show() returns
 * the text. Tests compare either the whole text or the values of one member. The test for refused
 * parameters calls the command object directly, to see the exception and the untouched output.
 */
#include <unistd.h>

#include "pathgroup/RovaPathGroupDirSm.h"
#include "telemetry/RovaShowCallback.h"
#include "testing/Router.h"

namespace Rova {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Testing::ip;

/// The values of every member of that name, in the order of the document.
std::vector<std::string> valuesOf(const std::string& name, const std::string& json) {
  std::vector<std::string> values;
  // The pattern includes the opening quote of the value, so "state" finds "state":"arpPending" but
  // not a member that holds a number or an object.
  const std::string opening = fmt::format(R"("{}":")", name);
  for (auto at = json.find(opening); at != std::string::npos; at = json.find(opening, at)) {
    at += opening.size();
    // The value ends at the next quote. One with an escaped quote would be cut short, so names of
    // that kind are compared as text instead.
    values.push_back(json.substr(at, json.find('"', at) - at));
  }
  return values;
}

/// One path, which stays unprogrammed unless the hardware is there.
class ShowRouter : public Testing::Router {
 public:
  explicit ShowRouter(std::set<Neighbour> without = {Neighbour::hardware})
      : Router({.without = std::move(without)}) {
    intfIs("Ethernet1", "10.0.1.2/24");
    localIntfIs("inet", "Ethernet1");
    staticViaIs("inet", "192.0.2.1", "198.51.100.1");
    start();
    run();
  }

  void peerNameIs(const std::string& name) {
    group("inet")->remoteViaConfigIs(ip("192.0.2.1"))->peerNameIs(name);
    run();
  }
};

TEST(ShowCommand, WritesOneLineOfCompactJson) {
  ShowRouter router;
  router.peerNameIs("branch");
  EXPECT_EQ(router.show(),
            R"({"rovaPeers":{"192.0.2.1":{"peerName":"branch","rovaGroups":{"inet":{"rovaPaths":{)"
            R"("path1":{"source":"10.0.1.2","destination":"198.51.100.1","state":"arpPending",)"
            R"("rovaSessions":{"0":{"active":false,"seconds":0}},"pathType":"static"}}}}}}})"
            "\n");
}

TEST(ShowCommand, LeavesOutPathsThatAreProgrammed) {
  ShowRouter router(std::set<Neighbour>{});
  // Without this check an empty list could also mean that the path was never made.
  ASSERT_TRUE(router.statusOf("10.0.1.2", "198.51.100.1")->programmed());
  EXPECT_EQ(router.show(), "{\"rovaPeers\":{}}\n");
}

TEST(ShowCommand, EscapesWhateverANameHolds) {
  ShowRouter router;
  // The length is given because the name holds a zero byte, at which a plain C string would end.
  // The seven bytes are a quote, a backslash, a newline, the zero, an invalid 0xff and the two
  // bytes of the last letter.
  router.peerNameIs(std::string("\"\\\n\0\xff\u00e9", 7));
  // The final byte 0xc3 opens a two-byte UTF-8 character that never comes, so it has to be
  // replaced as well.
  const std::string group("g\"\x01\xc3", 4);
  router.intfIs("Ethernet2", "10.0.2.2/24");
  router.localIntfIs(group, "Ethernet2");
  router.staticViaIs(group, "192.0.2.1", "198.51.100.2");
  router.run();
  const std::string json = router.show();
  // The zero byte is written as an escape and 0xff becomes the replacement character, while the
  // valid letter after it passes unchanged.
  EXPECT_THAT(json, HasSubstr(R"("peerName":"\"\\\n\u0000)"
                              "\uFFFD\u00e9\","));
  EXPECT_THAT(json, HasSubstr(R"("rovaGroups":{"g\"\u0001)"
                              "\uFFFD\":{\"rovaPaths\""));
}

TEST(ShowCommand, GathersThePathsOfAPeerByGroup) {
  ShowRouter router;
  router.intfIs("Ethernet2", "10.0.2.2/24");
  router.localIntfIs("inet", "Ethernet2");
  router.intfIs("Ethernet3", "10.0.3.2/24");
  router.localIntfIs("dark fibre", "Ethernet3");
  router.staticViaIs("dark fibre", "192.0.2.1", "198.51.100.1");
  router.run();
  const auto path = [](int index, int source) {
    // Doubled braces are how fmt writes a single one.
    return fmt::format(R"("path{}":{{"source":"10.0.{}.2","destination":"198.51.100.1",)"
                       R"("state":"arpPending","rovaSessions":{{"0":{{"active":false,)"
                       R"("seconds":0}}}},"pathType":"static"}})",
                       index, source);
  };
  // The groups come in the order of their names and not of their path numbers: path 3 in "dark
  // fibre" stands before paths 1 and 2 in "inet".
  EXPECT_EQ(
      router.show(),
      R"({"rovaPeers":{"192.0.2.1":{"peerName":"","rovaGroups":{"dark fibre":{"rovaPaths":{)" +
          path(3, 3) + R"(}},"inet":{"rovaPaths":{)" + path(1, 1) + "," + path(2, 2) + "}}}}}}\n");
}

TEST(ShowCommand, APeerWithoutStatusHasNoName) {
  ShowRouter router;
  router.peerNameIs("branch");
  // The name is still configured, but the command takes it from the peer status. The path stays on
  // the list with an empty name.
  router.state().peerStatus()->peerStatusEntryDelAll();
  EXPECT_THAT(valuesOf("peerName", router.show()), ElementsAre(""));
}

TEST(ShowCommand, TellsWhatAPathWaitsFor) {
  const Via via{.hop = ip("10.0.1.1").v4Addr(), .intfId = Testing::intf("Ethernet1")};
  const std::tuple<const char*, Via, U32, const char*> cases[] = {
      {"", {}, ipsecEncapIdNone, "routePending"},
      {"", via, ipsecEncapIdNone, "arpPending"},
      {"aes", {}, 1, "ipsecPending"},
      {"aes", via, ipsecEncapIdNone, "ipsecPending"},
      {"aes", via, ipsecEncapIdPending, "ipsecPending"},
      {"aes", via, ipsecEncapIdNone - 1, "arpPending"},
  };
  ShowRouter router;
  // Without a profile, a missing via means routePending. With one, the same lack reads as
  // ipsecPending even when encapsulation ID 1 is there. A profile and a via still wait for IPsec
  // while the ID is the "none" or the "pending" value; with the ID just below "none", only ARP is
  // left to wait for.
  for (const auto& [profile, pathVia, encapId, state] : cases) {
    router.group("inet")->ipsecProfileIs(profile);
    router.run();
    // Written after run(), so these are the last values set before show() reads them.
    router.state().pathResolutionStatus()->vrfStatus("default")->statusEntryIs(
        {router.indexOf("10.0.1.2", "198.51.100.1"), pathVia, encapId});
    EXPECT_THAT(valuesOf("state", router.show()), ElementsAre(state)) << profile << " " << encapId;
  }
}

TEST(ShowCommand, ListsThePathsThatPassEveryFilter) {
  ShowRouter router;
  // Lets the via learned through BGP form a path, the one that is listed as dynamic below.
  router.group("inet")->remoteDynamicIs(true);
  router.bgpViaIs("inet", "192.0.2.2", 1, "198.51.100.3");
  router.intfIs("Ethernet2", "10.0.2.2/24");
  router.localIntfIs("dark fibre", "Ethernet2");
  router.staticViaIs("dark fibre", "192.0.2.1", "198.51.100.2");
  router.run();
  EXPECT_THAT(valuesOf("pathType", router.show()), ElementsAre("static", "static", "dynamic"));
  EXPECT_EQ(valuesOf("peerName", router.show()).size(), 2);

  // Each path is known by the last digit of its destination.
  const std::pair<const char*, const char*> cases[] = {
      {"", "213"},
      {"pathGroup= colour=red verbose", "213"},
      {"src=10.0.1.2", "13"},
      {"dst=198.51.100.3", "3"},
      {"peer=192.0.2.1", "21"},
      {"pathGroup=\"dark fibre\"", "2"},
      {"pathGroup=INET", ""},
      {"peer=192.0.2.1 pathGroup=inet", "1"},
      {"src=0.0.0.0", ""},
  };
  for (const auto& [params, expected] : cases) {
    std::string listed;
    for (const auto& address : valuesOf("destination", router.show(params))) {
      listed += address.back();
    }
    EXPECT_EQ(listed, expected) << params;
  }
}

TEST(ShowCommand, NamesTheParameterThatItRefusesAndWritesNothing) {
  // An empty address is refused, whereas an empty group name is accepted. A name without an equals
  // sign has no value and is refused for both kinds.
  const std::pair<const char*, const char*> cases[] = {
      {"src=10.0.1", "src: expected an IP address, not '10.0.1'"},
      {"dst=", "dst: expected an IP address, not ''"},
      {"peer=192.0.2.1x", "peer: expected an IP address, not '192.0.2.1x'"},
      {"peer", "peer: expected a value"},
      {"pathGroup", "pathGroup: expected a value"},
  };
  ShowRouter router;
  const SharedState& s = router.state();
  const auto show = rovaShowCallbackFactory("Rova", "showPaths", s.pathConfigDir(), s.peerStatus(),
                                            s.pathResolutionStatus(), s.rovaDb(),
                                            Ptr<const RovaPathGroupDirSm>(&router.directory()));
  // The file closes itself even when a check throws.
  const std::unique_ptr<FILE, decltype(&fclose)> file(std::tmpfile(), &fclose);
  const int fd = fileno(file.get());
  for (const auto& refused : cases) {
    EXPECT_THAT([&] { show->handleCommand(static_cast<U32>(fd), refused.first); },
                testing::ThrowsMessage<Qor::RangeException>(testing::StrEq(refused.second)));
    // The end position is the size of the file, so 0 shows that the parameters are checked before
    // anything is written. The cases share one file, so output from an earlier one would show here
    // too.
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 0) << refused.first;
  }
}

}  // namespace
}  // namespace Rova
