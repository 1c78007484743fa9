#include "pipewire/exclusion.hpp"

#include <sys/stat.h>

#include "pipewire/process_tree.hpp"

namespace sac::pw {
namespace {

constexpr pid_t kInit = 1;
// The inode number the kernel gives the first PID namespace (PROC_PID_INIT_INO).
constexpr ino_t kInitialPidNamespaceInode = 0xEFFFFFFCU;

}  // namespace

std::optional<Exclusion> exclusionFor(const CaptureOrigin& origin, const ProcessTree& tree) {
  Exclusion exclusion;
  exclusion.roots.insert(origin.own);
  exclusion.kernelPidsAreOurs = origin.kernelPidsAreOurs;
  // None, or outside our PID namespace (0): nothing of it can be placed here.
  if (!origin.parent || *origin.parent < kInit) return exclusion;
  const pid_t parent = *origin.parent;
  if (parent == kInit) {
    // The system's init is everyone's ancestor and never left out; a container's first process
    // may be the application itself.
    if (!origin.inInitialPidNamespace) return std::nullopt;
    if (*origin.inInitialPidNamespace) return exclusion;
  }
  exclusion.roots.insert(parent);
  const std::optional<ProcessStat> stat = tree.statOf(parent);
  if (!stat) {
    if (tree.unreadable(parent)) return std::nullopt;
    // Gone: there is nothing more to learn of it; its PID stays left out.
    return exclusion;
  }
  if (stat->session == parent) exclusion.parentSession = parent;
  if (stat->group == parent) exclusion.parentGroup = parent;
  if (stat->parent > 0) {
    std::optional<std::string> groups = tree.controlGroupsOf(parent);
    const std::optional<std::string> inherited = tree.controlGroupsOf(stat->parent);
    if (groups && inherited && *groups != *inherited) exclusion.parentControlGroups = groups;
  }
  return exclusion;
}

std::vector<pid_t> processesOfPlayer(const PlayerIdentity& player, bool kernelPidsAreOurs) {
  if (kernelPidsAreOurs && player.clientSecurityPid) return {*player.clientSecurityPid};
  std::vector<pid_t> declared;
  if (player.nodeProcessId) declared.push_back(*player.nodeProcessId);
  if (player.clientProcessId && player.clientProcessId != player.nodeProcessId) {
    declared.push_back(*player.clientProcessId);
  }
  return declared;
}

Verdict verdictOn(const PlayerIdentity& player, const Exclusion& exclusion,
                  const ProcessTree& tree) {
  bool unplaced = false;
  for (pid_t pid : processesOfPlayer(player, exclusion.kernelPidsAreOurs)) {
    if (exclusion.roots.contains(pid)) return Verdict::leftOut;
    // Only ourselves to leave out, and the capture starts no process: nothing else to look up.
    if (exclusion.roots.size() == 1) continue;
    switch (tree.placeOf(pid, exclusion.roots)) {
      case Placement::within:
        return Verdict::leftOut;
      case Placement::unknown:
        // Another of its processes may still place it in the parent's tree.
        unplaced = true;
        continue;
      case Placement::outside:
        break;
    }
    if (exclusion.parentSession || exclusion.parentGroup) {
      const std::optional<ProcessStat> stat = tree.statOf(pid);
      if (stat &&
          (stat->session == exclusion.parentSession || stat->group == exclusion.parentGroup)) {
        return Verdict::leftOut;
      }
    }
    if (exclusion.parentControlGroups &&
        tree.controlGroupsOf(pid) == exclusion.parentControlGroups) {
      return Verdict::leftOut;
    }
  }
  return unplaced ? Verdict::unknown : Verdict::heard;
}

std::optional<bool> inInitialPidNamespace() {
  struct stat namespaceFile {};
  if (::stat("/proc/self/ns/pid", &namespaceFile) != 0) return std::nullopt;
  return namespaceFile.st_ino == kInitialPidNamespaceInode;
}

}  // namespace sac::pw
