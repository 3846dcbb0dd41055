// The team name the servers take: 1 to 15 letters, digits, '-' and '_'.
// The agents check TOVI_TEAM by it and the practice server checks init messages.
#pragma once

constexpr int TeamNameMax = 15;
constexpr const char TeamNameRule[] = "1 to 15 letters, digits, '-' and '_'";

// One character a team name may hold (in any locale).
constexpr bool teamnamechar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
