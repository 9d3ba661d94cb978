/// The benchmarks' router: path groups with IPsec and three interfaces each, BGP peers with three
/// vias each, and so nine paths a peer; one VRF with one rule. Every machine and neighbour is on.
#pragma once

#include "host/Host.h"

namespace Bench {

class Load : public Rova::Host {
 public:
  static constexpr U32 kPathsPerPeer = 9;

  /// Configures, and does not start.
  Load(U32 groups, U32 paths, const std::filesystem::path& dbPath);

  /// Starts the library with its writers held back, and runs it until it is idle. Returns the
  /// length of the longest task run.
  Qor::Seconds coldStart();
  /// Lets the writers go, in transactions of `batchSize` rows, and runs until all is written.
  void flush(U16 batchSize);

  void peerIs(U32 group, U32 peer);
  void peerDel(U32 group, U32 peer);

  /// Throws unless exactly `paths` paths are configured, programmed, probed and balanced.
  void verify(std::size_t paths) const;
};

/// Throws `what` unless `condition` holds.
void require(bool condition, const char* what);

}  // namespace Bench
