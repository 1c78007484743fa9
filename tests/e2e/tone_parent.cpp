// sac-test-tone-parent FREQUENCY AMPLITUDE PROGRAM [CHILD_PROGRAM ARGS...]
//
// Stands in for a parent application that plays audio itself: it plays a sine tone through its
// own PipeWire stream, then starts PROGRAM (the capture) on its own standard streams, so the
// capture's parent is this audio-playing process, and optionally starts CHILD_PROGRAM as a second
// descendant that plays too. It ends with the capture's exit code (128 + signal when killed).
// Exit codes of its own: 90 usage, 91 the tone never started, 92 could not start a program.
#include <fcntl.h>
#include <pipewire/pipewire.h>
#include <signal.h>
#include <spa/param/audio/format-utils.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;

struct Tone {
  double step = 0;
  double amplitude = 0;
  double phase = 0;
  pw_stream* stream = nullptr;
  std::atomic<bool> streaming{false};
};

void onProcess(void* data) {
  auto* tone = static_cast<Tone*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(tone->stream);
  if (buffer == nullptr) return;
  spa_data& d = buffer->buffer->datas[0];
  auto* out = static_cast<float*>(d.data);
  if (out == nullptr) return;
  std::uint32_t frames = d.maxsize / (sizeof(float) * kChannels);
  if (buffer->requested > 0 && buffer->requested < frames) {
    frames = static_cast<std::uint32_t>(buffer->requested);
  }
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto s = static_cast<float>(tone->amplitude * std::sin(tone->phase));
    tone->phase = std::fmod(tone->phase + tone->step, 2 * std::numbers::pi);
    for (int c = 0; c < kChannels; ++c) out[i * kChannels + c] = s;
  }
  d.chunk->offset = 0;
  d.chunk->stride = sizeof(float) * kChannels;
  d.chunk->size = frames * sizeof(float) * kChannels;
  pw_stream_queue_buffer(tone->stream, buffer);
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
  static_cast<Tone*>(data)->streaming = state == PW_STREAM_STATE_STREAMING;
}

const pw_stream_events kToneEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = onStateChanged;
  events.process = onProcess;
  return events;
}();

pid_t spawn(char** argv, bool quiet) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (quiet) {
      // Only the capture may hold the parent's pipes, or their ends would outlive it.
      const int devNull = ::open("/dev/null", O_RDWR);
      for (int fd = 0; fd <= 2; ++fd) ::dup2(devNull, fd);
    }
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 90;
  Tone tone;
  tone.step = 2 * std::numbers::pi * std::atof(argv[1]) / kRate;
  tone.amplitude = std::atof(argv[2]);

  pw_init(&argc, &argv);
  pw_thread_loop* loop = pw_thread_loop_new("tone-parent", nullptr);
  pw_thread_loop_lock(loop);
  pw_thread_loop_start(loop);
  tone.stream =
      pw_stream_new_simple(pw_thread_loop_get_loop(loop), "sac-test-tone-parent",
                           pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
                                             "Playback", PW_KEY_MEDIA_ROLE, "Music", nullptr),
                           &kToneEvents, &tone);
  std::uint8_t podBuffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_F32;
  info.rate = kRate;
  info.channels = kChannels;
  info.position[0] = SPA_AUDIO_CHANNEL_FL;
  info.position[1] = SPA_AUDIO_CHANNEL_FR;
  const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
  pw_stream_connect(
      tone.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                   PW_STREAM_FLAG_RT_PROCESS),
      params, 1);
  pw_thread_loop_unlock(loop);

  // The capture must find this parent already playing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!tone.streaming) {
    if (std::chrono::steady_clock::now() > deadline) return 91;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  pid_t child = -1;
  if (argc > 4) child = spawn(argv + 4, true);
  argv[4] = nullptr;
  const pid_t capture = spawn(argv + 3, false);
  if (capture < 0 || (argc > 4 && child < 0)) return 92;
  const int devNull = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(devNull, fd);

  int status = 0;
  while (::waitpid(capture, &status, 0) < 0 && errno == EINTR) {
  }
  if (child > 0) {
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
  }
  pw_thread_loop_lock(loop);
  pw_stream_destroy(tone.stream);
  pw_thread_loop_unlock(loop);
  pw_thread_loop_stop(loop);
  pw_thread_loop_destroy(loop);
  pw_deinit();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
