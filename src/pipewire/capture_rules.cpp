#include "pipewire/capture_rules.hpp"

#include <spa/utils/json.h>

#include <array>
#include <charconv>
#include <cstring>

#include "pipewire/process_tree.hpp"

namespace sac::pw {

CaptureSides sidesForChannel(std::string_view channel) {
  static constexpr std::array<std::string_view, 10> kLeft = {"FL",  "SL",  "RL",  "FLC", "RLC",
                                                             "FLW", "FLH", "TFL", "TSL", "TRL"};
  static constexpr std::array<std::string_view, 10> kRight = {"FR",  "SR",  "RR",  "FRC", "RRC",
                                                              "FRW", "FRH", "TFR", "TSR", "TRR"};
  static constexpr std::array<std::string_view, 2> kDropped = {"LFE", "LFE2"};
  for (std::string_view name : kLeft) {
    if (channel == name) return {.left = true, .right = false};
  }
  for (std::string_view name : kRight) {
    if (channel == name) return {.left = false, .right = true};
  }
  for (std::string_view name : kDropped) {
    if (channel == name) return {};
  }
  // MONO, the centre channels and names we do not know reach both sides.
  return {.left = true, .right = true};
}

std::set<pid_t> excludedRoots(const ContentFilter& filter, const StreamConfiguration& configuration,
                              pid_t ownPid) {
  std::set<pid_t> roots;
  for (const RunningApplication& application : filter.excludedApplications) {
    if (application.processID > 0) roots.insert(application.processID);
  }
  if (configuration.excludesCurrentProcessAudio) roots.insert(ownPid);
  return roots;
}

bool isExcludedPlayer(const PlayerIdentity& player, const std::set<pid_t>& roots,
                      const ProcessTree& tree) {
  for (const std::optional<pid_t>& pid : {player.nodeProcessId, player.nodeSecurityPid,
                                          player.clientProcessId, player.clientSecurityPid}) {
    if (pid && tree.isWithin(*pid, roots)) return true;
  }
  return false;
}

std::vector<RunningApplication> applicationsFromClientProcesses(const std::set<pid_t>& processes,
                                                                const ProcessTree& tree) {
  constexpr pid_t kInit = 1;
  std::set<pid_t> listed;
  std::vector<RunningApplication> applications;
  auto add = [&](pid_t pid) {
    if (listed.insert(pid).second) applications.push_back(RunningApplication{pid});
  };
  for (pid_t process : processes) {
    add(process);
    std::optional<pid_t> ancestor = tree.parentOf(process);
    while (ancestor && *ancestor > kInit && !listed.contains(*ancestor)) {
      add(*ancestor);
      ancestor = tree.parentOf(*ancestor);
    }
  }
  return applications;
}

std::optional<pid_t> parsePid(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::strlen(text);
  pid_t pid = 0;
  const auto [stop, error] = std::from_chars(text, end, pid);
  if (error != std::errc{} || stop != end || pid <= 0) return std::nullopt;
  return pid;
}

std::optional<std::string> defaultSinkName(const char* json) {
  if (json == nullptr) return std::nullopt;
  spa_json top;
  spa_json object;
  spa_json_init(&top, json, std::strlen(json));
  if (spa_json_enter_object(&top, &object) <= 0) return std::nullopt;
  char key[64];
  while (spa_json_get_string(&object, key, sizeof key) > 0) {
    const char* value = nullptr;
    const int length = spa_json_next(&object, &value);
    if (length <= 0) return std::nullopt;
    if (std::strcmp(key, "name") != 0) {
      // A nested value is walked past whole, so its inner keys are never taken for ours.
      if (spa_json_is_container(value, length) &&
          spa_json_container_len(&object, value, length) <= 0) {
        return std::nullopt;
      }
      continue;
    }
    if (!spa_json_is_string(value, length)) return std::nullopt;
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    if (spa_json_parse_stringn(value, length, name.data(), static_cast<int>(name.size())) <= 0) {
      return std::nullopt;
    }
    name.resize(std::strlen(name.c_str()));
    return name;
  }
  return std::nullopt;
}

std::vector<Display> displaysFromSinks(const std::vector<SinkNode>& sinks,
                                       const std::optional<std::string>& defaultName) {
  std::vector<Display> displays;
  displays.reserve(sinks.size());
  for (const SinkNode& sink : sinks) {
    if (defaultName && sink.name == *defaultName) {
      displays.insert(displays.begin(), Display{sink.id});
    } else {
      displays.push_back(Display{sink.id});
    }
  }
  return displays;
}

}  // namespace sac::pw
