// A capture platform that plays a scenario: each call answers as scripted and is recorded in the
// call log; once the capture has started, the scripted sample buffers and stop notice arrive
// through the registered output and delegate, as a real platform would deliver them.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "macos/screen_capture_platform.hpp"
#include "macos/scripted/call_log.hpp"
#include "macos/scripted/scenario.hpp"

namespace sac::macos::scripted {

class ScriptedPlatform final : public ScreenCapturePlatform {
 public:
  ScriptedPlatform(std::shared_ptr<const Scenario> scenario, std::shared_ptr<const CallLog> log);

  bool preflightScreenCaptureAccess() override;
  void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                           ShareableContentHandler completionHandler) override;
  std::shared_ptr<Stream> createStream(const ContentFilter& filter,
                                       const StreamConfiguration& configuration,
                                       std::shared_ptr<StreamDelegate> delegate) override;
  // A SerialQueue; its creation is not a call the log records.
  std::shared_ptr<DispatchQueue> createSerialQueue(std::string label) override;

 private:
  const std::shared_ptr<const Scenario> scenario_;
  const std::shared_ptr<const CallLog> log_;
  std::atomic<std::size_t> preflightCount_{0};
};

}  // namespace sac::macos::scripted
