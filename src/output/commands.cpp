// Action commands: builds the body command texts and queues them behind the
// "NOP" fillers that make them leave in the third send slot of a cycle.
#include "output/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/world.h"
#include "output/queue.h"

namespace {

// Fillers before a command, by the slot argument: slots 1 and 4 two, slot 2
// one, slot 3 none; any other slot queues nothing at all.
void queuebyslot(int slot) {
  int fillers;
  switch (slot) {
    case 1:
    case 4: fillers = 2; break;
    case 2: fillers = 1; break;
    case 3: fillers = 0; break;
    default: return;
  }
  for (int i = 0; i < fillers; i++) addmess_list("NOP");
  addmess_list(output.messtosend);
}

// A remembered direction after a turn by `angle`. Directions and angles stay
// far inside int, and the result is held within the limit of whole numbers,
// so that turn upon turn of a direction that is never seen again cannot
// overflow (for the server's directions the clamp never acts).
int rotated(int direction, int angle) {
  const long long d = (long long)direction - angle;
  return fixangle(int(std::clamp<long long>(d, -WholeNumberLimit, WholeNumberLimit)));
}

// Assembles "(name first[ second])" into `messtosend`.
void build(const char* opening, int first, const int* second) {
  char text[128];
  std::snprintf(text, sizeof text, "%s", opening);
  std::snprintf(output.didgit, sizeof output.didgit, "%d", first);
  std::strncat(text, output.didgit, sizeof text - std::strlen(text) - 1);
  if (second) {
    std::snprintf(output.didgit, sizeof output.didgit, " %d", *second);
    std::strncat(text, output.didgit, sizeof text - std::strlen(text) - 1);
  }
  std::strncat(text, ")", sizeof text - std::strlen(text) - 1);
  // The behaviours' numbers have a few digits; a longer text is cut to fit.
  const size_t n = std::min(std::strlen(text), sizeof output.messtosend - 1);
  std::memcpy(output.messtosend, text, n);
  output.messtosend[n] = '\0';
}

}  // namespace

void dash(int power, int slot) {
  build("(dash ", power, nullptr);
  queuebyslot(slot);
}

void kick(int power, int direction, int slot) {
  build("(kick ", power, &direction);
  queuebyslot(slot);
}

void turn(int moment, int slot) {
  turnplayers(moment);
  build("(turn ", moment, nullptr);
  queuebyslot(slot);
}

void turnNeck(int angle) {
  build("(turn_neck ", angle, nullptr);
  addmess_list(output.messtosend);
}

void catchball(int direction, int slot) {
  build("(catch ", direction, nullptr);
  queuebyslot(slot);
}

void turnplayers(int angle) {
  world.Ball.direction = rotated(world.Ball.direction, angle);
  for (int i = 0; i < 11; i++) {
    world.TeamPlayer[i].direction = rotated(world.TeamPlayer[i].direction, angle);
    world.OppPlayer[i].direction = rotated(world.OppPlayer[i].direction, angle);
  }
}

int fixangle(int angle) {
  if (angle > 180) angle -= 360;
  if (angle < -180) angle += 360;
  return angle;
}
