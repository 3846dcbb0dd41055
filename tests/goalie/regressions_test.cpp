// Replays the goalie's games kept in tests/regressions/play_goalie through the
// fuzz target's own entry function, with the goalie's decision linked.
#include "regressions/replay.h"

namespace {

TEST(Regressions, GoalieGame) { replayregressions("play_goalie", fuzzentry::goaliegame); }

}  // namespace
