// Replays every input kept in tests/regressions through the fuzz targets' own
// entry functions: each ran clean once it was mended, and must stay so. The
// goalie's games are replayed by the goalie's test program.
#include "regressions/replay.h"

namespace {

TEST(Regressions, MessagePath) { replayregressions("message", fuzzentry::messages); }
TEST(Regressions, TokenizerAndWordCounter) { replayregressions("tokenizer", fuzzentry::tokenizer); }
TEST(Regressions, WeightLoader) { replayregressions("weights", fuzzentry::weights); }
TEST(Regressions, ConsolePath) { replayregressions("console", fuzzentry::console); }
TEST(Regressions, FieldPlayerGame) { replayregressions("play", fuzzentry::fieldgame); }

}  // namespace
