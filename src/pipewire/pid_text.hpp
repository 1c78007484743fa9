// How PipeWire writes a process id in a property, read without any PipeWire call.
#pragma once

#include <sys/types.h>

#include <optional>

namespace sac::pw {

// A PID property as PipeWire writes it (decimal text), or none.
std::optional<pid_t> parsePid(const char* text);

}  // namespace sac::pw
