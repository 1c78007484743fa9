// What every end-to-end test needs: the programs under test, players, and the recorder of
// everything the sink plays (the witness that a tone really played while the capture left it out).
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "capture_run.hpp"
#include "private_session.hpp"
#include "signal_analysis.hpp"
#include "tone_file.hpp"

namespace sac::e2e {

using namespace std::chrono_literals;

inline constexpr const char* kCaptureBinary = SAC_E2E_CAPTURE_BINARY;
inline constexpr const char* kToneParent = SAC_E2E_TONE_PARENT;
inline constexpr std::size_t kBytesPerSecond = 48000;

// Writes the tone into the session's folder (once per name) and returns its path.
inline std::string toneFile(const PrivateSession& session, const std::string& name,
                            const Tone& tone) {
  const std::string path = session.path(name + ".wav");
  writeToneWav(path, tone);
  return path;
}

// Players that the capture must hear are detached: a player that descends from the capture's
// parent (this test process, for a capture spawned here) is that parent's audio and left out.
inline std::unique_ptr<DetachedProcess> playUnrelated(const PrivateSession& session,
                                                      const std::string& wav) {
  return std::make_unique<DetachedProcess>(std::vector<std::string>{"/usr/bin/pw-play", wav},
                                           session.environment());
}

inline std::unique_ptr<DetachedProcess> paplayUnrelated(const PrivateSession& session,
                                                        const std::string& wav) {
  return std::make_unique<DetachedProcess>(std::vector<std::string>{"/usr/bin/paplay", wav},
                                           session.environment());
}

// Records the sink's monitor: everything played, excluded or not, mono at the capture's rate.
inline std::unique_ptr<CaptureRun> recordSinkMonitor(const PrivateSession& session) {
  return std::make_unique<CaptureRun>(
      std::vector<std::string>{"/usr/bin/pw-record", "--target", kSinkName, "-P",
                               "{ stream.capture.sink = true }", "--rate", "24000", "--channels",
                               "1", "--format", "s16", "-"},
      session.environment());
}

inline std::unique_ptr<CaptureRun> spawnCapture(const PrivateSession& session,
                                                int stdoutPipeSize = 0) {
  return std::make_unique<CaptureRun>(std::vector<std::string>{kCaptureBinary},
                                      session.environment(), stdoutPipeSize);
}

// Byte offset in a run's stdout at `moment`: what had arrived by then (as near as the reads show).
inline std::size_t bytesAt(const CaptureRun& run, Clock::time_point moment) {
  std::size_t total = 0;
  for (const auto& a : run.arrivals()) {
    if (a.at > moment) break;
    total = a.totalBytes;
  }
  return total;
}

// Byte offset in the capture's stdout of the moment "ready" arrived.
inline std::size_t bytesAtReady(const CaptureRun& run) {
  const auto ready = run.readyAt();
  return ready ? bytesAt(run, *ready) : run.byteCount();
}

// How far the bytes were ahead of the clock (counted from the first read) in the reads between
// `from` and `to`, at most. A late read only makes the value smaller, so the largest of a stretch
// is the one to trust.
inline double largestAheadOfClock(const std::vector<Arrival>& arrivals, Clock::time_point from,
                                  Clock::time_point to) {
  double largest = -1e12;
  for (const Arrival& a : arrivals) {
    if (a.at < from || a.at >= to) continue;
    const double elapsed = std::chrono::duration<double>(a.at - arrivals.front().at).count();
    largest = std::max(largest, static_cast<double>(a.totalBytes) - kBytesPerSecond * elapsed);
  }
  return largest;
}

// `seconds` of samples starting `fromByte` into the stream (whole samples), clipped to what exists.
inline std::vector<std::int16_t> window(const std::vector<std::uint8_t>& bytes,
                                        std::size_t fromByte, double seconds) {
  fromByte &= ~std::size_t{1};
  const auto length = static_cast<std::size_t>(seconds * kBytesPerSecond) & ~std::size_t{1};
  if (fromByte >= bytes.size()) return {};
  const std::size_t end = std::min(bytes.size(), fromByte + length);
  return samplesFromBytes(std::span(bytes).subspan(fromByte, end - fromByte));
}

// Returns once the sink plays something audible, so that a capture started next finds the player
// already there (what happens to players that come later is tested on its own).
inline bool waitForSinkToPlay(const PrivateSession& session) {
  auto monitor = recordSinkMonitor(session);
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline) {
    const auto all = monitor->bytes();
    const std::size_t tenth = kBytesPerSecond / 10;
    if (all.size() >= tenth && peakMagnitude(window(all, all.size() - tenth, 0.1)) > 0.05) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace sac::e2e
