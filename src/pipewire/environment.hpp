// The process environment that libpipewire reads on its own. The parent's environment reaches us
// whole, and libpipewire takes settings from it that would change what we capture or how:
// PIPEWIRE_PROPS overrides our stream's properties (`node.autoconnect = true` makes the session
// manager link the output monitor into our input, bringing the parent's audio back),
// PIPEWIRE_LATENCY, PIPEWIRE_QUANTUM and PIPEWIRE_RATE retime the whole graph, PIPEWIRE_CONFIG_*
// load another client configuration, SPA_PLUGIN_DIR and PIPEWIRE_MODULE_DIR load other code,
// DISABLE_RTKIT costs our data thread its real-time priority. Client configuration files do as
// much (`stream.properties` and `stream.rules` apply to every stream of every client), so only the
// configuration PipeWire installs is read, not the user's or the administrator's.
#pragma once

#include <string_view>

namespace sac::pw {

// Whether libpipewire may see an inherited variable of this name: only those that lead it to the
// daemon (PIPEWIRE_REMOTE, PIPEWIRE_RUNTIME_DIR, and everything outside PipeWire's own names,
// XDG_RUNTIME_DIR among them) are kept.
bool keepsInheritedVariable(std::string_view name);

// Removes every inherited variable that keepsInheritedVariable refuses and tells libpipewire to
// read only its packaged configuration (PIPEWIRE_NO_CONFIG). Changes the process environment:
// call before any other thread runs and before libpipewire is used.
void neutraliseInheritedPipeWireSettings();

}  // namespace sac::pw
