/*
 * Builds the surroundings of path resolution and plays the parts that feed it. The constructor
 * fills the shared state, start() creates the directory machine on top of it, and the other
 * writers act as the path directory, routing, IPsec and the hardware. Paths and answers can be
 * written before start(), to be found by the initial pass, or after it, to be followed as changes.
 * The readers turn the outputs into values that are easy to compare.
 */
#include "resolution/tests/ResolutionFixture.h"

namespace Rova {
namespace {

void forgetKey(RovaDb& db, const PathKey& key) {
  db.pathKeyToIndexDel(key);
  db.addrToPathKeySet(key.dstAddr)->pathKeyDel(key);
}

}  // namespace

ResolutionFixture::ResolutionFixture() {
  s->renewInputs();
  s->renewOutputs();
  s->renewAgentState();
  s->vrfIs("red", kRed);
  for (const L3::VrfName vrf : {"default", "red"}) {
    s->pathConfigDir()->pathConfigIs(vrf);
    s->pathStatusDir()->pathStatusIs(vrf);
    s->nexthopConfig()->vrfIs(vrf);
    s->nexthopStatus()->vrfIs(vrf);
  }
  s->rovaDb()->srcToIntfMappingIs("default")->srcToIntfIs(ip("10.0.1.2"), intf("Ethernet1"));
  s->rovaDb()->srcToIntfMappingIs("default")->srcToIntfIs(ip("10.0.2.2"), intf("Ethernet2"));
  s->rovaDb()->srcToIntfMappingIs("red")->srcToIntfIs(ip("10.0.1.2"), intf("Ethernet3"));
  fecIs(1, {{"10.0.1.1", "Ethernet1"}, {"10.0.2.1", "Ethernet2"}});
}

void ResolutionFixture::start() {
  dirSm = rovaPathResolutionDirSmFactory(
      s->pathConfigDir(), s->pathResolutionStatus(), s->pathStatusDir(), s->siteGroupStatus(),
      s->hwPathStatus(), s->ipsecPathConfigDir(), s->ipsecPathStatusDir(), s->rovaDb(),
      s->ipStatus(), s->ip6Status(), s->nexthopConfig(), s->nexthopStatus(),
      s->forwardingGenStatus(), scheduler, s->rovaStatusDir(), s->routeInput(), "Rova1",
      s->arpInputConfig(), s->halvoCommonDir());
}

// The database is written before the configuration entry, and the entry's key comes last, so
// index, path info and key set are in place when the key shows up. Only the VRF of the given path
// is touched: moving an index to another VRF leaves the entry in the old one.
void ResolutionFixture::pathIs(const Path& path) {
  RovaDb& db = *s->rovaDb();
  const RovaPathIndex index(path.index);
  const PathKey key = path.key();
  auto info = db.activePathInfo(index);
  if (!info) {
    // The group and the WAN id are set only when the info is created. A later call with another
    // wanId for the same index keeps the first.
    info = rovaPathInfoFactory("internet",
                               {RovaWanId(path.wanId), ip("192.0.2.1"), {RovaWanId(22), true}});
    db.activePathInfoIs(index, info);
  } else if (const PathKey old = info->pathKey(); old != key) {
    forgetKey(db, old);
  }
  db.pathKeyToIndexIs(key, index);
  info->pathKeyIs(key);
  info->ipsecProfileIs(path.profile);
  db.addrToPathKeySetIs(key.dstAddr)->pathKeyIs(key);

  const auto entry = s->pathConfigDir()->pathConfig(path.vrf())->pathConfigEntryIs(index);
  entry->fromBgpIs(path.viaType == RemoteViaType::bgpVia);
  entry->viaTypeIs(path.viaType);
  entry->publicIpIs(ip(path.publicIp));
  entry->ipsecProfileIs(path.profile);
  entry->pathKeyIs(key);
}

// The given path must carry the current key. After a move to port 5000, passing the path with its
// former port would leave the new key in the database.
void ResolutionFixture::pathDel(const Path& path) {
  const RovaPathIndex index(path.index);
  s->pathConfigDir()->pathConfig(path.vrf())->pathConfigEntryDel(index);
  forgetKey(*s->rovaDb(), path.key());
  s->rovaDb()->activePathInfoDel(index);
}

// Creates the entry if there is none, without path info or a key, which lets a test leave a path
// half configured.
Ptr<PathConfigEntry> ResolutionFixture::configOf(const Path& path) const {
  return s->pathConfigDir()->pathConfig(path.vrf())->pathConfigEntryIs(RovaPathIndex(path.index));
}

Ptr<StunServerProfile> ResolutionFixture::stunProfilesOf(const String& group, U32 wanId) const {
  return s->rovaDb()->pathGroupInfoIs(group)->stunServerProfileIs(RovaWanId(wanId));
}

void ResolutionFixture::fecIs(U64 fecId,
                              std::initializer_list<std::pair<const char*, const char*>> vias) {
  Tessel::FibGen::Fec fec{Tessel::Fib::FecId(fecId)};
  for (const auto& [hop, name] : vias) fec.via.push_back({.hop = ip(hop), .intfId = intf(name)});
  s->forwardingGenStatus()->fecIs(fec);
}

void ResolutionFixture::resolve(const char* dst, U64 fecId, const L3::VrfName& vrf) {
  s->nexthopStatus()->vrf(vrf)->nexthopIs({ip(dst), Tessel::Fib::FecId(fecId)});
}

Ptr<Ipsec::Path::PathStatus> ResolutionFixture::establish(const Ipsec::ConnectionKey& key,
                                                          U32 encapId) {
  auto status = s->ipsecPathStatusDir()->ipsecPathStatusIs(key);
  status->statusStateIs(Ipsec::Path::StatusState::usable);
  status->encapIdIs(encapId);
  status->connectionStateIs(Ipsec::Path::ConnectionState::established);
  // Copies the generation of the connection as configured now, so the connection has to be
  // configured first. A later rewrite is not copied until the next call.
  status->genIdIs(connections().get(key).genId);
  return status;
}

Ptr<HwPathStatusEntry> ResolutionFixture::program(const Path& path) {
  auto entry = s->hwPathStatus()->hwPathStatusListIs(RovaPathIndex(path.index));
  entry->hwPathKeyIs({ip(path.src), ip(path.dst), path.vrfId, path.port});
  entry->hwArpIndexIs(100);
  return entry;
}

Ptr<PathResolutionVrfStatus> ResolutionFixture::vrfStatus(const String& vrf) const {
  return s->pathResolutionStatus()->vrfStatus(vrf);
}

PathResolutionStatusEntry ResolutionFixture::statusOf(const Path& path) const {
  const auto status = vrfStatus(path.vrf());
  const auto* entry = status ? status->statusEntry().find(RovaPathIndex(path.index)) : nullptr;
  // A missing entry fails the test without ending it, and the empty entry returned then reads as
  // "none" in viaOf().
  EXPECT_TRUE(entry) << "path " << path.index << " has no status entry";
  return entry ? *entry : PathResolutionStatusEntry();
}

std::string ResolutionFixture::viaOf(const Path& path) const {
  const Via via = statusOf(path).pathVia;
  return via ? fmt::format("{} {}", via.hop, via.intfId) : "none";
}

std::vector<std::string> ResolutionFixture::registered(const L3::VrfName& vrf) const {
  std::vector<std::string> addresses;
  for (const auto& [addr, entry] : s->nexthopConfig()->vrf(vrf)->nexthop()) {
    addresses.push_back(addr.stringValue());
  }
  return addresses;
}

Ipsec::Path::PathConfig ResolutionFixture::ipsecOf(const Path& path) const {
  return connections().get(path.connection());
}

}  // namespace Rova
