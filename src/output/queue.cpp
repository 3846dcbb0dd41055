// Command queue: texts wait here for the send slots; one entry leaves per slot.
#include "output/queue.h"

#include <cstdio>
#include <cstring>

#include "core/link.h"

Output output;

namespace {

bool queueidle() {
  const Output& q = output;
  return q.ListPek > ListSize - 1 || q.ListPek > q.ListEnd || q.List[q.ListPek].text[0] == '\0';
}

void puttext(int index, const char* text) {
  std::snprintf(output.List[index].text, sizeof output.List[index].text, "%s", text);
}

}  // namespace

void addmess_list(const char* text) {
  Output& q = output;
  if (queueidle() || q.ListEnd == ListSize - 1) {
    // Restart at entry 0; a full queue loses what was waiting.
    q.ListPek = 0;
    q.ListEnd = 0;
    puttext(0, text);
    return;
  }
  q.ListEnd++;
  puttext(q.ListEnd, text);
}

void sendmess_list() {
  Output& q = output;
  if (queueidle()) {
    q.ListPek = 0;
    q.ListEnd = 0;
    world.ForceMove = 0;
    return;
  }
  if (q.ListPek == q.ListEnd) world.ForceMove = 0;
  char* text = q.List[q.ListPek].text;
  if (std::strcmp(text, "NOP") != 0) sendmess(text);
  text[0] = '\0';
  q.ListPek++;
}

void removemess_list() {
  Output& q = output;
  // Past the last entry nothing is touched; the next send restarts the queue.
  if (q.ListPek < 0 || q.ListPek > ListSize - 1) return;
  q.List[q.ListPek].text[0] = '\0';
  q.ListPek++;
}

void new_list() {
  output.ListPek = 0;
  output.ListEnd = 0;
  output.List[0].text[0] = '\0';
}

void newmess_list(const char* text) {
  output.ListPek = 0;
  output.ListEnd = 0;
  puttext(0, text);
}
