#include "peers/RovaBgpOutputSm.h"

#include "platform/qor/Trace.h"

namespace Rova {

QOR_TRACE_FACILITY("RovaBgpSm");

namespace {

// The handlers in whose names their helpers trace.
constexpr const char* kHandleRouterId = "void Rova::RovaBgpOutputSm::handleRouterId()";
constexpr const char* kHandleWanId = "void Rova::RovaBgpOutputSm::handleWanId(Rova::RovaWanId)";

}  // namespace

RovaBgpOutputSm::RovaBgpOutputSm(String pgName, Ptr<const PathGroupConfig> pathGroupConfig,
                                 Ptr<RovaBgpOutput> rovaBgpOutput,
                                 Ptr<const PathGroupInfo> pathGroupInfo, Ptr<const RovaDb> rovaDb)
    : pgName_(std::move(pgName)),
      pathGroupConfig_(std::move(pathGroupConfig)),
      rovaBgpOutput_(std::move(rovaBgpOutput)),
      pathGroupInfo_(std::move(pathGroupInfo)),
      rovaDb_(std::move(rovaDb)) {
  watch(pathGroupConfig_, PathGroupConfig::remoteDynamicId, &RovaBgpOutputSm::handleRemoteDynamic);
  watch(pathGroupInfo_, PathGroupInfo::pathGroupExportInfoId, &RovaBgpOutputSm::handleWanId);
  watch(rovaDb_, RovaDb::routerIdId, &RovaBgpOutputSm::handleRouterId);
  handleInitialized();
}

void RovaBgpOutputSm::handleInitialized() {
  QOR_TRACE_FUNCTION("void Rova::RovaBgpOutputSm::handleInitialized()");
  QOR_TRACE(7, "");
  handleRemoteDynamic();
}

void RovaBgpOutputSm::handleRemoteDynamic() {
  QOR_TRACE_FUNCTION("void Rova::RovaBgpOutputSm::handleRemoteDynamic()");
  QOR_TRACE(7, "name={} dynamic={}", pgName_, pathGroupConfig_->remoteDynamic());
  if (pathGroupConfig_->remoteDynamic()) {
    handleWanId();
  } else {
    withdrawGroup();
  }
}

void RovaBgpOutputSm::handleRouterId() {
  QOR_TRACE_FUNCTION(kHandleRouterId);
  QOR_TRACE(0, "");
  const auto group = rovaBgpOutput_->localPathGroup(pgName_);
  if (!group) return handleWanId();

  wanIdToVia_.clear();  // The vias go with the old router entry.
  const Kerno::IpGenAddr routerAddr = getRouterAddr();
  if (!routerAddr) return withdrawRouters(*group);

  group->routerDelAll();
  QOR_TRACE(1, "new Router id: {}", routerAddr);
  group->routerIs(routerAddr);
  handleRemoteDynamic();
  // The last WAN id may have gone while there was no router id.
  if (wanIdToVia_.empty()) withdrawGroup();
}

void RovaBgpOutputSm::handleWanId() {
  QOR_TRACE(7, "");
  if (!pathGroupConfig_->remoteDynamic()) return;
  for (const auto& [wanId, exportInfo] : pathGroupInfo_->pathGroupExportInfo()) handleWanId(wanId);
}

void RovaBgpOutputSm::handleWanId(RovaWanId wanId) {
  QOR_TRACE_FUNCTION(kHandleWanId);
  QOR_TRACE(7, "pathGroup: {}, wanId: {}, remoteDynamic: {}", pgName_, wanId,
            pathGroupConfig_->remoteDynamic());
  if (!pathGroupConfig_->remoteDynamic()) return;
  const auto router = getRovaBgpVia();
  if (!router) return;
  if (pathGroupInfo_->pathGroupExportInfoHas(wanId)) {
    advertiseVia(*router, wanId);
  } else {
    withdrawVia(*router, wanId);
  }
}

void RovaBgpOutputSm::advertiseVia(RovaDynamicViaConfig& router, RovaWanId wanId) {
  QOR_TRACE_FUNCTION(kHandleWanId);
  const RovaPathGroupExportInfo via = pathGroupInfo_->pathGroupExportInfo(wanId);
  const RovaWanEndpoint& endpoint = via.endpoint;
  if (wanIdToVia_.contains(wanId)) {
    QOR_TRACE(7, "Updating IP,Port to {}:{} for wanId {} ", endpoint.ipAddr, endpoint.udpPort,
              wanId);
  } else {
    QOR_TRACE(7, "Adding via with wanId {} IP:Port {}:{}", wanId, endpoint.ipAddr,
              endpoint.udpPort);
  }
  router.viaIs(via);
  wanIdToVia_[wanId] = via;
}

void RovaBgpOutputSm::withdrawVia(RovaDynamicViaConfig& router, RovaWanId wanId) {
  QOR_TRACE_FUNCTION(kHandleWanId);
  if (const auto via = wanIdToVia_.take(wanId)) {
    QOR_TRACE(7, "Deleting via with wanId {} IP {}", wanId, via->endpoint.ipAddr);
    router.viaDel(wanId);
  }
  if (wanIdToVia_.empty()) withdrawGroup();
}

/// There is more than one when an earlier run had another router id.
void RovaBgpOutputSm::withdrawRouters(RovaBgpPathGroup& group) {
  QOR_TRACE_FUNCTION(kHandleRouterId);
  if (group.router().empty()) QOR_TRACE(1, "No valid router id for pgName: {}", pgName_);
  for (const auto& [routerAddr, router] : group.router()) {
    QOR_TRACE(1, "removed router id: {}", routerAddr);
    group.routerDel(routerAddr);
  }
}

void RovaBgpOutputSm::withdrawGroup() {
  wanIdToVia_.clear();
  rovaBgpOutput_->localPathGroupDel(pgName_);
}

/// Unset while there is no router id, which 0.0.0.0 also stands for.
Kerno::IpGenAddr RovaBgpOutputSm::getRouterAddr() const {
  const Kerno::IpGenAddr& routerId = rovaDb_->routerId();
  return routerId.isV4() && routerId.isZero() ? Kerno::IpGenAddr() : routerId;
}

/// Our router entry, created when absent; null while there is no router id.
Ptr<RovaDynamicViaConfig> RovaBgpOutputSm::getRovaBgpVia() {
  QOR_TRACE_FUNCTION("Rova::RovaDynamicViaConfig::Ptr Rova::RovaBgpOutputSm::getRovaBgpVia()");
  const Kerno::IpGenAddr routerAddr = getRouterAddr();
  if (!routerAddr) {
    QOR_TRACE(7, "Router does not have an IP address yet");
    return nullptr;
  }
  QOR_TRACE(7, "Router Id: {}", routerAddr);
  return rovaBgpOutput_->localPathGroupIs(pgName_)->routerIs(routerAddr);
}

Ptr<RovaBgpOutputSm> rovaBgpOutputSmFactory(const String& pgName,
                                            const Ptr<const PathGroupConfig>& pathGroupConfig,
                                            const Ptr<RovaBgpOutput>& rovaBgpOutput,
                                            const Ptr<const PathGroupInfo>& pathGroupInfo,
                                            const Ptr<const RovaDb>& rovaDb) {
  return RovaBgpOutputSm::RovaBgpOutputSmIs(pgName, pathGroupConfig, rovaBgpOutput, pathGroupInfo,
                                            rovaDb);
}

}  // namespace Rova
