// Which players the capture leaves out: those of its parent application and its own. Kept free of
// PipeWire calls; the facts come from the graph and from /proc.
//
// A player's process is known by the PIDs PipeWire reports:
//  - `pipewire.sec.pid` on its client: the PID the kernel gave for the client's socket. A
//    client cannot choose it, so where it can be used it is the only one used. It names the
//    player only for a client that connected for itself: the pulse server connects one client
//    per libpulse player, each with the server's own PID. And the kernel gives it in the daemon's
//    PID namespace, which is ours only when the daemon saw our own PID as we see it.
//  - `application.process.id` on its node and its client: what the player says of itself (its
//    getpid(), in its own PID namespace). All there is for libpulse players and when the daemon
//    numbers processes differently from us; a player in another PID namespace, or one that says
//    what it likes, may then be taken for the parent's.
#pragma once

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sac::pw {

class ProcessTree;

// What PipeWire reports about the process behind one player.
struct PlayerIdentity {
  std::optional<pid_t> nodeProcessId = std::nullopt;    // the node's application.process.id
  std::optional<pid_t> clientProcessId = std::nullopt;  // the client's application.process.id
  // The client's pipewire.sec.pid; none for a client of the pulse server.
  std::optional<pid_t> clientSecurityPid = std::nullopt;
  bool operator==(const PlayerIdentity&) const = default;
};

// Where the capture runs, as the exclusion needs it.
struct CaptureOrigin {
  std::optional<pid_t> parent = std::nullopt;  // the process that started us, if any
  pid_t own = 0;
  // Whether our PID namespace is the system's first one, whose PID 1 is the system's init and
  // the ancestor of every application. PID 1 of any other namespace (a container's or a
  // sandbox's) may well be the parent application itself. None when /proc cannot tell.
  std::optional<bool> inInitialPidNamespace = true;
  // Whether the daemon sees our PIDs as we do: it reported our own PID on our own socket.
  bool kernelPidsAreOurs = false;
};

// What is left out, decided once at start.
struct Exclusion {
  // Process trees left out: ours, and the parent's unless it is the system's init.
  std::set<pid_t> roots;
  // What the parent owns beyond its tree, where it owns it. A player started from the parent's
  // tree through a process that then exited (a shell, a launcher) is adopted by init and leaves
  // the tree, but stays in the session and process group it was started in, and in its control
  // group. A session can only be joined by birth, so a session the parent leads holds nothing
  // but what was started from it; a process group the parent leads, the same unless a process
  // of the same session moved itself in; a control group that the parent did not inherit (its
  // own parent is in another, as with an application that its desktop starts in a scope of its
  // own) holds what was started there and what a manager moved in.
  std::optional<pid_t> parentSession;
  std::optional<pid_t> parentGroup;
  std::optional<std::string> parentControlGroups;
  bool kernelPidsAreOurs = false;
};

// None when the parent runs but its /proc entry cannot be read, or when it is PID 1 and /proc
// cannot tell whose: what belongs to it cannot be known then, and a capture would hear it.
std::optional<Exclusion> exclusionFor(const CaptureOrigin& origin, const ProcessTree& tree);

// The processes a player is taken to play from: the kernel's PID where it can be used, else
// every PID the player declares.
std::vector<pid_t> processesOfPlayer(const PlayerIdentity& player, bool kernelPidsAreOurs);

// What becomes of a player: `unknown` when one of its processes runs but cannot be placed (its
// /proc entry, or an ancestor's, cannot be read), so it may be the parent's.
enum class Verdict { heard, leftOut, unknown };

Verdict verdictOn(const PlayerIdentity& player, const Exclusion& exclusion,
                  const ProcessTree& tree);

// Whether this process runs in the system's first PID namespace; none when /proc cannot tell.
std::optional<bool> inInitialPidNamespace();

}  // namespace sac::pw
