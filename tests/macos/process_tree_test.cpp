/*
 * Checks which pids are gathered below a root, comparing unordered sets so that the order of
 * discovery does not matter.
 */
#include "macos/process_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace sac::macos {
namespace {

struct TreeCase {
  std::string name;
  std::int32_t root;
  std::vector<RunningProcess> table;
  std::unordered_set<std::int32_t> tree;
};

TEST(ProcessTree, RootAndEveryDescendantAndNothingElse) {
  // Table entries are {pid, parent}. With {12, 11} ahead of {11, 10}, a single forward pass would
  // miss 12, and the loop case must still terminate.
  const std::vector<TreeCase> cases{
      {"root alone", 10, {{10, 1}, {11, 1}}, {10}},
      {"root not listed", 10, {}, {10}},
      {"children and grandchildren, listed before their parents",
       10,
       {{12, 11}, {11, 10}, {13, 10}, {10, 1}, {14, 1}},
       {10, 11, 12, 13}},
      {"the kernel as its own parent", 0, {{0, 0}, {1, 0}, {2, 1}}, {0, 1, 2}},
      {"a loop below the root", 10, {{11, 10}, {12, 11}, {11, 12}}, {10, 11, 12}},
      {"pid listed twice", 10, {{11, 10}, {11, 10}}, {10, 11}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(processTreeOf(c.root, c.table), c.tree);
  }
}

}  // namespace
}  // namespace sac::macos
