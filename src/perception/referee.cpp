// Referee events: the play mode, its split into type and side letter, and the
// restarts after which the player goes back to its kick-off place.
#include "perception/referee.h"

#include <cstdio>
#include <cstring>

#include "core/agent.h"
#include "core/timing.h"
#include "core/role.h"
#include "core/world.h"
#include "output/queue.h"
#include "setplay/formation.h"

namespace {

bool isrestart(const char* type) {
  return std::strcmp(type, "kick_in_") == 0 || std::strcmp(type, "corner_kick_") == 0 ||
         std::strcmp(type, "goal_") == 0 || std::strcmp(type, "half_time") == 0;
}

}  // namespace

void refereeevent(const char* word) {
  World& w = world;
  w.Eventturn = w.Turn;
  w.RefereeCount++;
  std::snprintf(w.Event, sizeof w.Event, "%s", word);
  if (role.LogPlayMode) logline("Changing event to h%sh\n", w.Event);
  getEvent();
  if (!isrestart(w.Eventtype)) return;
  // The slots left in this cycle stay idle; the move leaves in the next one.
  new_list();
  for (int slot = timing.TimeSlot; slot <= 3; slot++) addmess_list("NOP");
  replace();
}

void getEvent() {
  World& w = world;
  w.Eventside = 'u';
  const char* c = w.Event;
  int length = 0;
  // The leading piece up to the first underscore is copied whole; after it the
  // first l or r is the side letter and ends the type.
  bool pastunderscore = false;
  for (; *c; c++) {
    if (pastunderscore && (*c == 'l' || *c == 'r')) {
      w.Eventside = *c;
      break;
    }
    if (length < EventtypeSize - 1) w.Eventtype[length++] = *c;
    if (*c == '_') pastunderscore = true;
  }
  w.Eventtype[length] = '\0';
  if (role.PrintEventSplit) std::printf("eventside %c\neventtype %s\n", w.Eventside, w.Eventtype);
}
