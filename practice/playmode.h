// The play modes of the practice server: what each is called and the official
// number the game log and the monitors show for it, from one table.
#pragma once

// clang-format off
enum Mode {
  BeforeKickOff, KickOff, PlayOn, KickIn, CornerKick, GoalKick, FreeKick, AfterGoal, TimeOver,
  IndirectFreeKick,
  FreeKickFault, BackPass, Offside, CatchFault,  // the side that erred; a free kick to the other follows
  NoMode,                                        // an official mode the practice server does not play
};
// clang-format on

// The play mode as the referee announces it, e.g. "kick_in_r" or "goal_l_2"
// (a goal with the scorer's `goals`); without `with_score` a goal is named
// as in the init reply, "goal_l". `side` 0 left, 1 right.
void playmode_text(Mode m, int side, int goals, bool with_score, char* out, int cap);

// The official number of a play mode of a side (before_kick_off 1, play_on 3, kick_off_l 4).
int playmode_number(Mode m, int side);
// The official number of a play mode by its name ("play_on" 3), 0 when unknown.
int playmode_number(const char* name);
