// The input is read as a value of each type. It is refused, or gives a value whose text form reads
// back as the same value.
#include "fuzz/Fuzz.h"

namespace {

template <class Value>
void roundTrip(std::string_view text) {
  Value value{};
  try {
    value = Qor::fromText<Value>(text);
  } catch (const Qor::RangeException&) {
    return;
  }
  const auto again = Qor::fromText<Value>(Qor::toText(value));
  QOR_ASSERT(again == value && Qor::hashOf(again) == Qor::hashOf(value));
}

template <class... Values>
void roundTripEach(std::string_view text) {
  (roundTrip<Values>(text), ...);
}

}  // namespace

void Fuzz::run(std::string_view input) {
  using namespace Rova;
  // Between them they have every kind of field.
  roundTripEach<String, S16, L3::VrfName, Kerno::IpGenAddr, Kerno::IpAddrWithMask, PathEndpoint,
                HwPathInfo, RovaPathCounterEntry, Stun::StunBindingResponse>(input);
}
