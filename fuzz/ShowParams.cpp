// The input is the show command's parameters, and also the name of the peer that it may list.
#include "fuzz/Fuzz.h"

namespace {

/// Without hardware its path is never programmed, and so it is listed.
struct Unprogrammed : Rova::Host {
  Unprogrammed() : Host({.without = {Rova::Neighbour::hardware}}) {
    Fuzz::startWithOnePath(*this);
    QOR_ASSERT(show().find(Fuzz::kStaticPeer) != std::string::npos);
  }
};

}  // namespace

void Fuzz::run(std::string_view input) {
  static Unprogrammed host;
  const std::string text(input);
  const auto peer = Kerno::IpGenAddr::fromText(kStaticPeer);
  host.state().peerStatus()->peerStatusEntry(peer)->peerNameIs(text);
  try {
    const std::string output = host.show(text);
    QOR_ASSERT(isJson(output) && output.find('\n') == output.size() - 1);
  } catch (const Qor::RangeException&) {
    // The one way to refuse.
  }
}
