// Message tokenizer: the part cutter and the word counter.
#include "perception/tokenizer.h"

#include "perception/dispatch.h"

PartBuffers& getpart(const char* text, int& cursor) {
  PartBuffers& out = perception.out;
  const char* c = text + cursor;
  while (*c == '(') c++;
  char* buffer = out[0];
  int position = 0;
  for (; *c != '(' && *c != '\0'; c++) {
    if (*c == ')') {
      // The head ends at the first closing parenthesis; later ones are dropped.
      buffer[position] = '\0';
      if (buffer == out[0]) {
        buffer = out[1];
        position = 0;
      }
    } else if (position < TextSize - 1) {
      buffer[position++] = *c;
    }
  }
  buffer[position] = '\0';
  cursor = int(c - text);
  return out;
}

int getnbrargs(const char* text) {
  int count = 0;
  bool inword = false;
  for (const char* c = text; *c; c++) {
    if (*c == ' ')
      inword = false;
    else if (!inword) {
      count++;
      inword = true;
    }
  }
  return count;
}
