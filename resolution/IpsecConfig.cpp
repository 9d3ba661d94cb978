/// The IPsec configuration of one path. Every rewrite is a delete and an add under a new generation
/// id, and the path is pending until the IPsec library has answered (IpsecStatus.cpp).
#include <arpa/inet.h>

#include "platform/qor/Trace.h"
#include "platform/toggle/Toggle.h"
#include "resolution/ResolutionStatus.h"
#include "resolution/VrfReactors.h"

namespace Rova {

QOR_TRACE_FACILITY("RovaPathResolutionSm");

namespace {

/// Every path has a connection of its own. When off, paths between two addresses share one.
const Toggles::Toggle kIpsecPat("IpsecPat", "Ipsec.json", true);
/// A connection of its own also names the WAN endpoints at its two ends.
const Toggles::Toggle kIpsecPatMultiIntf("IpsecPatMultiIntf", "Ipsec.json", true);

/// The traffic that a connection protects is VXLAN.
constexpr U16 kVxlanPort = 4789;

/// The name in a configuration tells whose it is, where paths share a connection key.
String pathNameOf(RovaPathIndex pathIndex) { return "path" + pathIndex.stringValue(); }

/// The part of a path's configuration that comes from its entry or is the same for all.
Ipsec::Path::PathConfig configOf(const PathConfigEntry& entry, const Ipsec::ConnectionKey& key) {
  return {.key = key,
          .connectionType = Ipsec::Path::ConnectionType::overlayPath,
          .profileName = entry.ipsecProfile(),
          .protocol = IPPROTO_UDP,
          .port = kVxlanPort,
          .name = pathNameOf(entry.pathIndex()),
          .publicIp = entry.publicIp(),
          .fromBgp = entry.fromBgp(),
          .fromStun = entry.viaType() == RemoteViaType::stunVia,
          .localUdpPort = htons(Ipsec::kNatTraversalPort),
          .remoteUdpPort = htons(entry.pathKey().dstPort)};
}

constexpr const char* kHandlePathIpsecProfile =
    "void Rova::RovaPathResolutionSm::NestedSm_PathConfigEntry::handlePathIpsecProfile()";
constexpr const char* kHandlePathIpsecUpdate =
    "void Rova::RovaPathResolutionSm::NestedSm_PathConfigEntry::handlePathIpsecUpdate(const "
    "Rova::PathKey&, const Rova::PathKey&, Rova::RovaPathIndex)";

}  // namespace

Ipsec::ConnectionKey connectionKeyOf(const PathKey& pathKey, RovaPathIndex pathIndex) {
  Ipsec::ConnectionKey key{pathKey.vrfId, pathKey.srcAddr, pathKey.dstAddr};
  if (kIpsecPat.enabled()) {
    key.idType = Ipsec::ConnectionIdType::pathIndex;
    key.id = pathIndex.value();
  }
  return key;
}

void RovaPathResolutionSm::NestedSm_PathConfigEntry::handlePathIpsecProfile() {
  QOR_TRACE_FUNCTION(kHandlePathIpsecProfile);
  QOR_TRACE(7, "");
  const PathKey pathKey = notifier()->pathKey();
  if (!pathKey.srcAddr) {
    QOR_TRACE(7, "PathKey is not valid for path index {}. Returning", pathIndex());
    return;
  }
  const auto info = owner().in_.rovaDb->activePathInfo(pathIndex());
  if (!info) {
    QOR_TRACE(3, "No active path info for path index {}. Skipping", pathIndex());
    return;
  }
  localWanIdIs(info->pathEndpoint().localWanId);

  const Ipsec::ConnectionKey key = connectionKeyOf(pathKey, pathIndex());
  const Ipsec::Path::PathConfig old = owner().in_.ipsecPathConfigDir->ipsecPathConfigDel(key);
  if (old && old.name != pathNameOf(pathIndex())) {
    QOR_TRACE(7, "Connection exists with path {}. Replacing with {}", old.name,
              pathNameOf(pathIndex()));
  }
  const bool secured = !info->ipsecProfile().empty();
  QOR_TRACE(7, "Updating pathStatus to {} for path index {} (Src: {} Dst: {})",
            secured ? "secured" : "unsecured", pathIndex(), pathKey.srcAddr, pathKey.dstAddr);
  if (secured) {
    sharedConnectionIs(key);
    addConnection(key, info->pathEndpoint());
  } else {
    sharedConnectionIs(std::nullopt);
    markUnsecured(key);
    handOverConnection(key);
  }
}

/// Where paths share connection keys, a secured path is listed under its key.
void RovaPathResolutionSm::NestedSm_PathConfigEntry::sharedConnectionIs(
    Qor::Optional<Ipsec::ConnectionKey> key) {
  if (kIpsecPat.enabled() || key == sharedConnection_) return;
  auto& shared = owner().securedPathsByConnection_;
  if (sharedConnection_) shared.erase({*sharedConnection_, pathIndex()});
  if (key) shared.insert({*key, pathIndex()});
  sharedConnection_ = key;
}

/// The configuration under a key that paths share has gone, whoever took it: a secured path that
/// still has the key writes it again under its own name, and so leaves no encap id of a connection
/// that is gone.
void RovaPathResolutionSm::NestedSm_PathConfigEntry::handOverConnection(
    const Ipsec::ConnectionKey& key) const {
  const RovaPathResolutionSm& machine = owner();
  // At the machine's teardown every path goes, and takes its configuration along.
  if (kIpsecPat.enabled() || machine.isZombie() ||
      machine.in_.ipsecPathConfigDir->ipsecPathConfig().contains(key)) {
    return;
  }
  const auto& configs = machine.in_.ipsecPathConfigDir->ipsecPathConfig();
  for (const auto& [shared, index] : machine.securedPathsByConnection_.from({key, {}})) {
    if (shared != key || configs.contains(key)) return;
    const auto sharer = index != pathIndex() ? machine.pathConfigEntry_.get(index) : nullptr;
    if (!sharer) continue;
    QOR_TRACE(7, "Connection of path {} goes, path {} takes it over", pathIndex(), index);
    sharer->handlePathIpsecProfile();
  }
}

void RovaPathResolutionSm::NestedSm_PathConfigEntry::markUnsecured(
    const Ipsec::ConnectionKey& key) {
  // A late answer of the IPsec library must no longer find this path.
  forgetConnection(key, pathKey_, false);
  ipsecEncapIdIs(ipsecEncapIdNone);
}

void RovaPathResolutionSm::NestedSm_PathConfigEntry::addConnection(const Ipsec::ConnectionKey& key,
                                                                   const PathEndpoint& endpoint) {
  QOR_TRACE_FUNCTION(kHandlePathIpsecProfile);
  RovaPathResolutionSm& machine = owner();
  const U64 genId = machine.dirSm_.pathStatusDir()->ipsecGenIdInc(1);
  if (!ipsecEncapIdIs(ipsecEncapIdPending)) return;
  const auto mapping = machine.in_.rovaDb->srcToIntfMapping(machine.vrfName_);
  if (!mapping) {
    QOR_TRACE(3,
              "Source address to interface mapping not found for vrf {}. pathIndex {} srcAddr {}",
              machine.vrfName_, pathIndex(), key.srcAddr);
    return;
  }
  QOR_TRACE(7, "Adding connection for path index {} (Src: {} Dst: {}) genId {}", pathIndex(),
            key.srcAddr, key.dstAddr, genId);

  Ipsec::Path::PathConfig config = configOf(*notifier(), key);
  config.localIntf = mapping->srcToIntf(key.srcAddr);
  config.remotePeerIp = endpoint.remotePeerIp;
  config.genId = genId;
  if (kIpsecPat.enabled() && kIpsecPatMultiIntf.enabled()) {
    config.remoteId = endpoint.remoteWanId.wanId.value();
    config.localId = localIdOf(endpoint);
    config.multiIntf = true;
  }
  machine.dirSm_.ipsecKeyToPathKeyIs(key, notifier()->pathKey());
  machine.in_.ipsecPathConfigDir->ipsecPathConfigIs(config);
}

/// What the peer knows our end by: the WAN id where it has learnt that, else our public address.
U32 RovaPathResolutionSm::NestedSm_PathConfigEntry::localIdOf(const PathEndpoint& endpoint) const {
  const RemoteViaType viaType = notifier()->viaType();
  const bool byAddress = viaType == RemoteViaType::stunVia ||
                         (viaType == RemoteViaType::staticVia &&
                          !owner().wanIdStunServerProfileCounter_.contains(endpoint.localWanId));
  return byAddress ? notifier()->publicIp().v4Addr().value32() : endpoint.localWanId.value();
}

/// Returns false for a path that has no status entry.
bool RovaPathResolutionSm::NestedSm_PathConfigEntry::ipsecEncapIdIs(U32 encapId) {
  QOR_TRACE_FUNCTION(kHandlePathIpsecProfile);
  const Ptr<PathResolutionVrfStatus>& vrfStatus = owner().vrfStatus_;
  const bool found =
      vrfStatus &&
      resolutionFieldIs(*vrfStatus, pathIndex(), &PathResolutionStatusEntry::ipsecEncapId, encapId);
  if (!found) QOR_TRACE(7, "Path resolution status entry not found for path index {}", pathIndex());
  return found;
}

void RovaPathResolutionSm::NestedSm_PathConfigEntry::handlePathIpsecUpdate(
    const PathKey& newKey, const PathKey& oldKey, RovaPathIndex pathIndex) {
  QOR_TRACE_FUNCTION(kHandlePathIpsecUpdate);
  QOR_TRACE(7, "PathKey srcAddr {}, dstAddr {}, PathIndex {}", newKey.srcAddr, newKey.dstAddr,
            pathIndex);
  handlePathIpsecProfile();
  owner().handlePathConfig(pathIndex, newKey);
  if (!oldKey.dstAddr) return;
  if (connectionKeyOf(newKey, pathIndex) == connectionKeyOf(oldKey, pathIndex)) {
    QOR_TRACE(7, "Connection key has not changed for path {}", pathIndex);
    return;
  }
  deleteOldConnection(oldKey);
}

void RovaPathResolutionSm::NestedSm_PathConfigEntry::deleteOldConnection(const PathKey& oldKey) {
  QOR_TRACE_FUNCTION(kHandlePathIpsecUpdate);
  QOR_TRACE(7, "Prev PathKey srcAddr {}, dstAddr {} for pathInex {}", oldKey.srcAddr,
            oldKey.dstAddr, pathIndex());
  Ipsec::Path::PathConnConfig& configs = *owner().in_.ipsecPathConfigDir;
  const Ipsec::ConnectionKey key = connectionKeyOf(oldKey, pathIndex());
  const Ipsec::Path::PathConfig* config = configs.ipsecPathConfig().find(key);
  if (config && config->name != pathNameOf(pathIndex())) return;
  forgetConnection(key, oldKey, config != nullptr);
  if (!config) return;
  QOR_TRACE(7, "Deleting old connection key for pathIndex {}", pathIndex());
  configs.ipsecPathConfigDel(key);
  handOverConnection(key);
}

/// Without a configuration, the key's pair may be that of the path which owned the connection
/// before an unsecured path took it down: the owner still has to learn that it is gone.
void RovaPathResolutionSm::NestedSm_PathConfigEntry::forgetConnection(
    const Ipsec::ConnectionKey& key, const PathKey& pathKey, bool owned) {
  RovaPathResolutionDirSm& dirSm = owner().dirSm_;
  if (owned || dirSm.ipsecKeyToPathKey(key) == pathKey) dirSm.ipsecKeyToPathKeyDel(key);
}

void RovaPathResolutionSm::NestedSm_PathConfigEntry::handlePathIpsecProfileDel() {
  Ipsec::Path::PathConnConfig& configs = *owner().in_.ipsecPathConfigDir;
  const Ipsec::ConnectionKey key = connectionKeyOf(pathKey_, pathIndex());
  const Ipsec::Path::PathConfig* config = configs.ipsecPathConfig().find(key);
  if (config && config->name != pathNameOf(pathIndex())) {
    QOR_TRACE(7,
              "Path name {} in ipsecPathConfig does not match {}. Not deleting connection (Src: {} "
              "Dst: {})",
              config->name, pathNameOf(pathIndex()), key.srcAddr, key.dstAddr);
  } else {
    QOR_TRACE(7, "Deleting connection (Src: {} Dst: {} ) from ipsecPathConfig", key.srcAddr,
              key.dstAddr);
    forgetConnection(key, pathKey_, config != nullptr);
    configs.ipsecPathConfigDel(key);
  }
  sharedConnectionIs(std::nullopt);
  handOverConnection(key);
  owner().handlePathConfig(pathIndex(), pathKey_);
}

void RovaPathResolutionSm::NestedSm_PathConfigEntry::handleSourceIntf(const Kerno::IntfId& intf) {
  if (notifier()->ipsecProfile().empty()) return;
  const Ipsec::ConnectionKey key = connectionKeyOf(pathKey_, pathIndex());
  if (owner().in_.ipsecPathConfigDir->ipsecPathConfig(key).localIntf != intf)
    handlePathIpsecProfile();
}

void RovaPathResolutionSm::NestedSm_PathConfigEntry::handlePublicIp() {
  QOR_TRACE_FUNCTION("void Rova::RovaPathResolutionSm::NestedSm_PathConfigEntry::handlePublicIp()");
  QOR_TRACE(7, "");
  if (!notifier()->pathKey().srcAddr || notifier()->ipsecProfile().empty()) return;
  handlePathIpsecProfile();
}

}  // namespace Rova
