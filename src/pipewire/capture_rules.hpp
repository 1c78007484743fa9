// The decisions the backend makes about the graph, kept free of PipeWire calls so they can be
// checked on their own: how PipeWire writes a PID.
#pragma once

#include <sys/types.h>

#include <optional>

namespace sac::pw {

// A PID property as PipeWire writes it (decimal text), or none.
std::optional<pid_t> parsePid(const char* text);

}  // namespace sac::pw
