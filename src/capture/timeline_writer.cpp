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

TimelineWriter::TimelineWriter(CaptureHost& host, Settings settings)
    : host_(host),
      settings_(std::move(settings)),
      queue_(settings_.queueSamples, settings_.queueRecords),
      output_(host),
      timeline_(static_cast<std::uint32_t>(outputSampleRate), output_, settings_.rules),
      block_(BlockQueue::kMostRecordSamples) {
  writer_ = std::thread([this] { run(); });
}

TimelineWriter::~TimelineWriter() {
  stopping_.store(true);
  {
    std::lock_guard lock(stopMutex_);
    stopWritten_.notify_all();
  }
  wake_.wake();
  writer_.join();
}

void TimelineWriter::captured(const CapturedBlock& block) noexcept {
  if (block.rate == 0 || block.samples.empty()) return;
  queue_.push(block);
  unannouncedNs_ += static_cast<std::int64_t>(block.samples.size()) * 1'000'000'000 / block.rate;
  if (unannouncedNs_ >= std::chrono::nanoseconds(kWriterBatch).count()) {
    unannouncedNs_ = 0;
    wake_.wake();
  }
}

void TimelineWriter::captureStopped(std::string_view description) {
  {
    std::unique_lock lock(stopMutex_);
    stopAt_ = queue_.pushedRecords();
    wake_.wake();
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

void TimelineWriter::drain() {
  std::optional<std::uint64_t> stopAt;
  {
    std::lock_guard lock(stopMutex_);
    if (writtenToStop_) return;
    stopAt = stopAt_;
  }
  const std::uint64_t last = stopAt.value_or(std::numeric_limits<std::uint64_t>::max());
  while (queue_.nextRecord() < last) {
    const std::optional<BlockQueue::Popped> popped = queue_.pop(block_);
    if (!popped) break;
    timeline_.add(Timeline::Block{std::span<const float>(block_.data(), popped->samples),
                                  popped->rate, popped->captureTimeNs, popped->discontinuity,
                                  popped->lostBefore});
  }
  if (stopAt) {
    timeline_.flush();
    std::lock_guard lock(stopMutex_);
    writtenToStop_ = true;
    stopWritten_.notify_all();
    return;
  }
  timeline_.fillTo(settings_.clock());
}

}  // namespace sac
