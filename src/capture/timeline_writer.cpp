/*
 * Carries captured blocks from the backend's threads to the host as 16-bit PCM. captured() pushes
 * into a stream's queue; on the writer thread, drain() pops the queues into the timelines, which
 * write through the mix bus to HostOutput. streamCount_ publishes new streams to both sides. For a
 * stop, captureStopped() records under stopMutex_ how far the queues got and waits until drain()
 * has written that much.
 */
#include "capture/timeline_writer.hpp"

#include <algorithm>
#include <string>

#include "audio/quantise.hpp"
#include "capture/output_format.hpp"

namespace sac {
namespace {

// Samples quantised and written at a time.
constexpr std::size_t kWriteChunk = 4800;

}  // namespace

TimelineWriter::HostOutput::HostOutput(CaptureHost& host)
    : host_(host), pcm_(kWriteChunk * 2), zeros_(kWriteChunk * 2, 0) {}

// Cuts the input into pieces that fit pcm_ at two bytes a sample: 12000 samples go out as 4800,
// 4800 and 2400.
void TimelineWriter::HostOutput::write(std::span<const float> samples) {
  while (!samples.empty()) {
    const std::size_t now = std::min(samples.size(), kWriteChunk);
    const std::span<std::uint8_t> bytes(pcm_.data(), now * 2);
    audio::quantise(audio::bestVariant(), samples.first(now), bytes);
    host_.writePcm(bytes);
    samples = samples.subspan(now);
  }
}

void TimelineWriter::HostOutput::writeSilence(std::size_t samples) {
  while (samples > 0) {
    const std::size_t now = std::min(samples, kWriteChunk);
    host_.writePcm(std::span<const std::uint8_t>(zeros_.data(), now * 2));
    samples -= now;
  }
}

TimelineWriter::Stream::Stream(const Settings& settings, TimelineOutput& output,
                               TimelineClock& clock)
    : queue(settings.queueSamples, settings.queueRecords),
      timeline(static_cast<std::uint32_t>(outputSampleRate), output, clock, settings.rules) {}

TimelineWriter::TimelineWriter(CaptureHost& host, Settings settings)
    : host_(host),
      settings_(std::move(settings)),
      output_(host),
      bus_(kMostStreams, output_),
      block_(BlockQueue::kMostRecordSamples) {
  streams_[0] = std::make_unique<Stream>(settings_, bus_.input(0), clock_);
  streamCount_.store(1, std::memory_order_release);
  // Started last, since drain() expects the first stream to exist. That stream has no openedNs:
  // capturingSince() or its first timed block puts it on the clock.
  writer_ = std::thread([this] { run(); });
}

TimelineWriter::~TimelineWriter() {
  stopping_.store(true);
  {
    std::lock_guard lock(stopMutex_);
    // Notified under the mutex, so a captureStopped() between its check of stopping_ and its wait
    // cannot miss it.
    stopWritten_.notify_all();
  }
  wake_.wake();
  writer_.join();
}

void TimelineWriter::captured(const CapturedBlock& block) noexcept {
  if (block.rate == 0 || block.samples.empty() || block.stream >= openStreams()) return;
  Stream& stream = *streams_[block.stream];
  stream.queue.push(block);
  // 480 samples at 48000 Hz add 10,000,000 ns. A remainder short of a batch wakes nobody; the
  // writer finds it at its next look.
  stream.unannouncedNs +=
      static_cast<std::int64_t>(block.samples.size()) * 1'000'000'000 / block.rate;
  if (stream.unannouncedNs >= std::chrono::nanoseconds(kWriterBatch).count()) {
    stream.unannouncedNs = 0;
    wake_.wake();
  }
}

std::optional<std::uint32_t> TimelineWriter::openStream() {
  std::lock_guard lock(openMutex_);
  const std::size_t index = streamCount_.load(std::memory_order_relaxed);
  if (index >= kMostStreams) return std::nullopt;
  streams_[index] = std::make_unique<Stream>(settings_, bus_.input(index), clock_);
  streams_[index]->openedNs = settings_.clock();
  // Stored after the stream and its openedNs are set, so a thread that sees the new count sees
  // both.
  streamCount_.store(index + 1, std::memory_order_release);
  return static_cast<std::uint32_t>(index);
}

void TimelineWriter::capturingSince(std::int64_t timeNs) noexcept {
  startNs_.store(timeNs, std::memory_order_release);
}

void TimelineWriter::captureStopped(std::string_view description) {
  {
    std::unique_lock lock(stopMutex_);
    std::vector<std::uint64_t> stopAt;
    for (std::size_t i = 0; i < openStreams(); ++i) {
      stopAt.push_back(streams_[i]->queue.pushedRecords());
    }
    stopAt_ = std::move(stopAt);
    wake_.wake();
    // Waiting releases the mutex, which drain() needs to read stopAt_ and to report back. The
    // writer thread must not call this: it would wait for itself.
    stopWritten_.wait(lock, [this] { return writtenToStop_ || stopping_.load(); });
  }
  host_.end(CaptureEnd::of(EndReason::captureFailed, std::string(description)));
}

void TimelineWriter::run() {
  while (!stopping_.load()) {
    wake_.wait(settings_.idleLook);
    if (stopping_.load()) return;
    drain();
  }
}

void TimelineWriter::startOpenedStreams(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    Stream& stream = *streams_[i];
    if (stream.openedNs && !stream.started) {
      stream.timeline.startAt(*stream.openedNs);
      stream.started = true;
    }
  }
}

bool TimelineWriter::drainStream(Stream& stream, std::uint64_t last,
                                 std::optional<std::size_t> openCount) {
  while (stream.queue.nextRecord() < last) {
    // A stream opened meanwhile goes on the clock before any later block is written: the mix
    // would otherwise pass its first blocks by.
    if (openCount && openStreams() != *openCount) return false;
    const std::optional<BlockQueue::Popped> popped = stream.queue.pop(block_);
    if (!popped) break;
    // The block is a view of block_, which the next pop overwrites; add() copies what it keeps.
    stream.timeline.add(Timeline::Block{std::span<const float>(block_.data(), popped->samples),
                                        popped->rate, popped->captureTimeNs, popped->discontinuity,
                                        popped->lostBefore});
  }
  return true;
}

void TimelineWriter::drain() {
  std::optional<std::vector<std::uint64_t>> stopAt;
  {
    std::lock_guard lock(stopMutex_);
    if (writtenToStop_) return;
    stopAt = stopAt_;
  }
  if (!startApplied_) {
    const std::int64_t start = startNs_.load(std::memory_order_acquire);
    if (start != kNoStart) {
      streams_[0]->timeline.startAt(start);
      startApplied_ = true;
    }
  }
  // Streams opened after a stop was reported have nothing of the stop's to write.
  std::size_t count = 0;
  // If a second stream opens while the first drains, drainStream() returns false and the next pass
  // runs with a count of 2, going on from the records not yet popped. With a stop the count is
  // fixed, so one pass is enough.
  for (bool complete = false; !complete;) {
    count = stopAt ? stopAt->size() : openStreams();
    startOpenedStreams(count);
    complete = true;
    for (std::size_t i = 0; i < count && complete; ++i) {
      const std::uint64_t last = stopAt ? (*stopAt)[i] : std::numeric_limits<std::uint64_t>::max();
      complete = drainStream(*streams_[i], last, stopAt ? std::nullopt : std::optional(count));
    }
  }
  if (stopAt) {
    // The timelines go first, because their held samples end up in the bus. The mutex is taken
    // after these writes, which may block on the reader.
    for (std::size_t i = 0; i < count; ++i) streams_[i]->timeline.flush();
    bus_.flush();
    std::lock_guard lock(stopMutex_);
    writtenToStop_ = true;
    stopWritten_.notify_all();
    return;
  }
  // Read after the queues are drained, so queued audio is placed before silence. With the default
  // fillBehind of 100 ms, a time of 1000 ms fills up to 900 ms.
  const std::int64_t now = settings_.clock();
  for (std::size_t i = 0; i < count; ++i) streams_[i]->timeline.fillTo(now);
}

}  // namespace sac
