/*
 * Pins the byte layout of the transaction id and of the attributes that routers add to their STUN
 * requests, and then the reverse way, in which senderOf() finds the sender in a list of
 * attributes. Expected values are written out as bytes, because both ends must agree on them.
 */
#include "stun/StunWire.h"
#include "testing/Testing.h"

namespace Rova::StunWire {
namespace {

using namespace std::string_literals;
using Stun::Tlv;
using Testing::ip;

TEST(StunWire, WritesTheBytesThatPeersExpect) {
  // The high bits are set on purpose, so that a sign extension or a swapped byte order would show.
  // The id is the WAN id, the router id and four zero bytes, 12 bytes in all.
  const RovaWanId wanId(0x80c0e007);
  const Kerno::IpAddr routerId = ip("200.1.2.3").v4Addr();

  EXPECT_EQ(transactionId(wanId, routerId).hexString(), "80c0e007c801020300000000");
  EXPECT_EQ(wanIdOf(transactionId(wanId, routerId)), wanId);
  EXPECT_EQ(routerIdTlv(routerId), (Tlv{0xfffa, 4, "\xc8\x01\x02\x03"}));
  EXPECT_EQ(pgNameTlv("lte"), (Tlv{0xfffb, 3, "lte"}));
  // The suffix keeps the zero bytes, at the first of which a plain literal would end. In the next
  // line, 4500 is 0x1194.
  EXPECT_EQ(wanIdTlv(RovaWanId(7)), (Tlv{0xfffc, 4, "\0\0\0\x07"s}));
  EXPECT_EQ(sourcePortTlv(4500), (Tlv{0xffff, 2, "\x11\x94"}));
}

TEST(StunWire, AGroupNameIsLeftOutRatherThanCutShort) {
  const std::string longest(65535, 'x');
  EXPECT_EQ(pgNameTlv(longest), (Tlv{0xfffb, 65535, longest}));
  // One character more would no longer fit the 16-bit length, so there is no attribute at all.
  EXPECT_FALSE(pgNameTlv(longest + 'x'));
}

TEST(StunWire, TheLastNumbersAndTheFirstNameCount) {
  const std::vector<Tlv> tlvs{{0xfffa, 4, "\x0a\x01\x02\x03"},
                              {0xfffb, 3, "a\0b"s},
                              {0xfffc, 4, "\0\0\0\x07"s},
                              {0xfffa, 4, "\xc8\xff\x80\x01"},
                              {0xfffb, 4, "mpls"},
                              {0xfffc, 4, "\x01\xff\x80\x08"},
                              {0x8022, 4, "junk"},
                              {0xffff, 2, "\x11\x94"}};
  const Sender sender = senderOf(tlvs);
  EXPECT_EQ(sender.routerId, ip("200.255.128.1"));
  EXPECT_EQ(sender.wanId, RovaWanId(0x01ff8008));
  EXPECT_EQ(sender.pgName, "a\0b"s);
}

TEST(StunWire, NumbersOfAnotherSizeAreSkipped) {
  // In the first five, the stated length and the size of the value disagree. In the last two they
  // agree, but are not 4.
  const std::pair<U16, String> malformed[] = {{4, ""},     {4, "abc"},   {4, "abcde"}, {0, "abcd"},
                                              {5, "abcd"}, {5, "abcde"}, {2, "ab"}};
  for (const auto& [length, value] : malformed) {
    SCOPED_TRACE(fmt::format("length {}, value '{}'", length, value));
    std::vector<Tlv> tlvs{{0xfffa, length, value}, {0xfffc, length, value}};
    EXPECT_FALSE(senderOf(tlvs).routerId);
    EXPECT_FALSE(senderOf(tlvs).wanId);

    // Good numbers go in front of the malformed ones. Although the last number counts, a skipped
    // one must not erase an earlier good one.
    tlvs.insert(tlvs.begin(), {routerIdTlv(ip("10.1.2.3").v4Addr()), wanIdTlv(RovaWanId(7))});
    EXPECT_EQ(senderOf(tlvs).routerId, ip("10.1.2.3"));
    EXPECT_EQ(senderOf(tlvs).wanId, RovaWanId(7));
  }
}

}  // namespace
}  // namespace Rova::StunWire
