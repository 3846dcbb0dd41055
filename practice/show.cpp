// The parameter messages and the frames of the game log and the monitors.
#include "show.h"

#include <cstdio>
#include <cstring>

#include "messages.h"

namespace {

// Writes the server's settings, its player types and the state of a game as parenthesised text
// into a buffer the caller owns. Each builder wraps that buffer in an Out, appends to it piece by
// piece and returns the length reached. The server parameters come from a table of default texts,
// where a value computed from the constants and the ShowSetup takes precedence. A frame is read
// straight from the Game, and its version number decides which optional fields go in. Nothing is
// kept between calls and the Game is only read, so the builders can run in any order.
struct Param {
  // own_server_param looks for this exact spelling; a name changed here but not there falls back
  // to the default text without any error.
  const char* name;
  // It is copied as it stands, so a string value carries its own quotes: the text of game_log_dir
  // goes out as "./" with the quotes included.
  const char* text;  // the official default, for what the practice server does not play by itself
};

// Every server parameter the official server reports, in its order.
// clang-format off
const Param ServerParams[] = {
    {"audio_cut_dist", "50"}, {"auto_mode", "1"}, {"back_dash_rate", "0.7"}, {"back_passes", "1"},
    {"ball_accel_max", "2.7"}, {"ball_decay", "0.94"}, {"ball_rand", "0.05"}, {"ball_size", "0.085"},
    {"ball_speed_max", "3"}, {"ball_stuck_area", "3"}, {"ball_weight", "0.2"}, {"catch_ban_cycle", "5"},
    {"catch_probability", "1"}, {"catchable_area_l", "1.2"}, {"catchable_area_w", "1"}, {"ckick_margin", "1"},
    {"clang_advice_win", "1"}, {"clang_define_win", "1"}, {"clang_del_win", "1"}, {"clang_info_win", "1"},
    {"clang_mess_delay", "50"}, {"clang_mess_per_cycle", "1"}, {"clang_meta_win", "1"},
    {"clang_rule_win", "1"}, {"clang_win_size", "300"}, {"coach", "0"}, {"coach_msg_file", "\"\""},
    {"coach_port", "16466"}, {"coach_w_referee", "0"}, {"connect_wait", "100"}, {"control_radius", "2"},
    {"dash_angle_step", "1"}, {"dash_power_rate", "0.006"}, {"dist_noise_rate", "0.0125"},
    {"drop_ball_time", "100"}, {"effort_dec", "0.005"}, {"effort_dec_thr", "0.3"}, {"effort_inc", "0.01"},
    {"effort_inc_thr", "0.6"}, {"effort_init", "1"}, {"effort_min", "0.6"}, {"extra_half_time", "100"},
    {"extra_stamina", "50"}, {"fixed_teamname_l", "\"\""}, {"fixed_teamname_r", "\"\""},
    {"focus_dist_noise_rate", "0.0125"}, {"forbid_kick_off_offside", "1"}, {"foul_cycles", "5"},
    {"foul_detect_probability", "0.5"}, {"foul_exponent", "10"}, {"free_kick_faults", "1"},
    {"freeform_send_period", "20"}, {"freeform_wait_period", "600"}, {"fullstate_l", "0"},
    {"fullstate_r", "0"}, {"game_log_compression", "0"}, {"game_log_dated", "1"},
    {"game_log_dir", "\"./\""}, {"game_log_fixed", "0"},
    {"game_log_fixed_name", "\"rcssserver\""}, {"game_log_version", "6"}, {"game_logging", "1"},
    {"game_over_wait", "100"}, {"goal_width", "14.02"}, {"goalie_max_moves", "2"}, {"golden_goal", "0"},
    {"half_time", "300"}, {"hear_decay", "1"}, {"hear_inc", "1"}, {"hear_max", "1"},
    {"illegal_defense_dist_x", "16.5"}, {"illegal_defense_duration", "20"}, {"illegal_defense_number", "0"},
    {"illegal_defense_width", "40.32"}, {"inertia_moment", "5"}, {"keepaway", "0"}, {"keepaway_length", "20"},
    {"keepaway_log_dated", "1"}, {"keepaway_log_dir", "\"./\""}, {"keepaway_log_fixed", "0"},
    {"keepaway_log_fixed_name", "\"rcssserver\""}, {"keepaway_logging", "1"}, {"keepaway_start", "-1"},
    {"keepaway_width", "20"}, {"kick_off_wait", "100"}, {"kick_power_rate", "0.027"}, {"kick_rand", "0.1"},
    {"kick_rand_factor_l", "1"}, {"kick_rand_factor_r", "1"}, {"kickable_margin", "0.7"},
    {"land_dist_noise_rate", "0.00125"}, {"land_focus_dist_noise_rate", "0.00125"},
    {"landmark_file", "\"~/.rcssserver-landmark.xml\""}, {"log_date_format", "\"%Y%m%d%H%M%S-\""},
    {"log_times", "0"}, {"max_back_tackle_power", "0"}, {"max_catch_angle", "90"}, {"max_dash_angle", "180"},
    {"max_dash_power", "100"}, {"max_goal_kicks", "3"}, {"max_monitors", "-1"}, {"max_tackle_power", "100"},
    {"maxmoment", "180"}, {"maxneckang", "90"}, {"maxneckmoment", "180"}, {"maxpower", "100"},
    {"min_catch_angle", "-90"}, {"min_dash_angle", "-180"}, {"min_dash_power", "0"}, {"minmoment", "-180"},
    {"minneckang", "-90"}, {"minneckmoment", "-180"}, {"minpower", "-100"}, {"nr_extra_halfs", "2"},
    {"nr_normal_halfs", "2"}, {"offside_active_area_size", "2.5"}, {"offside_kick_margin", "9.15"},
    {"olcoach_port", "16467"}, {"old_coach_hear", "0"}, {"pen_allow_mult_kicks", "1"},
    {"pen_before_setup_wait", "10"}, {"pen_coach_moves_players", "1"}, {"pen_dist_x", "42.5"},
    {"pen_max_extra_kicks", "5"}, {"pen_max_goalie_dist_x", "14"}, {"pen_nr_kicks", "5"},
    {"pen_random_winner", "0"}, {"pen_ready_wait", "10"}, {"pen_setup_wait", "70"}, {"pen_taken_wait", "150"},
    {"penalty_shoot_outs", "1"}, {"player_accel_max", "1"}, {"player_decay", "0.4"}, {"player_rand", "0.1"},
    {"player_size", "0.3"}, {"player_speed_max", "1.05"}, {"player_speed_max_min", "0.75"},
    {"player_weight", "60"}, {"point_to_ban", "5"}, {"point_to_duration", "20"}, {"port", "16465"},
    {"prand_factor_l", "1"}, {"prand_factor_r", "1"}, {"profile", "0"}, {"proper_goal_kicks", "0"},
    {"quantize_step", "0.1"}, {"quantize_step_l", "0.01"}, {"record_messages", "0"}, {"recover_dec", "0.002"},
    {"recover_dec_thr", "0.3"}, {"recover_init", "1"}, {"recover_min", "0.5"}, {"recv_step", "10"},
    {"red_card_probability", "0"}, {"say_coach_cnt_max", "128"}, {"say_coach_msg_size", "128"},
    {"say_msg_size", "10"}, {"send_comms", "0"}, {"send_step", "150"}, {"send_vi_step", "100"},
    {"sense_body_step", "100"}, {"side_dash_rate", "0.4"}, {"simulator_step", "100"},
    {"slow_down_factor", "1"}, {"slowness_on_top_for_left_team", "1"}, {"slowness_on_top_for_right_team", "1"},
    {"stamina_capacity", "130600"}, {"stamina_inc_max", "45"}, {"stamina_max", "8000"}, {"start_goal_l", "0"},
    {"start_goal_r", "0"}, {"stopped_ball_vel", "0.01"}, {"synch_micro_sleep", "1"}, {"synch_mode", "0"},
    {"synch_offset", "60"}, {"synch_see_offset", "0"}, {"tackle_back_dist", "0"}, {"tackle_cycles", "10"},
    {"tackle_dist", "2"}, {"tackle_exponent", "6"}, {"tackle_power_rate", "0.027"},
    {"tackle_rand_factor", "2"}, {"tackle_width", "1.25"}, {"team_actuator_noise", "0"},
    {"team_l_start", "\"\""}, {"team_r_start", "\"\""}, {"text_log_compression", "0"}, {"text_log_dated", "1"},
    {"text_log_dir", "\"./\""}, {"text_log_fixed", "0"},
    {"text_log_fixed_name", "\"rcssserver\""}, {"text_logging", "1"}, {"use_offside", "1"}, {"verbose", "0"},
    {"visible_angle", "90"}, {"visible_distance", "3"}, {"wind_ang", "0"}, {"wind_dir", "0"},
    {"wind_force", "0"}, {"wind_none", "0"}, {"wind_rand", "0"}, {"wind_random", "0"},
};
// clang-format on

// A value the practice server sets itself, by name; false for the official default.
// Keep in step with the constants of game.h and the rules of game.cpp.
bool own_server_param(const ShowSetup& s, const char* name, Out& o) {
  // All values are doubles so that one format serves the whole list. A run-time int inside braces
  // would be a narrowing conversion and would not compile, hence the casts and the + 1.0 and + 2.0
  // below. The list is local because several entries depend on `s`: with port 6000 and step_ms 50,
  // coach_port is 6001, olcoach_port 6002, send_step 75 and simulator_step 50.
  struct Number {
    const char* name;
    double value;
  };
  // clang-format off
  const Number numbers[] = {
      {"ball_accel_max", BallAccelMax}, {"ball_decay", BallDecay}, {"ball_rand", BallRand},
      {"ball_size", BallSize}, {"ball_speed_max", BallSpeedMax}, {"catchable_area_l", CatchLength},
      {"catchable_area_w", 2 * CatchHalfWidth}, {"coach_port", s.port + 1.0}, {"dash_power_rate", DashPowerRate},
      {"drop_ball_time", DropBallSteps}, {"game_log_compression", s.compression ? 1.0 : 0},
      {"game_logging", s.logs ? 1.0 : 0}, {"goal_width", 2 * GoalHalfWidth}, {"goalie_max_moves", GoalieHeldMoves},
      {"half_time", HalfTimeCycle * s.step_ms / 1000.0}, {"simulator_step", double(s.step_ms)},
      {"sense_body_step", double(s.step_ms)}, {"send_step", 1.5 * s.step_ms}, {"inertia_moment", InertiaMoment}, {"kick_power_rate", KickPowerRate},
      {"kick_rand", KickRand}, {"kickable_margin", KickableMargin}, {"maxneckang", NeckMax}, {"minneckang", -NeckMax},
      {"olcoach_port", s.port + 2.0}, {"player_decay", PlayerDecay}, {"player_rand", PlayerRand},
      {"player_size", PlayerSize}, {"player_speed_max", PlayerSpeedMax}, {"port", static_cast<double>(s.port)},
      {"stamina_capacity", StaminaCapacity}, {"stamina_inc_max", StaminaRecovery}, {"stamina_max", StaminaMax},
      {"text_logging", s.logs ? 1.0 : 0}, {"visible_angle", 2 * ViewHalfAngle}, {"visible_distance", CloseDistance},
      {"player_accel_max", PlayerAccelMax}, {"side_dash_rate", SideDashRate}, {"back_dash_rate", BackDashRate},
      {"extra_stamina", ExtraStamina}, {"effort_dec_thr", EffortDecThr}, {"effort_dec", EffortDec},
      {"effort_inc_thr", EffortIncThr}, {"effort_inc", EffortInc}, {"recover_dec_thr", RecoverDecThr},
      {"recover_dec", RecoverDec}, {"recover_min", RecoverMin}, {"catch_ban_cycle", CatchBanSteps},
      {"ball_stuck_area", BallStuckArea}, {"offside_active_area_size", OffsideArea},
      {"offside_kick_margin", KickOffMargin},
  };
  // clang-format on
  for (const Number& n : numbers)
    if (std::strcmp(n.name, name) == 0) {
      // %g drops trailing zeros, so whole numbers look like integers: 6001.0 prints as 6001. It
      // keeps six significant digits, so 130600 prints in full, but 1306000 would become
      // 1.306e+06.
      put(o, "%g", n.value);
      return true;
    }
  // `log_dir` must not be null, as its first character is read for these two names. An empty
  // directory falls through to the default text. The quotes are added here because this value
  // replaces one that has them in the table.
  if ((std::strcmp(name, "game_log_dir") == 0 || std::strcmp(name, "text_log_dir") == 0) && s.log_dir[0]) {
    put(o, "\"%s\"", s.log_dir);
    return true;
  }
  // Nothing has been appended on this path. The caller counts on that: it now writes the default
  // into the same place, and a partial value would end up in front of it.
  return false;
}

}  // namespace

// The table alone decides which parameters are sent and in what order. A name that stands only in
// the list of own values is never looked up, so a new parameter needs a row in ServerParams as
// well.
int build_server_param(const ShowSetup& s, char* buf, int cap) {
  Out o = {buf, cap, 0};
  put(o, "(server_param ");
  for (const Param& p : ServerParams) {
    put(o, "(%s ", p.name);
    // On true the value is already in the buffer, so only false leaves something to write. With
    // 100 ms steps send_step comes out as (send_step 150), from 1.5 * 100.
    if (!own_server_param(s, p.name, o)) put(o, "%s", p.text);
    put(o, ")");
  }
  put(o, ")");
  return o.len;
}

// Apart from the number of player types and the seed this is fixed text, so a changed spread has
// to be edited in the string itself.
int build_player_param(const ShowSetup& s, char* buf, int cap) {
  // The spreads of the official defaults, from which its player types were drawn.
  Out o = {buf, cap, 0};
  // The seed has 64 bits but is reported modulo 2^32: 4294967301 goes out as 5. The cast makes the
  // argument match %llu whichever type uint64_t is on the platform.
  put(o,
      "(player_param (allow_mult_default_type 0)(catchable_area_l_stretch_max 1.3)(catchable_area_l_stretch_min 1)"
      "(dash_power_rate_delta_max 0)(dash_power_rate_delta_min 0)(effort_max_delta_factor -0.004)"
      "(effort_min_delta_factor -0.004)(extra_stamina_delta_max 50)(extra_stamina_delta_min 0)"
      "(foul_detect_probability_delta_factor 0)(inertia_moment_delta_factor 25)(kick_power_rate_delta_max 0)"
      "(kick_power_rate_delta_min 0)(kick_rand_delta_factor 1)(kickable_margin_delta_max 0.1)"
      "(kickable_margin_delta_min -0.1)(new_dash_power_rate_delta_max 0.0008)(new_dash_power_rate_delta_min -0.0012)"
      "(new_stamina_inc_max_delta_factor -6000)(player_decay_delta_max 0.1)(player_decay_delta_min -0.1)"
      "(player_size_delta_factor -100)(player_speed_max_delta_max 0)(player_speed_max_delta_min 0)"
      "(player_types %d)(pt_max 1)(random_seed %llu)(stamina_inc_max_delta_factor 0)(subs_max 3))",
      PlayerTypes, static_cast<unsigned long long>(s.seed % 4294967296ULL));
  return o.len;
}

// `id` is used as an index into PlayerTypeTable without a check, so the caller must pass one that
// exists there.
int build_player_type(int id, char* buf, int cap) {
  const PlayerType& t = PlayerTypeTable[id];
  Out o = {buf, cap, 0};
  // The arguments must follow the order of the conversions in the string. kick_power_rate is the
  // shared constant and not a column of the table, which agrees with the zero kick_power_rate
  // deltas in the player_param message. The observation distances and noise rates are the same
  // text for every type.
  put(o,
      "(player_type (id %d)(player_speed_max %g)(stamina_inc_max %g)(player_decay %g)(inertia_moment %g)"
      "(dash_power_rate %g)(player_size %g)(kickable_margin %g)(kick_rand %g)(extra_stamina %g)(effort_max %g)"
      "(effort_min %g)(kick_power_rate %g)(foul_detect_probability 0.5)(catchable_area_l_stretch %g)"
      "(unum_far_length 20)(unum_too_far_length 40)(team_far_length 125.096)(team_too_far_length 125.096)"
      "(player_max_observation_length 125.096)(ball_vel_far_length 20)(ball_vel_too_far_length 40)"
      "(ball_max_observation_length 125.096)(flag_chg_far_length 20)(flag_chg_too_far_length 40)"
      "(flag_max_observation_length 125.096)(dist_noise_rate 0.0125)(focus_dist_noise_rate 0.0125)"
      "(land_dist_noise_rate 0.00125)(land_focus_dist_noise_rate 0.00125))",
      id, t.speed_max, t.stamina_inc_max, t.decay, t.inertia_moment, t.dash_power_rate, t.size, t.kickable_margin,
      t.kick_rand, t.extra_stamina, t.effort_max, t.effort_min, KickPowerRate, t.catch_stretch);
  return o.len;
}

// A name's position in the list is its number, so inserting or reordering entries would renumber
// all that follow: kick_off_l is 4 and drop_ball 16. The first entry only fills place 0, and the
// search starts at 1 so that 0 stays free for unknown names.
int playmode_number(const char* name) {
  // clang-format off
  static const char* const Names[] = {
      "", "before_kick_off", "time_over", "play_on", "kick_off_l", "kick_off_r", "kick_in_l", "kick_in_r",
      "free_kick_l", "free_kick_r", "corner_kick_l", "corner_kick_r", "goal_kick_l", "goal_kick_r", "goal_l",
      "goal_r", "drop_ball", "offside_l", "offside_r", "penalty_kick_l", "penalty_kick_r", "first_half_over",
      "pause", "human_judge", "foul_charge_l", "foul_charge_r", "foul_push_l", "foul_push_r",
      "foul_multiple_attack_l", "foul_multiple_attack_r", "foul_ballout_l", "foul_ballout_r", "back_pass_l",
      "back_pass_r", "free_kick_fault_l", "free_kick_fault_r", "catch_fault_l", "catch_fault_r",
      "indirect_free_kick_l", "indirect_free_kick_r", "penalty_setup_l", "penalty_setup_r", "penalty_ready_l",
      "penalty_ready_r", "penalty_taken_l", "penalty_taken_r", "penalty_miss_l", "penalty_miss_r",
      "penalty_score_l", "penalty_score_r", "illegal_defense_l", "illegal_defense_r"};
  // clang-format on
  for (int i = 1; i < static_cast<int>(sizeof Names / sizeof Names[0]); ++i)
    if (std::strcmp(Names[i], name) == 0) return i;
  // Only whole names match, so a mode name with anything added, such as goal_l_1, ends here.
  return 0;
}

// Sides count from 0 in the order of `teams`: with one team present, side 0 gives its name and
// side 1 gives "null".
const char* team_or_null(const Game& g, int side) { return side < g.nteams ? g.teams[side] : "null"; }

// Players are written by side and uniform number, not in the order they have in `g.players`, so a
// slot keeps its place in the frame whoever has joined.
int build_show(const Game& g, int version, char* buf, int cap) {
  Out o = {buf, cap, 0};
  put(o, "(show %d", g.cycle);
  if (version > 0) {
    char mode[32];
    // The frame carries the mode as a number, so the name is only an intermediate step, looked up
    // again by playmode_number.
    playmode_name(g, mode, sizeof mode, false);
    put(o, " (pm %d) (tm %s %s %d %d)", playmode_number(mode), team_or_null(g, 0), team_or_null(g, 1), g.score[0],
        g.score[1]);
  }
  // Version 0 counts as the fullest form here, not the oldest, which is why both tests name it
  // separately. Version 3 gets neither field, 4 gets the capacity only, 5 gets both.
  const bool focus = version == 0 || version >= 5;  // the focus point and the change_focus counter
  const bool capacity = version == 0 || version >= 4;
  put(o, " ((b) ");
  put_number(o, g.ball.x, 4);
  put(o, " ");
  put_number(o, g.ball.y, 4);
  put(o, " ");
  put_number(o, g.ballvel.x, 4);
  put(o, " ");
  put_number(o, g.ballvel.y, 4);
  put(o, ")");
  for (int side = 0; side < 2; ++side)
    for (int unum = 1; unum <= TeamSize; ++unum) {
      // `p` stays null when nobody holds this side and number; the scan stops at the first player
      // who does.
      const Player* p = nullptr;
      for (int i = 0; i < g.nplayers && !p; ++i)
        if (g.players[i].side == side && g.players[i].unum == unum) p = &g.players[i];
      const char s = side == 0 ? 'l' : 'r';
      // Empty slots are written too, so that the frame always has the same number of them. Number
      // 3 stands at x -9 on the left and 9 on the right, both at y -37, with type 0 and state 0.
      if (!p) {
        // An empty slot stands off the field above the top touchline.
        put(o, " ((%c %d) 0 0 %d -37 0 0 0 0 (v h 90)%s (s %g 1 1", s, unum, side == 0 ? -3 * unum : 3 * unum,
            focus ? " (fp 0 0)" : "", StaminaMax);
        // The capacity is the fourth number inside the (s ...) group, so it has to come before the
        // parenthesis that closes it.
        if (capacity) put(o, " %g", StaminaCapacity);
        // Eleven counters, or twelve with the focus one, the same count as for a real player
        // below.
        put(o, ") (c 0 0 0 0 0 0 0 0 0 0 0%s))", focus ? " 0" : "");
        // Everything below dereferences `p`.
        continue;
      }
      // The standing flag is added for every player present and the goalie flag where it applies,
      // on top of the flags already in `p->state`; the player itself is not changed.
      put(o, " ((%c %d) %d 0x%x ", s, unum, p->type, p->state | StateStand | (p->goalie ? StateGoalie : 0u));
      put_number(o, p->pos.x, 4);
      put(o, " ");
      put_number(o, p->pos.y, 4);
      put(o, " ");
      put_number(o, p->vel.x, 4);
      put(o, " ");
      put_number(o, p->vel.y, 4);
      put(o, " ");
      put_number(o, p->body, 3);
      put(o, " ");
      put_number(o, p->neck, 3);
      // The view width and the focus point are fixed text; only the stamina, effort and recovery
      // come from the player.
      put(o, " (v h 90)%s (s %g %g %g", focus ? " (fp 0 0)" : "", p->stamina, p->effort, p->recovery);
      if (capacity) put(o, " %g", p->capacity);
      // Six counters come from the player and five are constant zeros that hold their places. With
      // the focus counter that makes twelve, and a reader going by position depends on it.
      put(o, ") (c %d %d %d %d %d %d 0 0 0 0 0%s))", p->ball_kicks, p->dashes, p->turns, p->catches, p->moves, p->necks,
          focus ? " 0" : "");
    }
  put(o, ")");
  return o.len;
}
