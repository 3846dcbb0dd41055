// Kick learner: its settings from the environment, the choice with
// exploration, the bandit's training step and the goals it is judged by.
#include "neural/learner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "core/world.h"
#include "neural/network.h"
#include "neural/support.h"
#include "neural/training.h"
#include "output/queue.h"

namespace {

constexpr int Now = 57;

// The learner's environment for one test, unset again at its end.
struct Environment {
  Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
    clear();
    for (const auto& [name, value] : values) setenv(name, value, 1);
  }
  ~Environment() {
    clear();
    learner = Learner{};
  }
  static void clear() {
    for (const char* name : {"TOVI_LEARNER", "TOVI_EPSILON", "TOVI_RATE", "TOVI_SEED"}) unsetenv(name);
  }
};

TEST(Learner, SettingsComeFromTheEnvironment) {
  struct {
    std::initializer_list<std::pair<const char*, const char*>> env;
    LearnerKind kind;
    double epsilon, rate;
    const char* log;
  } const cases[] = {
      {{}, LearnerKind::Greedy, 0.1, 0.3, ""},
      {{{"TOVI_LEARNER", "greedy"}, {"TOVI_EPSILON", "not read"}}, LearnerKind::Greedy, 0.1, 0.3, ""},
      {{{"TOVI_LEARNER", "bandit"}, {"TOVI_SEED", "42"}},
       LearnerKind::Bandit,
       0.1,
       0.3,
       "bandit learner: epsilon 0.1 rate 0.3 seed 42\n"},
      {{{"TOVI_LEARNER", "bandit"},
        {"TOVI_EPSILON", "0.25"},
        {"TOVI_RATE", "1e-1"},
        {"TOVI_SEED", "9999999999999999999"}},
       LearnerKind::Bandit,
       0.25,
       0.1,
       "bandit learner: epsilon 0.25 rate 0.1 seed 9999999999999999999\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    ScratchDir dir;
    LogCapture log(dir);
    Environment env(c.env);
    readlearner();
    loglearner();
    EXPECT_EQ(learner.Kind, c.kind);
    EXPECT_EQ(learner.Epsilon, c.epsilon);
    EXPECT_EQ(learner.Rate, c.rate);
    EXPECT_EQ(log.text(), c.log);
  }
}

TEST(Learner, TheSeedFixesTheDrawsAndWithoutOneEachStartDrawsAnew) {
  auto draws = [](const char* seed) {
    Environment env({{"TOVI_LEARNER", "bandit"}});
    if (seed) setenv("TOVI_SEED", seed, 1);
    readlearner();
    std::string text;
    for (int n = 0; n < 8; n++) {
      double r = learnerrandom();
      EXPECT_GE(r, 0.0);
      EXPECT_LT(r, 1.0);
      text += std::to_string(r) + " ";
    }
    return text;
  };
  EXPECT_EQ(draws("7"), draws("7"));
  EXPECT_NE(draws("7"), draws("8"));
  EXPECT_NE(draws(nullptr), draws(nullptr));
}

struct LearnerTest : testing::Test {
  ScratchDir dir;
  double* net = neural.KickNeural;

  // An all-zero network after the forward pass of a kick with input 5 on.
  void SetUp() override {
    world = World{};
    output = Output{};
    neural = Neural{};
    learner = Learner{};
    learner.Kind = LearnerKind::Bandit;
    learner.State = 1;
    net[5] = 1.0;
    propargate(net);
    world.Turn = Now;
    world.Getsituation = 1;
    world.LastKick = 3;
  }
  void TearDown() override { learner = Learner{}; }
};

TEST_F(LearnerTest, ExplorationDrawsEveryKickAndMarksItInTheLog) {
  OutputSignal(net, 9) = 0.9;
  struct {
    LearnerKind kind;
    double epsilon;
  } const quiet[] = {{LearnerKind::Greedy, 1.0}, {LearnerKind::Bandit, 0.0}};
  for (const auto& c : quiet) {
    LogCapture log(dir);
    learner.Kind = c.kind;
    learner.Epsilon = c.epsilon;
    for (int n = 0; n < 50; n++) ASSERT_EQ(choosekick(net), 9);
    EXPECT_EQ(log.text(), "");
  }
  LogCapture log(dir);
  learner.Kind = LearnerKind::Bandit;
  learner.Epsilon = 1.0;
  std::set<int> seen;
  std::string expected;
  for (int n = 0; n < 1000; n++) {
    int k = choosekick(net);
    ASSERT_GE(k, 1);
    ASSERT_LE(k, 14);
    seen.insert(k);
    expected += "explore kick " + std::to_string(k) + " Turn 57\n";
  }
  EXPECT_EQ(seen.size(), 14u);
  EXPECT_EQ(log.text(), expected);
}

TEST_F(LearnerTest, ABanditStepTrainsTheChosenOutputAloneTowardItsVerdict) {
  for (bool good : {true, false}) {
    SCOPED_TRACE(good ? "good" : "bad");
    SetUp();
    // From zero weights: error 0.5 (or -0.5) times the slope 0.25; W1 stays,
    // as every weight from the hidden layer to the output was zero.
    banditstep(net, 3, good);
    const double sign = good ? 1 : -1;
    EXPECT_DOUBLE_EQ(W2(net, 0, 3), sign * 0.0375);
    for (int j = 1; j <= 30; j++) ASSERT_DOUBLE_EQ(W2(net, j, 3), sign * 0.01875);
    for (int n = W1Base; n < HiddenBase; n++) ASSERT_EQ(net[n], 0.0) << n;
    // The second step starts from a fresh forward pass and reaches W1 through
    // output 3: the rows of the inputs that were on, alike for every unit.
    banditstep(net, 3, good);
    EXPECT_EQ(OutputSignal(net, 3) > 0.5, good);
    for (int m = 0; m <= 44; m++)
      for (int j = 1; j <= 30; j++) {
        if (m == 0 || m == 5)
          ASSERT_EQ(W1(net, m, j), W1(net, 0, 1)) << m << ", " << j;
        else
          ASSERT_EQ(W1(net, m, j), 0.0) << m << ", " << j;
      }
    // Both ways up: the error and the column it runs back through share their sign.
    EXPECT_GT(W1(net, 0, 1), 0.0);
    for (int j = 0; j <= 30; j++)
      for (int k = 1; k <= 14; k++)
        if (k != 3) {
          ASSERT_EQ(W2(net, j, k), 0.0) << j << ", " << k;
        }
  }
}

TEST_F(LearnerTest, RepeatedGoodVerdictsMakeTheJudgedKickTheChoice) {
  learner.Epsilon = 0.0;
  world.LastKick = 8;
  for (int n = 0; n < 5; n++) banditstep(net, 8, true);
  propargate(net);
  EXPECT_EQ(choosekick(net), 8);
  for (int n = 0; n < 40; n++) banditstep(net, 8, false);
  propargate(net);
  EXPECT_NE(choosekick(net), 8);
}

// A referee message in this cycle, heard after the kick.
void referee(const char* type, char side) {
  std::snprintf(world.Eventtype, sizeof world.Eventtype, "%s", type);
  world.Eventside = side;
  world.Eventturn = Now;
  world.RefereeCount++;
}

TEST_F(LearnerTest, AGoalJudgesThePendingKickForTheBanditOnly) {
  struct {
    const char* name;
    LearnerKind kind;
    int side;
    char scorer;
    bool kickafter;  // the kick was queued after the goal's message
    const char* line;
    int steps;  // bandit steps, negative for bad ones
  } const cases[] = {
      {"goal for", LearnerKind::Bandit, 0, 'l', false, "good kick3 Turn 57\n", 3},
      {"goal for, right side", LearnerKind::Bandit, 1, 'r', false, "good kick3 Turn 57\n", 3},
      {"own goal", LearnerKind::Bandit, 0, 'r', false, "bad kick3 Turn 57\n", -3},
      {"greedy", LearnerKind::Greedy, 0, 'l', false, "", 0},
      {"kick after the goal", LearnerKind::Bandit, 0, 'l', true, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    learner.Kind = c.kind;
    LogCapture log(dir);
    world.AgentSide = c.side;
    referee("goal_", c.scorer);
    if (c.kickafter) world.KickRefereeCount = world.RefereeCount;
    // Later decisions while the goal is announced judge nothing again.
    for (int cycle = 0; cycle < 3; cycle++, world.Turn++) consoleof([] { goalsituation(); });
    EXPECT_EQ(log.text(), c.line);
    EXPECT_EQ(world.Getsituation, c.steps ? 0 : 1);
    Neural trained = Neural{};
    trained.KickNeural[5] = 1.0;
    for (int n = 0; n < (c.steps < 0 ? -c.steps : c.steps); n++) banditstep(trained.KickNeural, 3, c.steps > 0);
    EXPECT_DOUBLE_EQ(W2(net, 0, 3), W2(trained.KickNeural, 0, 3));
  }
}

TEST_F(LearnerTest, RestartVerdictsTrainWithTheBanditStep) {
  LogCapture log(dir);
  referee("goal_kick_", 'l');
  std::string out = consoleof([] { kicksituation(); }).out;
  EXPECT_EQ(log.text(), "good kick2 Turn 57\n");
  EXPECT_EQ(out, "F\xf6re \xe4ndring\nEfter \xe4ndring\nF\xf6re \xe4ndring\nEfter \xe4ndring\n");
  Neural trained = Neural{};
  trained.KickNeural[5] = 1.0;
  for (int n = 0; n < 2; n++) banditstep(trained.KickNeural, 3, true);
  for (int n = W1Base; n < OutputBase; n++) ASSERT_EQ(net[n], trained.KickNeural[n]) << n;
}

}  // namespace
