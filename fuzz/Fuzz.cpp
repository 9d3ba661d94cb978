/*
 * Connects the fuzzer's entry points to the target's Fuzz::run and holds the helpers that targets
 * share. The initializer empties the log and trace sinks once, before the first input. Each input
 * then reaches run() as a view of the fuzzer's own bytes, valid for that call.
 */
#include "fuzz/Fuzz.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "platform/qor/Log.h"
#include "platform/qor/Trace.h"

namespace Fuzz {

std::string_view takeUntil(std::string_view& input, char separator) {
  const std::string_view taken = input.substr(0, input.find(separator));
  // The separator goes too, if there is one: "ab,cd" leaves "cd". For "ab" alone, min(3, 2) leaves
  // nothing, so loops that run until the input is empty come to an end.
  input.remove_prefix(std::min(taken.size() + 1, input.size()));
  return taken;
}

bool isJson(std::string_view text) {
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::BaseReaderHandler<> ignore;
  return !rapidjson::Reader()
              .Parse<rapidjson::kParseValidateEncodingFlag>(stream, ignore)
              .IsError();
}

void traceEverything() {
  constexpr int kHighestLevel = 9;
  for (const auto& facility : Qor::traceFacilities()) Qor::traceLevelIs(facility, kHighestLevel);
}

bool deservesWholeLibrary(std::string_view input) { return Qor::hashMix(0, input) % 64 == 0; }

void startWithOnePath(Rova::Host& host) {
  const Kerno::IntfId intf("Ethernet1");
  const auto intfStatus = host.state().ipStatus()->ipIntfStatusIs(intf);
  intfStatus->vrfIs(L3::kDefaultVrf);
  intfStatus->activeAddrWithMaskIs(Kerno::IpAddrWithMask::fromText("10.0.1.2/24"));

  const auto group = host.state().cliConfig()->pathGroupConfigIs(kGroup);
  group->localIntfIs(intf, {.vrfName = L3::kDefaultVrf});
  group->remoteDynamicIs(true);
  group->remoteViaConfigIs(Kerno::IpGenAddr::fromText(kStaticPeer))
      ->remoteEncapIs(Kerno::IpGenAddr::fromText("198.51.100.1"), true);
  // The inputs are in place before the start, and the run lets the machines work them off.
  host.start();
  host.run();
}

}  // namespace Fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  Qor::logSinkIs({});
  Qor::traceSinkIs({});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const U8* data, std::size_t size) {
  Fuzz::run({reinterpret_cast<const char*>(data), size});
  return 0;
}
