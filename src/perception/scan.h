// Scanf-style reading of message texts: the conversions %s (with a width),
// %d, %f, %c and %*c, read in one pass with the results of sscanf.
#pragma once

#include <climits>

// One item each: skip blanks (not for %c), read, move `s` past what was read.
// False where sscanf would stop; the target is then left unchanged.
bool scanword(const char*& s, char* target, int width);  // %s, at most `width` characters
bool scanint(const char*& s, int* target);               // %d, held within +-WholeNumberLimit
bool scanfloat(const char*& s, float* target);           // %f

// Skips the characters of leading "%*c" items; false at the end of the text.
inline bool scanskipped(const char*& s, const char*& f) {
  for (; f[0] == '%' && f[1] == '*' && f[2] == 'c'; f += 3, s++)
    if (*s == '\0') return false;
  return f[0] == '%';
}

inline bool scanitem(const char*& s, const char*& f, char* target) {
  if (!scanskipped(s, f)) return false;
  if (f[1] == 'c') {
    f += 2;
    if (*s == '\0') return false;
    *target = *s++;
    return true;
  }
  int width = 0;
  for (f++; *f >= '0' && *f <= '9'; f++) width = width * 10 + (*f - '0');
  return *f++ == 's' && scanword(s, target, width > 0 ? width : INT_MAX);
}

inline bool scanitem(const char*& s, const char*& f, int* target) {
  if (!scanskipped(s, f) || f[1] != 'd') return false;
  f += 2;
  return scanint(s, target);
}

inline bool scanitem(const char*& s, const char*& f, float* target) {
  if (!scanskipped(s, f) || f[1] != 'f') return false;
  f += 2;
  return scanfloat(s, target);
}

// Reads `text` by `pattern` into the targets, one per conversion other than
// %*c, as sscanf would: reading stops at the first item that does not match,
// and later targets keep their values. Returns the number of targets written.
template <class... Targets>
int scantext(const char* text, const char* pattern, Targets*... targets) {
  const char* s = text;
  const char* f = pattern;
  int written = 0;
  ((scanitem(s, f, targets) && ++written) && ...);
  return written;
}

// Whether two texts are equal; written out so that short ones compare inline.
inline bool sametext(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; a++) b++;
  return *a == *b;
}
