// sac-test-graph-drivers SECONDS
//
// Which driver each node of the graph follows, as PipeWire's profiler reports it: for SECONDS it
// reads every cycle of every driver (pw-profiler keeps to the first driver it sees), then prints
// one line per node and driver it was seen with, "NODE DRIVER CYCLES NAME", a driver itself
// under its own id. Exit codes: 90 usage, 91 no connection or no profiler in the daemon.
#include <pipewire/extensions/profiler.h>
#include <pipewire/impl.h>
#include <pipewire/pipewire.h>
#include <spa/param/profiler.h>
#include <spa/pod/iter.h>
#include <spa/pod/parser.h>
#include <spa/utils/string.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace {

// What was recorded for one pair of node and driver. The count rises by one per profiler object
// that names the pair, and the name is the one reported last.
struct Seen {
  std::string name;
  long cycles = 0;
};

// Handed to each callback as its data pointer. It lives on main's stack and the hooks in it are
// linked into PipeWire's listener lists, so it must stay in place until they are removed.
struct State {
  pw_main_loop* loop = nullptr;
  pw_registry* registry = nullptr;
  spa_hook registryListener{};
  pw_proxy* profiler = nullptr;
  spa_hook profilerListener{};
  // (node, driver) -> what was seen
  std::map<std::pair<std::uint32_t, std::uint32_t>, Seen> seen;
};

// The id and name at the front of a driver or follower block.
bool idAndName(const spa_pod* block, std::uint32_t& id, std::string& name) {
  spa_pod_parser parser;
  spa_pod_frame frame;
  spa_pod_parser_pod(&parser, block);
  // Entering the struct makes the two reads below take its first two fields in order, the id and
  // then the name. Later fields are left unread.
  if (spa_pod_parser_push_struct(&parser, &frame) < 0) return false;
  int32_t rawId = 0;
  const char* rawName = nullptr;
  if (spa_pod_parser_get_int(&parser, &rawId) < 0 ||
      spa_pod_parser_get_string(&parser, &rawName) < 0) {
    return false;
  }
  id = static_cast<std::uint32_t>(rawId);
  // A std::string can't be built from a null pointer, so a block without a name yields an empty
  // one.
  name = rawName != nullptr ? rawName : "";
  return true;
}

void onProfile(void* data, const spa_pod* pod) {
  auto* state = static_cast<State*>(data);
  const void* body = SPA_POD_BODY_CONST(pod);
  const std::uint32_t size = SPA_POD_BODY_SIZE(pod);
  // One profile event can carry several objects, and the bounds check runs before each is read.
  for (auto* object = static_cast<const spa_pod*>(body); spa_pod_is_inside(body, size, object);
       object = static_cast<const spa_pod*>(spa_pod_next(object))) {
    if (!spa_pod_is_object_type(object, SPA_TYPE_OBJECT_Profiler)) continue;
    std::uint32_t driver = SPA_ID_INVALID;
    std::string driverName;
    // Collected first and counted after the loop, because a pair needs the driver's id, which is
    // known only once its block has been met. As a map it also counts a repeated id once.
    std::map<std::uint32_t, std::string> followers;
    const spa_pod_prop* prop = nullptr;
    SPA_POD_OBJECT_FOREACH(reinterpret_cast<const spa_pod_object*>(object), prop) {
      std::uint32_t id = 0;
      std::string name;
      if (prop->key == SPA_PROFILER_driverBlock && idAndName(&prop->value, id, name)) {
        driver = id;
        driverName = name;
      } else if (prop->key == SPA_PROFILER_followerBlock && idAndName(&prop->value, id, name)) {
        followers[id] = name;
      }
    }
    if (driver == SPA_ID_INVALID) continue;
    // Driver 40 with followers 51 and 52 adds one cycle to each of (40, 40), (51, 40) and (52,
    // 40).
    followers[driver] = driverName;
    for (const auto& [id, name] : followers) {
      Seen& seen = state->seen[{id, driver}];
      seen.name = name;
      ++seen.cycles;
    }
  }
}

void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict*) {
  auto* state = static_cast<State*>(data);
  if (state->profiler != nullptr || !spa_streq(type, PW_TYPE_INTERFACE_Profiler)) return;
  state->profiler =
      static_cast<pw_proxy*>(pw_registry_bind(state->registry, id, type, PW_VERSION_PROFILER, 0));
  if (state->profiler == nullptr) return;
  // Static because the listener keeps a pointer to this table and reads it at each later event.
  static const pw_profiler_events events = [] {
    pw_profiler_events e{};
    e.version = PW_VERSION_PROFILER_EVENTS;
    e.profile = onProfile;
    return e;
  }();
  pw_proxy_add_object_listener(state->profiler, &state->profilerListener, &events, state);
}

void onTimeout(void* data, uint64_t) {
  pw_main_loop_quit(static_cast<State*>(data)->loop);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SECONDS\n", argv[0]);
    return 90;
  }
  const double seconds = std::atof(argv[1]);
  pw_init(&argc, &argv);
  State state;
  state.loop = pw_main_loop_new(nullptr);
  pw_loop* loop = pw_main_loop_get_loop(state.loop);
  pw_context* context = pw_context_new(loop, nullptr, 0);
  // The client needs this module to speak the profiler's protocol; without it the global can't be
  // bound in onGlobal.
  pw_context_load_module(context, PW_EXTENSION_MODULE_PROFILER, nullptr, nullptr);
  pw_core* core = pw_context_connect(context, nullptr, 0);
  if (core == nullptr) return 91;
  state.registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
  static const pw_registry_events registryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = onGlobal;
    return e;
  }();
  pw_registry_add_listener(state.registry, &state.registryListener, &registryEvents, &state);
  spa_source* timer = pw_loop_add_timer(loop, onTimeout, &state);
  const auto ns = static_cast<long long>(seconds * 1e9);
  // For 1.5 seconds this gives 1 s and 500000000 ns, as the nanosecond field must stay below one
  // second.
  timespec value{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  // No interval is given, so the timer fires once, and false makes the time relative to now.
  pw_loop_update_timer(loop, timer, &value, nullptr, false);
  // The registry, profiler and timer callbacks run inside this call on this thread, so State needs
  // no lock.
  pw_main_loop_run(state.loop);
  // Can be judged only now, since globals are announced while the loop runs.
  if (state.profiler == nullptr) return 91;
  // The name goes last because it may contain spaces; a reader takes three numbers and then the
  // rest of the line.
  for (const auto& [key, seen] : state.seen) {
    std::printf("%u %u %ld %s\n", key.first, key.second, seen.cycles, seen.name.c_str());
  }
  // Hooks are unlinked before their proxies are destroyed, and the proxies before the core,
  // context and loop they depend on.
  spa_hook_remove(&state.profilerListener);
  pw_proxy_destroy(state.profiler);
  spa_hook_remove(&state.registryListener);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(state.registry));
  pw_core_disconnect(core);
  pw_context_destroy(context);
  pw_main_loop_destroy(state.loop);
  pw_deinit();
  return 0;
}
