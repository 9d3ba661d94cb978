// Connects each path group to the routers that BGP carries for it, and to the STUN responses.

#include "pathgroup/RovaPathGroupDirSm.h"
#include "peers/RovaRemoteViaConfigSm.h"
#include "platform/qor/Trace.h"
#include "stun/RovaPathExportSm.h"

// Feeds two outside inputs into the machines that createPathGroupSms sets up for each group. A
// remote group listed by BGP gives the via machine a peer filter, and the status entry of the STUN
// client goes to the export machine. Either input may come before the group does, so
// createPathGroup calls createRovaBgpPeerFilter and updateStunClientStatus itself.
QOR_TRACE_FACILITY("RovaPathSm");

namespace Rova {
namespace {

/// Our name among the applications of the STUN client.
constexpr const char* kStunAppName = "rova";

}  // namespace

void RovaPathGroupDirSm::handleRovaBgpInput() {
  QOR_TRACE_ENTRY(8);
  for (const auto& [pgName, group] : in_.rovaBgpInput->remotePathGroup()) {
    handleRovaBgpInput(pgName);
  }
}

// Acts on what BGP lists now, so additions and removals can both come through here. A group in its
// delete phase still has its via machine, and the configuration check keeps it from getting a new
// filter.
void RovaPathGroupDirSm::handleRovaBgpInput(const String& pgName) {
  const bool running = rovaRemoteViaConfigSm_.contains(pgName);
  if (!in_.rovaBgpInput->remotePathGroupHas(pgName)) {
    QOR_TRACE(8, "delete remote BGP path group: {}", pgName);
    if (running) deleteRovaBgpPeerFilter(pgName);
  } else if (running && in_.cliConfig->pathGroupConfigHas(pgName)) {
    createRovaBgpPeerFilter(pgName);
  } else {
    QOR_TRACE(8, "path group has not been configured, ignore BGP path group: {}", pgName);
  }
}

void RovaPathGroupDirSm::createRovaBgpPeerFilter(const String& pgName) {
  QOR_TRACE(8, "creating Rova BGP peer filter collection and sm: {}", pgName);
  const auto viaSm = rovaRemoteViaConfigSm_.get(pgName);
  // The collection has to be set first, as the filter machine is constructed with it.
  viaSm->rovaBgpFilteredPeerIs(rovaBgpFilteredPeerFactory());
  viaSm->rovaBgpPeerFilterSmIs(RovaBgpPeerFilterSm::RovaBgpPeerFilterSmIs(
      pgName, in_.sornNodeStatus, in_.rovaBgpInput, in_.rovaBgpInput->remotePathGroup(pgName),
      viaSm->rovaBgpFilteredPeer()));
}

void RovaPathGroupDirSm::deleteRovaBgpPeerFilter(const String& pgName) {
  QOR_TRACE(8, "deleting Rova BGP peer filter collection and sm: {}", pgName);
  const auto viaSm = rovaRemoteViaConfigSm_.get(pgName);
  // The filter first: it withdraws its routers as it goes, which the via machine must still see.
  viaSm->rovaBgpPeerFilterSmIs(nullptr);
  viaSm->rovaBgpFilteredPeerIs(nullptr);
}

void RovaPathGroupDirSm::handleStunResponseDir(const String& entryName) {
  QOR_TRACE(5, "handleStunResponseDir {}", entryName);
  // Whichever entry changed, each group looks up its reference again.
  for (const auto& [pgName, exportSm] : rovaPathExportSm_) updateStunClientStatus(pgName);
}

void RovaPathGroupDirSm::updateStunClientStatus(const String& pgName) {
  // Without the directory or our entry, the export machine keeps the reference it has.
  if (!in_.stunClientAppStatusDir || !in_.stunClientAppStatusDir->entryHas(kStunAppName)) return;
  QOR_TRACE(5, "Updating reference to Stun::ClientAppStatus in pathGroup : {}", pgName);
  rovaPathExportSm_.get(pgName)->rovaStunClientStatusIs(
      in_.stunClientAppStatusDir->entityPtr<Stun::ClientAppStatus>(kStunAppName));
}

}  // namespace Rova
