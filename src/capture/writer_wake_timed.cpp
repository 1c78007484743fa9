/*
 * Paces the writer by sleep alone: wait() lasts the shorter of `timeout` and kWriterBatch, so 100
 * ms becomes 40.
 */
#include <algorithm>
#include <thread>

#include "capture/writer_wake.hpp"

namespace sac {

WriterWake::WriterWake() = default;
WriterWake::~WriterWake() = default;

void WriterWake::wake() noexcept {}

void WriterWake::wait(std::chrono::milliseconds timeout) noexcept {
  std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(kWriterBatch)));
}

}  // namespace sac
