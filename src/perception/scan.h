// Scanf-style reading of message texts: the conversions %s (with a width),
// %d, %f, %c and %*c, read in one pass with the results of sscanf.
#pragma once

// Reads `text` by `pattern` into the targets that follow. Reading stops at the
// first item that does not match; later targets keep their values. Returns the
// number of targets written. A whole number beyond the range of int saturates
// at its nearer end instead of being undefined.
int scantext(const char* text, const char* pattern, ...) __attribute__((format(scanf, 2, 3)));

// Whether two texts are equal; written out so that short ones compare inline.
inline bool sametext(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; a++) b++;
  return *a == *b;
}
