/// The router that is churned, with the few facts about its past that excuse a difference from
/// what its inputs say.
#pragma once

#include <random>

#include "testing/Router.h"

namespace Rova::Churn {

class Dice {
 public:
  explicit Dice(U64 seed) : engine_(seed) {}

  U32 below(std::size_t bound) { return engine_() % bound; }
  U32 between(U32 first, U32 last) { return first + below(last - first + 1); }
  bool percent(U32 chance) { return below(100) < chance; }

  template <class T>
  T oneOf(std::initializer_list<T> choices) {
    return choices.begin()[below(choices.size())];
  }

 private:
  std::mt19937_64 engine_;
};

/// What the runs have come across. The test demands some of each, or it would prove nothing.
QOR_ENUM(Sight, path, importedPath, securedPath, parkedPath, noPathIndex, noWanId, noLbId, yield,
         busyRestart, damageReported, frozenMember, frozenPath, deafPath, rekeyedPath, awayPath,
         wholeByName, check, comparison, publicAddressOfTheOtherKind, serverProfilesOfAnEarlierMap);
using Tally = std::array<U64, static_cast<std::size_t>(Sight::serverProfilesOfAnEarlierMap) + 1>;

/// A broken rule. It ends the run.
struct Finding {
  std::string rule;
  std::string detail;
};

#define CHURN_DEMAND(condition, rule, ...) \
  ((condition) ? void() : throw Finding{rule, fmt::format(__VA_ARGS__)})

/// One pair's wish for a path.
using ClaimId = std::pair<PathEndpoint, RovaPathViaPair>;

/// A member interface whose VRF has left the hardware. The library keeps what the member had then,
/// its endpoint or none, until it takes the member up again: once that VRF is whole and the member
/// fits it, or the VRF that its interface has moved to is whole and it waits for it, or its
/// address, configuration or status changes while its interface's VRF is in the hardware.
struct FrozenMember {
  LocalIntfInfo member;
  Kerno::IpGenAddr ip;
  L3::VrfName vrfName;  ///< The VRF that it was an endpoint in.
  U32 vrfId;            ///< That VRF's id then.
  /// The VRF's id had no name when the VRF left the hardware, and has had none since: a pairing of
  /// the moment before waits for one, and goes to whichever VRF the id names first.
  bool pairingsWaitForAName;
  /// The places of its paths when it froze, and the VRFs that the id has named since, the member's
  /// own included, with the empty name where one of them had no path tables then.
  std::set<L3::VrfName> namesOfItsId;
  /// The ids that a pairing gives its paths meanwhile: the default VRF's while its interface's VRF
  /// is out of the hardware, and the one that the hardware has for that VRF while it is in.
  std::set<U32> pairedIds;
  /// The claims that it had when it froze, with their keys then: only those may keep its VRF id.
  std::map<ClaimId, std::set<PathKey>> claimsAtFreeze;
};

class Rig : public Testing::Router {
 public:
  Rig(const HostOptions& options, bool tight, Tally& tally);
  ~Rig();

  /// Whether the limits are so low that the pools may run out.
  bool isTight() const { return tight_; }
  void saw(Sight sight, U64 times = 1) const { tally_[static_cast<std::size_t>(sight)] += times; }

  /// Runs tasks until none is due, or `most` have run. Each yields with that chance where it may.
  bool runTasks(U32 most, U32 yieldPercent = 0, U64 seed = 0);
  /// Starts the library anew if need be, and runs it until it is idle.
  void settle(U32 yieldPercent = 0, U64 seed = 0);
  /// Call it after every event.
  void takeNotes();

  /// A running STUN client gets an answer to each request, through the NAT as it maps at present.
  void answerStunRequests();
  void rebindNat() { ++natGeneration_; }
  Ptr<Stun::ClientAppStatus> stunClient() const;

  /// Two groups have listed the interface or address at once. The last to claim it has it, and
  /// nobody after that one has let go.
  bool wasContested(const std::string& member) const { return contested_.contains(member); }
  /// The claim was parked, and another has taken its place: one is remembered per key.
  bool wasCrowdedOut(const ClaimId& claim) const;
  /// The interface holds the address as its primary one only, while it is a member of a group or
  /// as it did while it was one. A group that lists the address has it as an endpoint there only
  /// if it did before, or found it there when it took the address up.
  bool holdsAsMemberPrimary(const Kerno::IntfId& intf, const Kerno::IpGenAddr& ip) const;
  /// The frozen members that keep an endpoint, by WAN id.
  std::map<RovaWanId, FrozenMember> frozenMembers() const;
  /// Whether the library keeps the member interface as it was, with or without an endpoint.
  bool isFrozen(const Kerno::IntfId& intf) const;
  /// The VRFs where a path whose key carries the id may be configured: those that the id has named
  /// since its VRF was last whole there, or since the library started, and the empty name where
  /// one of them had no path tables then.
  std::set<L3::VrfName> placesOf(U32 vrfId) const;
  /// Those of one path, which its VRF's return may have left where it was.
  std::set<L3::VrfName> placesOf(const RovaPathInfo& path) const;
  /// The VRF that has the id in the world; empty for none. Not from the VRF id map, which may be
  /// damaged: the world keeps one VRF to an id.
  L3::VrfName vrfNamed(U32 vrfId) const;
  /// The name that the VRF id map gives the id, damaged or not; empty for none.
  L3::VrfName nameOfId(U32 vrfId) const;
  /// Whether the id has a name that the library can read.
  bool readsAName(U32 vrfId) const;

  /// What the hardware and IPsec said of a path when its id last named where it is configured:
  /// since then it has heard nothing of them.
  struct Heard {
    PathKey key;
    bool programmed;
    bool connected;
  };
  /// None where the path hears, or is not known to have heard.
  const Heard* heardBeforeDeafness(RovaPathIndex index, const PathKey& key) const;

 private:
  class ParkingWatch;
  class MemberWatch;
  class VrfWatch;
  class ProfileWatch;

  /// What the library gives a member interface, whichever group lists it.
  struct MemberNote {
    Ptr<const Ip::IpIntfStatus> status;
    Kerno::IpGenAddr ip;  ///< Of its endpoint; unset for none.
    String holder;        ///< The group that has the endpoint.
    L3::VrfName vrfName;
    U32 vrfId = 0;
    bool frozen = false;
    /// The groups that list it and that the library has made: one that it makes takes it in.
    std::set<String> madeGroups;
    bool pairingsWaitForAName = false;
    std::set<L3::VrfName> namesOfItsId;
    std::set<U32> pairedIds;
    std::map<ClaimId, std::set<PathKey>> claimsAtFreeze;
  };

  /// Of one interface: the groups that list it, with their configuration of it.
  using Listings = std::set<std::pair<String, LocalIntfConfig>>;

  // Member interfaces and VRFs (Members.cpp).

  void watchMembersAndVrfs();
  /// After every change of an address, an interface's VRF or a VRF's tables, and after every event:
  /// a composite event may change all of them.
  void noteMembers();
  MemberNote liveNoteOf(const Kerno::IntfId& intf, const Listings& listed,
                        const Ptr<const Ip::IpIntfStatus>& status, U32 vrfId) const;
  void noteWhileFrozen(MemberNote& note, const Listings& listed,
                       const Ptr<const Ip::IpIntfStatus>& status,
                       const Ptr<const Routing::Hardware::VrfStatus>& vrf) const;
  void noteClaimsAtFreeze(const Kerno::IntfId& intf);
  std::set<String> madeGroupsOf(const Listings& listed) const;
  void noteListingChange(const Kerno::IntfId& intf, const String& pgName, bool claims);
  void noteAddressChange(const Kerno::IntfId& intf);
  /// Whether the hardware has an entry for the VRF that the interface is in.
  bool isInTheHardware(const Kerno::IntfId& intf) const;
  void freeze(MemberNote& note, const Kerno::IntfId& intf);
  void admit(MemberNote& note, const Kerno::IntfId& intf, const String& pgName);

  // The VRFs, as the library sees them come and go.
  bool isWhole(const L3::VrfName& vrfName) const;
  /// `byName`: its name's id or its id's name changed, not its hardware entry.
  void reviewVrf(const L3::VrfName& vrfName, bool byName = true);
  /// What the library takes up when the VRF is in the hardware again, and when it is whole again.
  void takeUpWaitsIn(const L3::VrfName& vrfName);
  void takeUpAt(const L3::VrfName& vrfName);
  void noteIdName(U32 vrfId, const L3::VrfName* was, const L3::VrfName* now);
  /// The paths with the id that stop hearing, or hear again.
  void noteDeafness(U32 vrfId, const L3::VrfName* was, const L3::VrfName* now);
  /// The empty name stands for nowhere: a VRF that the id names before it has path tables.
  void notePlace(std::set<L3::VrfName>& places, const L3::VrfName& named) const;
  std::set<L3::VrfName> wholeVrfs() const;

  /// Counts the paths that a VRF's return has given its id.
  void noteRekeyedPaths();

  // The server profile names of each WAN id (Profiles.cpp).

  void watchProfiles();
  /// Ends the run if a name has come to a WAN id, or left it, against the map that feeds it.
  void checkProfiles();

  /// The address that the interface holds as its primary one only, if any.
  Kerno::IpGenAddr primaryOnlyOf(const Kerno::IntfId& intf) const;

  const bool tight_;
  Tally& tally_;
  U32 natGeneration_ = 0;
  std::set<std::string> contested_;
  std::set<std::pair<Kerno::IntfId, Kerno::IpGenAddr>> memberPrimaries_;
  std::map<Kerno::IntfId, MemberNote> members_;
  /// The interfaces whose address change waits for their VRF's hardware entry.
  std::set<Kerno::IntfId> addressWaits_;
  std::vector<Kerno::IntfId> keptNow_;  ///< Whose claims are yet to be noted.
  struct PathAtNotes {
    PathEndpoint endpoint;
    PathKey key;
    L3::VrfName vrfName;  ///< Of its local endpoint.
    bool frozen;
  };
  std::map<RovaPathIndex, PathAtNotes> pathKeys_;
  std::set<L3::VrfName> leftHardware_;  ///< Since the last notes.
  std::set<L3::VrfName> wholeVrfs_;
  std::map<U32, std::set<L3::VrfName>> placesOfId_;
  /// The paths that a VRF's return left where they were, with their key then.
  struct PathPlaces {
    PathKey key;
    std::set<L3::VrfName> places;
  };
  std::map<RovaPathIndex, PathPlaces> placesOfPath_;
  std::map<RovaPathIndex, Heard> heardBeforeDeafness_;
  Ptr<ParkingWatch> parking_;
  Ptr<Fenna::Reactor> memberWatch_;
  Ptr<Fenna::Reactor> vrfWatch_;
  Ptr<Fenna::Reactor> profileWatch_;
  Ptr<const RovaDb> profileDb_;  ///< Whose groups it watches.
  std::string profileFault_;     ///< The first name that came or went against its map.
};

}  // namespace Rova::Churn
