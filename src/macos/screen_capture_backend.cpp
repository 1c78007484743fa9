#include "macos/screen_capture_backend.hpp"

#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "macos/completion.hpp"
#include "macos/process_tree.hpp"
#include "macos/stream_receiver.hpp"

namespace sac::macos {
namespace {

using ContentResult = std::pair<std::shared_ptr<const ShareableContent>, std::optional<Error>>;

std::optional<ContentResult> awaitShareableContent(ScreenCapturePlatform& platform,
                                                   std::chrono::milliseconds limit) {
  auto completion = Completion<ContentResult>::make();
  // Every window, not only those on screen: the snapshot's applications are the ones the filter
  // can leave out, and with on-screen windows only an application whose windows are all hidden,
  // minimised or on another Space may be missing from it (developer.apple.com/documentation/
  // screencapturekit/scshareablecontent/getexcludingdesktopwindows(_:onscreenwindowsonly:
  // completionhandler:) restricts the window list; a public report of another program found its
  // own application missing that way). No window is used here.
  platform.getShareableContent(
      /*excludeDesktopWindows=*/false, /*onScreenWindowsOnly=*/false,
      [completion](std::shared_ptr<const ShareableContent> content, std::optional<Error> error) {
        completion->resume({std::move(content), std::move(error)});
      });
  return completion->waitFor(limit);
}

using StartAnswer = std::optional<Error>;

std::optional<StartAnswer> awaitStart(Stream& stream, std::chrono::milliseconds limit) {
  auto completion = Completion<StartAnswer>::make();
  stream.startCapture(
      [completion](std::optional<Error> error) { completion->resume(std::move(error)); });
  return completion->waitFor(limit);
}

StreamConfiguration audioOnlyConfiguration(std::int64_t sampleRate) {
  StreamConfiguration configuration;
  configuration.capturesAudio = true;
  configuration.excludesCurrentProcessAudio = true;
  configuration.sampleRate = sampleRate;
  configuration.channelCount = 1;
  // The stream always has a video side; keep it as small and as rare as the platform allows.
  configuration.width = 2;
  configuration.height = 2;
  configuration.minimumFrameInterval = CMTime{1, 1};
  return configuration;
}

StartResult failed(const Error& error) {
  return {StartResult::Outcome::failed, error.localizedDescription};
}

StartResult failed(const char* description) {
  return {StartResult::Outcome::failed, description};
}

}  // namespace

ScreenCaptureBackend::ScreenCaptureBackend(std::shared_ptr<ScreenCapturePlatform> platform,
                                           std::chrono::milliseconds completionLimit)
    : platform_(std::move(platform)), completionLimit_(completionLimit) {}

ScreenCaptureBackend::~ScreenCaptureBackend() = default;

bool ScreenCaptureBackend::mayCapture() {
  return platform_->preflightScreenCaptureAccess();
}

StartResult ScreenCaptureBackend::start(const CaptureRequest& request,
                                        std::shared_ptr<CaptureListener> listener) {
  std::optional<ContentResult> delivered = awaitShareableContent(*platform_, completionLimit_);
  if (!delivered) return failed(contentQueryTimedOutDescription);
  std::shared_ptr<const ShareableContent> content = std::move(delivered->first);
  // An error wins over content that came with it.
  if (delivered->second) return failed(*delivered->second);
  if (!content) return failed(noShareableContentDescription);

  if (content->displays.empty()) return {StartResult::Outcome::noOutput, {}};
  const Display display = content->displays.front();

  // Every application whose process is the excluded one or descends from it, in the snapshot's
  // order: the parent's helpers may play its sound as applications of their own.
  std::vector<RunningApplication> excluded;
  if (request.excludedProcessTree) {
    const std::optional<std::vector<RunningProcess>> processes = platform_->runningProcesses();
    if (!processes) return failed(processTableUnreadableDescription);
    const std::unordered_set<std::int32_t> tree =
        processTreeOf(static_cast<std::int32_t>(*request.excludedProcessTree), *processes);
    for (const RunningApplication& application : content->applications) {
      if (tree.contains(application.processID)) excluded.push_back(application);
    }
  }

  const ContentFilter filter{display, std::move(excluded), {}};
  const StreamConfiguration configuration = audioOnlyConfiguration(request.sampleRate);
  auto receiver =
      std::make_shared<StreamReceiver>(listener, static_cast<std::uint32_t>(request.sampleRate));
  std::shared_ptr<Stream> stream = platform_->createStream(filter, configuration, receiver);

  {
    // The stream holds the queue from here on; the set-up lets go of it at once.
    std::shared_ptr<DispatchQueue> queue = platform_->createSerialQueue(audioOutputQueueLabel);
    std::optional<Error> registrationError;
    if (!stream->addStreamOutput(receiver, StreamOutputType::audio, std::move(queue),
                                 &registrationError)) {
      return failed(registrationError.value_or(Error{addStreamOutputFailedDescription}));
    }
  }

  const std::optional<StartAnswer> started = awaitStart(*stream, completionLimit_);
  if (!started) return failed(startTimedOutDescription);
  if (*started) return failed(**started);

  // A stream whose display is gone may stop delivering without a stop notice; the display's
  // removal from the active display list is what the system documents, so that ends the capture.
  platform_->observeDisplayRemoval(
      display.displayID, [listener] { listener->captureStopped(displayRemovedDescription); });

  receiver_ = std::move(receiver);
  activeStream_ = std::move(stream);
  return {StartResult::Outcome::started, {}};
}

}  // namespace sac::macos
