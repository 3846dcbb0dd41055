// The table of play modes: every official name by its number, and the mode of
// the practice server that each names.
#include "playmode.h"

#include <cstdio>
#include <cstring>

namespace {

// Maps the server's modes to official play mode names and numbers and back, with a row's position
// in the table serving as its official number. Both lookups scan from row 1 and return the first
// match, so 0 is left to mean that nothing matched. The text function goes through the number to
// reach the name, so reordering or inserting rows changes numbers and announced words together.
struct PlayModeRow {
  const char* name;
  Mode mode;
  int side;  // -1: the mode belongs to no side
};

// By official number, from 0.
// clang-format off
const PlayModeRow PlayModes[] = {
    {"", NoMode, -1}, {"before_kick_off", BeforeKickOff, -1}, {"time_over", TimeOver, -1}, {"play_on", PlayOn, -1},
    {"kick_off_l", KickOff, 0}, {"kick_off_r", KickOff, 1}, {"kick_in_l", KickIn, 0}, {"kick_in_r", KickIn, 1},
    {"free_kick_l", FreeKick, 0}, {"free_kick_r", FreeKick, 1}, {"corner_kick_l", CornerKick, 0},
    {"corner_kick_r", CornerKick, 1}, {"goal_kick_l", GoalKick, 0}, {"goal_kick_r", GoalKick, 1},
    {"goal_l", AfterGoal, 0}, {"goal_r", AfterGoal, 1}, {"drop_ball", NoMode, -1}, {"offside_l", Offside, 0},
    {"offside_r", Offside, 1}, {"penalty_kick_l", NoMode, -1}, {"penalty_kick_r", NoMode, -1},
    {"first_half_over", NoMode, -1}, {"pause", NoMode, -1}, {"human_judge", NoMode, -1},
    {"foul_charge_l", NoMode, -1}, {"foul_charge_r", NoMode, -1}, {"foul_push_l", NoMode, -1},
    {"foul_push_r", NoMode, -1}, {"foul_multiple_attack_l", NoMode, -1}, {"foul_multiple_attack_r", NoMode, -1},
    {"foul_ballout_l", NoMode, -1}, {"foul_ballout_r", NoMode, -1}, {"back_pass_l", BackPass, 0},
    {"back_pass_r", BackPass, 1}, {"free_kick_fault_l", FreeKickFault, 0}, {"free_kick_fault_r", FreeKickFault, 1},
    {"catch_fault_l", CatchFault, 0}, {"catch_fault_r", CatchFault, 1},
    {"indirect_free_kick_l", IndirectFreeKick, 0}, {"indirect_free_kick_r", IndirectFreeKick, 1},
    {"penalty_setup_l", NoMode, -1}, {"penalty_setup_r", NoMode, -1}, {"penalty_ready_l", NoMode, -1},
    {"penalty_ready_r", NoMode, -1}, {"penalty_taken_l", NoMode, -1}, {"penalty_taken_r", NoMode, -1},
    {"penalty_miss_l", NoMode, -1}, {"penalty_miss_r", NoMode, -1}, {"penalty_score_l", NoMode, -1},
    {"penalty_score_r", NoMode, -1}, {"illegal_defense_l", NoMode, -1}, {"illegal_defense_r", NoMode, -1},
};
// clang-format on
constexpr int PlayModeCount = sizeof PlayModes / sizeof PlayModes[0];

}  // namespace

// A row with side -1 matches whatever side is passed. For KickIn and side 1, row 6 has the mode
// but side 0, so the scan goes on and returns 7.
int playmode_number(Mode m, int side) {
  for (int i = 1; i < PlayModeCount; ++i)
    if (PlayModes[i].mode == m && (PlayModes[i].side < 0 || PlayModes[i].side == side)) return i;
  return 0;
}

// The whole name must match, case included: "goal_l" gives 14, but "goal_l_2", with its score, is
// in no row and gives 0.
int playmode_number(const char* name) {
  for (int i = 1; i < PlayModeCount; ++i)
    if (std::strcmp(PlayModes[i].name, name) == 0) return i;
  return 0;
}

// Text that does not fit is cut at cap - 1 characters. Of the modes played here, the longest name
// is indirect_free_kick_l, which needs 21 bytes with its NUL.
void playmode_text(Mode m, int side, int goals, bool with_score, char* out, int cap) {
  const char* name = PlayModes[playmode_number(m, side)].name;
  if (m == AfterGoal && with_score)
    std::snprintf(out, cap, "%s_%d", name, goals);
  else
    std::snprintf(out, cap, "%s", name);
}
