#include "pipewire/mixer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sac::pw {
namespace {

// Inputs made at the start: a few players' worth, so the first players are linked at once; more
// are made as needed (each idle input costs a little every cycle).
constexpr std::uint32_t kFirstInputs = 8;

void* addDspPort(pw_filter* filter, pw_direction direction, const std::string& name) {
  pw_properties* props = pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio",
                                           PW_KEY_PORT_NAME, name.c_str(), nullptr);
  return pw_filter_add_port(filter, direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0, props, nullptr,
                            0);
}

}  // namespace

Mixer::Mixer(pw_core* core, std::uint32_t latencyFrames, std::uint32_t latencyRate, Events events,
             Output& output)
    : events_(std::move(events)),
      output_(output),
      mix_(std::make_unique<float[]>(kMostFrames)),
      inputs_(std::make_unique<Input[]>(kMostInputs)) {
  pw_properties* props = pw_properties_new(
      PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_NAME,
      "system-audio-capture",
      // No media class: the session manager leaves the node alone, links nothing to it and
      // nothing from it; every link here is ours.
      PW_KEY_NODE_AUTOCONNECT, "false",
      // Runs while nothing plays: silence still flows, and the byte count keeps pace with the
      // clock.
      PW_KEY_NODE_ALWAYS_PROCESS, "true", nullptr);
  pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u", latencyFrames, latencyRate);
  filter_ = pw_filter_new(core, "system-audio-capture", props);
  if (filter_ == nullptr) return;
  static const pw_filter_events filterEvents = [] {
    pw_filter_events e{};
    e.version = PW_VERSION_FILTER_EVENTS;
    e.state_changed = &Mixer::onStateChanged;
    e.process = &Mixer::onProcess;
    return e;
  }();
  pw_filter_add_listener(filter_, &listener_, &filterEvents, this);
  addInputs(kFirstInputs);
}

Mixer::~Mixer() {
  if (filter_ == nullptr) return;
  spa_hook_remove(&listener_);
  pw_filter_destroy(filter_);
}

std::optional<std::string> Mixer::connect() {
  if (filter_ == nullptr || inputCount() == 0) {
    return "Could not create the PipeWire capture node.";
  }
  const int connected = pw_filter_connect(filter_, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0);
  if (connected < 0) {
    return std::string("Could not connect the capture node: ") + std::strerror(-connected);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> Mixer::nodeId() const {
  if (filter_ == nullptr) return std::nullopt;
  const std::uint32_t id = pw_filter_get_node_id(filter_);
  if (id == SPA_ID_INVALID) return std::nullopt;
  return id;
}

const char* Mixer::stateName() const {
  return filter_ == nullptr ? "uncreated"
                            : pw_filter_state_as_string(pw_filter_get_state(filter_, nullptr));
}

std::string Mixer::inputName(std::uint32_t index) {
  return kInputPrefix + std::to_string(index);
}

std::uint32_t Mixer::addInputs(std::uint32_t count) {
  // No node (PipeWire could not make one): the start reports that; nothing to add to meanwhile.
  if (filter_ == nullptr) return 0;
  std::uint32_t added = 0;
  std::uint32_t index = inputCount();
  for (; added < count && index < kMostInputs; ++added, ++index) {
    void* port = addDspPort(filter_, PW_DIRECTION_INPUT, inputName(index));
    if (port == nullptr) break;
    inputs_[index].weight.store(0.0f, std::memory_order_relaxed);
    inputs_[index].port.store(port, std::memory_order_relaxed);
    // Publishes the port to the real-time side.
    inputCount_.store(index + 1, std::memory_order_release);
  }
  return added;
}

void Mixer::setWeight(std::uint32_t index, float weight) {
  if (index < inputCount()) inputs_[index].weight.store(weight, std::memory_order_relaxed);
}

void Mixer::onStateChanged(void* data, pw_filter_state old, pw_filter_state state,
                           const char* error) {
  auto* self = static_cast<Mixer*>(data);
  if (state == PW_FILTER_STATE_ERROR) {
    self->events_.failed(std::string("The capture node failed: ") +
                         (error != nullptr ? error : "unknown error"));
  } else if (state == PW_FILTER_STATE_UNCONNECTED && old != PW_FILTER_STATE_UNCONNECTED) {
    // Its node was destroyed under us (our own teardown removes this listener first): what
    // would still come out is silence, whatever plays.
    self->events_.failed("The capture node was disconnected from PipeWire.");
  } else if (old == PW_FILTER_STATE_CONNECTING && state == PW_FILTER_STATE_PAUSED) {
    // Our ports may have been announced before we knew whose they were.
    self->events_.placed();
  } else if (state == PW_FILTER_STATE_STREAMING) {
    self->events_.streaming();
  }
}

void Mixer::onProcess(void* data, spa_io_position* position) {
  // The real-time data thread: no locks, no allocation, no blocking.
  auto* self = static_cast<Mixer*>(data);
  if (position == nullptr) return;
  const auto frames =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(position->clock.duration, kMostFrames));
  float* out = self->mix_.get();
  std::fill_n(out, frames, 0.0f);
  const std::uint32_t count = self->inputCount_.load(std::memory_order_acquire);
  for (std::uint32_t i = 0; i < count; ++i) {
    const Input& input = self->inputs_[i];
    // Every input's buffer is taken each cycle, weighed or not, so each is handed back in turn.
    const auto* in = static_cast<const float*>(
        pw_filter_get_dsp_buffer(input.port.load(std::memory_order_relaxed), frames));
    const float weight = input.weight.load(std::memory_order_relaxed);
    if (in == nullptr || weight == 0.0f) continue;
    for (std::uint32_t n = 0; n < frames; ++n) out[n] += weight * in[n];
  }
  self->output_.cycle(out, frames, position->clock.nsec, position->clock.rate.denom);
}

}  // namespace sac::pw
