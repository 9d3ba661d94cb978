/// The FIB's forwarding equivalence classes (FECs): the vias through which a route forwards.
#pragma once

#include <vector>

#include "platform/kerno/Kerno.h"
#include "platform/qor/Entity.h"

namespace Tessel {

inline constexpr U32 kNoTunnel = 0x80000000;

namespace Fib {

/// 0 is none.
struct FecId : Qor::Ordinal<FecId, U64> {
  using Ordinal::Ordinal;
};

struct Via {
  Kerno::IntfId intfId;
  Kerno::IpAddr hop;
  U32 mplsLabel = 0;
  U32 weight = 1;
  U32 tunnelId = kNoTunnel;
  QOR_VALUE(Via, intfId, hop, mplsLabel, weight, tunnelId);
};

}  // namespace Fib

namespace FibGen {

struct Via {
  Kerno::IpGenAddr hop;
  U32 mplsLabel = 0;
  Kerno::IntfId intfId;
  U32 weight = 1;
  U32 tunnelId = kNoTunnel;
  QOR_VALUE(Via, hop, mplsLabel, intfId, weight, tunnelId);
};

struct Fec {
  static constexpr std::size_t kMaxVias = 600;

  Fib::FecId fecId;
  std::vector<Via> via;
  QOR_VALUE(Fec, fecId, via);
};

class ForwardingStatus : public Qor::Entity {
 public:
  QOR_ENTITY(ForwardingStatus);
  QOR_VALUES(258, fec, Fec, fecId);
};

}  // namespace FibGen
}  // namespace Tessel
