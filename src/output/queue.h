// Command queue: 100 texts waiting for the send slots; "NOP" takes a slot
// without sending anything.
#pragma once

#include "core/world.h"

struct ListEntry {
  char text[TextSize];
};

constexpr int ListSize = 100;

struct Output {
  ListEntry List[ListSize] = {};
  int ListPek = 0;           // next entry to send or drop
  int ListEnd = 0;           // entry written last
  char messtosend[60] = "";  // the command text built last
  char didgit[10] = "";      // one formatted number
};

extern Output output;

void addmess_list(const char* text);
void sendmess_list();
void removemess_list();
void new_list();
void newmess_list(const char* text);
