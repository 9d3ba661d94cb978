// The state dump of the two route reflector machines.
#include "peers/WayseerStatusSm.h"

namespace Rova {
namespace {

constexpr U32 kIndentStep = 2;

/// Prints the full count, and below it a line per entry, as many as the context allows.
template <class Entries, class LineOf>
void dumpList(Brumo::DumpContext& context, U32 indent, std::string_view title,
              const Entries& entries, LineOf lineOf) {
  const std::size_t count = entries.size();
  context.print(indent, "{}: #{}\n", title, count);
  indent += kIndentStep;

  const bool truncate = !context.verbose && count > context.listLimit;
  if (truncate) {
    context.truncated = true;
    context.print(indent,
                  "-- The following list will be truncated, "
                  "use verbose option to display all {} entries --\n",
                  count);
  }
  std::size_t linesLeft = truncate ? context.listLimit : count;
  for (const auto& entry : entries) {
    if (linesLeft-- == 0) break;
    context.print(indent, "{}\n", lineOf(entry));
  }
  if (truncate) {
    context.print(
        indent,
        "-- This list has been truncated, use verbose option to display all {} entries --\n",
        count);
  }
}

}  // namespace

void WayseerStatusSm::dumpState(Brumo::DumpContext& context, U32 indent) const {
  context.print(indent, "WayseerStatusSm\n");
  indent += kIndentStep;
  context.printChild(indent, ipsecControllerStatus_);
  dumpList(context, indent, "wayseer", wayseer_,
           [](const Kerno::IpGenAddr& peer) { return peer.stringValue(); });
  dumpList(context, indent, "BgpPeerAfiSafiStateTable",
           bgpPeerAfiSafiStateTable_->bgpPeerAfiSafiState(), [](const auto& entry) {
             return fmt::format("{}: {}", entry.first, entry.second->bgpPeerState());
           });
  dumpList(context, indent, "RovaPeerStatus", rovaPeerStatus_->peerStatusEntry(),
           [](const auto& entry) {
             return fmt::format("{}: {}", entry.first, entry.second->viaType());
           });
}

void VrfBgpPeerAfiSafiStateTableDirSm::dumpState(Brumo::DumpContext& context, U32 indent) const {
  context.print(indent, "VrfBgpPeerAfiSafiStateTableDirSm\n");
  context.printChild(indent + kIndentStep, wayseerStatusSm_);
}

}  // namespace Rova
