/*
 * Prints the tree of peers, groups and paths as nested JSON objects and supplies the factories
 * that build its nodes. `renderPeerInfo` opens the outer object, and each `render` overload writes
 * one level and calls the next one down for its children. Peer address, group name and path name
 * become object keys instead of fields, so a reader finds a path by descending through them.
 */
#include "telemetry/RovaShow.h"

#include "platform/rendra/Rendra.h"

namespace Rova {
namespace {

void render(rendra::PrinterV2& out, const RovaPath& path) {
  out.object(path.pathName(), [&] {
    out.string("source", path.source().stringValue());
    out.string("destination", path.destination().stringValue());
    out.string("state", path.state());
    // The same for every path: the command does not read the probe sessions.
    out.object("rovaSessions", [&] {
      out.object("0", [&] {
        out.boolean("active", false);
        out.number("seconds", 0);
      });
    });
    out.string("pathType", path.pathType());
  });
}

void render(rendra::PrinterV2& out, const RovaGroup& group) {
  out.object(group.pgName(), [&] {
    out.object("rovaPaths", [&] {
      for (const auto& [pathName, path] : group.rovaPaths()) render(out, *path);
    });
  });
}

void render(rendra::PrinterV2& out, const RovaPeer& peer) {
  out.object(peer.peerIp().stringValue(), [&] {
    out.string("peerName", peer.peerName());
    out.object("rovaGroups", [&] {
      for (const auto& [pgName, group] : peer.rovaGroups()) render(out, *group);
    });
  });
}

}  // namespace

void renderPeerInfo(int fd, const RovaPeerInfo& peerInfo) {
  rendra::PrinterV2 out(fd);
  // The outer object is written even when no path passed the filter, so the output then still has
  // its `rovaPeers` key.
  out.object("rovaPeers", [&] {
    for (const auto& [peerIp, peer] : peerInfo.rovaPeers()) render(out, *peer);
  });
  // Comes last, once the outer object is closed.
  out.finish();
}

Ptr<RovaPath> rovaPathFactory(const String& pathName) { return RovaPath::RovaPathIs(pathName); }

Ptr<RovaGroup> rovaGroupFactory(const String& pgName) { return RovaGroup::RovaGroupIs(pgName); }

Ptr<RovaPeer> rovaPeerFactory(const Kerno::IpGenAddr& peerIp) {
  return RovaPeer::RovaPeerIs(peerIp);
}

Ptr<RovaPeerInfo> rovaPeerInfoFactory() { return RovaPeerInfo::RovaPeerInfoIs(); }

Ptr<RovaDisplayFilter> rovaDisplayFilterFactory() {
  return RovaDisplayFilter::RovaDisplayFilterIs();
}

}  // namespace Rova
