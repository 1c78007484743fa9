#include "pipewire/mix_weights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sac::pw {
namespace {

std::vector<std::string> layout(std::initializer_list<const char*> names) {
  return {names.begin(), names.end()};
}

const auto kMono = layout({"MONO"});
const auto kStereo = layout({"FL", "FR"});
const auto kQuad = layout({"FL", "FR", "RL", "RR"});
const auto k51 = layout({"FL", "FR", "FC", "LFE", "RL", "RR"});
const auto k71 = layout({"FL", "FR", "FC", "LFE", "RL", "RR", "SL", "SR"});
const auto kAux = layout({"AUX0", "AUX1", "AUX2", "AUX3"});

struct PortLevel {
  const char* channel;
  double level;  // what the port carries of a 0.5 sine played in every one of the player's channels
  bool heard = true;
};

// What PipeWire 0.3.65 put on a player's ports for a 0.5 sine in each of its channels, measured
// with pw-play and pw-record on null sinks of each layout (default channel mixing: up-mix on, LFE
// mixed in, no normalising). Whatever the two layouts, the capture must come out at 0.5.
struct Measured {
  const char* name;
  std::vector<std::string> own;
  std::vector<PortLevel> ports;
};

const Measured kMeasured[] = {
    {"mono on stereo", kMono, {{"FL", 0.5}, {"FR", 0.5}}},
    {"stereo on stereo", kStereo, {{"FL", 0.5}, {"FR", 0.5}}},
    {"quad on stereo", kQuad, {{"FL", 0.854}, {"FR", 0.854}}},
    {"5.1 on stereo", k51, {{"FL", 1.384}, {"FR", 1.384}}},
    {"7.1 on stereo", k71, {{"FL", 1.737}, {"FR", 1.737}}},
    // Without positions the ports keep the player's channels; only the first two reach a stereo
    // sink.
    {"AUX0-3 on stereo",
     kAux,
     {{"AUX0", 0.5}, {"AUX1", 0.5}, {"AUX2", 0.5, false}, {"AUX3", 0.5, false}}},
    {"mono on 5.1",
     kMono,
     {{"FL", 0.5}, {"FR", 0.5}, {"FC", 0.5}, {"LFE", 0}, {"RL", 0.5}, {"RR", 0.5}}},
    // The up-mix makes a centre from the front pair and rears from their difference.
    {"stereo on 5.1",
     kStereo,
     {{"FL", 0.5}, {"FR", 0.5}, {"FC", 0.354}, {"LFE", 0}, {"RL", 0}, {"RR", 0}}},
    {"quad on 5.1",
     kQuad,
     {{"FL", 0.5}, {"FR", 0.5}, {"FC", 0.707}, {"LFE", 0}, {"RL", 0.5}, {"RR", 0.5}}},
    {"5.1 on 5.1",
     k51,
     {{"FL", 0.5}, {"FR", 0.5}, {"FC", 0.5}, {"LFE", 0.5}, {"RL", 0.5}, {"RR", 0.5}}},
    {"7.1 on 5.1",
     k71,
     {{"FL", 0.5}, {"FR", 0.5}, {"FC", 0.5}, {"LFE", 0.5}, {"RL", 0.854}, {"RR", 0.854}}},
    {"AUX0-3 on 5.1", kAux, {{"AUX0", 0.5}, {"AUX1", 0.5}, {"AUX2", 0.5}, {"AUX3", 0.5}}},
    {"mono on 7.1",
     kMono,
     {{"FL", 0.5},
      {"FR", 0.5},
      {"FC", 0.5},
      {"LFE", 0},
      {"RL", 0.5},
      {"RR", 0.5},
      {"SL", 0.5},
      {"SR", 0.5}}},
    {"stereo on 7.1",
     kStereo,
     {{"FL", 0.5},
      {"FR", 0.5},
      {"FC", 0.354},
      {"LFE", 0},
      {"RL", 0},
      {"RR", 0},
      {"SL", 0.354},
      {"SR", 0.354}}},
    {"quad on 7.1",
     kQuad,
     {{"FL", 0.5},
      {"FR", 0.5},
      {"FC", 0.707},
      {"LFE", 0},
      {"RL", 0.5},
      {"RR", 0.5},
      {"SL", 0.5},
      {"SR", 0.5}}},
    {"7.1 on 7.1",
     k71,
     {{"FL", 0.5},
      {"FR", 0.5},
      {"FC", 0.5},
      {"LFE", 0.5},
      {"RL", 0.5},
      {"RR", 0.5},
      {"SL", 0.5},
      {"SR", 0.5}}},
    // stream.dont-remix: the ports keep the player's layout; the sink takes the ones it has.
    {"dont-remix 5.1 on stereo",
     k51,
     {{"FL", 0.5},
      {"FR", 0.5},
      {"FC", 0.5, false},
      {"LFE", 0.5, false},
      {"RL", 0.5, false},
      {"RR", 0.5, false}}},
    {"dont-remix mono on stereo", kMono, {{"MONO", 0.5}}},
    // A mono output takes a centre whole and everything else folded in.
    {"stereo on mono", kStereo, {{"MONO", 0.707}}},
    {"5.1 on mono", k51, {{"MONO", 1.957}}},
};

TEST(MixWeights, EveryLayoutOnEverySinkIsCapturedAtItsOwnLevel) {
  for (const Measured& m : kMeasured) {
    std::vector<PlayerPort> ports;
    for (const PortLevel& p : m.ports) ports.push_back({p.channel, p.heard});
    const std::vector<float> weights = mixWeights(m.own, ports);
    ASSERT_EQ(weights.size(), ports.size()) << m.name;
    double captured = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) captured += weights[i] * m.ports[i].level;
    // The measured levels have three decimals.
    EXPECT_NEAR(captured, 0.5, 0.002) << m.name;
  }
}

TEST(MixWeights, UpMixedPortsUnheardPortsAndTheLfeAreLeftOut) {
  const std::vector<PlayerPort> stereoOn51 = {{"FL", true},  {"FR", true}, {"FC", true},
                                              {"LFE", true}, {"RL", true}, {"RR", true}};
  EXPECT_EQ(mixWeights(kStereo, stereoOn51), (std::vector<float>{0.5f, 0.5f, 0, 0, 0, 0}));

  const std::vector<PlayerPort> dontRemix = {{"FL", true}, {"FR", false}};
  EXPECT_EQ(mixWeights(kStereo, dontRemix), (std::vector<float>{1.0f, 0}));

  const std::vector<PlayerPort> own51 = {{"FL", true},  {"FR", true}, {"FC", true},
                                         {"LFE", true}, {"RL", true}, {"RR", true}};
  const std::vector<float> weights = mixWeights(k51, own51);
  EXPECT_EQ(weights[3], 0.0f);
  // Dialogue in the centre alone keeps the -3 dB of a standard down-mix against the front pair.
  EXPECT_NEAR(weights[2] / weights[0], std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(weights[4] / weights[0], std::sqrt(0.5), 1e-6);
}

TEST(MixWeights, NothingHeardOrNoPortsGivesNoWeight) {
  EXPECT_EQ(mixWeights(kStereo, {{"FL", false}, {"FR", false}}), (std::vector<float>{0, 0}));
  EXPECT_TRUE(mixWeights(kStereo, {}).empty());
  // An LFE heard alone is still taken as it is rather than dropped to nothing.
  EXPECT_EQ(mixWeights(layout({"LFE"}), {{"LFE", true}}), (std::vector<float>{1.0f}));
}

TEST(MixWeights, AnUnknownOwnLayoutTakesThePortsAsThePlayersChannels) {
  const std::vector<PlayerPort> ports = {{"FL", true}, {"FR", true}, {"FC", true}};
  const std::vector<float> weights = mixWeights({}, ports);
  EXPECT_NEAR(weights[0] + weights[1] + weights[2], 1.0, 1e-6);
  EXPECT_GT(weights[2], 0.0f);
}

TEST(DownmixLevel, FrontInFullSurroundsAtMinus3dBLfeNothing) {
  for (const char* full : {"FL", "FR", "MONO", "AUX0", "AUX31", "FLC", "weird"}) {
    EXPECT_EQ(downmixLevel(full), 1.0f) << full;
  }
  for (const char* surround : {"FC", "RL", "RR", "SL", "SR", "RC", "TFL"}) {
    EXPECT_NEAR(downmixLevel(surround), std::sqrt(0.5), 1e-6) << surround;
  }
  for (const char* low : {"LFE", "LFE2"}) EXPECT_EQ(downmixLevel(low), 0.0f) << low;
}

}  // namespace
}  // namespace sac::pw
