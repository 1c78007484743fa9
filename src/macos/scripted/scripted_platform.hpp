// A capture platform that plays a scenario: each call answers as scripted and is recorded in the
// call log; once the capture has started, the scripted sample buffers and stop notice arrive
// through the registered output and delegate, as a real platform would deliver them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "macos/screen_capture_platform.hpp"
#include "macos/scripted/call_log.hpp"
#include "macos/scripted/scenario.hpp"

namespace sac::macos::scripted {

// Who is told when a display goes away: what observeDisplayRemoval registered, shared by the
// platform and the streams that play the removals.
class DisplayObservers {
 public:
  void add(std::uint32_t displayID, std::function<void()> removed);
  // Calls, once each, the observers of `displayID`, on this thread.
  void remove(std::uint32_t displayID);

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::uint32_t, std::function<void()>>> observers_;
};

class ScriptedPlatform final : public ScreenCapturePlatform {
 public:
  ScriptedPlatform(std::shared_ptr<const Scenario> scenario, std::shared_ptr<const CallLog> log);

  bool preflightScreenCaptureAccess() override;
  void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                           ShareableContentHandler completionHandler) override;
  // The scenario's process table; not a call the log records.
  std::optional<std::vector<RunningProcess>> runningProcesses() override;
  // Not a call the log records: the removal events show whether it was made.
  void observeDisplayRemoval(std::uint32_t displayID, std::function<void()> removed) override;
  std::shared_ptr<Stream> createStream(const ContentFilter& filter,
                                       const StreamConfiguration& configuration,
                                       std::shared_ptr<StreamDelegate> delegate) override;
  // A SerialQueue; its creation is not a call the log records.
  std::shared_ptr<DispatchQueue> createSerialQueue(std::string label) override;

 private:
  const std::shared_ptr<const Scenario> scenario_;
  const std::shared_ptr<const CallLog> log_;
  std::atomic<std::size_t> preflightCount_{0};
  const std::shared_ptr<DisplayObservers> displayObservers_ = std::make_shared<DisplayObservers>();
};

}  // namespace sac::macos::scripted
