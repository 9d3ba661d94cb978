/// Path resolution alone. The test plays the path group directory and all neighbours by hand.
#pragma once

#include "host/SharedState.h"
#include "resolution/RovaPathResolutionSm.h"
#include "testing/Testing.h"

namespace Rova {

using testing::ElementsAre;
using Testing::intf;
using Testing::ip;
using testing::IsEmpty;
using Testing::keysOf;

class ResolutionFixture : public testing::Test {
 protected:
  static constexpr U32 kRed = 7;  ///< The id of VRF "red".
  static constexpr const char* kDst = "198.51.100.1";
  static constexpr const char* kOtherDst = "198.51.100.2";

  struct Path {
    U16 index = 1;
    const char* src = "10.0.1.2";
    const char* dst = kDst;
    U32 vrfId = 0;
    U16 port = kDefaultUdpPort;
    String profile;
    RemoteViaType viaType = RemoteViaType::staticVia;
    U32 wanId = 11;
    const char* publicIp = "203.0.113.9";

    PathKey key() const { return {ip(src), ip(dst), vrfId, port}; }
    L3::VrfName vrf() const { return vrfId == kRed ? "red" : "default"; }
    Ipsec::ConnectionKey connection() const {
      return {vrfId, ip(src), ip(dst), Ipsec::ConnectionIdType::pathIndex, index};
    }
  };

  /// Ethernet1 has 10.0.1.2 and Ethernet2 10.0.2.2; in VRF "red", Ethernet3 has 10.0.1.2 too.
  ResolutionFixture();

  void start();

  // The directory's writes, in its order.

  /// Adds a path, or updates and re-keys the one that has the index.
  void pathIs(const Path& path);
  void pathDel(const Path& path);
  Ptr<PathConfigEntry> configOf(const Path& path) const;
  Ptr<StunServerProfile> stunProfilesOf(const String& group, U32 wanId) const;

  // The neighbours' answers.

  /// Each via is a next hop and an interface.
  void fecIs(U64 fecId, std::initializer_list<std::pair<const char*, const char*>> vias);
  /// FEC 0 makes it unresolved.
  void resolve(const char* dst, U64 fecId, const L3::VrfName& vrf = "default");
  Ptr<Ipsec::Path::PathStatus> establish(const Ipsec::ConnectionKey& key, U32 encapId);
  Ptr<HwPathStatusEntry> program(const Path& path);

  // Outputs.

  Ptr<PathResolutionVrfStatus> vrfStatus(const String& vrf = "default") const;
  /// The path must have a status entry.
  PathResolutionStatusEntry statusOf(const Path& path) const;
  /// "10.0.1.1 Ethernet1", or "none".
  std::string viaOf(const Path& path) const;
  std::vector<std::string> registered(const L3::VrfName& vrf = "default") const;
  Ipsec::Path::PathConfig ipsecOf(const Path& path) const;
  const auto& connections() const { return s->ipsecPathConfigDir()->ipsecPathConfig(); }

  const Ptr<SharedState> s = SharedState::SharedStateIs();
  const Ptr<Brumo::TaskScheduler> scheduler = Brumo::TaskScheduler::TaskSchedulerIs();
  Ptr<RovaPathResolutionDirSm> dirSm;
};

}  // namespace Rova
