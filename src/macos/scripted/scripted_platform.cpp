/*
 * Plays a scenario as a capture platform: answers come from the scenario, and createStream hands
 * the scenario, the log and the display observers to a ScriptedStream. An output must be
 * registered before startCapture, whose detached thread reports the start and then walks the
 * events in order. Buffer events are queued on the registered serial queue. Stops and display
 * removals first drain that queue, then run on a short-lived thread that is joined, so callbacks
 * keep the order of the events.
 */
#include "macos/scripted/scripted_platform.hpp"

#include <chrono>
#include <thread>
#include <type_traits>
#include <utility>

#include "macos/scripted/scripted_sample_buffer.hpp"
#include "macos/serial_queue.hpp"

namespace sac::macos::scripted {
namespace {

using nlohmann::ordered_json;

ordered_json filterEntry(const ContentFilter& filter) {
  // Made as explicit arrays so that an empty filter is logged as [] and not as null.
  ordered_json excluded = ordered_json::array();
  for (const RunningApplication& application : filter.excludedApplications) {
    excluded.push_back(application.processID);
  }
  ordered_json windows = ordered_json::array();
  for (const Window& window : filter.exceptingWindows) windows.push_back(window.windowID);
  return {{"call", "contentFilter"},
          {"display", filter.display.displayID},
          {"excludedApplications", std::move(excluded)},
          {"exceptingWindows", std::move(windows)}};
}

ordered_json configurationEntry(const StreamConfiguration& configuration) {
  return {{"call", "streamConfiguration"},
          {"capturesAudio", configuration.capturesAudio},
          {"excludesCurrentProcessAudio", configuration.excludesCurrentProcessAudio},
          {"sampleRate", configuration.sampleRate},
          {"channelCount", configuration.channelCount},
          {"width", configuration.width},
          {"height", configuration.height},
          {"minimumFrameInterval",
           {{"value", configuration.minimumFrameInterval.value},
            {"timescale", configuration.minimumFrameInterval.timescale}}}};
}

// Must be owned by a shared_ptr, since startCapture calls shared_from_this. The playing thread's
// copy keeps the stream alive until the last event is played, even if the caller has let go of it.
class ScriptedStream final : public Stream, public std::enable_shared_from_this<ScriptedStream> {
 public:
  ScriptedStream(std::shared_ptr<const Scenario> scenario, std::shared_ptr<const CallLog> log,
                 std::shared_ptr<StreamDelegate> delegate,
                 std::shared_ptr<DisplayObservers> displayObservers)
      : scenario_(std::move(scenario)),
        log_(std::move(log)),
        delegate_(std::move(delegate)),
        displayObservers_(std::move(displayObservers)) {}

  bool addStreamOutput(std::shared_ptr<StreamOutput> output, StreamOutputType type,
                       std::shared_ptr<DispatchQueue> sampleHandlerQueue,
                       std::optional<Error>* error) override {
    // Logged before the outcome is chosen, so refused registrations appear in the log too; a
    // missing queue is written as null.
    log_->append({{"call", "addStreamOutput"},
                  {"type", static_cast<std::int32_t>(type)},
                  {"queue", sampleHandlerQueue ? ordered_json(sampleHandlerQueue->label())
                                               : ordered_json(nullptr)}});
    const AddStreamOutputScript& script = scenario_->addStreamOutput;
    switch (script.outcome) {
      case AddStreamOutputScript::Outcome::ok:
        break;
      case AddStreamOutputScript::Outcome::error:
        if (error) *error = Error{script.errorDescription};
        return false;
      // Fails with *error left as the caller had it, so a false return does not promise an error
      // object.
      case AddStreamOutputScript::Outcome::errorWithoutObject:
        return false;
    }
    // Only a queue this platform made can run the callbacks.
    auto queue = std::dynamic_pointer_cast<SerialQueue>(sampleHandlerQueue);
    // The cast yields null both for a null queue and for one of another class, so this one test
    // covers both.
    if (!output || !queue) {
      if (error) *error = Error{"An output and a sample handler queue are required."};
      return false;
    }
    // Only audio buffers are scripted, so only an audio registration receives them.
    if (type == StreamOutputType::audio) {
      // A second audio registration replaces the first. No lock guards these two fields, so they
      // must be set before startCapture makes the thread that reads them.
      output_ = std::move(output);
      queue_ = std::move(queue);
    }
    return true;
  }

  void startCapture(std::function<void(std::optional<Error>)> completionHandler) override {
    log_->append({{"call", "startCapture"}});
    // The completion comes on a platform thread, never on the caller's; on success the same
    // thread goes on to play the events, so they start only after the start has completed.
    std::thread([self = shared_from_this(), handler = std::move(completionHandler)] {
      const StartCaptureScript& script = self->scenario_->startCapture;
      switch (script.outcome) {
        case StartCaptureScript::Outcome::ok:
          handler(std::nullopt);
          self->playEvents();
          return;
        case StartCaptureScript::Outcome::error:
          handler(Error{script.errorDescription});
          return;
        // The handler is destroyed uncalled and no events are played, so a caller needs its own
        // time limit.
        case StartCaptureScript::Outcome::neverAnswers:
          return;
      }
    }).detach();
  }

 private:
  void playEvents() {
    for (const Event& event : scenario_->events) {
      std::visit([this](const auto& e) { play(e); }, event);
    }
    // Queued callbacks refer to this stream; they must be done before this thread lets go of it.
    if (queue_) queue_->sync([] {});
  }

  void play(const BufferEvent& event) {
    if (!queue_) return;
    // The buffer only refers to the event, which lives in the scenario this stream holds; the
    // task's shared_ptr keeps the buffer itself until its callback has returned.
    auto buffer = std::make_shared<const ScriptedSampleBuffer>(event);
    const auto type = static_cast<StreamOutputType>(event.type);
    queue_->async([output = output_, buffer, stream = this, type] {
      output->streamDidOutputSampleBuffer(*stream, *buffer, type);
    });
  }

  void play(const SleepEvent& event) {
    std::this_thread::sleep_for(std::chrono::milliseconds(event.milliseconds));
  }

  void play(const StopEvent& event) {
    // Every earlier buffer's callback has returned before the stop notice goes out.
    if (queue_) queue_->sync([] {});
    if (!delegate_) return;
    // Joined at once, so the captured `this` stays valid and the next event waits until the
    // delegate has returned.
    std::thread([this, error = Error{event.description}] {
      delegate_->streamDidStopWithError(*this, error);
    }).join();
  }

  void play(const DisplayRemovalEvent& event) {
    // Every earlier buffer's callback has returned before the removal is told.
    if (queue_) queue_->sync([] {});
    std::thread([this, id = event.displayID] { displayObservers_->remove(id); }).join();
  }

  const std::shared_ptr<const Scenario> scenario_;
  const std::shared_ptr<const CallLog> log_;
  const std::shared_ptr<StreamDelegate> delegate_;
  const std::shared_ptr<DisplayObservers> displayObservers_;
  std::shared_ptr<StreamOutput> output_;
  std::shared_ptr<SerialQueue> queue_;
};

}  // namespace

void DisplayObservers::add(std::uint32_t displayID, std::function<void()> removed) {
  std::lock_guard lock(mutex_);
  observers_.emplace_back(displayID, std::move(removed));
}

// Takes the matching observers out under the lock and calls them after its release, so an observer
// may itself call add or remove without deadlock. With observers for displays 1, 2 and 1,
// remove(1) calls the first and the third, in the order added, and leaves the second; a repeated
// remove(1) finds none.
void DisplayObservers::remove(std::uint32_t displayID) {
  std::vector<std::function<void()>> toCall;
  {
    std::lock_guard lock(mutex_);
    for (auto it = observers_.begin(); it != observers_.end();) {
      if (it->first == displayID) {
        toCall.push_back(std::move(it->second));
        it = observers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const std::function<void()>& removed : toCall) removed();
}

ScriptedPlatform::ScriptedPlatform(std::shared_ptr<const Scenario> scenario,
                                   std::shared_ptr<const CallLog> log)
    : scenario_(std::move(scenario)), log_(std::move(log)) {}

bool ScriptedPlatform::preflightScreenCaptureAccess() {
  const std::vector<bool>& answers = scenario_->permission;
  // fetch_add gives each call its own index, even across threads, and past the end the last answer
  // repeats: {false, true} yields false, true, true and so on. The list must not be empty, as
  // size() - 1 would wrap around.
  const std::size_t index = preflightCount_.fetch_add(1);
  const bool granted = answers[std::min(index, answers.size() - 1)];
  log_->append({{"call", "preflight"}, {"granted", granted}});
  return granted;
}

void ScriptedPlatform::getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                                           ShareableContentHandler completionHandler) {
  log_->append({{"call", "getShareableContent"},
                {"excludeDesktopWindows", excludeDesktopWindows},
                {"onScreenWindowsOnly", onScreenWindowsOnly}});
  const ContentScript& script = scenario_->content;
  if (script.neverAnswers) return;
  std::shared_ptr<const ShareableContent> content = script.content;
  if (content && onScreenWindowsOnly) {
    // The documented filter restricts the windows to those on screen; applications with no
    // window left in the list go with them, as a public report of another program found
    // (github.com/Noveum/hinge/issues/3: its own application was missing from `applications`
    // while its only window was closed).
    auto onScreen = std::make_shared<ShareableContent>(*content);
    // Works on a copy, so the shared scenario stays as it was for later calls. windowOnScreen runs
    // parallel to applications and needs an entry for each: flags true, false, true keep the first
    // and the third.
    onScreen->applications.clear();
    for (std::size_t i = 0; i < content->applications.size(); ++i) {
      if (script.windowOnScreen[i]) onScreen->applications.push_back(content->applications[i]);
    }
    content = std::move(onScreen);
  }
  // The thread holds what it needs in its captures, so the answer still arrives if the platform is
  // destroyed first.
  std::thread([content = std::move(content), error = script.error,
               handler = std::move(completionHandler)] {
    std::optional<Error> failure;
    if (error) failure = Error{*error};
    handler(content, std::move(failure));
  }).detach();
}

std::optional<std::vector<RunningProcess>> ScriptedPlatform::runningProcesses() {
  return scenario_->processes;
}

void ScriptedPlatform::observeDisplayRemoval(std::uint32_t displayID,
                                             std::function<void()> removed) {
  displayObservers_->add(displayID, std::move(removed));
}

std::shared_ptr<Stream> ScriptedPlatform::createStream(const ContentFilter& filter,
                                                       const StreamConfiguration& configuration,
                                                       std::shared_ptr<StreamDelegate> delegate) {
  // One call leaves three log entries, in this order: the filter, the configuration, then the
  // stream itself.
  log_->append(filterEntry(filter));
  log_->append(configurationEntry(configuration));
  log_->append({{"call", "stream"}});
  // The stream shares displayObservers_, so its removal events reach observers registered on the
  // platform before or after it was created.
  return std::make_shared<ScriptedStream>(scenario_, log_, std::move(delegate), displayObservers_);
}

std::shared_ptr<DispatchQueue> ScriptedPlatform::createSerialQueue(std::string label) {
  return std::make_shared<SerialQueue>(std::move(label));
}

}  // namespace sac::macos::scripted
