// What the main thread does once the process has started everything else: nothing of its own,
// for the rest of the process's life. Every end goes through endProcess on another thread.
#pragma once

namespace sac::app {

[[noreturn]] void serveMainThread();

}  // namespace sac::app
