// Players and lines: seen players attributed to their slots, seen lines
// giving the directions toward the top side and of attack.
#pragma once

#include "perception/tokenizer.h"

void handleplayer(PartBuffers& out);
void handleline(PartBuffers& out);
