// Kick-off formation: the place of every uniform number, taken at the init
// reply (sent at once) and after the restarts (queued, one command a cycle).
#include "setplay/formation.h"

#include "core/agent.h"
#include "core/link.h"
#include "core/pause.h"
#include "core/world.h"
#include "output/queue.h"

namespace {

constexpr Placement formation[11] = {
    {"(move -50 0)", "(turn 0)"},    {"(move -3 0)", "(turn -30)"},   {"(move -3 -20)", "(turn 80)"},
    {"(move -3 20)", "(turn -80)"},  {"(move -20 0)", "(turn 0)"},    {"(move -20 -20)", "(turn 45)"},
    {"(move -20 20)", "(turn -45)"}, {"(move -40 -25)", "(turn 45)"}, {"(move -40 25)", "(turn -45)"},
    {"(move -40 -10)", "(turn 30)"}, {"(move -40 10)", "(turn -30)"},
};

// The server steps its cycle on a 10 ms tick, so a cycle may last about
// 110 ms; 150 ms between two commands (scaled with the cycle) puts each into
// a cycle of its own (two commands in one cycle make the server ignore the
// second).
constexpr long PlacementPause = 150000;  // microseconds

constexpr const char* RightSideTurn = "(turn 180)";

}  // namespace

const Placement* formationplace(int n) { return n >= 1 && n <= 11 ? &formation[n - 1] : nullptr; }

void initplace() {
  if (const Placement* place = formationplace(world.AgentNumber)) {
    sendmess(place->move);
    sleepmicros(cyclemicros(PlacementPause));
    sendmess(place->turn);
  }
  if (world.AgentSide == 1) {
    sleepmicros(cyclemicros(PlacementPause));
    sendmess(RightSideTurn);
  }
}

void replace() {
  if (const Placement* place = formationplace(world.AgentNumber)) {
    addmess_list(place->move);
    addmess_list("NOP");
    addmess_list("NOP");
    addmess_list(place->turn);
  }
  if (world.AgentSide == 1) {
    addmess_list("NOP");
    addmess_list("NOP");
    addmess_list(RightSideTurn);
  }
}
