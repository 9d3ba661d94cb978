/*
 * Checks that values survive the trip to text and back, order and hash by their contents, and
 * refuse bad input with a telling message. Further tests use paths such as `leaf[l]/size` to set,
 * read and delete attributes of entities by name. These rely on the type registration made while
 * the program's constants are initialised.
 */
#include <thread>

#include "platform/halvo/Halvo.h"
#include "platform/qor/Dir.h"
#include "platform/qor/TypeModule.h"
#include "platform/sorn/Sorn.h"
#include "platform/stun/Stun.h"
#include "platform/tests/Fixtures.h"
#include "platform/vrf/Vrf.h"

namespace Sample {
namespace {

using Kerno::IpGenAddr;
using Qor::fromText;
using Qor::toText;
using testing::ElementsAre;
using testing::HasSubstr;
using Testing::ip;
using testing::ThrowsMessage;

// Initialising this constant registers the types; its value is not read.
const bool kRegistered = Qor::qorModuleIs<Leaf, Tree>("Sample");

template <class T, class Error = Qor::RangeException>
void expectRefused(std::string_view text, const std::string& message) {
  // Matches part of the message and also accepts exceptions derived from Error, which
  // ThrowsMessage catches by reference.
  EXPECT_THAT([&] { fromText<T>(text); }, ThrowsMessage<Error>(HasSubstr(message))) << text;
}

TEST(Value, EveryFieldCountsInEqualityOrderTruthAndHash) {
  // Name outranks level and level outranks colour, so a tag with just a blue colour sorts below
  // one with just level 1. Byte 0xff sorts above "a", as bytes compare unsigned.
  const std::vector<Tag> ascending{
      {}, {.colour = Colour::blue}, {.level = Level(1)}, {.name = "a"}, {.name = "\xff"}};
  EXPECT_FALSE(ascending.front());
  for (std::size_t i = 1; i < ascending.size(); ++i) {
    EXPECT_TRUE(ascending[i]);
    EXPECT_LT(ascending[i - 1], ascending[i]);
    EXPECT_NE(ascending[i].hash(), Tag().hash());
    EXPECT_NE(ascending[i].hash(1), ascending[i].hash(2));
  }
}

TEST(Value, TextReadsBackWhateverBytesItHolds) {
  EXPECT_EQ(toText(Tag{"x", Level(3), Colour::green}),
            "Sample::Tag(name=x, level=3, colour=green)");
  // Names that look like the text syntax must come back unchanged. The last is given its length,
  // 3, because a plain literal would end at its zero byte.
  for (const std::string& name : Events{"", "a b", "a=1), [", "\"\\x41", {"\0\xff\n", 3}}) {
    const Stun::StunBindingResponse binding{
        .key = {name, ip("2001:db8::1")}, .transactionId = {{0xab, 1}}, .tlv = {{1, 2, name}, {}}};
    EXPECT_EQ(fromText<Stun::StunBindingResponse>(toText(binding)), binding);
    EXPECT_EQ(fromText<Kerno::IntfId>(toText(Kerno::IntfId(name))), Kerno::IntfId(name));
  }
  // Spaces are skipped, a field by position may precede one by name, 7 is read as blue, and the
  // omitted level keeps its default.
  EXPECT_EQ(fromText<Tag>(" ( x , colour = 7 ) "), (Tag{.name = "x", .colour = Colour::blue}));
}

TEST(Value, BadTextAndBadValuesSayWhatIsWrong) {
  expectRefused<Tag, Qor::ParseException>("Sample::Other(name=x)", "expected Sample::Tag(name,");
  expectRefused<Tag, Qor::ParseException>("(size=1)", "one of name, level, colour");
  expectRefused<Tag, Qor::ParseException>("(x, 1, pink)", "colour: expected a Colour (red, green,");
  expectRefused<Tag>("(x, 1, red, 4)", "no further field");
  expectRefused<Tag>("(x) y", "the end of the text");
  expectRefused<Tag>("(\"x\\", "a closing quote");
  expectRefused<Tag>("(level=10)",
                     "level: Sample::Level::value < Sample::Level::min or > "
                     "Sample::Level::max not allowed");
  expectRefused<U16>("65536", "not in 0 to 65535");
  expectRefused<U64>("-1", "an unsigned number");
  expectRefused<S16>("-32769", "not in -32768 to 32767");
  expectRefused<double>("nan", "a number");
  // One above the limit; 9194 is accepted below. VRF names are tried the same way, with 101
  // characters and then 100.
  expectRefused<Sorn::PathMtu>(
      "9195",
      "Sorn::PathMtu::value < Sorn::PathMtu::minMtu or > Sorn::PathMtu::maxMtu not allowed");
  expectRefused<Vrf::VrfId>("0x1000000", "VrfId::value > 0x00ffffff not allowed");
  expectRefused<L3::VrfName>(std::string(101, 'v'), "Qor::String::bytes > maxLength() not allowed");
  expectRefused<Kerno::IpAddrWithMask>("10.0.0.1/33", "not in 0 to 32");
  // The last text is nine bytes: a valid address, a zero byte and an x. A reader that stopped at
  // the zero would wrongly accept it.
  for (const std::string& text : Events{"10.0.0", "256.0.0.1", "host", ":::", {"1.1.1.1\0x", 9}}) {
    expectRefused<IpGenAddr, Qor::ParseException>(text, "an IP address");
  }
  EXPECT_EQ(fromText<Sorn::PathMtu>("9194").value(), 9194);
  EXPECT_EQ(fromText<L3::VrfName>(std::string(100, 'v')).stringValue().size(), 100U);
}

TEST(Value, AddressesKeepTheirFamilyAndOrderByNumber) {
  const Events ascending{"", "0.0.0.0", "9.255.0.0", "10.0.0.1", "::", "::1", "2001:db8::"};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    EXPECT_EQ(ip(ascending[i]).stringValue(), ascending[i]);
    EXPECT_EQ(static_cast<bool>(ip(ascending[i])), i > 0);
    EXPECT_TRUE(i == 0 || ip(ascending[i - 1]) < ip(ascending[i])) << ascending[i];
  }
  EXPECT_EQ(ip("10.0.0.1").v4Addr().value32(), 0x0a000001U);
  EXPECT_FALSE(ip("2001:db8::").v4Addr());
}

TEST(Value, StringsGoByTheirBytesAndCopiesOutliveTheOriginal) {
  using Fenna::String;
  const std::vector<String> rising{"", "a", std::string("a\0b", 3), "ab", "\xff"};
  for (std::size_t at = 0; at < rising.size(); ++at) {
    auto original = std::make_unique<String>(rising[at].stringValue());
    String copy = "overwritten";
    copy = *original;
    // The original goes before the comparisons, so `copy` has to keep its bytes without it.
    original.reset();
    for (std::size_t other = 0; other < rising.size(); ++other) {
      EXPECT_EQ(copy <=> rising[other], at <=> other);
      EXPECT_EQ(copy == rising[other], at == other);
    }
    EXPECT_EQ(copy.empty(), at == 0);
  }
}

TEST(Value, StringsThatThreadsShareCountTheirCopiesLikeNodes) {
  // Set before the second thread starts and cleared after it has joined, so the mode does not
  // change while both threads copy.
  Fenna::ThreadControl::tsp_ = true;
  const Fenna::String shared = std::string(40, 's');
  const auto copyOften = [&] {
    for (int round = 0; round < 1'000; ++round) std::vector<Fenna::String>(2'000, shared);
  };
  std::thread other(copyOften);
  copyOften();
  other.join();
  Fenna::ThreadControl::tsp_ = false;
  // A lost count frees the bytes too early, or never.
  EXPECT_EQ(shared.stringValue(), std::string(40, 's'));
}

TEST(Value, InterfacesHaveAStableHashAndKnowTheirParent) {
  EXPECT_EQ(Kerno::IntfId("Ethernet1").hash(), 2808950194U);
  EXPECT_EQ(Kerno::IntfId("Ethernet1/2").shortName(), "Et1/2");
  // A dot alone makes no sub-interface: "a.b" is its own parent, and so is the empty name. `name
  // != parent` thus serves as the expected answer.
  for (const auto& [name, parent] : std::vector<std::pair<std::string, std::string>>{
           {"Ethernet1.100", "Ethernet1"}, {"Ethernet1", "Ethernet1"}, {"a.b", "a.b"}, {"", ""}}) {
    EXPECT_EQ(Kerno::SubIntfId::isSubIntfId(Kerno::IntfId(name)), name != parent) << name;
    EXPECT_EQ(Kerno::SubIntfId::parentIntfId(Kerno::IntfId(name)).stringValue(), parent);
  }
}

TEST(Value, DedupHandlesAreSharedOrderedByAddressAndLeaveWithTheirLastUser) {
  const auto table = Fenna::make<Halvo::HalvoEndpointDedupTable>();
  Qor::Set<Fenna::Ptr<const Halvo::HalvoEndpoint>> handles;
  for (const char* addr : {"10.0.0.2", "10.0.0.3", "10.0.0.1", "10.0.0.2"}) {
    handles.insert(table->dedup(ip(addr)));
  }
  EXPECT_EQ(toText(handles), "[10.0.0.1, 10.0.0.2, 10.0.0.3]");
  handles.erase(table->dedup(ip("10.0.0.2")));
  EXPECT_EQ(table->size(), 2U);
}

TEST(TypeTable, ReachesEveryKindOfAttributeByName) {
  const auto tree = Tree::TreeIs();
  Qor::setByPath(*tree, "title", "two words");
  Qor::setByPath(*tree, "member[a/b]");
  // Quotes let the key contain the closing bracket. The value is escaped text for the single byte
  // 0xff, which is not valid UTF-8 and therefore reads back as U+FFFD.
  Qor::setByPath(*tree, R"(note["]"])", R"("\xff")");
  Qor::setByPath(*tree, "tag[t]", "(level=2)");
  Qor::setByPath(*tree, "leaf[l]/size", "-3");
  EXPECT_EQ(tree->title(), "two words");
  EXPECT_EQ(Qor::getByPath(*tree, "member"), R"(["a/b"])");
  EXPECT_EQ(Qor::getByPath(*tree, R"(note["]"])"), "\"\uFFFD\"");
  EXPECT_EQ(Qor::getByPath(*tree, "tag"), R"({"t":{"name":"t","level":2,"colour":"red"}})");
  EXPECT_EQ(Qor::getByPath(*tree, "leaf[l]"), R"({"name":"l","size":-3})");
  EXPECT_EQ(Qor::getByPath(*tree, "leaf[absent]/size"), "null");

  // Deleting a plain attribute brings back its default, here 5; a whole collection can go at once,
  // and an absent leaf is no error.
  for (const char* path : {"leaf[l]/size", "member[a/b]", "tag", "leaf[absent]/size"}) {
    Qor::delByPath(*tree, path);
  }
  EXPECT_EQ(tree->leaf("l")->size(), 5);
  EXPECT_TRUE(tree->member().empty() && tree->tag().empty());
  EXPECT_EQ(tree->typeData().attribute("lookalike").id(), 258);
}

TEST(TypeTable, ABadPathOrValueChangesNothing) {
  struct Case {
    const char* path;
    Qor::Optional<std::string_view> value;
    const char* message;
  };
  // One tree serves all the cases, so a leaf created on the way to a failure would show up.
  const auto tree = Tree::TreeIs();
  for (const Case& bad : std::vector<Case>{
           {"leaf[l]/colour", "1", "Sample::Leaf has no attribute 'colour'; it has name, size"},
           {"leaf[l]/size", "big", "a whole number"},
           {"leaf[l]/name", "m", "name is fixed"},
           {"leaf[l]/size", {}, "size needs a value"},
           {"leaf[l]", "1", "leaf takes no value"},
           {"leaf/size", "1", "needs a [key]"},
           {"leaf[l", {}, "closing ']'"},
           {"leaf[l]size", {}, "expected '/'"},
           {"title[x]", "1", "takes no [key]"},
           {"title/x", "1", "no attributes of its own"},
           {"graft[g]/size", "1", "only its owner can attach it"}}) {
    EXPECT_THAT([&] { Qor::setByPath(*tree, bad.path, bad.value); },
                ThrowsMessage<Qor::Exception>(HasSubstr(bad.message)));
    EXPECT_TRUE(tree->leaf().empty() && tree->title().empty()) << bad.path;
  }
}

TEST(TypeTable, ADirectoryMakesItsOwnEntriesAndChecksTheirType) {
  const auto dir = Qor::Dir::DirIs();
  dir->newEntry = [] { return Tree::TreeIs(); };
  Qor::setByPath(*dir, "entry[t]/title", "x");
  EXPECT_EQ(dir->entityPtr<Tree>("t")->title(), "x");
  // The entry exists but is a Tree, so asking for a Leaf gives null, and no entry is added.
  EXPECT_EQ(dir->entityPtr<Leaf>("t"), nullptr);
  EXPECT_THAT(Testing::keysOf(dir->entry()), ElementsAre("t"));
}

}  // namespace
}  // namespace Sample
