// Tovig: the goalkeeper of team tovi.
#include "core/agent.h"
#include "core/role.h"

int main(int argc, char** argv) {
  role = GoalieRole;
  return agentmain(argc, argv);
}
