#include "pipewire/process_tree.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <utility>

namespace sac::pw {
namespace {

// A parent chain longer than this is a cycle in a corrupt or fake tree; real trees are shallow.
constexpr int kMaxAncestry = 4096;

}  // namespace

std::optional<pid_t> parentFromStat(std::string_view stat) {
  // "PID (COMM) STATE PPID ...": COMM is free text, so read from the last ')'.
  const std::size_t commEnd = stat.rfind(')');
  if (commEnd == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(commEnd + 1);
  auto skipSpaces = [&rest] {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  };
  skipSpaces();
  if (rest.empty()) return std::nullopt;
  rest.remove_prefix(1);  // the state letter
  if (rest.empty() || rest.front() != ' ') return std::nullopt;
  skipSpaces();
  pid_t parent = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  if (error != std::errc{} || end == rest.data()) return std::nullopt;
  return parent;
}

ProcessTree::ProcessTree(std::string procRoot) : procRoot_(std::move(procRoot)) {}

std::optional<pid_t> ProcessTree::parentOf(pid_t pid) const {
  std::ifstream file(procRoot_ + "/" + std::to_string(pid) + "/stat");
  if (!file) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return parentFromStat(text);
}

bool ProcessTree::isWithin(pid_t pid, const std::set<pid_t>& roots) const {
  if (roots.empty()) return false;
  pid_t current = pid;
  for (int hop = 0; hop < kMaxAncestry && current > 0; ++hop) {
    if (roots.contains(current)) return true;
    const std::optional<pid_t> parent = parentOf(current);
    if (!parent || *parent == current) return false;
    current = *parent;
  }
  return false;
}

}  // namespace sac::pw
