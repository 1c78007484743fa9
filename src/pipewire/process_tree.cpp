#include "pipewire/process_tree.hpp"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <utility>

namespace sac::pw {
namespace {

// A parent chain longer than this is a cycle in a corrupt or fake tree; real trees are shallow.
constexpr int kMaxAncestry = 4096;

// Reads the decimal number at the front of `rest` (after spaces) and moves past it.
std::optional<pid_t> takeNumber(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  pid_t value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc{} || end == rest.data()) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return value;
}

// The text after the state letter ("PPID PGRP SESSION ..."), or none when the text is malformed.
// COMM is free text, so the state is found after the last ')'.
std::optional<std::string_view> afterState(std::string_view stat) {
  const std::size_t commEnd = stat.rfind(')');
  if (commEnd == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(commEnd + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  rest.remove_prefix(1);  // the state letter
  if (rest.empty() || rest.front() != ' ') return std::nullopt;
  return rest;
}

}  // namespace

std::optional<ProcessStat> statFromText(std::string_view stat) {
  std::optional<std::string_view> rest = afterState(stat);
  if (!rest) return std::nullopt;
  const std::optional<pid_t> parent = takeNumber(*rest);
  const std::optional<pid_t> group = takeNumber(*rest);
  const std::optional<pid_t> session = takeNumber(*rest);
  if (!parent || !group || !session) return std::nullopt;
  return ProcessStat{*parent, *group, *session};
}

std::optional<pid_t> parentFromStat(std::string_view stat) {
  std::optional<std::string_view> rest = afterState(stat);
  if (!rest) return std::nullopt;
  return takeNumber(*rest);
}

bool processExists(pid_t pid) {
  if (pid <= 0) return false;
  // EPERM: it runs, as another user's.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

ProcessTree::ProcessTree(std::string procRoot, Exists exists)
    : procRoot_(std::move(procRoot)), exists_(std::move(exists)) {}

std::optional<std::string> ProcessTree::read(pid_t pid, const char* file) const {
  std::ifstream stream(procRoot_ + "/" + std::to_string(pid) + "/" + file);
  if (!stream) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  // A process that exits while we read leaves a readable but empty file.
  if (stream.bad() || text.empty()) return std::nullopt;
  return text;
}

std::optional<ProcessStat> ProcessTree::statOf(pid_t pid) const {
  const std::optional<std::string> text = read(pid, "stat");
  if (!text) return std::nullopt;
  return statFromText(*text);
}

std::optional<pid_t> ProcessTree::parentOf(pid_t pid) const {
  const std::optional<ProcessStat> stat = statOf(pid);
  if (!stat) return std::nullopt;
  return stat->parent;
}

std::optional<std::string> ProcessTree::controlGroupsOf(pid_t pid) const {
  return read(pid, "cgroup");
}

bool ProcessTree::unreadable(pid_t pid) const {
  // Read again after the kernel's answer: a process that exited after the first read, its PID
  // taken by a newcomer before the kernel was asked, is not taken for one that cannot be seen.
  return exists_(pid) && !statOf(pid);
}

Placement ProcessTree::placeOf(pid_t pid, const std::set<pid_t>& roots) const {
  if (roots.empty()) return Placement::outside;
  pid_t current = pid;
  for (int hop = 0; hop < kMaxAncestry && current > 0; ++hop) {
    if (roots.contains(current)) return Placement::within;
    const std::optional<pid_t> parent = parentOf(current);
    if (!parent) return unreadable(current) ? Placement::unknown : Placement::outside;
    if (*parent == current) return Placement::outside;
    current = *parent;
  }
  return Placement::outside;
}

}  // namespace sac::pw
