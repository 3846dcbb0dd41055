// The practice server's referee: play modes and their words, restarts,
// offside, back passes, free-kick faults, drop balls and the game clock. The
// physics tells it what happened in a step through the events below, as they
// happen; the referee decides.
#pragma once

#include "game.h"

// The referee's answer to a touch of the ball.
enum Call {
  CallPlay,     // play goes on with it
  CallRefused,  // not allowed: the touch has no effect
  CallFault,    // a fault was called: the ball lies where the referee put it
};

// Player `who` kicks the ball within its reach, before the ball moves: play
// goes on (the kicker's team mates beyond the line marked offside), the play
// mode does not let its side play the ball (refused), or the taker of a
// restart played it again (the fault called).
Call kick_taken(Game& g, int who);

// Goalie `who` has the ball in its catch area, before it holds it: it holds
// the ball (play), a team mate kicked it (the back pass called: refused), or
// it caught it outside its own penalty area (the fault called: the ball is
// not held).
Call ball_caught(Game& g, int who);

// The ball went out in this step; judged when the step is done.
void ball_out(Game& g, const BallOut& out);

// The ball and the players moved: offside, the ball out of the field, the
// clock and the mode's own time, and the other side kept off a restart.
void step_done(Game& g);

// Whether player `who` may move itself now (before a kick-off, after a goal,
// a goalie holding the ball at its free kick).
bool game_can_move(const Game& g, int who);
