// A bounded text buffer for the messages the practice server builds.
#include "text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void put(Out& o, const char* fmt, ...) {
  if (o.len >= o.cap - 1) return;
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(o.buf + o.len, o.cap - o.len, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  // `n` is the untruncated length: with `cap` 10 and `len` 6, a text of 7 leaves `len` at 9, the
  // end mark's place.
  o.len = n < o.cap - o.len ? o.len + n : o.cap - 1;
}

void put_number(Out& o, double v, int decimals) {
  char text[48];
  int n = std::snprintf(text, sizeof text, "%.*f", decimals, v);
  if (n <= 0 || n >= static_cast<int>(sizeof text)) return;
  // Without a point the zeros are significant: 100 at 0 decimals must not become 1.
  if (std::strchr(text, '.')) {
    while (text[n - 1] == '0') text[--n] = '\0';
    if (text[n - 1] == '.') text[--n] = '\0';
  }
  put(o, "%s", text);
}
