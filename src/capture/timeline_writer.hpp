// The core's listener: a backend's blocks are queued as they come (never waiting, on the
// backend's delivery thread), and one writer thread of the core places them on the timeline,
// resamples and quantises them, and writes them to the host, blocking for as long as its reader
// does. A capture that stops on its own becomes the host's end.
//
// Each stream a backend opens has a queue and a timeline of its own on the one clock; the writer
// sums the streams into the output.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "capture/block_queue.hpp"
#include "capture/capture_backend.hpp"
#include "capture/capture_host.hpp"
#include "capture/mix_bus.hpp"
#include "capture/timeline.hpp"
#include "capture/writer_wake.hpp"

namespace sac {

// How much audio the queue keeps for a reader that stopped reading: 2 s at rates up to 96 kHz.
// A parent whose reading pauses for less (a busy event loop, a collection, a machine waking up)
// loses nothing; for a longer stall the oldest audio goes (it would reach a live parent late
// anyway) and comes back as silence of the same length, so the byte offset after the stall is
// still the time. It costs 0.75 MB, allocated and touched once at start.
inline constexpr std::chrono::seconds kQueueDuration{2};
inline constexpr std::uint32_t kQueueRate = 96000;
// Enough records for 2 s of the shortest cycles a system runs (32 frames at 48 kHz would need
// 3000).
inline constexpr std::size_t kQueueRecords = 4096;
// How long the writer waits for audio before it looks at the clock on its own (a system that
// sends nothing while idle), to write the silence that keeps the byte count on it: as long as
// the timeline's silence stays behind now anyway, so a writer fed every 40 ms never needs it.
inline constexpr std::chrono::milliseconds kIdleLook{100};
// The most streams one capture mixes (each costs a queue): one per output device that plays at
// once is plenty.
inline constexpr std::size_t kMostStreams = 8;

class TimelineWriter final : public CaptureListener {
 public:
  struct Settings {
    std::function<std::int64_t()> clock = monotonicNowNs;
    std::chrono::milliseconds idleLook = kIdleLook;
    std::size_t queueSamples = kQueueRate * kQueueDuration.count();
    std::size_t queueRecords = kQueueRecords;
    TimelineRules rules;
  };

  // `host` must outlive this listener. Starts the writer thread.
  explicit TimelineWriter(CaptureHost& host) : TimelineWriter(host, Settings{}) {}
  TimelineWriter(CaptureHost& host, Settings settings);
  // Stops the writer (after the write it may be blocked in) and joins it; what is held back is
  // not written.
  ~TimelineWriter() override;
  TimelineWriter(const TimelineWriter&) = delete;
  TimelineWriter& operator=(const TimelineWriter&) = delete;

  // Copies the block into its stream's queue, wakes the writer once a batch has gathered, and
  // returns: never blocks, locks or allocates. A block of a stream that is not open is dropped.
  void captured(const CapturedBlock& block) noexcept override;
  // Allocates the stream's queue (touched, like the first one's).
  std::optional<std::uint32_t> openStream() override;
  void capturingSince(std::int64_t timeNs) noexcept override;
  // Ends the capture as failed with the system's description; the permission is not asked. The
  // audio handed over before the stop is written first (it is the parent's as much as any), and
  // none handed over after it; so this waits for the writer, as long as its reader takes.
  void captureStopped(std::string_view description) override;

 private:
  class HostOutput final : public TimelineOutput {
   public:
    explicit HostOutput(CaptureHost& host);
    void write(std::span<const float> samples) override;
    void writeSilence(std::size_t samples) override;

   private:
    CaptureHost& host_;
    std::vector<std::uint8_t> pcm_;
    const std::vector<std::uint8_t> zeros_;
  };

  struct Stream {
    Stream(const Settings& settings, TimelineOutput& output, TimelineClock& clock);
    BlockQueue queue;
    // When a stream opened after the first was opened: it counts from then, so that it holds the
    // mix back (rather than missing it) from its first block on.
    std::optional<std::int64_t> openedNs;
    // The writer thread's own: whether the timeline was started at `openedNs`.
    bool started = false;
    // The writer thread's own.
    Timeline timeline;
    // The stream's delivery thread's own: audio handed over since the writer was last woken, in
    // ns.
    std::int64_t unannouncedNs = 0;
  };

  void run();
  // The streams open so far (the writer's view).
  std::size_t openStreams() const { return streamCount_.load(std::memory_order_acquire); }
  // Everything queued onto the timelines, then the clock's silence where nothing came.
  void drain();
  // Puts the streams opened since the last look on the clock, at their opening times.
  void startOpenedStreams(std::size_t count);
  // Hands a stream's queued blocks up to record `last` to its timeline. False when it stopped
  // because more streams than `openCount` are open now (they must go on the clock first).
  bool drainStream(Stream& stream, std::uint64_t last, std::optional<std::size_t> openCount);

  CaptureHost& host_;
  const Settings settings_;
  // The writer thread's own, apart from what the streams' constructors take.
  HostOutput output_;
  MixBus bus_;
  TimelineClock clock_;
  std::vector<float> block_;
  bool startApplied_ = false;

  // Opened streams, published in order: the first streamCount_ are set and stay until the end.
  std::mutex openMutex_;
  std::unique_ptr<Stream> streams_[kMostStreams];
  std::atomic<std::size_t> streamCount_{0};
  static constexpr std::int64_t kNoStart = std::numeric_limits<std::int64_t>::min();
  std::atomic<std::int64_t> startNs_{kNoStart};

  WriterWake wake_;
  std::atomic<bool> stopping_{false};
  // A stop reported by the backend: the writer writes each stream up to its record in `stopAt_`,
  // then says so.
  std::mutex stopMutex_;
  std::condition_variable stopWritten_;
  std::optional<std::vector<std::uint64_t>> stopAt_;
  bool writtenToStop_ = false;
  std::thread writer_;
};

}  // namespace sac
