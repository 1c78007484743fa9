// Readies libpipewire for this process, once. Standard error belongs to the parent's protocol:
// it carries "ready" or one "error:..." line and nothing else, so the library must never write
// its own log there, whatever the environment (PIPEWIRE_DEBUG) or a configuration file asks.
#pragma once

namespace sac::pw {

// Safe to call any number of times from any thread; only the first call does the work.
void initialiseLibrary();

}  // namespace sac::pw
