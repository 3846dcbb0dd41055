// The frames of the game log and the monitors.
#include "show.h"

#include "text.h"

// Sides are filled from index 0: with `nteams` at 1, side 0 gives its name and side 1 "null".
const char* team_or_null(const Game& g, int side) { return side < g.nteams ? g.teams[side] : "null"; }

// Appends strictly in order through `put`, which cuts at `cap`, so a returned length of `cap - 1`
// can mean a truncated frame.
int build_show(const Game& g, int version, char* buf, int cap) {
  Out o = {buf, cap, 0};
  put(o, "(show %d", g.cycle);
  if (version > 0) {
    put(o, " (pm %d) (tm %s %s %d %d)", playmode_number(g.mode, g.mode_side), team_or_null(g, 0), team_or_null(g, 1),
        g.score[0], g.score[1]);
  }
  // Version 0 gets the fullest player fields despite being the lowest number: 3 has neither extra,
  // 4 adds the capacity, 5 and 0 have both.
  const bool focus = version == 0 || version >= 5;  // the focus point and the change_focus counter
  const bool capacity = version == 0 || version >= 4;
  put(o, " ((b) ");
  put_number(o, g.ball.x, 4);
  put(o, " ");
  put_number(o, g.ball.y, 4);
  put(o, " ");
  put_number(o, g.ballvel.x, 4);
  put(o, " ");
  put_number(o, g.ballvel.y, 4);
  put(o, ")");
  // Slots go out by side and number whatever the order in `players`, hence the search for each
  // one.
  for (int side = 0; side < 2; ++side)
    for (int unum = 1; unum <= TeamSize; ++unum) {
      const Player* p = nullptr;
      for (int i = 0; i < g.nplayers && !p; ++i)
        if (g.players[i].side == side && g.players[i].unum == unum) p = &g.players[i];
      const char s = side == 0 ? 'l' : 'r';
      // Slot l 4 stands at x -12, r 4 at 12. Its fields must match the occupied form below in
      // number and order.
      if (!p) {
        // An empty slot stands off the field above the top touchline.
        put(o, " ((%c %d) 0 0 %d -37 0 0 0 0 (v h 90)%s (s %g 1 1", s, unum, side == 0 ? -3 * unum : 3 * unum,
            focus ? " (fp 0 0)" : "", StaminaMax);
        if (capacity) put(o, " %g", StaminaCapacity);
        put(o, ") (c 0 0 0 0 0 0 0 0 0 0 0%s))", focus ? " 0" : "");
        continue;
      }
      // The flags are added only to the printed value; `p->state` stays as it is.
      put(o, " ((%c %d) %d 0x%x ", s, unum, p->type, p->state | StateStand | (p->goalie ? StateGoalie : 0u));
      put_number(o, p->pos.x, 4);
      put(o, " ");
      put_number(o, p->pos.y, 4);
      put(o, " ");
      put_number(o, p->vel.x, 4);
      put(o, " ");
      put_number(o, p->vel.y, 4);
      put(o, " ");
      put_number(o, p->body, 3);
      put(o, " ");
      put_number(o, p->neck, 3);
      put(o, " (v h 90)%s (s %g %g %g", focus ? " (fp 0 0)" : "", p->stamina, p->effort, p->recovery);
      if (capacity) put(o, " %g", p->capacity);
      put(o, ") (c %d %d %d %d %d %d 0 0 0 0 0%s))", p->ball_kicks, p->dashes, p->turns, p->catches, p->moves, p->necks,
          focus ? " 0" : "");
    }
  put(o, ")");
  return o.len;
}
