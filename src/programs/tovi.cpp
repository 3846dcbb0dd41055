// Tovi: the field player of team tovi.
#include "loop/start.h"
#include "core/role.h"

int main(int argc, char** argv) {
  role = FieldPlayerRole;
  return agentmain(argc, argv);
}
