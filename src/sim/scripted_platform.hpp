// A capture platform that plays a scenario: each call answers as scripted and is recorded in the
// call log; once the capture has started, the scripted sample buffers and stop notice arrive
// through the registered output and delegate, as a real platform would deliver them.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "capture/platform.hpp"
#include "sim/call_log.hpp"
#include "sim/scenario.hpp"

namespace sac::sim {

class ScriptedPlatform final : public CapturePlatform {
 public:
  ScriptedPlatform(std::shared_ptr<const Scenario> scenario, std::shared_ptr<const CallLog> log);

  bool preflightScreenCaptureAccess() override;
  void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                           ShareableContentHandler completionHandler) override;
  std::shared_ptr<Stream> createStream(const ContentFilter& filter,
                                       const StreamConfiguration& configuration,
                                       std::shared_ptr<StreamDelegate> delegate) override;

 private:
  const std::shared_ptr<const Scenario> scenario_;
  const std::shared_ptr<const CallLog> log_;
  std::atomic<std::size_t> preflightCount_{0};
};

}  // namespace sac::sim
