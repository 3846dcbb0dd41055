// The practice server's game log and command log: the official line forms
// (against a recorded game of the official server), what a frame says read
// back against the game, the kick counter, the closing lines and the names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gamelog.h"
#include "physics.h"
#include "records.h"

namespace {

std::string temp_dir() {
  char dir[] = "/tmp/practice-gamelog-XXXXXX";
  return mkdtemp(dir) ? dir : "";
}

// A short game near the end of the second half: a goalie and a player of
// "tovi", a kick-off kicked, a kick that misses the ball, a goal, the kick-off
// after it, time over. Every game state a frame should show is kept.
struct PlayedGame {
  std::string dir;
  std::vector<Game> shown;  // the game after each step from the kick-off to time over
  std::vector<std::string> rcg, rcl;
  std::string rcg_path, rcl_path;
  int kicker = -1;
  bool closed = false;

  explicit PlayedGame(bool compress) {
    dir = temp_dir();
    static Game g;
    game_init(g, 5960, 2, 300, 1);
    GameLog log;
    const ServerSetup setup = {6000, dir.c_str(), true, compress, 1};
    if (!gamelog_open(log, setup, g)) return;
    const char* error = nullptr;
    const int goalie = game_join(g, "tovi", true, &error);
    gamelog_recv(log, g, goalie, "(init tovi(version 6.02)(goalie))");
    kicker = game_join(g, "tovi", false, &error);
    gamelog_recv(log, g, kicker, "(init tovi(version 6.02))");
    auto command = [&](int who, const char* text, CmdKind kind, double a, double b) {
      gamelog_recv(log, g, who, text);
      game_command(g, who, Command{kind, {a, b}});
    };
    auto step = [&]() {
      game_step(g);
      gamelog_step(log, g);
      if (g.mode != BeforeKickOff && (shown.empty() || shown.back().mode != TimeOver)) shown.push_back(g);
    };
    command(goalie, "(move -50 0)", CmdMove, -50, 0);
    command(kicker, "(move -0.4 0)", CmdMove, -0.4, 0);
    while (g.mode != KickOff) step();
    command(kicker, "(kick 100 0)", CmdKick, 100, 0);  // reaches the ball
    step();
    for (int i = 0; i < 3; ++i) step();
    command(kicker, "(kick 100 0)", CmdKick, 100, 0);  // the ball is gone
    step();
    // The goalie touches the ball in between, so the kicker's next kick is no
    // second touch of the kick-off.
    g.ball = {g.players[goalie].pos.x + 0.5, g.players[goalie].pos.y};
    g.ballvel = {0, 0};
    command(goalie, "(kick 10 0)", CmdKick, 10, 0);
    step();
    g.ball = {50, 0};
    g.ballvel = {0, 0};
    g.players[kicker].pos = {49.6, 0};
    g.players[kicker].vel = {0, 0};
    command(kicker, "(kick 100 0)", CmdKick, 100, 0);  // into the goal
    step();
    while (!g.over) step();
    for (int i = 0; i < 5; ++i) step();
    closed = gamelog_close(log, g);
    rcg_path = log.rcg_path;
    rcl_path = log.rcl_path;
    rcg = read_lines(rcg_path);
    rcl = read_lines(rcl_path);
  }
  ~PlayedGame() {
    if (!getenv("KEEP")) std::system(("rm -rf " + dir).c_str());
  }
};

// The names of a parameter message, in order: "(server_param (a 1)(b 2))" -> a b.
std::vector<std::string> param_names(const std::string& line) {
  std::vector<std::string> names;
  static const std::regex name("\\(([a-z_0-9]+) ");
  for (std::sregex_iterator i(line.begin() + 1, line.end(), name), end; i != end; ++i) names.push_back((*i)[1]);
  return names;
}

std::string first_word(const std::string& line) { return line.substr(0, line.find(' ')); }

}  // namespace

TEST(GameLog, LinesHaveTheOfficialForms) {
  PlayedGame game(false);
  ASSERT_TRUE(game.closed);
  const std::vector<std::string> official = read_lines(log_fixture("game-300-cycles.rcg.gz"));
  ASSERT_GT(official.size(), 300u);

  // The header: the version, one of each parameter message, the player types.
  ASSERT_GT(game.rcg.size(), 20u);
  EXPECT_EQ(game.rcg[0], "ULG6");
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(first_word(game.rcg[i]), first_word(official[i])) << "line " << i + 1;
    EXPECT_EQ(param_names(game.rcg[i]), param_names(official[i])) << "line " << i + 1;
  }
  EXPECT_EQ(game.rcg[21].rfind("(playmode ", 0), 0u);

  // Every later line has the form of a line of the official game; every
  // player slot and the ball that of an official slot.
  std::set<std::string> forms, parts;
  for (size_t i = 21; i < official.size(); ++i) {
    if (first_word(official[i]) == "(show")
      for (const std::string& p : frame_parts(official[i])) parts.insert(shape(p));
    else if (first_word(official[i]) != "(playmode")
      forms.insert(shape(official[i]));
  }
  int shows = 0;
  for (size_t i = 21; i < game.rcg.size(); ++i) {
    const std::string& line = game.rcg[i];
    ASSERT_FALSE(line.empty() || line.back() == '\n') << "line " << i + 1 << " blank or cut";
    if (first_word(line) == "(show") {
      ++shows;
      const std::vector<std::string> p = frame_parts(line);
      ASSERT_EQ(p.size(), 24u) << line;  // the cycle, the ball and 22 slots
      for (const std::string& part : p) EXPECT_TRUE(parts.count(shape(part))) << "line " << i + 1 << ": " << part;
    } else if (first_word(line) == "(playmode") {
      char mode[32] = "";
      EXPECT_EQ(std::sscanf(line.c_str(), "(playmode %*d %31[a-z_])", mode), 1) << line;
      EXPECT_GT(playmode_number(mode), 0) << line;
    } else {
      EXPECT_TRUE(forms.count(shape(line))) << "line " << i + 1 << ": " << line;
    }
  }
  EXPECT_EQ(shows, static_cast<int>(game.shown.size()));
  // The closing lines: the result, then the teams.
  ASSERT_GE(game.rcg.size(), 2u);
  EXPECT_EQ(shape(game.rcg[game.rcg.size() - 2]), "(msg # # \"(result # tovi_#-vs-T)\")");
  EXPECT_EQ(shape(game.rcg.back()), "(team # T T # #)");
}

TEST(GameLog, FramesReadBackAsTheGameWas) {
  PlayedGame game(false);
  ASSERT_TRUE(game.closed);
  size_t frame = 0;
  std::string mode;
  int changes = 0, expected_changes = 0;
  for (size_t i = 21; i < game.rcg.size(); ++i) {
    const std::string& line = game.rcg[i];
    if (line.rfind("(playmode ", 0) == 0) {
      ++changes;
      continue;
    }
    if (line.rfind("(show ", 0) != 0) continue;
    ASSERT_LT(frame, game.shown.size());
    const Game& g = game.shown[frame];
    char name[32];
    playmode_name(g, name, sizeof name, false);
    if (name != mode) ++expected_changes, mode = name;
    const std::vector<std::string> parts = frame_parts(line);
    ASSERT_EQ(parts.size(), 24u);
    EXPECT_EQ(parts[0], "(show " + std::to_string(g.cycle));
    double bx, by, bvx, bvy;
    ASSERT_EQ(std::sscanf(parts[1].c_str(), "((b) %lf %lf %lf %lf)", &bx, &by, &bvx, &bvy), 4) << parts[1];
    EXPECT_NEAR(bx, g.ball.x, 1e-4);
    EXPECT_NEAR(by, g.ball.y, 1e-4);
    EXPECT_NEAR(bvx, g.ballvel.x, 1e-4);
    EXPECT_NEAR(bvy, g.ballvel.y, 1e-4);
    for (int k = 0; k < MaxPlayers; ++k) {
      Slot s;
      ASSERT_TRUE(parse_slot(parts[2 + k], s)) << parts[2 + k];
      EXPECT_EQ(s.side, k < TeamSize ? 'l' : 'r');
      EXPECT_EQ(s.unum, k % TeamSize + 1);
      const Player* p = nullptr;
      for (int j = 0; j < g.nplayers; ++j)
        if (g.players[j].side == k / TeamSize && g.players[j].unum == s.unum) p = &g.players[j];
      if (!p) {  // parked off the field
        EXPECT_EQ(s.state, 0u);
        EXPECT_EQ(s.x, k < TeamSize ? -3 * s.unum : 3 * s.unum);
        EXPECT_EQ(s.y, -37);
        continue;
      }
      EXPECT_EQ(s.state, p->state | StateStand | (p->goalie ? StateGoalie : 0u));
      EXPECT_NEAR(s.x, p->pos.x, 1e-4);
      EXPECT_NEAR(s.y, p->pos.y, 1e-4);
      EXPECT_NEAR(s.body, p->body, 1e-3);
      EXPECT_NEAR(s.stamina, p->stamina, 0.01);
      const int counts[6] = {p->ball_kicks, p->dashes, p->turns, p->catches, p->moves, p->necks};
      for (int c = 0; c < 6; ++c) EXPECT_EQ(s.count[c], counts[c]) << "counter " << c << " of " << parts[2 + k];
    }
    ++frame;
  }
  EXPECT_EQ(frame, game.shown.size());
  EXPECT_EQ(changes, expected_changes);
  EXPECT_EQ(game.shown.back().mode, TimeOver);
}

// Only a kick that reaches the ball counts; one that misses shows as a kick fault.
TEST(GameLog, KickCounterCountsKicksThatReachedTheBall) {
  PlayedGame game(false);
  ASSERT_TRUE(game.closed);
  std::vector<std::pair<unsigned, int>> kicks;  // state and kick counter at each kick
  for (const std::string& line : game.rcg) {
    if (line.rfind("(show ", 0) != 0) continue;
    Slot s;
    ASSERT_TRUE(parse_slot(frame_parts(line)[3], s));  // left 2, the kicker
    if (s.state & StateKick) kicks.push_back({s.state, s.count[0]});
  }
  const std::vector<std::pair<unsigned, int>> expected = {{0x3, 1}, {0x7, 1}, {0x3, 2}};
  EXPECT_EQ(kicks, expected);
}

TEST(GameLog, CommandLogLines) {
  PlayedGame game(false);
  ASSERT_TRUE(game.closed);
  const std::vector<std::string> official = read_lines(log_fixture("game-300-cycles.rcl.gz"));
  std::set<std::string> forms;
  for (const std::string& line : official) forms.insert(shape(line));
  ASSERT_FALSE(game.rcl.empty());
  std::map<std::string, int> said;
  std::map<std::string, std::string> stamp;  // of the first line of each word or command
  for (const std::string& line : game.rcl) {
    const size_t tab = line.find('\t');
    stamp.emplace(line.substr(tab + 1), line.substr(0, tab));
    const size_t referee = line.find("\t(referee ");
    if (referee == std::string::npos) {
      EXPECT_TRUE(forms.count(shape(line))) << line;
      continue;
    }
    EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]+,[0-9]+\t\\(referee [a-z_0-9]+\\)"))) << line;
    ++said[line.substr(referee + 10, line.size() - referee - 11)];
  }
  // As in the official records: a word a kick brings carries the clock the kick
  // came in at; one the referee finds after the ball moved, the clock after the
  // step; the kick-off after a pause, the stopped clock of its step.
  EXPECT_EQ(stamp["(referee play_on)"], stamp["Recv tovi_2: (kick 100 0)"]);
  const std::string goal = stamp["(referee goal_l_1)"];
  ASSERT_EQ(goal.substr(goal.size() - 2), ",0");
  EXPECT_EQ(stamp["(referee kick_off_r)"], goal.substr(0, goal.size() - 1) + std::to_string(GoalPauseSteps));
  EXPECT_EQ(game.rcg[21], "(playmode 5961 kick_off_l)");
  EXPECT_EQ(game.rcl[0], "5960,0\tRecv tovi_1: (init tovi(version 6.02)(goalie))");
  // After the goal the other side kicks off, as the official server has it, though nobody plays there.
  const std::map<std::string, int> expected = {
      {"kick_off_l", 1}, {"play_on", 1}, {"goal_l_1", 1}, {"kick_off_r", 1}, {"time_up_without_a_team", 1},
      {"time_over", 1}};
  EXPECT_EQ(said, expected);
}

// Renamed at the end as the official server names them; gzip on request, with the same lines.
TEST(GameLog, NamesAndCompression) {
  PlayedGame plain(false), packed(true);
  ASSERT_TRUE(plain.closed && packed.closed);
  const std::regex name(".*/[0-9]{14}-tovi_1-vs-null\\.(rcg|rcl|rcg\\.gz)$");
  for (const std::string& path : {plain.rcg_path, plain.rcl_path, packed.rcg_path, packed.rcl_path})
    EXPECT_TRUE(std::regex_match(path, name)) << path;
  EXPECT_EQ(packed.rcg_path.substr(packed.rcg_path.size() - 7), ".rcg.gz");
  EXPECT_NE(access((plain.dir + "/incomplete.rcg").c_str(), F_OK), 0);
  EXPECT_NE(access((packed.dir + "/incomplete.rcg.gz").c_str(), F_OK), 0);
  EXPECT_NE(access((plain.dir + "/incomplete.rcl").c_str(), F_OK), 0);
  FILE* f = std::fopen(packed.rcg_path.c_str(), "rb");
  ASSERT_TRUE(f);
  EXPECT_EQ(std::fgetc(f), 0x1f);  // the gzip magic
  std::fclose(f);
  ASSERT_EQ(plain.rcg.size(), packed.rcg.size());
  for (size_t i = 3; i < plain.rcg.size(); ++i) EXPECT_EQ(plain.rcg[i], packed.rcg[i]);

  struct Case {
    std::vector<std::pair<const char*, int>> teams;
    const char* name;
  } cases[] = {
      {{}, "20261225012659-null-vs-null"},
      {{{"tovi", 1}}, "20261225012659-tovi_1-vs-null"},
      {{{"tovi", 0}, {"opp-2", 3}}, "20261225012659-tovi_0-vs-opp-2_3"},
  };
  setenv("TZ", "UTC", 1);
  tzset();
  for (const Case& c : cases) {
    Game g;
    game_init(g, 0, 2, 300, 1);
    for (const auto& [team, goals] : c.teams) {
      const char* error;
      const int who = game_join(g, team, false, &error);
      g.score[g.players[who].side] = goals;
    }
    char out[128];
    gamelog_name(g, 1798162019, out, sizeof out);
    EXPECT_STREQ(out, c.name);
  }
}

// A second game finishing in the same directory in the same second keeps the first one's logs.
TEST(GameLog, NeverRenamesOverAFinishedLog) {
  const std::string dir = temp_dir();
  std::vector<std::string> paths;
  for (int k = 0; k < 2; ++k) {
    Game g;
    game_init(g, 0, 1, 300, 1);
    GameLog log;
    const ServerSetup setup = {6000, dir.c_str(), true, false, 1};
    ASSERT_TRUE(gamelog_open(log, setup, g));
    log.started = 1798162019;
    ASSERT_TRUE(gamelog_close(log, g));
    paths.push_back(log.rcg_path);
    paths.push_back(log.rcl_path);
  }
  EXPECT_NE(paths[0], paths[2]);
  EXPECT_NE(paths[1], paths[3]);
  for (const std::string& p : paths) EXPECT_EQ(access(p.c_str(), F_OK), 0) << p;
  std::system(("rm -rf " + dir).c_str());
}

// The monitors' frame carries the play mode and the teams, in the official monitor's forms.
TEST(GameLog, MonitorFramesHaveTheOfficialForms) {
  const std::vector<std::string> official = read_lines(log_fixture("monitor-v5-150-cycles.txt.gz"));
  std::set<std::string> parts;
  for (const std::string& line : official)
    if (line.rfind("(show ", 0) == 0)
      for (const std::string& p : frame_parts(line)) parts.insert(shape(p));
  PlayedGame game(false);
  ASSERT_FALSE(game.shown.empty());
  for (const Game& g : {game.shown.front(), game.shown[5], game.shown.back()}) {
    char buf[ShowMessageMax];
    const std::string show(buf, build_show(g, 5, buf, sizeof buf));
    for (const std::string& p : frame_parts(show)) EXPECT_TRUE(parts.count(shape(p))) << p;
  }
  EXPECT_EQ(playmode_number("before_kick_off"), 1);
  EXPECT_EQ(playmode_number("play_on"), 3);
  EXPECT_EQ(playmode_number("kick_off_l"), 4);
  EXPECT_EQ(playmode_number("free_kick_r"), 9);
  EXPECT_EQ(playmode_number("free_kick_fault_l"), 34);
}
