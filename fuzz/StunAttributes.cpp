// The input is a series of binding requests, as the STUN server hands them to the library.
// Whatever they claim, every via has its binding, and all that they caused goes with them.
//
//     request:   one byte for the client, one for the number of attributes, the attributes
//     attribute: type (2 bytes), length field (2 bytes), size of the value (1 byte), the value
#include "fuzz/Fuzz.h"
#include "stun/RovaStunInputSm.h"

namespace {

/// Few, so that requests replace each other.
constexpr U8 kClients = 4;
constexpr U8 kMaxAttributes = 7;

std::string_view takeBytes(std::string_view& input, std::size_t count) {
  const std::string_view taken = input.substr(0, count);
  input.remove_prefix(taken.size());
  return taken;
}

template <class Number>
Number take(std::string_view& input) {
  Number number = 0;
  for (const U8 byte : takeBytes(input, sizeof number)) number = number << 8 | byte;
  return number;
}

Stun::StunBindingResponse takeRequest(std::string_view& input) {
  const U8 client = take<U8>(input) % kClients;
  // Pairs of clients sit behind one NAT address and port, so their paths clash.
  const auto address = Kerno::IpGenAddr::fromText(client % 2 ? "203.0.113.1" : "203.0.113.2");
  Stun::StunBindingResponse request{.key = {std::to_string(client), address},
                                    .sourceAddress = address,
                                    .sourcePort = Rova::kDefaultUdpPort};
  for (int left = take<U8>(input) % (kMaxAttributes + 1); left > 0; --left) {
    request.tlv.push_back(
        {take<U16>(input), take<U16>(input), std::string(takeBytes(input, take<U8>(input)))});
  }
  return request;
}

/// Feeds the requests to the server, then has them expire; `settle` runs after each change.
void feed(std::string_view input, Stun::ServerStatus& server, const Rova::RovaStunInput& vias,
          const std::function<void()>& settle) {
  while (!input.empty()) {
    server.bindingInfoIs(takeRequest(input));
    settle();
    for (const auto& [peer, viaConfig] : vias.stunClient()) {
      QOR_ASSERT(peer.isV4() && !peer.isZero() && !viaConfig->via().empty());
      for (const auto& [wanId, via] : viaConfig->via()) {
        QOR_ASSERT(wanId && server.bindingInfoHas(via.brkey));
      }
    }
  }
  server.bindingInfoDelAll();
  settle();
  QOR_ASSERT(vias.stunClient().empty());
}

void feedInputMachine(std::string_view input) {
  const auto server = Fenna::make<Stun::ServerStatus>();
  const auto vias = Rova::rovaStunInputFactory();
  const auto machine = Rova::rovaStunInputSmFactory(server, vias, Rova::rovaDbFactory("db"),
                                                    Fenna::make<Stun::StunUserStatus>());
  feed(input, *server, *vias, [] {});
}

void feedWholeLibrary(std::string_view input) {
  Rova::Host host({.maxPathIndex = 4, .maxWanId = 4, .maxLbIndex = 4});
  Fuzz::startWithOnePath(host);
  const Rova::SharedState& state = host.state();
  feed(input, *state.stunServerStatus(), *state.rovaStunInput(), [&] { host.run(); });
  QOR_ASSERT(state.rovaStunUserStatus()->brkeysInUse().empty());
  QOR_ASSERT(state.rovaDb()->activePathInfo().size() == 1);
  QOR_ASSERT(state.peerStatus()->peerStatusEntry().size() == 1);
}

}  // namespace

void Fuzz::run(std::string_view input) {
  traceEverything();
  deservesWholeLibrary(input) ? feedWholeLibrary(input) : feedInputMachine(input);
}
