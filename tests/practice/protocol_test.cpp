// What the practice server makes of the texts clients send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol.h"

// Runs the client text parsers over tables of accepted and refused messages, then over random
// text, and fills a game's teams through game_join. An init text is parsed as a whole, giving
// either a null reply and a filled InitRequest or the error text to send back. Command texts go
// through a cursor that parse_command moves, so one text can yield several commands and must be
// read in a loop until the result is no longer 1.
TEST(Protocol, InitMessages) {
  struct Case {
    const char* sent;
    const char* reply;  // nullptr: accepted
    // Refused rows leave out team and goalie, which are compared only when the reply is null.
    const char* team = nullptr;
    bool goalie = false;
  } cases[] = {
      {"(init tovi(version 6.02))", nullptr, "tovi", false},
      {"(init tovi(version 6.02)(goalie))", nullptr, "tovi", true},
      {"(init opp (version 6.02) (goalie))  ", nullptr, "opp", true},
      {"(init tovi)", nullptr, "tovi", false},
      {"(init)", "(error unknown_command)"},
      {"(init (version 6.02))", "(error illegal_teamname)"},
      {"(init averyveryverylongname (version 6.02))", "(error illegal_teamname_or_too_long_teamname)"},
      {"(init to\"vi (version 6.02))", "(error illegal_teamname)"},
      {"(init tovi (version six))", "(error illegal_command_form)"},
      {"(init tovi (version 6.02) (keeper))", "(error illegal_command_form)"},
      {"(init tovi (version 6.02)(goalie)(goalie))", "(error illegal_command_form)"},
      {"(init tovi (version 6.02)", "(error illegal_command_form)"},
      {"(init tovi (version 6.02)) (dash 1)", "(error illegal_command_form)"},
      {"(dash 100)", "(error unknown_command)"},
      {"(reconnect tovi 3)", "(error no_such_team_or_player)"},
      {"", "(error unknown_command)"},
  };
  for (const Case& c : cases) {
    InitRequest r;
    const char* reply = parse_init(c.sent, r);
    // EXPECT_STREQ takes two null pointers as equal, so this one check covers both accepted and
    // refused rows.
    EXPECT_STREQ(reply, c.reply) << c.sent;
    if (!c.reply) {
      EXPECT_STREQ(r.team, c.team) << c.sent;
      EXPECT_EQ(r.goalie, c.goalie) << c.sent;
    }
  }
}

// Each text is turned back into a string and compared with the row. For "(turn 10) junk" the first
// call returns 1 and adds "turn 10 0", the second returns a negative value and adds ";!", so
// commands before the bad part still count.
TEST(Protocol, Commands) {
  struct Case {
    const char* sent;
    const char* read;  // the commands read, then "!" for an illegal form
  } cases[] = {
      {"(dash 100)", "dash 100 0"},
      {"(turn -30.5)", "turn -30.5 0"},
      {"(move -50 0)", "move -50 0"},
      {"(kick 100 -45)", "kick 100 -45"},
      {"(catch 12)", "catch 12 0"},
      {"(turn_neck 90)", "turn_neck 90 0"},
      {"(dash 10)(turn 20)", "dash 10 0;turn 20 0"},
      {"(dash)", "!"},
      {"(foo 1)", "!"},
      {"dash 100", "!"},
      {"(turn abc)", "!"},
      {"(kick 100)", "!"},
      {"(move 1)", "!"},
      {"()", "!"},
      {"(turn 30", "!"},
      {"(catch)", "!"},
      {"(turn_neck)", "!"},
      {"(turn nan)", "!"},
      {"(dash 1e999)", "!"},
      {"(dash 1 2)", "!"},
      {"(say hello)", "!"},
      {"(turn 10) junk", "turn 10 0;!"},
  };
  for (const Case& c : cases) {
    std::string read;
    const char* at = c.sent;
    Command cmd;
    int r;
    while ((r = parse_command(&at, cmd)) == 1) {
      // Both arguments are printed, so a command sent with one argument must leave 0 in the
      // second.
      char one[64];
      std::snprintf(one, sizeof one, "%s%s %g %g", read.empty() ? "" : ";", CmdNames[cmd.kind], cmd.arg[0], cmd.arg[1]);
      read += one;
    }
    // A result of 0 ends the text without a mark; only a negative one is an illegal form.
    if (r < 0) read += read.empty() ? "!" : ";!";
    EXPECT_EQ(read, c.read) << c.sent;
  }
}

TEST(Protocol, TeamsFillUp) {
  Game g;
  game_init(g, 0, 11, 300, 1);
  const char* error = nullptr;
  EXPECT_EQ(game_join(g, "tovi", true, &error), 0);
  // The team still has room here, so it is the second goalie that is refused. The refusal uses up
  // no number: the next player to join gets 2.
  EXPECT_EQ(game_join(g, "tovi", true, &error), -1);
  EXPECT_STREQ(error, "(error no_more_player_or_goalie_or_illegal_client_version)");
  for (int i = 2; i <= TeamSize; ++i) EXPECT_EQ(g.players[game_join(g, "tovi", false, &error)].unum, i);
  EXPECT_EQ(game_join(g, "tovi", false, &error), -1);
  EXPECT_STREQ(error, "(error no_more_player_or_goalie_or_illegal_client_version)");
  const int opp = game_join(g, "opp", false, &error);
  EXPECT_EQ(g.players[opp].side, 1);
  EXPECT_EQ(g.players[opp].unum, 1);
  // Two names take both sides, so a third is refused although "opp" has one player.
  EXPECT_EQ(game_join(g, "third", false, &error), -1);
  EXPECT_STREQ(error, "(error no_more_team)");
}

// Garbage from the network: every parse ends, inside the text, and a read
// command always moves the cursor on.
TEST(Protocol, GarbageEndsEveryParse) {
  static const char Alphabet[] = "()  0123456789.-+eE_abcdgiklmnorstuvhx\"\t";
  // The fixed start value makes each run produce the same texts, so a failure can be repeated. It
  // must not be zero, since these shifts and xors would then yield only zeros.
  uint64_t state = 88172645463325252ULL;
  auto next = [&state] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  const char* seeds[] = {"(init tovi(version 6.02)(goalie))", "(kick 100 -45)", "(move -50 0)", "(turn_neck 90)"};
  for (int round = 0; round < 20000; ++round) {
    std::string text = round % 2 ? seeds[next() % 4] : "";
    const size_t n = next() % 40;
    for (size_t i = 0; i < n; ++i) {
      const size_t at = text.empty() ? 0 : next() % (text.size() + 1);
      // The - 1 leaves out the terminating null of Alphabet, which would otherwise cut the text
      // short for the parsers while text.size() still counted the rest.
      text.insert(at, 1, Alphabet[next() % (sizeof Alphabet - 1)]);
    }
    InitRequest r;
    parse_init(text.c_str(), r);
    // Holds for refused texts too: whatever the reply, team must be a terminated string within the
    // limit.
    EXPECT_LE(std::strlen(r.team), static_cast<size_t>(TeamNameMax));
    const char* at = text.c_str();
    Command c;
    // The longest text is the 33-character init seed plus 39 insertions, 72 in all, so a parser
    // that consumes something on each read finishes before 100 reads.
    for (int reads = 0; reads < 100 && parse_command(&at, c) == 1; ++reads) {
      ASSERT_GT(at, text.c_str());
      // The cursor may rest on the terminating null, but not beyond it.
      ASSERT_LE(at, text.c_str() + text.size());
    }
  }
}
