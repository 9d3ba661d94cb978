// The state dumps of a group's machine and of its pairs.
#include "pathmgmt/RovaPathGroupSm.h"
#include "pathmgmt/RovaPathMgmtSm.h"

namespace Rova {
namespace {

/// A dump prints its numbers signed, whatever their type.
int signedOf(U32 number) { return static_cast<int>(number); }
// A WAN id goes through its raw number, so one with the top bit set shows as negative: 4294967295
// prints as -1.
int signedOf(RovaWanId wanId) { return signedOf(wanId.value()); }

// Serves both the vias already paired and the bookmark among them, so that the two can be matched
// in a dump. The flag prints as 0 or 1 and is part of the key: the same address and WAN id with
// another flag is another via.
void dumpViaKey(const RemoteViaInfoKey& key, Brumo::DumpContext& context, U32 indent) {
  context.print(indent, "    RemoteAddr: {} RemoteWanId: {} FromRemote: {:d} \n", key.remoteAddr,
                signedOf(key.remoteWanId.wanId), key.remoteWanId.fromRemotePeer);
}

}  // namespace

void RovaPathGroupSm::dumpState(Brumo::DumpContext& context, U32 indent) const {
  context.print(indent, "RovaPathGroupSm \n");
  context.print(indent, "----------------- \n");
  context.print(indent, "  pgName:{} \n", pgName_);
  for (const auto& [pair, machine] : rovaPathMgmtSm_) context.printChild(indent + 2, machine);
}

// A heading is printed only when something follows it. No "Allowed remote vias" therefore means
// that the pair takes no kind of via at this moment.
void RovaPathMgmtSm::dumpState(Brumo::DumpContext& context, U32 indent) const {
  context.print(indent, "RovaPathMgmtSm \n");
  context.print(indent, "------------- \n");
  context.print(indent, "  pathViaPair:{} \n", pairText());
  if (!allowedRemoteVia_.empty()) context.print(indent, "  Allowed remote vias: \n");
  for (const auto viaType : allowedRemoteVia_) {
    context.print(indent, "    {}\n", viaTypeToStr(viaType));
  }
  dumpBacklog(context, indent);
  dumpShadows(context, indent);
}

// The map keys are left out because each element carries its own. The review number and the queue
// in process are printed even when both queues are empty, so an idle pair still shows them.
void RovaPathMgmtSm::dumpBacklog(Brumo::DumpContext& context, U32 indent) const {
  const auto& localQueue = pathMgmtBacklog_->localIntfBacklog();
  if (!localQueue.empty()) context.print(indent, "  LocalIntf Backlog: \n");
  for (const auto& [wanId, elem] : localQueue) dumpLocalIntfBacklogElem(elem, context, indent);

  const auto& remoteQueue = pathMgmtBacklog_->remoteViaBacklog();
  if (!remoteQueue.empty()) context.print(indent, "  RemoteVia Backlog: \n");
  for (const auto& [key, elem] : remoteQueue) dumpRemoteViaBacklogElem(elem, context, indent);

  context.print(indent, "  Backlog scheduleReview: {}\n",
                signedOf(pathMgmtBacklog_->scheduleReview()));
  // An element bookmark holds a whole element, not a key, so it can be printed without looking it
  // up in the queue. It is set while a run that yielded has still to go on with that element.
  if (localIntfBacklogBookmark_) {
    context.print(indent, "  LocalIntf Backlog Bookmark: \n");
    dumpLocalIntfBacklogElem(*localIntfBacklogBookmark_, context, indent);
  }
  if (remoteViaBacklogBookmark_) {
    context.print(indent, "  RemoteVia Backlog Bookmark: \n");
    dumpRemoteViaBacklogElem(*remoteViaBacklogBookmark_, context, indent);
  }
  context.print(indent, "  Backlog In Process: {} \n", backlogInProcess_);
}

// Each bookmark here belongs to the opposite queue's work: a remote via is paired with the
// processed endpoints, so the endpoint bookmark tells where that via goes on, and the via bookmark
// does the same for a local endpoint. Endpoints are listed by WAN id alone, without their
// addresses.
void RovaPathMgmtSm::dumpShadows(Brumo::DumpContext& context, U32 indent) const {
  if (!localIntfInfoShadow_.empty()) context.print(indent, "  Processed LocalIntfInfo: \n");
  for (const auto& [wanId, local] : localIntfInfoShadow_) {
    context.print(indent, "    LocalWanId: {}\n", signedOf(wanId));
  }
  if (localIntfInfoShadowBookmark_) {
    context.print(indent, "  LocalIntfInfo Bookmark: {}\n",
                  signedOf(*localIntfInfoShadowBookmark_));
  }

  if (!remoteViaInfoShadow_.empty()) context.print(indent, "  Processed RemoteViaInfo: \n");
  for (const auto& [key, via] : remoteViaInfoShadow_) dumpViaKey(key, context, indent);
  if (remoteViaInfoShadowBookmark_) {
    context.print(indent, "  RemoteViaInfo Bookmark:\n");
    dumpViaKey(*remoteViaInfoShadowBookmark_, context, indent);
  }
}

void RovaPathMgmtSm::dumpLocalIntfBacklogElem(const LocalIntfBacklogElem& elem,
                                              Brumo::DumpContext& context, U32 indent) {
  context.print(indent, "    inactiveStatus:{:d} LocalWanId: {} LocalIp: {} BacklogOp: {} \n",
                elem.inactiveStatus, signedOf(elem.localWanId), elem.localIp, elem.operation);
}

void RovaPathMgmtSm::dumpRemoteViaBacklogElem(const RemoteViaBacklogElem& elem,
                                              Brumo::DumpContext& context, U32 indent) {
  // The bindings follow the order in which the members are declared. A member added to either
  // struct stops this from compiling, while two swapped members of one type would only swap the
  // printed values. The via type prints as a number here, unlike in the list of allowed vias.
  const auto& [remoteAddr, remoteWanId] = elem.key;
  const auto& [remoteEncap, viaType, ipsecProfile] = elem.viaInfo;
  context.print(indent,
                "    inactiveStatus:{:d} RemoteAddr:{} RemoteWanId: {} FromRemotePeer: {:d} "
                "RemoteEndpointIp: {} UpdPort: {} RemoteViaType:{} IpsecProf: {} "
                "IpsecProfChanged: {:d} BacklogOp: {} \n",
                elem.inactiveStatus, remoteAddr, signedOf(remoteWanId.wanId),
                remoteWanId.fromRemotePeer, remoteEncap.ipAddr, remoteEncap.udpPort,
                static_cast<int>(viaType), ipsecProfile, elem.ipsecProfileChanged, elem.operation);
}

}  // namespace Rova
