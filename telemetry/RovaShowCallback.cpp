/*
 * Answers a show command by listing the active paths that are resolved but not programmed.
 * `handleCommand` turns the parameters into a filter, fills a tree from the path configuration,
 * resolution status and `RovaDb`, and renders it to the descriptor. The filter and the tree belong
 * to one call, while the tables are shared and only read. Parsing comes first, so a bad parameter
 * throws before any output is written.
 */
#include "telemetry/RovaShowCallback.h"

#include "pathgroup/RovaPathGroupDirSm.h"

namespace Rova {
namespace {

using Params = Agent::AgentCommandRequestCommandParams::Params;

/// Empty when the key is absent.
String textParam(const Params& params, const String& key) {
  // Two levels of absence: a null pointer means that the key was not given, an empty optional that
  // it was given without a value, which is an error.
  const Qor::Optional<String>* value = params.find(key);
  if (!value) return {};
  if (!*value) throw Qor::ParseException(fmt::format("{}: expected a value", key));
  return **value;
}

/// Unset when the key is absent.
Kerno::IpGenAddr addressParam(const Params& params, const String& key) {
  if (!params.contains(key)) return {};
  // Stays outside the `try`, because its error already names the key; inside, it would read "src:
  // src: expected a value".
  const String text = textParam(params, key);
  try {
    // An address given as empty text is refused, not taken as unset, which would silently widen
    // the listing to every address.
    if (text.empty()) Qor::CharRange::cannotConvert(text, "an IP address");
    return Kerno::IpGenAddr::fromText(text);
  } catch (const Qor::ParseException& error) {
    throw Qor::ParseException(fmt::format("{}: {}", key, error.what()));
  }
}

}  // namespace

RovaShowCallback::RovaShowCallback(String name, String secondName,
                                   Ptr<const PathConfigDir> pathConfigDir,
                                   Ptr<const PeerStatus> rovaPeerStatus,
                                   Ptr<const PathResolutionStatus> pathResolutionStatus,
                                   Ptr<RovaDb> rovaDb,
                                   Ptr<const RovaPathGroupDirSm> rovaPathGroupDirSm)
    : AgentCommandCallback(std::move(name), std::move(secondName)),
      pathConfigDir_(std::move(pathConfigDir)),
      rovaPeerStatus_(std::move(rovaPeerStatus)),
      pathResolutionStatus_(std::move(pathResolutionStatus)),
      rovaDb_(std::move(rovaDb)),
      rovaPathGroupDirSm_(std::move(rovaPathGroupDirSm)) {}

void RovaShowCallback::handleCommand(U32 fd, const String& params) {
  const auto filter = rovaDisplayFilterFactory();
  parseParams(params, *filter);
  const auto peerInfo = rovaPeerInfoFactory();
  populatePaths(*peerInfo, *filter);
  renderPeerInfo(static_cast<int>(fd), *peerInfo);
}

void RovaShowCallback::parseParams(const String& params, RovaDisplayFilter& filter) {
  // Each command gets a new parser, so no parameter of an earlier command carries over.
  parserIs(Agent::agentCommandRequestCommandParamsFactory());
  parser_->parse(params);
  // A reference into the parser, which `parser_` must keep until the filter is filled.
  const Params& given = parser_->params();
  filter.srcInputIs(addressParam(given, "src"));
  filter.dstInputIs(addressParam(given, "dst"));
  filter.pathGroupIs(textParam(given, "pathGroup"));
  filter.peerInputIs(addressParam(given, "peer"));
}

// All the restrictions that are set must hold together: with only `peer` and `pathGroup` given, a
// path needs both to match, whatever its source and destination.
bool RovaShowCallback::validPath(const Kerno::IpGenAddr& dst, const Kerno::IpGenAddr& src,
                                 const Kerno::IpGenAddr& peer, const String& pgName,
                                 const RovaDisplayFilter& filter) {
  return (!filter.dstInput() || filter.dstInput() == dst) &&
         (!filter.srcInput() || filter.srcInput() == src) &&
         (!filter.peerInput() || filter.peerInput() == peer) &&
         (filter.pathGroup().empty() || filter.pathGroup() == pgName);
}

void RovaShowCallback::populatePaths(RovaPeerInfo& peerInfo,
                                     const RovaDisplayFilter& filter) const {
  for (const auto& [vrfName, pathConfig] : pathConfigDir_->pathConfig()) {
    const auto vrfStatus = pathResolutionStatus_->vrfStatus(vrfName);
    if (!vrfStatus) continue;

    for (const auto& [pathIndex, config] : pathConfig->pathConfigEntry()) {
      const auto* resolution = vrfStatus->statusEntry().find(pathIndex);
      const auto info = rovaDb_->activePathInfo(pathIndex);
      // Drops paths without a resolution entry, those already programmed, and those that `RovaDb`
      // does not hold as active. `routeState` relies on the second test.
      if (!resolution || resolution->programmed || !info) continue;

      const PathKey& key = config->pathKey();
      const Kerno::IpGenAddr& peerIp = info->pathEndpoint().remotePeerIp;
      if (!validPath(key.dstAddr, key.srcAddr, peerIp, info->pgName(), filter)) continue;

      // Peer and group are made only after the filter has passed, so the tree holds none without a
      // path.
      const auto group = findOrAddPeer(peerInfo, peerIp)->rovaGroupsIs(info->pgName());
      // The index makes the name, so index 7 is shown as "path7".
      const auto path = group->rovaPathsIs(fmt::format("path{}", pathIndex));
      path->sourceIs(key.srcAddr);
      path->destinationIs(key.dstAddr);
      path->stateIs(stringValue(routeState(*info, *resolution)));
      // Any via type other than `staticVia` is shown as dynamic.
      path->pathTypeIs(config->viaType() == RemoteViaType::staticVia ? "static" : "dynamic");
    }
  }
}

Ptr<RovaPeer> RovaShowCallback::findOrAddPeer(RovaPeerInfo& peerInfo,
                                              const Kerno::IpGenAddr& peerIp) const {
  // Returning a known peer first means that its name is looked up once, not for each of its paths.
  if (auto peer = peerInfo.rovaPeers(peerIp)) return peer;
  auto peer = peerInfo.rovaPeersIs(peerIp);
  // A peer without a status entry is still listed, with its name left unset.
  if (const auto status = rovaPeerStatus_->peerStatusEntry(peerIp)) {
    peer->peerNameIs(status->peerName());
  }
  return peer;
}

// Takes the route state from the path group logic, with type and state derived from the same path
// info. Passing false for `programmed` is right only because `populatePaths` has skipped
// programmed paths; another caller would have to do the same.
PathRouteState RovaShowCallback::routeState(const RovaPathInfo& pathInfo,
                                            const PathResolutionStatusEntry& resolution) const {
  return rovaPathGroupDirSm_->getPathRouteState(
      RovaPathGroupDirSm::pathTypeOf(pathInfo),
      RovaPathGroupDirSm::pathStateOf(pathInfo, resolution), /*programmed=*/false, pathInfo);
}

Ptr<RovaShowCallback> rovaShowCallbackFactory(
    const String& name, const String& secondName, const Ptr<const PathConfigDir>& pathConfigDir,
    const Ptr<const PeerStatus>& rovaPeerStatus,
    const Ptr<const PathResolutionStatus>& pathResolutionStatus, const Ptr<RovaDb>& rovaDb,
    const Ptr<const RovaPathGroupDirSm>& rovaPathGroupDirSm) {
  return RovaShowCallback::RovaShowCallbackIs(name, secondName, pathConfigDir, rovaPeerStatus,
                                              pathResolutionStatus, rovaDb, rovaPathGroupDirSm);
}

}  // namespace Rova
