/// What one show command works with: the filter that its parameters give, and the tree of peers,
/// groups and paths that it prints. Both go when the command ends.
#pragma once

#include "platform/qor/Entity.h"
#include "types/RovaValues.h"

namespace Rova {

class RovaPath : public Qor::PlainEntity {
 public:
  QOR_ENTITY(RovaPath);
  QOR_KEY(130, pathName, String);
  QOR_ATTR(131, source, Kerno::IpGenAddr);
  QOR_ATTR(132, destination, Kerno::IpGenAddr);
  QOR_ATTR(133, state, String);
  QOR_ATTR(134, pathType, String);
};

class RovaGroup : public Qor::PlainEntity {
 public:
  QOR_ENTITY(RovaGroup);
  QOR_KEY(130, pgName, String);
  QOR_CHILDREN(131, rovaPaths, RovaPath);
};

class RovaPeer : public Qor::PlainEntity {
 public:
  QOR_ENTITY(RovaPeer);
  QOR_KEY(130, peerIp, Kerno::IpGenAddr);
  QOR_ATTR(131, peerName, String);
  QOR_CHILDREN(132, rovaGroups, RovaGroup);
};

class RovaPeerInfo : public Qor::PlainEntity {
 public:
  QOR_ENTITY(RovaPeerInfo);
  QOR_CHILDREN(130, rovaPeers, RovaPeer);
};

/// An unset address or an empty name restricts nothing.
class RovaDisplayFilter : public Qor::PlainEntity {
 public:
  QOR_ENTITY(RovaDisplayFilter);
  QOR_ATTR(130, dstInput, Kerno::IpGenAddr);
  QOR_ATTR(131, srcInput, Kerno::IpGenAddr);
  QOR_ATTR(132, peerInput, Kerno::IpGenAddr);
  QOR_ATTR(133, pathGroup, String);
};

/// Writes the tree to `fd` as one line of JSON.
void renderPeerInfo(int fd, const RovaPeerInfo& peerInfo);

Ptr<RovaPath> rovaPathFactory(const String& pathName);
Ptr<RovaGroup> rovaGroupFactory(const String& pgName);
Ptr<RovaPeer> rovaPeerFactory(const Kerno::IpGenAddr& peerIp);
Ptr<RovaPeerInfo> rovaPeerInfoFactory();
Ptr<RovaDisplayFilter> rovaDisplayFilterFactory();

}  // namespace Rova
