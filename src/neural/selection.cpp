// Kick selection: the situation around the agent as 44 on/off inputs of the
// kick network, one forward pass, and the kick of the largest output queued.
#include "neural/selection.h"

#include "core/timing.h"
#include "core/world.h"
#include "neural/learner.h"
#include "neural/network.h"
#include "output/commands.h"

namespace {

// The kick of each network output, 1 to 14.
constexpr KickChoice Kicks[OutputCount] = {
    {100, -22},  {100, -67}, {100, -45}, {100, 0}, {100, 22}, {100, 67}, {100, 45},
    {100, -180}, {20, -22},  {20, -67},  {20, 0},  {20, 22},  {20, 67},  {20, -180},
};

// Bands 1 to 4 give input first .. first+3, stepped by 4 for middle and by 8
// for far distances.
int byband(int band, float distance, int first) {
  int input = first + band - 1;
  if (distance >= 8.0f) input += 4;
  if (distance >= 16.0f) input += 4;
  return input;
}

// A landmark seen in this cycle in one of bands `low`..`high` sets input
// first + (band - low).
void landmark(double* net, const ObjectInfo& o, int low, int high, int first) {
  int band = directionband(o.direction);
  if (seennow(o) && band >= low && band <= high) net[first + band - low] = 1.0;
}

}  // namespace

const KickChoice& kickofoutput(int k) { return Kicks[k - 1]; }

int directionband(int direction) {
  if (direction >= -45 && direction <= -1) return 1;
  if (direction >= -90 && direction <= -46) return 2;
  if (direction >= 0 && direction <= 44) return 3;
  if (direction >= 45 && direction <= 89) return 4;
  return 0;
}

void kickball() {
  World& w = world;
  double* net = neural.KickNeural;
  w.Getsituation = 1;
  w.KickRefereeCount = w.RefereeCount;
  for (int i = 1; i <= InputCount; i++) net[i] = 0.0;

  for (const ObjectInfo& opp : w.OppPlayer) {
    if (!seenrecently(opp)) continue;
    int band = directionband(opp.direction);
    int input = band ? band : 14;
    if (double(opp.distance) < w.Kickable_area + w.Kickable_area)
      input = 13;
    else if (band)
      input = byband(band, opp.distance, 1);
    net[input] = 1.0;
  }

  const bool left = w.AgentSide == 0;
  landmark(net, left ? w.FlagGRB : w.FlagGLT, 1, 2, 20);
  landmark(net, left ? w.GoalR : w.GoalL, 1, 4, 22);
  landmark(net, left ? w.FlagGRT : w.FlagGLB, 3, 4, 26);
  landmark(net, left ? w.GoalL : w.GoalR, 1, 4, 41);

  int attack = directionband(w.AttackAngle);
  net[attack ? 14 + attack : 19] = 1.0;

  for (const ObjectInfo& mate : w.TeamPlayer) {
    if (!seenrecently(mate)) continue;
    int band = directionband(mate.direction);
    net[band ? byband(band, mate.distance, 28) : 40] = 1.0;
  }

  propargate(net);
  w.LastKick = choosekick(net);
  const KickChoice& chosen = kickofoutput(w.LastKick);
  kick(chosen.power, chosen.direction, timing.TimeSlot);
}
