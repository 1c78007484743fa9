/*
 * Turns a callback-driven platform interface into one blocking sequence that ends with a running
 * stream or with the end of the process. A completion handler resumes a Completion, and the
 * calling thread waits on it before the next step begins. Failures of the content query, the
 * output registration and the start go through failSetUpStep, which asks about the permission
 * again. On success the stream passes to the global activeStream before the ready line goes out.
 */
#include "capture/start_audio_capture.hpp"

#include <unistd.h>

#include <memory>
#include <optional>
#include <utility>

#include "app/globals.hpp"
#include "app/status.hpp"
#include "capture/audio_pipe.hpp"
#include "capture/completion.hpp"
#include "capture/platform.hpp"
#include "capture/serial_queue.hpp"

namespace sac {
namespace {

// A failed step: the line follows the first permission check, the code the second, so a
// failure that meets a missing permission is reported as one.
[[noreturn]] void failSetUpStep(CapturePlatform& platform, const Error& error) {
  const bool grantedForLine = platform.preflightScreenCaptureAccess();
  reportFinalStatus(grantedForLine ? "error:" + error.localizedDescription : "error:permission");
  const bool grantedForCode = platform.preflightScreenCaptureAccess();
  endProcess(grantedForCode ? exitCodeCaptureFailed : exitCodePermissionMissing);
}

using ContentResult = std::pair<std::shared_ptr<const ShareableContent>, std::optional<Error>>;

ContentResult awaitShareableContent(CapturePlatform& platform) {
  auto completion = Completion<ContentResult>::make();
  platform.getShareableContent(
      /*excludeDesktopWindows=*/false, /*onScreenWindowsOnly=*/true,
      [completion](std::shared_ptr<const ShareableContent> content, std::optional<Error> error) {
        completion->resume({std::move(content), std::move(error)});
      });
  return completion->wait();
}

// An empty result means the stream started; a value is the reason it did not.
std::optional<Error> awaitStart(Stream& stream) {
  auto completion = Completion<std::optional<Error>>::make();
  stream.startCapture(
      [completion](std::optional<Error> error) { completion->resume(std::move(error)); });
  return completion->wait();
}

StreamConfiguration audioOnlyConfiguration() {
  StreamConfiguration configuration;
  configuration.capturesAudio = true;
  configuration.excludesCurrentProcessAudio = true;
  configuration.sampleRate = outputSampleRate;
  configuration.channelCount = 1;
  // The stream always has a video side; keep it as small and as rare as the platform allows.
  configuration.width = 2;
  configuration.height = 2;
  // CMTime is a value over a timescale, so 1/1 asks for at least one second between frames.
  configuration.minimumFrameInterval = CMTime{1, 1};
  return configuration;
}

}  // namespace

void startAudioCapture(CapturePlatform& platform) {
  if (!platform.preflightScreenCaptureAccess()) {
    reportFinalStatus("error:permission");
    endProcess(exitCodePermissionMissing);
  }

  ContentResult delivered = awaitShareableContent(platform);
  std::shared_ptr<const ShareableContent> content = std::move(delivered.first);
  // An error wins even when content came with it; past both checks content is not null.
  if (delivered.second) failSetUpStep(platform, *delivered.second);
  if (!content) failSetUpStep(platform, Error{noShareableContentDescription});

  if (content->displays.empty()) {
    reportFinalStatus("error:No display is available to capture audio from.");
    endProcess(exitCodeCaptureFailed);
  }
  const Display display = content->displays.front();

  // Matched by process id: when no listed application has the parent's id, the list stays empty
  // and no application is excluded.
  const pid_t parent = ::getppid();
  std::vector<RunningApplication> excluded;
  for (const RunningApplication& application : content->applications) {
    if (application.processID == parent) excluded.push_back(application);
  }

  ContentFilter filter{display, std::move(excluded), {}};
  StreamConfiguration configuration = audioOnlyConfiguration();
  std::shared_ptr<Stream> stream = platform.createStream(filter, configuration, pipe);

  // Called before failSetUpStep, which does not return, so leaving the scope would not destroy
  // these locals. The errors reported afterwards are held outside the objects released here.
  auto releaseSetUp = [&] {
    filter = {};
    configuration = {};
    stream.reset();
    content.reset();
  };

  {
    auto queue = std::make_shared<SerialQueue>(audioOutputQueueLabel);
    std::optional<Error> registrationError;
    const bool registered = stream->addStreamOutput(pipe, StreamOutputType::audio, std::move(queue),
                                                    &registrationError);
    if (!registered) {
      releaseSetUp();
      failSetUpStep(platform, registrationError.value_or(Error{addStreamOutputFailedDescription}));
    }
  }

  if (std::optional<Error> startError = awaitStart(*stream)) {
    releaseSetUp();
    failSetUpStep(platform, *startError);
  }

  // The global keeps the stream alive after this function returns. It is set before the ready
  // line, so whoever acts on that line finds it in place.
  activeStream = std::move(stream);
  reportStatus("ready");
}

}  // namespace sac
