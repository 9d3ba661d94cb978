/// What the fuzz targets share. A target defines `Fuzz::run` and states with QOR_ASSERT what must
/// hold for any input. It may have seeds in seeds/<Target>/ and a dictionary <Target>.dict.
#pragma once

#include "host/Host.h"

namespace Fuzz {

void run(std::string_view input);

/// Cuts what comes before the first `separator` off `input`; all of it when there is none.
std::string_view takeUntil(std::string_view& input, char separator);

/// Whether the text is one JSON document in well-formed UTF-8.
bool isJson(std::string_view text);

/// Has every trace formatted, since traces print outside input too.
void traceEverything();

/// True for one input in 64, always the same ones: a start of the whole library takes as long as
/// that many runs of one machine.
bool deservesWholeLibrary(std::string_view input);

inline constexpr const char* kGroup = "inet";
inline constexpr const char* kStaticPeer = "192.0.2.1";

/// Starts the library with one group, which has one static path and takes dynamic peers.
void startWithOnePath(Rova::Host& host);

}  // namespace Fuzz
