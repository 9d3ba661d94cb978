/*
 * Checks how the STUN server's bindings become vias, grouped by peer and WAN id, and which binding
 * keys are marked as in use. The tests feed `server` and `db` through bind() and activate(), and
 * start() creates the state machine over these shared objects. Whatever is fed before start()
 * therefore tests the take-up of existing state, and whatever comes later tests the reaction to
 * changes. Results are read from `input`, mostly as text through vias(), and from `user`.
 */
#include "platform/fenna/Reactor.h"
#include "stun/RovaStunInputSm.h"
#include "stun/StunWire.h"
#include "testing/Testing.h"

namespace Rova {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::IsEmpty;
using Tlvs = std::vector<Stun::Tlv>;

Stun::StunResponseKey key(const String& name) { return {name, ip("192.0.2.1")}; }

Tlvs from(const char* peer, U32 wanId, const String& group = "inet") {
  return {StunWire::routerIdTlv(ip(peer).v4Addr()), StunWire::wanIdTlv(RovaWanId(wanId)),
          *StunWire::pgNameTlv(group)};
}

class StunInput : public testing::Test {
 protected:
  void start() { sm = rovaStunInputSmFactory(server, input, db, user); }

  // The key depends on the name alone, so a second call with the same name replaces that binding
  // instead of adding one. The public address is fixed, which leaves the port to tell bindings
  // apart in the results.
  void bind(const String& name, U16 port, const Tlvs& tlvs) {
    server->bindingInfoIs(
        {.key = key(name), .sourceAddress = ip("203.0.113.9"), .sourcePort = port, .tlv = tlvs});
  }

  void activate(const String& name) {
    db->rovaStunBrkeyToActivePathSetIs(key(name))->pathIndexSetIs(RovaPathIndex(1));
  }

  /// Each as "peer/wanId :port by key".
  std::vector<std::string> vias() const {
    std::vector<std::string> texts;
    for (const auto& [peer, config] : input->stunClient()) {
      // A peer has to go together with its last via. Checking it here covers each test that calls
      // vias().
      EXPECT_FALSE(config->via().empty()) << peer << " is left without vias";
      for (const auto& [wanId, via] : config->via()) {
        texts.push_back(
            fmt::format("{}/{} :{} by {}", peer, wanId, via.endpoint.udpPort, via.brkey.name));
      }
    }
    return texts;
  }

  const Ptr<Stun::ServerStatus> server = Fenna::make<Stun::ServerStatus>();
  const Ptr<RovaStunInput> input = rovaStunInputFactory();
  const Ptr<RovaDb> db = rovaDbFactory("db");
  const Ptr<Stun::StunUserStatus> user = Fenna::make<Stun::StunUserStatus>();
  Ptr<RovaStunInputSm> sm;
};

TEST_F(StunInput, AViaLivesAsLongAsItsBinding) {
  start();
  bind("a", 1000, from("10.1.2.3", 7));
  const RovaWanId wanId(7);
  EXPECT_EQ(input->stunClient(ip("10.1.2.3"))->via(wanId),
            (RovaStunEndpoint{wanId, {wanId, ip("203.0.113.9"), 1000}, key("a"), "inet"}));

  bind("b", 2000, from("10.1.2.3", 8));
  bind("a", 1001, from("10.1.2.3", 7));
  // The renewal of "a" moves its via from port 1000 to 1001 and leaves the other WAN id of the
  // same peer alone.
  EXPECT_THAT(vias(), ElementsAre("10.1.2.3/7 :1001 by a", "10.1.2.3/8 :2000 by b"));

  server->bindingInfoDel(key("a"));
  EXPECT_THAT(vias(), ElementsAre("10.1.2.3/8 :2000 by b"));
  server->bindingInfoDel(key("b"));
  EXPECT_THAT(vias(), IsEmpty());
}

TEST_F(StunInput, ABindingThatNamesNoSenderGivesNoViaAndEndsAnEarlierOne) {
  start();
  const Tlvs good = from("10.1.2.3", 7);
  // In order: no attributes, a router id alone, a WAN id alone, a zero router id, a zero WAN id,
  // and a WAN id whose length says 4 while its value has one byte.
  for (const Tlvs& bad : {Tlvs(), Tlvs{good[0]}, Tlvs{good[1]}, from("0.0.0.0", 7),
                          from("10.1.2.3", 0), Tlvs{good[0], {0xfffc, 4, "7"}}}) {
    SCOPED_TRACE(Qor::toText(bad));
    bind("a", 1000, bad);
    EXPECT_THAT(vias(), IsEmpty());
    // The second half of each case: a good binding gives a via first, and the bad one under the
    // same key must then take it away.
    bind("a", 1000, good);
    bind("a", 1000, bad);
    EXPECT_THAT(vias(), IsEmpty());
    server->bindingInfoDel(key("a"));
  }
}

TEST_F(StunInput, TheGroupNameIsOptionalAndMereData) {
  const TraceCapture traces("RovaStunInputSm");
  start();
  const auto groupName = [&] {
    return input->stunClient(ip("10.1.2.3"))->via(RovaWanId(7)).pgName;
  };
  // The explicit length of 13 keeps the zero byte and the 0xff after it, and the braces would
  // matter to anything that took the name for a format string.
  const std::string hostile("{} {9:s} %n\0\xff", 13);
  Tlvs tlvs = from("10.1.2.3", 7, hostile);
  bind("a", 1000, tlvs);
  EXPECT_EQ(groupName(), hostile);

  // from() puts the group name last, so this removes just that attribute.
  tlvs.pop_back();
  bind("a", 1000, tlvs);
  EXPECT_EQ(groupName(), "");
}

TEST_F(StunInput, ABindingThatChangesItsSenderStartsAfresh) {
  start();
  bind("a", 1000, from("10.1.2.3", 7));
  activate("a");
  bind("a", 1001, from("10.1.2.3", 7));
  // A new port from the same sender keeps the key in use. Below, a new WAN id ends that, although
  // the test itself never removes the active path.
  EXPECT_THAT(user->brkeysInUse(), ElementsAre(key("a")));

  bind("a", 1001, from("10.1.2.3", 8));
  EXPECT_THAT(vias(), ElementsAre("10.1.2.3/8 :1001 by a"));
  EXPECT_THAT(user->brkeysInUse(), IsEmpty());
  bind("a", 1001, from("10.9.9.9", 8));
  EXPECT_THAT(vias(), ElementsAre("10.9.9.9/8 :1001 by a"));
}

TEST_F(StunInput, TheViaOutlivesTheExpiryOfBindingsFromBeforeARebinding) {
  start();
  bind("a", 1000, from("10.1.2.3", 7));
  bind("c", 2000, from("10.1.2.3", 7));
  // All three bindings name the same sender, and the via comes from "b", the latest. Neither the
  // end of "a", which has the active path, nor that of "c" may disturb it.
  bind("b", 3000, from("10.1.2.3", 7));
  activate("a");
  for (const char* expired : {"a", "c"}) {
    server->bindingInfoDel(key(expired));
    EXPECT_THAT(vias(), ElementsAre("10.1.2.3/7 :3000 by b"));
  }
  // The entry made by activate("a") went with its binding.
  EXPECT_THAT(db->rovaStunBrkeyToActivePathSet(), IsEmpty());
}

TEST_F(StunInput, TheViaFallsBackOnAnotherBindingWithoutAGap) {
  start();
  bind("a", 1000, from("10.1.2.3", 7));
  bind("b", 2000, from("10.1.2.3", 7));
  bind("c", 3000, from("10.1.2.3", 7));
  std::vector<int> ports;
  const auto observer = Fenna::make<Fenna::Observer>();
  observer->watch(input->stunClient(ip("10.1.2.3")), RovaStunViaConfig::viaId,
                  [&](RovaWanId, const RovaStunEndpoint*, const RovaStunEndpoint* now) {
                    // Port 0 stands for a via that is gone, so a gap between two bindings would
                    // show up as a 0 before the last element.
                    ports.push_back(now ? now->endpoint.udpPort : 0);
                  });

  for (const char* expired : {"c", "b", "a"}) server->bindingInfoDel(key(expired));
  EXPECT_THAT(ports, ElementsAre(2000, 1000, 0));
  EXPECT_THAT(vias(), IsEmpty());
}

TEST_F(StunInput, TakesUpWhatIsThereAndLeavesNothingBehind) {
  bind("a", 1000, from("10.1.2.3", 7));
  bind("b", 2000, from("10.1.2.3", 7));
  bind("c", 3000, from("10.4.5.6", 1));
  activate("b");
  // A key in use that no binding backs has to be dropped at the start.
  user->brkeysInUseIs(key("stale"));
  start();
  EXPECT_THAT(vias(), ElementsAre("10.1.2.3/7 :2000 by b", "10.4.5.6/1 :3000 by c"));
  EXPECT_THAT(user->brkeysInUse(), ElementsAre(key("b")));

  activate("c");
  db->rovaStunBrkeyToActivePathSetDel(key("b"));
  EXPECT_THAT(user->brkeysInUse(), ElementsAre(key("c")));

  // This releases the fixture's reference to the state machine, whose end has to clear the vias,
  // the keys in use and the active path of "c".
  sm = nullptr;
  EXPECT_THAT(vias(), IsEmpty());
  EXPECT_THAT(user->brkeysInUse(), IsEmpty());
  EXPECT_THAT(db->rovaStunBrkeyToActivePathSet(), IsEmpty());
}

}  // namespace
}  // namespace Rova
