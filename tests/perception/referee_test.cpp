// Referee events: the split of every play mode, the restarts that re-place the
// player, and the two programs' outputs.
#include "perception/referee.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "perception/fixtures.h"

namespace {

using namespace perceptiontest;

// Drives the whole path from the raw "(hear ...)" text, so the callers test the message reader
// together with the event code, and returns what was printed on the way. Output of the code under
// test stays out of the test log.
std::string referee(const char* word, int turn = 77) {
  testing::internal::CaptureStdout();
  recvmess(("(hear " + std::to_string(turn) + " referee " + word + ")").c_str());
  return testing::internal::GetCapturedStdout();
}

// In every row the piece before the first underscore is taken whole, and the first 'l' or 'r'
// after it ends the type and names the side, even inside a word. "drop_ball" thus gives "drop_ba"
// and 'l', while "before_kick_off" keeps its early 'r' and gets side 'u'. The type holds at most
// 19 characters, but the search goes on past them: the row of 29 a's still finds its 'l'.
TEST(GetEvent, SplitsEveryPlayModeOfTheTable) {
  struct Case {
    const char* word;
    const char* type;
    char side;
  } cases[] = {
      // clang-format off
      {"before_kick_off", "before_kick_off", 'u'}, {"kick_off_l", "kick_off_", 'l'},
      {"kick_off_r", "kick_off_", 'r'},            {"kick_in_l", "kick_in_", 'l'},
      {"kick_in_r", "kick_in_", 'r'},              {"corner_kick_l", "corner_kick_", 'l'},
      {"corner_kick_r", "corner_kick_", 'r'},      {"goal_kick_l", "goal_kick_", 'l'},
      {"goal_kick_r", "goal_kick_", 'r'},          {"free_kick_l", "free_kick_", 'l'},
      {"free_kick_r", "free_kick_", 'r'},          {"offside_l", "offside_", 'l'},
      {"offside_r", "offside_", 'r'},              {"goal_l_1", "goal_", 'l'},
      {"goal_r_1", "goal_", 'r'},                  {"half_time", "half_time", 'u'},
      {"play_on", "play_on", 'u'},                 {"drop_ball", "drop_ba", 'l'},
      {"time_over", "time_ove", 'r'},
      // Further words of the real referee, split by the same rule.
      {"goalie_catch_ball_l", "goalie_catch_ba", 'l'}, {"foul_multiple_attack_r", "foul_mu", 'l'},
      {"penalty_ready_l", "penalty_", 'r'},            {"first_half_over", "first_ha", 'l'},
      {"human_judge", "human_judge", 'u'},              {"pause", "pause", 'u'},
      {"time_up_without_a_team", "time_up_without_a_t", 'u'},  // cut at 19 characters
      {"ballroom", "ballroom", 'u'},  // the leading piece is copied whole
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaa_l", "aaaaaaaaaaaaaaaaaaa", 'l'},
      {"", "", 'u'},
      // clang-format on
  };
  for (const Case& c : cases) {
    freshagent();
    // getEvent() takes its input from world.Event, so the word is planted there without any
    // message.
    std::snprintf(world.Event, sizeof world.Event, "%s", c.word);
    testing::internal::CaptureStdout();
    getEvent();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("eventside ") + c.side + "\neventtype " + c.type + "\n");
    EXPECT_STREQ(world.Eventtype, c.type) << c.word;
    EXPECT_EQ(world.Eventside, c.side) << c.word;
  }
}

// "goal_kick_" has ten characters and "half_time" nine. If the shorter type were copied without
// its end mark, the old last character would remain and the type would read "half_time_".
TEST(GetEvent, ShorterTypeLeavesNothingOfTheLongerOneBehind) {
  freshagent();
  referee("goal_kick_r");
  referee("half_time");
  EXPECT_STREQ(world.Eventtype, "half_time");
  EXPECT_STREQ(world.Event, "half_time");
}

// On a restart the expected queue begins with 4 - TimeSlot NOPs: slot 1 gives three, slot 4 none.
// The move follows, then two NOPs and the turn. Side 1 adds two more NOPs and "(turn 180)". Player
// number 0 has no move or turn of its own, so at slot 3 only one NOP, the two NOPs and "(turn
// 180)" are left.
TEST(Refereeevent, RestartsEmptyTheQueueAndQueueThePlacement) {
  struct Case {
    const char* word;
    int number, side, timeslot;
    std::vector<std::string> queue;
  } cases[] = {
      {"kick_in_r", 10, 1, 2, {"NOP", "NOP", "(move -40 -10)", "NOP", "NOP", "(turn 30)", "NOP", "NOP", "(turn 180)"}},
      {"corner_kick_l", 10, 0, 4, {"(move -40 -10)", "NOP", "NOP", "(turn 30)"}},
      {"goal_l_2", 1, 0, 1, {"NOP", "NOP", "NOP", "(move -50 0)", "NOP", "NOP", "(turn 0)"}},
      {"half_time", 4, 0, 0, {"NOP", "NOP", "NOP", "NOP", "(move -3 20)", "NOP", "NOP", "(turn -80)"}},
      {"goal_r_1", 0, 1, 3, {"NOP", "NOP", "NOP", "(turn 180)"}},
      {"goal_kick_l", 10, 0, 2, {"(dash 100)"}},
      {"kick_off_r", 10, 0, 2, {"(dash 100)"}},
      {"free_kick_l", 10, 0, 2, {"(dash 100)"}},
      {"play_on", 10, 0, 2, {"(dash 100)"}},
  };
  for (const Case& c : cases) {
    freshagent(c.number, c.side);
    timing.TimeSlot = c.timeslot;
    world.ForceMove = 1;
    // This command is a marker: a restart must throw it away, and any other play mode must leave
    // it as the only entry.
    addmess_list("(dash 100)");
    referee(c.word, 123);
    EXPECT_EQ(queued(), c.queue) << c.word;
    EXPECT_EQ(output.ListPek, 0) << c.word;
    // 123 differs from the default turn of referee(), so it can only have come from this message.
    EXPECT_EQ(world.Eventturn, 123);
    EXPECT_EQ(world.Turn, 123);
    EXPECT_EQ(world.ForceMove, 1);
  }
}

TEST(Refereeevent, EveryFixtureRefereeMessage) {
  freshagent();
  for (const char* file : {"hear-referee.txt", "hear-referee-halves.txt", "hear-coach.txt"})
    for (const std::string& line : fixturelines(file)) {
      // The queue starts empty for each line, so the first entry tested below can only come from
      // this message.
      output = Output{};
      testing::internal::CaptureStdout();
      EXPECT_EQ(recvmess(line.c_str()), 3);
      testing::internal::GetCapturedStdout();
      if (line.find(" referee ") == std::string::npos) continue;
      // Rebuilding the line from the stored turn and word shows that neither was cut or changed.
      EXPECT_EQ(line, "(hear " + std::to_string(world.Eventturn) + " referee " + world.Event + ")");
      EXPECT_LT(std::strlen(world.Eventtype), size_t(EventtypeSize));
      const std::string type = world.Eventtype;
      // The types are compared whole, because "goal_kick_" also begins with "goal_" but is no
      // restart.
      const bool restart = type == "kick_in_" || type == "corner_kick_" || type == "goal_" || type == "half_time";
      EXPECT_EQ(output.List[0].text[0] != '\0', restart) << line;
    }
}

TEST(Refereeevent, GoalieLogsEachPlayModeAndPrintsNoSplit) {
  freshagent(1);
  role = GoalieRole;
  // mkstemp() writes the real name over the X's, so this must be a writable array; the same array
  // then serves to reopen and remove the file.
  char path[] = "/tmp/tovi-referee-XXXXXX";
  agent.Logfile = mkstemp(path);
  ASSERT_GE(agent.Logfile, 0);
  EXPECT_EQ(referee("half_time"), "");
  EXPECT_EQ(referee("kick_off_l"), "");
  close(agent.Logfile);
  agent.Logfile = -1;
  FILE* log = std::fopen(path, "rb");
  char text[256] = "";
  // One byte of the buffer is held back for the end mark, since fread() adds none.
  text[std::fread(text, 1, sizeof text - 1, log)] = '\0';
  std::fclose(log);
  unlink(path);
  EXPECT_STREQ(text, "Changing event to hhalf_timeh\nChanging event to hkick_off_lh\n");
  // The role is a global set by hand above, so it is put back for whatever runs next.
  role = FieldPlayerRole;
}

// The word is also a restart, so the exact comparison shows that queueing the placement prints
// nothing.
TEST(Refereeevent, FieldPlayerPrintsTheSplitSideFirst) {
  freshagent();
  EXPECT_EQ(referee("kick_in_l"), "eventside l\neventtype kick_in_\n");
}

TEST(Refereeevent, HearWithoutAWordIsNoPlayMode) {
  // Words left from earlier messages must not be taken for a new play mode.
  freshagent();
  referee("kick_in_l", 50);
  // Drops the placement queued by the kick-in, so that "before" is taken with an empty queue.
  output = Output{};
  const std::string before = perceived();
  for (const char* text : {"(hear 60 referee)", "(hear 61)", "(hear)", "(hear x referee corner_kick_l)"}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(recvmess(text), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << text;
    EXPECT_EQ(perceived(), before) << text;
  }
  // A hear message with a number still moves the turn on, even without a play mode: 60, then 61.
  // The last two texts have no readable number and leave it there.
  EXPECT_EQ(world.Turn, 61);
}

}  // namespace
