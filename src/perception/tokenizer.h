// Message tokenizer: cuts a server message into flat parts (head and values)
// from left to right, and counts the words of a text.
#pragma once

#include "core/world.h"

// The part buffers: out[0] the head of the latest part, out[1] its values.
using PartBuffers = char[2][TextSize];

// Cuts the next part starting at `cursor`, leaves the cursor on the opening
// parenthesis of the following part or on the end mark, and returns `out`.
PartBuffers& getpart(const char* text, int& cursor);

// Number of words, a word being a maximal run of characters other than blank.
int getnbrargs(const char* text);
