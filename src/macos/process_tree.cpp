/*
 * Indexes the process table by parent, then walks down from the root with an explicit stack,
 * collecting each descendant once.
 */
#include "macos/process_tree.hpp"

#include <unordered_map>
#include <vector>

namespace sac::macos {

std::unordered_set<std::int32_t> processTreeOf(std::int32_t root,
                                               std::span<const RunningProcess> processes) {
  std::unordered_multimap<std::int32_t, std::int32_t> children;
  for (const RunningProcess& process : processes) {
    children.emplace(process.parentProcessID, process.processID);
  }
  std::unordered_set<std::int32_t> tree{root};
  std::vector<std::int32_t> toVisit{root};
  while (!toVisit.empty()) {
    const std::int32_t parent = toVisit.back();
    toVisit.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto child = first; child != last; ++child) {
      // Only a newly inserted process is pushed, which ends loops: if 0 is its own parent,
      // visiting 0 finds it already in the tree.
      if (tree.insert(child->second).second) toVisit.push_back(child->second);
    }
  }
  return tree;
}

}  // namespace sac::macos
