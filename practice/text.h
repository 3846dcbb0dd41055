// A bounded text buffer: the messages of the practice server are written into
// fixed buffers, and what does not fit is dropped.
#pragma once

// A bounded text buffer; writes past its capacity are dropped.
struct Out {
  char* buf;
  int cap;
  int len;
};

void put(Out& o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A number rounded to `decimals` places with trailing zeros cut: 12.2, 3, -0.
void put_number(Out& o, double v, int decimals);
