// A throw-away folder laid out like /proc, holding only the stat and cgroup files the tests write,
// and the processes it says run, which may include some that it does not show.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "pipewire/process_tree.hpp"

namespace sac::pw::testing {

class FakeProc {
 public:
  FakeProc() {
    root_ = std::filesystem::temp_directory_path() /
            ("fake-proc-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(root_);
  }
  ~FakeProc() { std::filesystem::remove_all(root_); }
  FakeProc(const FakeProc&) = delete;
  FakeProc& operator=(const FakeProc&) = delete;

  // A process `pid` named `comm` whose parent is `parent`, as the kernel writes it. It leads its
  // own process group and session unless told otherwise.
  void add(pid_t pid, pid_t parent, const std::string& comm = "player", pid_t group = 0,
           pid_t session = 0) {
    running_->insert(pid);
    std::filesystem::create_directories(root_ / std::to_string(pid));
    std::ofstream(root_ / std::to_string(pid) / "stat")
        << pid << " (" << comm << ") S " << parent << " " << (group != 0 ? group : pid) << " "
        << (session != 0 ? session : pid) << " 0 -1 4194304\n";
  }

  // The control groups of `pid`, one "ID:CONTROLLERS:PATH" line per hierarchy.
  void setControlGroups(pid_t pid, const std::string& lines) {
    std::filesystem::create_directories(root_ / std::to_string(pid));
    std::ofstream(root_ / std::to_string(pid) / "cgroup") << lines;
  }

  // `pid` runs, but its entry cannot be read (as in an emptied /proc, or one hiding it).
  void hide(pid_t pid) {
    running_->insert(pid);
    std::filesystem::remove_all(root_ / std::to_string(pid));
  }

  std::string path() const { return root_.string(); }

  // The tree as the capture sees it here: this folder, and these processes running.
  ProcessTree tree() const {
    return ProcessTree(path(), [running = running_](pid_t pid) { return running->contains(pid); });
  }

 private:
  static int& counter() {
    static int value = 0;
    return value;
  }
  std::filesystem::path root_;
  std::shared_ptr<std::set<pid_t>> running_ = std::make_shared<std::set<pid_t>>();
};

}  // namespace sac::pw::testing
