// Scanf-style reading of message texts in one pass.
#include "perception/scan.h"

#include "core/world.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace {

bool isspacechar(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isdigitchar(char c) { return c >= '0' && c <= '9'; }

const char* skipspace(const char* s) {
  while (isspacechar(*s)) s++;
  return s;
}

}  // namespace

bool scanword(const char*& s, char* target, int width) {
  const char* p = skipspace(s);
  if (*p == '\0') return false;
  int n = 0;
  while (n < width && *p != '\0' && !isspacechar(*p)) target[n++] = *p++;
  target[n] = '\0';
  s = p;
  return true;
}

bool scanint(const char*& s, int* target) {
  const char* p = skipspace(s);
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (!isdigitchar(*p)) return false;
  long long value = 0;  // stops growing once beyond the limit
  for (; isdigitchar(*p); p++)
    if (value <= WholeNumberLimit) value = value * 10 + (*p - '0');
  if (value > WholeNumberLimit) value = WholeNumberLimit;
  *target = int(negative ? -value : value);
  s = p;
  return true;
}

// The server's numbers ("12.2", "-0", "3") take the fast road: with at most
// 7 digits the digits and the power of ten are exact floats, so their one
// rounded quotient is the correctly rounded value that sscanf gives too.
// Longer numbers go to from_chars; any other form (exponents, hex, inf, nan,
// a number glued to other characters) is read by sscanf itself, so the
// result is always that of sscanf.
bool scanfloat(const char*& s, float* target) {
  static constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
  const char* start = skipspace(s);
  if (*start == '\0') return false;
  const char* p = start;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  const char* number = p;
  std::uint32_t digits = 0;  // wraps harmlessly past 7 digits, where it is not used
  int count = 0, decimals = 0;
  for (; isdigitchar(*p); p++, count++) digits = digits * 10 + std::uint32_t(*p - '0');
  if (*p == '.')
    for (p++; isdigitchar(*p); p++, count++, decimals++) digits = digits * 10 + std::uint32_t(*p - '0');
  float value = 0;
  if (count > 0 && (*p == '\0' || isspacechar(*p))) {
    bool read = count <= 7;
    if (read)
      value = float(digits) / powers[decimals];
    else {
      auto [end, error] = std::from_chars(number, p, value);
      read = end == p && error == std::errc{};
    }
    if (read) {
      *target = negative ? -value : value;
      s = p;
      return true;
    }
  }
  int used = 0;
  if (std::sscanf(start, "%f%n", &value, &used) < 1) return false;
  *target = value;
  s = start + used;
  return true;
}
