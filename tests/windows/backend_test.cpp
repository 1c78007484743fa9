// The backend against the system it runs on. Wine has no process loopback: it answers the
// activation with a failure, which must come back through the completion handler as the system's
// words. On Windows with an audio service the capture starts and blocks arrive.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "windows/process_loopback_backend.hpp"

namespace sac::windows {
namespace {

using namespace std::chrono_literals;

class RecordingListener : public CaptureListener {
 public:
  void captured(const CapturedBlock&) noexcept override {}
  void audioBlock(const AudioBlock& block) override {
    std::lock_guard lock(mutex_);
    if (blocks_++ == 0) first_ = block.format;
    frames_ += block.frames;
    changed_.notify_all();
  }
  void captureStopped(std::string_view description) override {
    std::lock_guard lock(mutex_);
    stopped_ = std::string(description);
    changed_.notify_all();
  }

  bool awaitFrames(std::int64_t frames, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return frames_ >= frames; });
  }
  int blocks() {
    std::lock_guard lock(mutex_);
    return blocks_;
  }
  audio::StreamFormat firstFormat() {
    std::lock_guard lock(mutex_);
    return first_;
  }
  std::optional<std::string> stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int blocks_ = 0;
  std::int64_t frames_ = 0;
  audio::StreamFormat first_;
  std::optional<std::string> stopped_;
};

TEST(ProcessLoopbackBackend, StartEndsWithTheSystemsAnswer) {
  ProcessLoopbackBackend backend;
  EXPECT_TRUE(backend.mayCapture());
  auto listener = std::make_shared<RecordingListener>();
  const StartResult result = backend.start(CaptureRequest{std::nullopt, 24000}, listener);

  if (result.outcome == StartResult::Outcome::started) {
    // Half a second of audio or of paced silence, in the format asked for.
    EXPECT_TRUE(listener->awaitFrames(12000, 5s));
    const audio::StreamFormat format = listener->firstFormat();
    EXPECT_EQ(format.sampleRate, 24000);
    EXPECT_EQ(format.channelsPerFrame, 1u);
    EXPECT_TRUE(audio::isFloat32LinearPcm(format));
    EXPECT_FALSE(listener->stopped()) << *listener->stopped();
    return;
  }
  ASSERT_EQ(result.outcome, StartResult::Outcome::failed);
  // The system's answer, delivered through the completion handler, not a timeout of ours.
  EXPECT_TRUE(
      result.description.starts_with("Could not activate a process-loopback audio client: "))
      << result.description;
  EXPECT_EQ(result.description.find('\n'), std::string::npos) << result.description;
  EXPECT_TRUE(backend.mayCapture()) << "only a refusal takes the permission away";
  EXPECT_EQ(listener->blocks(), 0);
  EXPECT_FALSE(listener->stopped());
}

}  // namespace
}  // namespace sac::windows
