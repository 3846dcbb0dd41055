// Kick training: the training step on a known network, and the verdicts from
// referee restarts and from the players at the ball.
#include "frame/state.h"
#include "neural/training.h"

#include <gtest/gtest.h>

#include <string>

#include "core/world.h"
#include "neural/network.h"
#include "neural/selection.h"
#include "neural/support.h"
#include "output/queue.h"

namespace {

const char* const Before = "F\xf6re \xe4ndring\n";
const char* const After = "Efter \xe4ndring\n";

std::string steps(int count) {
  std::string text;
  for (int n = 0; n < count; n++) text += std::string(Before) + After;
  return text;
}

constexpr int Now = 57;

struct TrainingTest : testing::Test {
  ScratchDir dir;
  double* net = neural.KickNeural;

  // An all-zero network after the forward pass of a kick with input 5 on:
  // every hidden and output signal is 0.5.
  void SetUp() override {
    resetstate();
    net[5] = 1.0;
    propargate(net);
    world.Turn = Now;
    world.Getsituation = 1;
    world.LastKick = 3;
  }

  // A referee message in this cycle, heard after the kick.
  void referee(const char* type, char side) {
    std::snprintf(world.Eventtype, sizeof world.Eventtype, "%s", type);
    world.Eventside = side;
    world.Eventturn = Now;
    world.RefereeCount++;
  }

  // Column k of W2 after `count` steps: `bias` in row 0, `bias` / 2 below it.
  void expectcolumn(int k, double bias) {
    EXPECT_DOUBLE_EQ(W2(net, 0, k), bias) << k;
    for (int j = 1; j <= 30; j++) ASSERT_DOUBLE_EQ(W2(net, j, k), bias / 2) << j << ", " << k;
  }
  void expecthiddenlayer(double value) {
    for (int m = 0; m <= 44; m++)
      for (int j = 1; j <= 30; j++) ASSERT_DOUBLE_EQ(W1(net, m, j), m == 0 || m == 5 ? value : 0.0) << m << ", " << j;
  }
};

TEST_F(TrainingTest, GoodKickOnAnAllZeroNetworkRaisesItsOutputAndLowersTheOthers) {
  std::string out = consoleof([&] { goodkick(net, 3); }).out;
  EXPECT_EQ(out, steps(1));
  for (int k = 1; k <= 14; k++) expectcolumn(k, k == 3 ? 0.0875 : -0.0875);
  expecthiddenlayer(0.0);
}

TEST_F(TrainingTest, BadKickOnAnAllZeroNetworkLowersOnlyItsOutput) {
  std::string out = consoleof([&] { badkick(net, 3); }).out;
  EXPECT_EQ(out, steps(1));
  for (int k = 1; k <= 14; k++) expectcolumn(k, k == 3 ? -0.0875 : 0.0);
  expecthiddenlayer(0.0);
}

TEST_F(TrainingTest, GoalKickTrainsTwiceFromTheSameSignals) {
  LogCapture log(dir);
  world.AgentSide = 1;
  referee("goal_kick_", 'r');
  std::string out = consoleof([] { kicksituation(); }).out;
  EXPECT_EQ(out, steps(2));
  EXPECT_EQ(log.text(), "good kick2 Turn 57\n");
  EXPECT_EQ(world.Getsituation, 0);
  // The output error terms stay 0.25 and -0.25; the second step's hidden
  // error terms come from W2 as the first step left it:
  // 0.25 * 0.25 * (0.25 * 0.04375 + 13 * 0.25 * 0.04375) = 0.03828125.
  for (int k = 1; k <= 14; k++) expectcolumn(k, k == 3 ? 0.175 : -0.175);
  expecthiddenlayer(0.35 * 0.03828125);
  // The signals of the kick are left as they were.
  EXPECT_EQ(HiddenSignal(net, 1), 0.5);
  EXPECT_EQ(OutputSignal(net, 3), 0.5);
}

struct Restart {
  int side;
  const char* type;
  char letter;
  const char* line;  // logged, "" for none
  int steps;         // training steps, negative for bad ones
  int pending;       // Getsituation afterwards
};

TEST_F(TrainingTest, RefereeRestartsInThisCycleJudgeTheKick) {
  const Restart cases[] = {
      {0, "free_kick_", 'l', "good kick Turn 57\n", 1, 0},
      {0, "free_kick_", 'r', "bad kick Turn 57\n", -1, 0},
      {1, "free_kick_", 'r', "good kick Turn 57\n", 1, 0},
      {0, "kick_in_", 'l', "good kick Turn 57\n", 1, 0},
      {0, "kick_in_", 'u', "bad kick Turn 57\n", -1, 0},
      {1, "corner_kick_", 'l', "bad kick Turn 57\n", -1, 0},
      {0, "offside_", 'r', "good kick Turn 57\n", 1, 0},
      {0, "offside_", 'l', "bad kick Turn 57\n", -1, 0},
      {1, "offside_", 'l', "good kick Turn 57\n", 1, 0},
      {0, "offside_", 'u', "bad kick Turn 57\n", -1, 0},
      {0, "goal_kick_", 'r', "bad kick2 Turn 57\n", -2, 0},
      {0, "goal_", 'l', "good kick3 Turn 57\n", 3, 0},
      {1, "goal_", 'l', "bad kick3 Turn 57\n", -3, 0},
      {0, "kick_off_", 'l', "", 0, 0},
      {0, "kick_off_", 'r', "", 0, 0},
      {0, "play_on", 0, "", 0, 1},
      {0, "half_time", 0, "", 0, 1},
      {0, "free_kick", 'l', "", 0, 1},
  };
  for (const Restart& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << ", " << c.type << c.letter);
    SetUp();
    LogCapture log(dir);
    world.AgentSide = c.side;
    referee(c.type, c.letter);
    // Players at the ball do not count when the referee spoke in this cycle.
    world.Ball = BallInfo{Now, 5.0f, 0, 0, 0};
    world.OppPlayer[2] = ObjectInfo{Now, 5.5f, 0};
    std::string out = consoleof([] { kicksituation(); }).out;
    int count = c.steps < 0 ? -c.steps : c.steps;
    EXPECT_EQ(out, steps(count));
    EXPECT_EQ(log.text(), c.line);
    EXPECT_EQ(world.Getsituation, c.pending);
    for (int k = 1; k <= 14; k++) {
      double bias = c.steps > 0 ? (k == 3 ? 0.0875 : -0.0875) * c.steps : k == 3 ? 0.0875 * c.steps : 0.0;
      EXPECT_NEAR(W2(net, 0, k), bias, 1e-12) << k;
    }
  }
}

struct AtBall {
  const char* name;
  int ballage;
  float opponent;  // distance from the agent, on the ball's line; 0 for nobody
  int opponentage;
  float mate;
  const char* line;
  int pending;
};

TEST_F(TrainingTest, WithoutARefereeMessageThePlayersAtTheBallJudge) {
  // The ball lies 5 metres straight ahead; players on the same line.
  const AtBall cases[] = {
      {"opponent 2.0 m from the ball, mate 1.0 m", 0, 7.0f, 0, 6.0f, "bad kick Turn 57\n", 0},
      {"opponent seen last cycle, mate 1.0 m", 0, 7.0f, 1, 6.0f, "good kick Turn 57\n", 0},
      {"mate 2.0 m from the ball", 0, 0, 0, 3.0f, "good kick Turn 57\n", 0},
      {"opponent 2.2 m from the ball", 0, 7.2f, 0, 0, "", 1},
      {"ball not seen in this cycle", 1, 5.0f, 0, 5.0f, "", 1},
      {"nobody", 0, 0, 0, 0, "", 1},
  };
  for (const AtBall& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    LogCapture log(dir);
    world.Eventturn = Now - 1;
    std::snprintf(world.Eventtype, sizeof world.Eventtype, "free_kick_");
    world.Eventside = 'l';
    world.Ball = BallInfo{Now - c.ballage, 5.0f, 0, 0, 0};
    if (c.opponent > 0) world.OppPlayer[7] = ObjectInfo{Now - c.opponentage, c.opponent, 0};
    if (c.mate > 0) world.TeamPlayer[9] = ObjectInfo{Now, c.mate, 0};
    consoleof([] { kicksituation(); });
    EXPECT_EQ(log.text(), c.line);
    EXPECT_EQ(world.Getsituation, c.pending);
  }
}

// The clock stands still after an offside and the agent kicks again at each
// decision: the offside judged the kick before it, not the ones after it.
TEST_F(TrainingTest, ARefereeMessageJudgesOnlyAKickMadeBeforeIt) {
  LogCapture log(dir);
  world.Turn = Now;
  kickball();
  referee("offside_", 'l');
  consoleof([] { kicksituation(); });
  EXPECT_EQ(log.text(), "bad kick Turn 57\n");
  for (int again = 0; again < 3; again++) {
    kickball();
    // The ball at the agent's feet and an opponent beside it change nothing.
    world.Ball = BallInfo{Now, 0.5f, 0, 0, 0};
    world.OppPlayer[2] = ObjectInfo{Now, 1.0f, 0};
    consoleof([] { kicksituation(); });
    EXPECT_EQ(world.Getsituation, 1);
  }
  EXPECT_EQ(log.text(), "bad kick Turn 57\n");
  // The next referee message, in the same cycle, judges the latest kick.
  referee("free_kick_", 'r');
  consoleof([] { kicksituation(); });
  EXPECT_EQ(log.text(), "bad kick Turn 57\nbad kick Turn 57\n");
  EXPECT_EQ(world.Getsituation, 0);
}

TEST_F(TrainingTest, OnlyTheLatestOfTwoKicksIsTrainedOn) {
  LogCapture log(dir);
  world.Turn = 200;  // every player slot is stale
  kickball();
  EXPECT_EQ(world.LastKick, 1);
  W2(net, 0, 5) = 1.0;
  kickball();
  ASSERT_EQ(world.LastKick, 5);
  const double o5 = OutputSignal(net, 5);
  referee("free_kick_", 'l');
  world.Eventturn = world.Turn;
  consoleof([] { kicksituation(); });
  EXPECT_EQ(log.text(), "good kick Turn 200\n");
  EXPECT_DOUBLE_EQ(W2(net, 0, 5), 1.0 + 0.35 * (1 - o5) * (1 - o5));
  EXPECT_DOUBLE_EQ(W2(net, 0, 1), -0.35 * 0.5 * 0.5);
}

}  // namespace
