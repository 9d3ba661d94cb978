// The work on one element: it meets everything of the other kind that has been taken in, and is
// then taken in, or let go, itself. An update passes over what is no longer configured; a delete
// passes over nothing.
#include "pathgroup/RovaPathGroupDirSm.h"
#include "pathmgmt/RovaPathMgmtSm.h"
#include "platform/qor/Trace.h"

QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {
namespace {

/// Calls `pairWith(key, value)`, which says whether it paired, for the entries from the bookmark
/// on. It yields only between two entries, so every call gets further.
template <class Key, class Value, class PairWith>
Result walkShadow(const Qor::Map<Key, Value>& shadow, Qor::Optional<Key>& bookmark,
                  const Brumo::Task& task, PairWith pairWith) {
  Result result;
  bool first = true;
  for (const auto& [key, value] : bookmark ? shadow.from(*bookmark) : shadow.begin()) {
    if (!std::exchange(first, false) && task.taskShouldYield()) {
      QOR_TRACE(8, " yielding");
      bookmark = key;
      result.yield = true;
      break;
    }
    if (pairWith(key, value)) ++result.numElementsProcessed;
  }
  return result;
}

}  // namespace

Result RovaPathMgmtSm::processOneLocalIntf(const LocalIntfBacklogElem& elem) {
  const RovaWanId wanId = elem.localWanId;
  QOR_TRACE(8, "LocalWanId {}", wanId);
  const bool isUpdate = elem.operation == BacklogOperation::BacklogUpdate;
  const PathGroupLocalInfo local = localInfoOf(elem);

  const auto pairWith = [&](const RemoteViaInfoKey& key, const RemoteViaInfoShadowElem& via) {
    if (isUpdate && !isViaConfigured(key)) {
      QOR_TRACE(8,
                "Ignoring remoteVia (remoteAddr: {}, remoteWanId: {}, fromRemotePeer: {}) since it "
                "has been deleted",
                key.remoteAddr, key.remoteWanId.wanId, key.remoteWanId.fromRemotePeer);
      return false;
    }
    handlePathOperation(elem.operation, wanId, local, key, via.viaInfo,
                        /*ipsecProfileChanged=*/false);
    return true;
  };
  const Result result =
      walkShadow(remoteViaInfoShadow_, remoteViaInfoShadowBookmark_, *pathMgmtTask_, pairWith);
  if (result.yield) return result;

  if (isUpdate) {
    QOR_TRACE(8, "Updating locaIntfShadow localWanId {} localIp {} localIntfId {}", wanId,
              local.localIp, local.localIntf);
    localIntfInfoShadow_[wanId] = local;
  } else {
    QOR_TRACE(8, "Deleting localIntfShadow localWanId {}", wanId);
    localIntfInfoShadow_.erase(wanId);
    if (!isWanIdNeeded(wanId)) {
      QOR_TRACE(8, " Deleting the wanid {}", wanId);
      pgDirSm_.deleteLocalPgInfoNexthopVrf(local.localIntf, local.localIp, wanId, local.vrfName);
      pgDirSm_.delWanId(wanId);
    }
  }
  QOR_TRACE(8, "Done LocalWanId {}", wanId);
  return result;
}

Result RovaPathMgmtSm::processOneRemoteVia(const RemoteViaBacklogElem& elem) {
  const auto& [remoteAddr, remoteWanId] = elem.key;
  QOR_TRACE(8, "remoteAddr {} remoteWanId {} fromRemotePeer {}", remoteAddr, remoteWanId.wanId,
            remoteWanId.fromRemotePeer);
  const bool isUpdate = elem.operation == BacklogOperation::BacklogUpdate;
  const RemoteViaInfo& via = elem.viaInfo;
  handleRemotePeerCreate(elem.operation, elem.key, via.remoteViaType);

  const auto pairWith = [&](RovaWanId wanId, const PathGroupLocalInfo& local) {
    if (isUpdate && !pathGroupInfo_->localPgInfoHas(wanId)) {
      QOR_TRACE(8,
                "Ignoring localIntf (localWanId: {}, localIp: {}, localIntf: {}) since it has been "
                "deleted",
                wanId, local.localIp, local.localIntf);
      return false;
    }
    handlePathOperation(elem.operation, wanId, local, elem.key, via, elem.ipsecProfileChanged);
    return true;
  };
  const Result result =
      walkShadow(localIntfInfoShadow_, localIntfInfoShadowBookmark_, *pathMgmtTask_, pairWith);
  if (result.yield) return result;

  if (isUpdate) {
    QOR_TRACE(8,
              "Updating remoteViaShadow remoteAddr {} remoteWanId {} fromRemotePeer {} "
              "remoteEndpointIp {} Udpport {} remoteViaType {} ipsecProf {}",
              remoteAddr, remoteWanId.wanId, remoteWanId.fromRemotePeer, via.remoteEncap.ipAddr,
              via.remoteEncap.udpPort, via.remoteViaType, via.ipsecProfile);
    remoteViaInfoShadow_[elem.key] = {elem.key, via};
  } else {
    QOR_TRACE(8, "Deleting remoteViaShadow remoteAddr {} remoteWanId {} fromRemotePeer {}",
              remoteAddr, remoteWanId.wanId, remoteWanId.fromRemotePeer);
    remoteViaInfoShadow_.erase(elem.key);
    handleRemotePeerDelete(elem.operation, elem.key);
  }
  QOR_TRACE(8, "Done remoteAddr {} remoteWanId {} fromRemotePeer {}", remoteAddr, remoteWanId.wanId,
            remoteWanId.fromRemotePeer);
  return result;
}

/// An update goes by what is configured now, a delete by what was paired.
PathGroupLocalInfo RovaPathMgmtSm::localInfoOf(const LocalIntfBacklogElem& elem) const {
  const RovaWanId wanId = elem.localWanId;
  if (elem.operation == BacklogOperation::BacklogUpdate) return pathGroupInfo_->localPgInfo(wanId);

  PathGroupLocalInfo local = localIntfInfoShadow_.get(wanId);
  if (!local.localIntf) {
    local = {elem.localIp, rovaDb_->wanIdToLocalIntfInfo()->wanId(wanId).localIntf};
  }
  QOR_TRACE(8, "Using locaIntfInfo localWanId {} localIp {} localIntfId {}", wanId, local.localIp,
            local.localIntf);
  return local;
}

bool RovaPathMgmtSm::isViaConfigured(const RemoteViaInfoKey& key) const {
  const auto peer = findPeer(remoteVias_, key.remoteAddr);
  return peer && peer->remoteEncapHas(key.remoteWanId);
}

/// Whether a WAN id that this pair has let go must be left as it is.
bool RovaPathMgmtSm::isWanIdNeeded(RovaWanId wanId) const {
  if (rovaDb_->wanIdRefCntrHas(wanId)) return true;

  // While the delete was queued, the id may have been reclaimed and given to another endpoint.
  const LocalIntfInfo owner = rovaDb_->wanIdToLocalIntfInfo()->wanId(wanId);
  if (owner.pgName != rovaPathViaPair_.localPgName) return true;

  // When only the pair goes, the endpoint lives on in its group.
  const auto group = pgDirSm_.pgLifecycleInfo().get(owner.pgName);
  const bool groupStays = group && group->pgState() != LifecycleState::deletePending;
  if (groupStays && pathGroupInfo_->localPgInfoHas(wanId)) return true;

  // An interface keeps its id while it is configured, with or without an address.
  return !owner.localIp && pgDirSm_.isIntfPartofPathGroup(owner.localIntf, owner.pgName);
}

}  // namespace Rova
