// The state dump of the two route reflector machines.
#include <string_view>

#include "peers/WayseerStatusSm.h"

namespace Rova {
namespace {

constexpr U32 kIndentStep = 2;
constexpr std::string_view kIndentConversion = "%*c";

/// Writes one line of a format that opens with "%*c", which writes the indent's blanks. With no
/// indent the conversion is left out, since one of width 0 still writes its blank.
template <class... Args>
void dumpLine(Brumo::DumpContext& context, U32 indent, const char* format, Args... args) {
  QOR_ASSERT(std::string_view(format).starts_with(kIndentConversion));
  if (indent == 0) {
    return Brumo::_objDumpPrintf(context, format + kIndentConversion.size(), args...);
  }
  Brumo::_objDumpPrintf(context, format, static_cast<int>(indent), ' ', args...);
}

/// Prints the full count, and below it a line per entry, as many as the context allows.
template <class Entries, class PrintEntry>
void dumpList(Brumo::DumpContext& context, U32 indent, const char* countFormat,
              const Entries& entries, PrintEntry printEntry) {
  const auto count = static_cast<U32>(entries.size());
  dumpLine(context, indent, countFormat, count);
  indent += kIndentStep;

  const bool truncate = !context.verbose && count > context.listLimit;
  if (truncate) {
    context.truncated = true;
    dumpLine(context, indent,
             "%*c-- The following list will be truncated, use verbose option to display all %u "
             "entries --\n",
             count);
  }
  U32 linesLeft = truncate ? context.listLimit : count;
  for (const auto& entry : entries) {
    if (linesLeft-- == 0) break;
    printEntry(indent, entry);
  }
  if (truncate) {
    dumpLine(context, indent,
             "%*c-- This list has been truncated, use verbose option to display all %u entries "
             "--\n",
             count);
  }
}

}  // namespace

void WayseerStatusSm::dumpState(Brumo::DumpContext& context, U32 indent) const {
  dumpLine(context, indent, "%*cWayseerStatusSm\n");
  indent += kIndentStep;
  context.printChild(indent, ipsecControllerStatus_);
  dumpList(context, indent, "%*cwayseer: #%u\n", wayseer_,
           [&](U32 at, const Kerno::IpGenAddr& peer) {
             dumpLine(context, at, "%*c%s\n", peer.stringValue().c_str());
           });
  dumpList(context, indent, "%*cBgpPeerAfiSafiStateTable: #%u\n",
           bgpPeerAfiSafiStateTable_->bgpPeerAfiSafiState(), [&](U32 at, const auto& entry) {
             dumpLine(context, at, "%*c%s: %s\n", entry.first.stringValue().c_str(),
                      stringValue(entry.second->bgpPeerState()).c_str());
           });
  dumpList(context, indent, "%*cRovaPeerStatus: #%u\n", rovaPeerStatus_->peerStatusEntry(),
           [&](U32 at, const auto& entry) {
             dumpLine(context, at, "%*c%s: %s\n", entry.first.stringValue().c_str(),
                      stringValue(entry.second->viaType()).c_str());
           });
}

void VrfBgpPeerAfiSafiStateTableDirSm::dumpState(Brumo::DumpContext& context, U32 indent) const {
  dumpLine(context, indent, "%*cVrfBgpPeerAfiSafiStateTableDirSm\n");
  context.printChild(indent + kIndentStep, wayseerStatusSm_.get());
}

}  // namespace Rova
