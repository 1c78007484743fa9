#include "pipewire/mix_weights.hpp"

#include <map>
#include <set>
#include <string_view>

namespace sac::pw {
namespace {

constexpr float kMinus3dB = 0.70710678f;
// PipeWire mixes the LFE into a missing centre at half its level, or into each side at half that
// again at -3 dB.
constexpr float kLfeIntoCentre = 0.5f;
constexpr float kLfeIntoSides = 0.5f * kMinus3dB;

// How much of each of the player's own channels the player's converter adds onto each port when
// the ports lack that channel: PipeWire's fold-down rules with its default options (LFE mixed
// in, no normalising). A port that carries one of the player's channels starts at 1; one that
// carries none (made up by an up-mix) at 0.
class FoldDown {
 public:
  FoldDown(const std::set<std::string>& own, const std::set<std::string>& ports)
      : own_(own), ports_(ports) {
    for (const std::string& port : ports_) gain_[port] = own_.contains(port) ? 1.0f : 0.0f;
    // PipeWire treats a mono port as a centre: a player's own centre goes there whole.
    if (ports_.contains("MONO") && !ports_.contains("FC")) {
      centre_ = "MONO";
      if (own_.contains("FC")) gain_[centre_] += 1.0f;
    }
    const bool stereo = has("FL") && has("FR");

    if (lost("FC") && stereo) addToPair("FL", "FR", kMinus3dB);
    for (const char* side : {"FL", "FR"}) {
      if (lost(side) && has(centre_)) add(centre_, kMinus3dB);
    }
    if (lost("RC")) {
      if (has("RL")) {
        addToPair("RL", "RR", kMinus3dB);
      } else if (has("SL")) {
        addToPair("SL", "SR", kMinus3dB);
      } else if (stereo) {
        addToPair("FL", "FR", 0.5f);
      } else {
        add(centre_, 0.5f);
      }
    }
    foldPair("RL", "RR", "SL", "SR", stereo);
    foldPair("SL", "SR", "RL", "RR", stereo);
    for (const auto& [between, side] : {std::pair{"FLC", "FL"}, std::pair{"FRC", "FR"}}) {
      if (!lost(between)) continue;
      if (stereo) {
        add(side, 1.0f);
      } else {
        add(centre_, kMinus3dB);
      }
    }
    if (lost("LFE")) {
      if (has(centre_)) {
        add(centre_, kLfeIntoCentre);
      } else if (stereo) {
        addToPair("FL", "FR", kLfeIntoSides);
      }
    }
  }

  // What a sound that is the same in every one of the player's channels reaches this port at.
  float gain(const std::string& port) const {
    const auto found = gain_.find(port);
    return found == gain_.end() ? 0.0f : found->second;
  }

 private:
  bool has(std::string_view port) const { return ports_.contains(std::string(port)); }
  bool lost(std::string_view channel) const {
    return own_.contains(std::string(channel)) && !has(channel);
  }
  void add(std::string_view port, float level) {
    const auto found = gain_.find(std::string(port));
    if (found != gain_.end()) found->second += level;
  }
  void addToPair(std::string_view left, std::string_view right, float level) {
    add(left, level);
    add(right, level);
  }

  // A surround pair (rear or side) that the ports lack goes to the other surround pair, at full
  // level when the player has no such pair of its own; else to the rear centre, the front pair
  // or the centre.
  void foldPair(const char* left, const char* right, const char* otherLeft, const char* otherRight,
                bool stereo) {
    if (!lost(left) && !lost(right)) return;
    const float both = (lost(left) ? 1.0f : 0.0f) + (lost(right) ? 1.0f : 0.0f);
    if (has(otherLeft)) {
      const float level = own_.contains(otherLeft) ? kMinus3dB : 1.0f;
      if (lost(left)) add(otherLeft, level);
      if (lost(right)) add(otherRight, level);
    } else if (has("RC")) {
      add("RC", kMinus3dB * both);
    } else if (stereo) {
      if (lost(left)) add("FL", kMinus3dB);
      if (lost(right)) add("FR", kMinus3dB);
    } else {
      add(centre_, 0.5f * both);
    }
  }

  const std::set<std::string>& own_;
  const std::set<std::string>& ports_;
  std::string centre_ = "FC";
  std::map<std::string, float> gain_;
};

}  // namespace

float downmixLevel(const std::string& channel) {
  static const std::set<std::string> kLowFrequency = {"LFE", "LFE2", "LLFE", "RLFE"};
  static const std::set<std::string> kFull = {"FL", "FR", "MONO", "FLC", "FRC", "NA", "UNK", ""};
  static const std::set<std::string> kSurround = {"FC",   "SL",  "SR",  "RC",  "RL",  "RR",  "TC",
                                                  "TFL",  "TFC", "TFR", "TRL", "TRC", "TRR", "RLC",
                                                  "RRC",  "FLW", "FRW", "FLH", "FCH", "FRH", "TFLC",
                                                  "TFRC", "TSL", "TSR", "BC",  "BLC", "BRC"};
  if (kLowFrequency.contains(channel)) return 0.0f;
  if (kSurround.contains(channel)) return kMinus3dB;
  // The front pair, mono, and channels without a position (AUX0..., or names we do not know).
  return 1.0f;
}

std::vector<float> mixWeights(const std::vector<std::string>& ownChannels,
                              const std::vector<PlayerPort>& ports) {
  std::set<std::string> portChannels;
  for (const PlayerPort& port : ports) portChannels.insert(port.channel);
  std::set<std::string> own(ownChannels.begin(), ownChannels.end());
  if (own.empty()) own = portChannels;

  // One channel of its own is copied to every port (a mono player): no port carries more of it
  // than another, so all of them count, each at its full level.
  const bool copiedEverywhere = own.size() == 1 && !portChannels.contains(*own.begin());
  const FoldDown fold(own, portChannels);
  auto gain = [&](const PlayerPort& port) {
    return copiedEverywhere ? 1.0f : fold.gain(port.channel);
  };

  std::vector<float> weights(ports.size(), 0.0f);
  float total = 0.0f;
  std::size_t counted = 0;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (!ports[i].heard || gain(ports[i]) <= 0.0f) continue;
    weights[i] = downmixLevel(ports[i].channel);
    total += weights[i] * gain(ports[i]);
    ++counted;
  }
  if (counted == 0) return weights;
  if (total <= 0.0f) {
    // Only channels a down-mix leaves out are heard (an LFE alone): take them as they are.
    for (std::size_t i = 0; i < ports.size(); ++i) {
      if (ports[i].heard && gain(ports[i]) > 0.0f) {
        weights[i] = 1.0f / (gain(ports[i]) * static_cast<float>(counted));
      }
    }
    return weights;
  }
  for (float& weight : weights) weight /= total;
  return weights;
}

}  // namespace sac::pw
