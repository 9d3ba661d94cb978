#include "pathid/JsonRecords.h"
#include "testing/Testing.h"

namespace Rova {
namespace {

using namespace std::string_literals;
using Testing::intf;
using Testing::ip;

TEST(JsonRecords, EndpointsHaveFixedTexts) {
  const std::pair<PathEndpoint, std::string> cases[] = {
      {{RovaWanId(1), ip("10.0.0.2"), {RovaWanId(4294967295), true}},
       R"({"localWanId":1,"remotePeerIp":"10.0.0.2",)"
       R"("remoteWanId":{"wanId":4294967295,"fromRemotePeer":true}})"},
      {{RovaWanId(7), ip("2001:db8::1"), {RovaWanId(0), false}},
       R"({"localWanId":7,"remotePeerIp":"2001:db8::1",)"
       R"("remoteWanId":{"wanId":0,"fromRemotePeer":false}})"},
  };
  for (const auto& [endpoint, text] : cases) {
    EXPECT_EQ(toJson(endpoint), text);
    EXPECT_EQ(pathEndpointFromJson(text), endpoint);
  }
}

TEST(JsonRecords, LocalInterfacesHaveFixedTextsWhateverTheirNamesHold) {
  const std::pair<LocalIntfInfo, std::string> cases[] = {
      {{ip("10.0.0.1"), intf("Ethernet1/2.3"), "mpls"},
       R"({"localIp":"10.0.0.1","localIntf":"Ethernet1/2.3","pgName":"mpls"})"},
      {{{}, intf("Ethernet1"), "a\"b\\\n\0"s},
       R"({"localIp":"","localIntf":"Ethernet1","pgName":"a\"b\\\n\u0000"})"},
      {{{}, {}, "caf\xe9"}, "{\"localIp\":\"\",\"localIntf\":\"\",\"pgName\":\"caf\xe9\"}"},
  };
  for (const auto& [info, text] : cases) {
    EXPECT_EQ(toJson(info), text);
    EXPECT_EQ(localIntfInfoFromJson(text), info);
  }
}

TEST(JsonRecords, ReadsTheZeroLocalAddressAsUnsetAndIgnoresLayout) {
  EXPECT_EQ(
      localIntfInfoFromJson(R"( {"pgName": "g", "x": [], "localIntf": "Et1", "localIp": "::"})"),
      (LocalIntfInfo{{}, intf("Et1"), "g"}));
}

TEST(JsonRecords, WhatIsNoObjectGivesTheEmptyRecord) {
  for (const std::string& text :
       {""s, "{"s, "7"s, "[]"s, "null"s, "{}"s, std::string(200'000, '[')}) {
    EXPECT_FALSE(pathEndpointFromJson(text)) << text;
    EXPECT_FALSE(localIntfInfoFromJson(text)) << text;
  }
}

using Edits = std::vector<std::pair<std::string, std::string>>;

template <class Read>
void expectUnreadable(Read read, const std::string& good, const Edits& edits) {
  ASSERT_TRUE(read(good));
  EXPECT_FALSE(read(good + "x"));
  EXPECT_FALSE(read(good + '\0'));
  for (const auto& [from, to] : edits) {
    const std::string text = std::string(good).replace(good.find(from), from.size(), to);
    EXPECT_FALSE(read(text)) << text;
  }
}

TEST(JsonRecords, OneBadMemberGivesTheEmptyRecord) {
  expectUnreadable(
      pathEndpointFromJson,
      R"({"localWanId":5,"remotePeerIp":"1.1.1.1","remoteWanId":{"wanId":6,"fromRemotePeer":true}})",
      {{"5", "-1"},
       {"5", "4294967296"},
       {"6", "6.5"},
       {"6", R"("6")"},
       {"localWanId", "other"},
       {"remotePeerIp", "other"},
       {"fromRemotePeer", "other"},
       {"1.1.1.1", "1.1.1.256"},
       {"1.1.1.1", R"(1.1.1.1\u0000)"},
       {R"("1.1.1.1")", "1"},
       {"true", "1"},
       {R"({"wanId":6,"fromRemotePeer":true})", "6"}});
  expectUnreadable(localIntfInfoFromJson, R"({"localIp":"1.1.1.1","localIntf":"Et1","pgName":"g"})",
                   {{"1.1.1.1", "nowhere"},
                    {R"("1.1.1.1")", "null"},
                    {R"("Et1")", "1"},
                    {R"("g")", "[]"},
                    {"pgName", "other"}});
}

}  // namespace
}  // namespace Rova
