// Every player is heard at the level it plays, whatever its own channel layout and whatever the
// layout of the output it plays to: surround is mixed down, not summed.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "e2e_support.hpp"

namespace sac::e2e {
namespace {

constexpr double kAmplitude = 0.5;  // in every channel of every player
constexpr double kToleranceDb = 0.5;

struct Layout {
  const char* name;
  int channels;
  const char* positions;
  bool dontRemix = false;  // the player keeps its own layout on its ports
};

const Layout kLayouts[] = {
    {"mono", 1, "MONO"},
    {"stereo", 2, "FL,FR"},
    {"quad", 4, "FL,FR,RL,RR"},
    {"5.1", 6, "FL,FR,FC,LFE,RL,RR"},
    {"7.1", 8, "FL,FR,FC,LFE,RL,RR,SL,SR"},
    {"AUX0-3", 4, "AUX0,AUX1,AUX2,AUX3"},
    {"5.1 dont-remix", 6, "FL,FR,FC,LFE,RL,RR", true},
    {"mono dont-remix", 1, "MONO", true},
};

const char* const kOutputs[] = {kSinkName, kSink51Name, kSink71Name};

// The level of a tone inside it, over whole numbers of its periods (and of the other tone's). Its
// own start is found first, since two players started together may begin tens of milliseconds
// apart. The best of a few stretches counts: a cycle that a busy machine drops lowers one of them,
// while a wrong level shows in all.
double levelInside(std::span<const std::int16_t> heard, double frequency) {
  const auto samples = [](double seconds) {
    return static_cast<std::size_t>(seconds * kCaptureRate);
  };
  for (std::size_t at = 0; at + samples(0.01) <= heard.size(); at += samples(0.005)) {
    if (toneAmplitude(heard.subspan(at, samples(0.01)), frequency) < 0.1) continue;
    double best = 0;
    for (double from : {0.05, 0.1, 0.15, 0.2}) {
      const std::size_t start = std::min(heard.size(), at + samples(from));
      const auto stretch = heard.subspan(start, std::min(heard.size() - start, samples(0.05)));
      best = std::max(best, toneAmplitude(stretch, frequency));
    }
    return best;
  }
  return 0;
}

class Downmix : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      session_ = new PrivateSession({.surround = true});
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
    }
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(session_, nullptr) << "no PipeWire session"; }

  static std::unique_ptr<DetachedProcess> play(const std::string& output, const Layout& layout,
                                               const std::string& wav) {
    std::vector<std::string> argv = {"/usr/bin/pw-play", "--target", output, "--channel-map",
                                     layout.positions};
    if (layout.dontRemix) argv.insert(argv.end(), {"-P", "{ stream.dont-remix = true }"});
    argv.push_back(wav);
    return std::make_unique<DetachedProcess>(argv, session_->environment());
  }

  static void waitUntilDone(const std::vector<std::unique_ptr<DetachedProcess>>& players) {
    const auto deadline = Clock::now() + 10s;
    for (const auto& player : players) {
      while (player->running() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    }
  }

  static PrivateSession* session_;
};
PrivateSession* Downmix::session_ = nullptr;

TEST_F(Downmix, EveryLayoutOnEveryOutputIsHeardAtTheLevelItPlays) {
  // Two players at a time, at two frequencies: together they peak at full scale, never beyond.
  constexpr double kFrequencies[] = {400, 1000};
  constexpr double kToneSeconds = 0.35;
  struct Cell {
    const Layout* layout;
    const char* output;
  };
  std::vector<Cell> cells;
  for (const char* output : kOutputs) {
    for (const Layout& layout : kLayouts) cells.push_back({&layout, output});
  }

  auto capture = spawnCapture(*session_);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  std::ostringstream table;
  for (std::size_t first = 0; first < cells.size(); first += 2) {
    const std::size_t from = capture->byteCount();
    std::vector<std::unique_ptr<DetachedProcess>> players;
    for (std::size_t i = 0; i < 2 && first + i < cells.size(); ++i) {
      const Layout& layout = *cells[first + i].layout;
      const Tone tone{.frequency = kFrequencies[i],
                      .seconds = kToneSeconds,
                      .leftAmplitude = kAmplitude,
                      .rightAmplitude = kAmplitude,
                      .channels = layout.channels};
      const std::string name = "tone" + std::to_string(layout.channels) + "_" + std::to_string(i);
      players.push_back(play(cells[first + i].output, layout, toneFile(*session_, name, tone)));
    }
    waitUntilDone(players);
    // The last quantum of their sound reaches the capture a little after they end.
    ASSERT_TRUE(capture->waitForBytes(capture->byteCount() + kBytesPerSecond / 10, 5s));

    const auto heard = window(capture->bytes(), from, 10);
    for (std::size_t i = 0; i < 2 && first + i < cells.size(); ++i) {
      const Cell& cell = cells[first + i];
      const double db = decibels(levelInside(heard, kFrequencies[i]) / kAmplitude);
      table << std::setw(16) << cell.layout->name << " on " << std::setw(14) << cell.output << ": "
            << std::showpos << std::fixed << std::setprecision(2) << db << std::noshowpos
            << " dB\n";
      EXPECT_NEAR(db, 0, kToleranceDb) << cell.layout->name << " on " << cell.output;
    }
  }
  std::cout << table.str();
}

TEST_F(Downmix, SpeechOnASurroundOutputIsNeverClipped) {
  const std::string wav = session_->path("speech.wav");
  ASSERT_EQ(runToCompletion({"/usr/bin/espeak-ng", "-w", wav, "Speech from every speaker, loudly."},
                            session_->environment(), 10s),
            0);
  auto capture = spawnCapture(*session_);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  const std::size_t from = capture->byteCount();
  std::vector<std::unique_ptr<DetachedProcess>> players;
  players.push_back(play(kSink51Name, kLayouts[0], wav));
  waitUntilDone(players);
  ASSERT_TRUE(capture->waitForBytes(capture->byteCount() + kBytesPerSecond / 5, 5s));

  const auto heard = window(capture->bytes(), from, 30);
  std::size_t clipped = 0;
  for (std::int16_t s : heard) clipped += (s >= 32767 || s <= -32767) ? 1 : 0;
  std::cout << "speech on 5.1: peak " << peakMagnitude(heard) << ", " << clipped
            << " samples at full scale\n";
  EXPECT_GT(peakMagnitude(heard), 0.2) << "the speech was not heard";
  EXPECT_EQ(clipped, 0u);
}

}  // namespace
}  // namespace sac::e2e
