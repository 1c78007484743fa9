#include "macos/screen_capture_backend.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "macos/audio_pipe.hpp"
#include "macos/completion.hpp"

namespace sac::macos {
namespace {

using ContentResult = std::pair<std::shared_ptr<const ShareableContent>, std::optional<Error>>;

ContentResult awaitShareableContent(ScreenCapturePlatform& platform) {
  auto completion = Completion<ContentResult>::make();
  platform.getShareableContent(
      /*excludeDesktopWindows=*/false, /*onScreenWindowsOnly=*/true,
      [completion](std::shared_ptr<const ShareableContent> content, std::optional<Error> error) {
        completion->resume({std::move(content), std::move(error)});
      });
  return completion->wait();
}

std::optional<Error> awaitStart(Stream& stream) {
  auto completion = Completion<std::optional<Error>>::make();
  stream.startCapture(
      [completion](std::optional<Error> error) { completion->resume(std::move(error)); });
  return completion->wait();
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

}  // namespace

ScreenCaptureBackend::ScreenCaptureBackend(std::shared_ptr<ScreenCapturePlatform> platform)
    : platform_(std::move(platform)) {}

ScreenCaptureBackend::~ScreenCaptureBackend() = default;

bool ScreenCaptureBackend::mayCapture() {
  return platform_->preflightScreenCaptureAccess();
}

StartResult ScreenCaptureBackend::start(const CaptureRequest& request,
                                        std::shared_ptr<CaptureListener> listener) {
  ContentResult delivered = awaitShareableContent(*platform_);
  std::shared_ptr<const ShareableContent> content = std::move(delivered.first);
  // An error wins over content that came with it.
  if (delivered.second) return failed(*delivered.second);
  if (!content) return failed(Error{noShareableContentDescription});

  if (content->displays.empty()) return {StartResult::Outcome::noOutput, {}};
  const Display display = content->displays.front();

  // Every application of the excluded process, not only the first, in the snapshot's order.
  std::vector<RunningApplication> excluded;
  if (request.excludedProcessTree) {
    for (const RunningApplication& application : content->applications) {
      if (application.processID == *request.excludedProcessTree) excluded.push_back(application);
    }
  }

  const ContentFilter filter{display, std::move(excluded), {}};
  const StreamConfiguration configuration = audioOnlyConfiguration(request.sampleRate);
  auto pipe = std::make_shared<AudioPipe>(std::move(listener));
  std::shared_ptr<Stream> stream = platform_->createStream(filter, configuration, pipe);

  {
    // The stream holds the queue from here on; the set-up lets go of it at once.
    std::shared_ptr<DispatchQueue> queue = platform_->createSerialQueue(audioOutputQueueLabel);
    std::optional<Error> registrationError;
    if (!stream->addStreamOutput(pipe, StreamOutputType::audio, std::move(queue),
                                 &registrationError)) {
      return failed(registrationError.value_or(Error{addStreamOutputFailedDescription}));
    }
  }

  if (std::optional<Error> startError = awaitStart(*stream)) return failed(*startError);

  pipe_ = std::move(pipe);
  activeStream_ = std::move(stream);
  return {StartResult::Outcome::started, {}};
}

}  // namespace sac::macos
