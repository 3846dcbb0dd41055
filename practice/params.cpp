// The practice server's parameters: the one list the server parameter message
// is written from, the player types, and the other parameter messages.
#include "params.h"

#include "field.h"
#include "text.h"

// The row index is the type's id, and the columns follow the fields of PlayerType, so a swapped
// pair would still compile. Row 0 repeats default constants as literals, such as StaminaRecovery
// 45 and PlayerDecay 0.4; a change to those does not reach this table. Columns are traded by the
// factors in build_player_param: in row 1 the decay lies 0.063529 below 0.4, and 25 times that
// taken from the default inertia moment 5 gives 3.41177. In each row effort_min is 0.4 below
// effort_max.
const PlayerType PlayerTypeTable[PlayerTypeCount] = {
    {1.05, 45, 0.4, 5, 0.006, 0.3, 0.7, 0.1, 50, 1, 0.6, 1},
    {1.05, 45.1652, 0.336471, 3.41177, 0.00597246, 0.3, 0.725072, 0.125072, 77.3062, 0.890775, 0.490775, 1.2576},
    {1.05, 42.8676, 0.386848, 4.67121, 0.0063554, 0.3, 0.714411, 0.114411, 64.2075, 0.94317, 0.54317, 1.17124},
    {1.05, 40.5841, 0.405257, 5.13143, 0.00673599, 0.3, 0.622956, 0.022956, 73.1237, 0.907505, 0.507505, 1.09795},
    {1.05, 50.4761, 0.42058, 5.51451, 0.00508731, 0.3, 0.684041, 0.0840414, 74.0061, 0.903976, 0.503976, 1.29563},
    {1.05, 41.69, 0.452005, 6.30012, 0.00655167, 0.3, 0.658697, 0.0586967, 93.7529, 0.824988, 0.424988, 1.10833},
    {1.05, 44.8431, 0.333694, 3.34234, 0.00602615, 0.3, 0.708012, 0.108012, 54.8154, 0.980738, 0.580738, 1.13894},
    {1.05, 42.2173, 0.306958, 2.67396, 0.00646378, 0.3, 0.776422, 0.176422, 65.2481, 0.939008, 0.539008, 1.03386},
    {1.05, 43.2459, 0.411108, 5.27769, 0.00629235, 0.3, 0.680313, 0.0803133, 72.7455, 0.909018, 0.509018, 1.24804},
    {1.05, 45.093, 0.475277, 6.88192, 0.0059845, 0.3, 0.793494, 0.193494, 75.4847, 0.898061, 0.498061, 1.25455},
    {1.05, 44.3506, 0.408447, 5.21117, 0.00610824, 0.3, 0.761871, 0.161871, 50.5077, 0.997969, 0.597969, 1.02628},
    {1.05, 45.3329, 0.319026, 2.97565, 0.00594452, 0.3, 0.677036, 0.0770358, 72.04, 0.91184, 0.51184, 1.22442},
    {1.05, 41.6974, 0.417818, 5.44544, 0.00655043, 0.3, 0.756201, 0.156201, 96.8087, 0.812765, 0.412765, 1.054},
    {1.05, 50.9873, 0.43341, 5.83524, 0.00500211, 0.3, 0.641916, 0.0419162, 86.4698, 0.854121, 0.454121, 1.28244},
    {1.05, 47.3393, 0.397228, 4.93071, 0.00561011, 0.3, 0.72818, 0.12818, 95.2639, 0.818945, 0.418945, 1.28686},
    {1.05, 50.1772, 0.421245, 5.53113, 0.00513714, 0.3, 0.679976, 0.0799758, 69.4373, 0.922251, 0.522251, 1.09068},
    {1.05, 46.2378, 0.304571, 2.61427, 0.0057937, 0.3, 0.782418, 0.182418, 50.725, 0.9971, 0.5971, 1.21327},
    {1.05, 48.9884, 0.441928, 6.04821, 0.00533526, 0.3, 0.641535, 0.0415346, 75.0938, 0.899625, 0.499625, 1.13616},
};

namespace {

// One server parameter: a value the practice server plays by (a constant or a
// setting), or the official default of one it does not play by.
struct ServerParam {
  // Written as it stands after the opening parenthesis, so it has to be the exact name that
  // readers of the message look for.
  const char* name;
  // Decides which of the members below is read. The helper functions leave the others null or 0,
  // so a wrong kind would print a null text or call a null function.
  enum Kind { Text, Number, Setting, LogDir } kind;
  // Copied into the message unchanged, so a string value has to carry its own quotation marks, and
  // a number such as 0.00125 goes out exactly as typed.
  const char* text;  // Text; LogDir without a log directory
  // Whole constants such as CatchBanSteps are widened to double, and %g prints them without a
  // decimal point: 5 stays 5.
  double number;     // Number
  // A plain function pointer, which a lambda converts to only if it captures nothing, so a setting
  // has to be worked out from the ServerSetup it is handed.
  double (*setting)(const ServerSetup&);
};

// This helper and the three after it keep the kind and its member in agreement: a row built
// through them cannot claim one kind and fill the member of another.
constexpr ServerParam text(const char* name, const char* t) { return {name, ServerParam::Text, t, 0, nullptr}; }
// Takes the constant the rules themselves use, so the message follows when it changes: BallDecay
// is both applied in game_step and reported as ball_decay.
constexpr ServerParam number(const char* name, double v) { return {name, ServerParam::Number, nullptr, v, nullptr}; }
// The value is worked out when the message is built, not when the table is, because the port, the
// step length and the log switches are known only from the ServerSetup.
constexpr ServerParam setting(const char* name, double (*of)(const ServerSetup&)) {
  return {name, ServerParam::Setting, nullptr, 0, of};
}
// The text t is the fallback for an empty log directory and brings its own quotation marks; a real
// directory gets them in build_server_param.
constexpr ServerParam log_dir(const char* name, const char* t) { return {name, ServerParam::LogDir, t, 0, nullptr}; }

// Every server parameter the official server reports, in its order.
const ServerParam ServerParams[] = {
    text("audio_cut_dist", "50"),
    text("auto_mode", "1"),
    number("back_dash_rate", BackDashRate),
    text("back_passes", "1"),
    number("ball_accel_max", BallAccelMax),
    number("ball_decay", BallDecay),
    number("ball_rand", BallRand),
    number("ball_size", BallSize),
    number("ball_speed_max", BallSpeedMax),
    number("ball_stuck_area", BallStuckArea),
    text("ball_weight", "0.2"),
    number("catch_ban_cycle", CatchBanSteps),
    text("catch_probability", "1"),
    number("catchable_area_l", CatchLength),
    number("catchable_area_w", 2 * CatchHalfWidth),
    text("ckick_margin", "1"),
    text("clang_advice_win", "1"),
    text("clang_define_win", "1"),
    text("clang_del_win", "1"),
    text("clang_info_win", "1"),
    text("clang_mess_delay", "50"),
    text("clang_mess_per_cycle", "1"),
    text("clang_meta_win", "1"),
    text("clang_rule_win", "1"),
    text("clang_win_size", "300"),
    text("coach", "0"),
    text("coach_msg_file", "\"\""),
    setting("coach_port", [](const ServerSetup& s) { return s.port + 1.0; }),
    text("coach_w_referee", "0"),
    text("connect_wait", "100"),
    text("control_radius", "2"),
    text("dash_angle_step", "1"),
    number("dash_power_rate", DashPowerRate),
    text("dist_noise_rate", "0.0125"),
    number("drop_ball_time", DropBallSteps),
    number("effort_dec", EffortDec),
    number("effort_dec_thr", EffortDecThr),
    number("effort_inc", EffortInc),
    number("effort_inc_thr", EffortIncThr),
    text("effort_init", "1"),
    text("effort_min", "0.6"),
    text("extra_half_time", "100"),
    number("extra_stamina", ExtraStamina),
    text("fixed_teamname_l", "\"\""),
    text("fixed_teamname_r", "\"\""),
    text("focus_dist_noise_rate", "0.0125"),
    text("forbid_kick_off_offside", "1"),
    text("foul_cycles", "5"),
    text("foul_detect_probability", "0.5"),
    text("foul_exponent", "10"),
    text("free_kick_faults", "1"),
    text("freeform_send_period", "20"),
    text("freeform_wait_period", "600"),
    text("fullstate_l", "0"),
    text("fullstate_r", "0"),
    setting("game_log_compression", [](const ServerSetup& s) { return s.compression ? 1.0 : 0; }),
    text("game_log_dated", "1"),
    log_dir("game_log_dir", "\"./\""),
    text("game_log_fixed", "0"),
    text("game_log_fixed_name", "\"rcssserver\""),
    text("game_log_version", "6"),
    setting("game_logging", [](const ServerSetup& s) { return s.logs ? 1.0 : 0; }),
    text("game_over_wait", "100"),
    number("goal_width", 2 * GoalHalfWidth),
    number("goalie_max_moves", GoalieHeldMoves),
    text("golden_goal", "0"),
    setting("half_time", [](const ServerSetup& s) { return HalfTimeCycle * s.step_ms / 1000.0; }),
    text("hear_decay", "1"),
    text("hear_inc", "1"),
    text("hear_max", "1"),
    text("illegal_defense_dist_x", "16.5"),
    text("illegal_defense_duration", "20"),
    text("illegal_defense_number", "0"),
    text("illegal_defense_width", "40.32"),
    number("inertia_moment", InertiaMoment),
    text("keepaway", "0"),
    text("keepaway_length", "20"),
    text("keepaway_log_dated", "1"),
    text("keepaway_log_dir", "\"./\""),
    text("keepaway_log_fixed", "0"),
    text("keepaway_log_fixed_name", "\"rcssserver\""),
    text("keepaway_logging", "1"),
    text("keepaway_start", "-1"),
    text("keepaway_width", "20"),
    text("kick_off_wait", "100"),
    number("kick_power_rate", KickPowerRate),
    number("kick_rand", KickRand),
    text("kick_rand_factor_l", "1"),
    text("kick_rand_factor_r", "1"),
    number("kickable_margin", KickableMargin),
    text("land_dist_noise_rate", "0.00125"),
    text("land_focus_dist_noise_rate", "0.00125"),
    text("landmark_file", "\"~/.rcssserver-landmark.xml\""),
    text("log_date_format", "\"%Y%m%d%H%M%S-\""),
    text("log_times", "0"),
    text("max_back_tackle_power", "0"),
    text("max_catch_angle", "90"),
    text("max_dash_angle", "180"),
    text("max_dash_power", "100"),
    text("max_goal_kicks", "3"),
    text("max_monitors", "-1"),
    text("max_tackle_power", "100"),
    text("maxmoment", "180"),
    number("maxneckang", NeckMax),
    text("maxneckmoment", "180"),
    text("maxpower", "100"),
    text("min_catch_angle", "-90"),
    text("min_dash_angle", "-180"),
    text("min_dash_power", "0"),
    text("minmoment", "-180"),
    number("minneckang", -NeckMax),
    text("minneckmoment", "-180"),
    text("minpower", "-100"),
    text("nr_extra_halfs", "2"),
    text("nr_normal_halfs", "2"),
    number("offside_active_area_size", OffsideArea),
    number("offside_kick_margin", KickOffMargin),
    setting("olcoach_port", [](const ServerSetup& s) { return s.port + 2.0; }),
    text("old_coach_hear", "0"),
    text("pen_allow_mult_kicks", "1"),
    text("pen_before_setup_wait", "10"),
    text("pen_coach_moves_players", "1"),
    text("pen_dist_x", "42.5"),
    text("pen_max_extra_kicks", "5"),
    text("pen_max_goalie_dist_x", "14"),
    text("pen_nr_kicks", "5"),
    text("pen_random_winner", "0"),
    text("pen_ready_wait", "10"),
    text("pen_setup_wait", "70"),
    text("pen_taken_wait", "150"),
    text("penalty_shoot_outs", "1"),
    number("player_accel_max", PlayerAccelMax),
    number("player_decay", PlayerDecay),
    number("player_rand", PlayerRand),
    number("player_size", PlayerSize),
    number("player_speed_max", PlayerSpeedMax),
    text("player_speed_max_min", "0.75"),
    text("player_weight", "60"),
    text("point_to_ban", "5"),
    text("point_to_duration", "20"),
    setting("port", [](const ServerSetup& s) { return static_cast<double>(s.port); }),
    text("prand_factor_l", "1"),
    text("prand_factor_r", "1"),
    text("profile", "0"),
    text("proper_goal_kicks", "0"),
    text("quantize_step", "0.1"),
    text("quantize_step_l", "0.01"),
    text("record_messages", "0"),
    number("recover_dec", RecoverDec),
    number("recover_dec_thr", RecoverDecThr),
    text("recover_init", "1"),
    number("recover_min", RecoverMin),
    text("recv_step", "10"),
    text("red_card_probability", "0"),
    text("say_coach_cnt_max", "128"),
    text("say_coach_msg_size", "128"),
    text("say_msg_size", "10"),
    text("send_comms", "0"),
    setting("send_step", [](const ServerSetup& s) { return 1.5 * s.step_ms; }),
    text("send_vi_step", "100"),
    setting("sense_body_step", [](const ServerSetup& s) { return double(s.step_ms); }),
    number("side_dash_rate", SideDashRate),
    setting("simulator_step", [](const ServerSetup& s) { return double(s.step_ms); }),
    text("slow_down_factor", "1"),
    text("slowness_on_top_for_left_team", "1"),
    text("slowness_on_top_for_right_team", "1"),
    number("stamina_capacity", StaminaCapacity),
    number("stamina_inc_max", StaminaRecovery),
    number("stamina_max", StaminaMax),
    text("start_goal_l", "0"),
    text("start_goal_r", "0"),
    text("stopped_ball_vel", "0.01"),
    text("synch_micro_sleep", "1"),
    text("synch_mode", "0"),
    text("synch_offset", "60"),
    text("synch_see_offset", "0"),
    text("tackle_back_dist", "0"),
    text("tackle_cycles", "10"),
    text("tackle_dist", "2"),
    text("tackle_exponent", "6"),
    text("tackle_power_rate", "0.027"),
    text("tackle_rand_factor", "2"),
    text("tackle_width", "1.25"),
    text("team_actuator_noise", "0"),
    text("team_l_start", "\"\""),
    text("team_r_start", "\"\""),
    text("text_log_compression", "0"),
    text("text_log_dated", "1"),
    log_dir("text_log_dir", "\"./\""),
    text("text_log_fixed", "0"),
    text("text_log_fixed_name", "\"rcssserver\""),
    setting("text_logging", [](const ServerSetup& s) { return s.logs ? 1.0 : 0; }),
    text("use_offside", "1"),
    text("verbose", "0"),
    number("visible_angle", 2 * ViewHalfAngle),
    number("visible_distance", CloseDistance),
    text("wind_ang", "0"),
    text("wind_dir", "0"),
    text("wind_force", "0"),
    text("wind_none", "0"),
    text("wind_rand", "0"),
    text("wind_random", "0"),
};

}  // namespace

// Turns the table into one nested list, (server_param (name value)(name value) and so on), and
// returns the length counted in the Out. The row order is the message order, so a new parameter
// belongs at its proper place in the table, not simply at the end. s.log_dir must not be null,
// since its first character is read without a test.
int build_server_param(const ServerSetup& s, char* buf, int cap) {
  Out o = {buf, cap, 0};
  put(o, "(server_param ");
  for (const ServerParam& p : ServerParams) {
    put(o, "(%s ", p.name);
    switch (p.kind) {
      // The text goes in as an argument, not as the format: log_date_format holds percent signs
      // that would otherwise be read as conversions.
      case ServerParam::Text: put(o, "%s", p.text); break;
      // %g keeps six significant digits, enough for stamina_capacity at 130600; a constant of a
      // million or more would turn to exponent form, 1234567 becoming 1.23457e+06.
      case ServerParam::Number: put(o, "%g", p.number); break;
      // Times scale with the step: at step_ms 100, half_time is 3000 * 100 / 1000 = 300 and
      // send_step is 150; at step_ms 10 they are 30 and 15. With port 6000, coach_port comes out
      // as 6001 and olcoach_port as 6002.
      case ServerParam::Setting: put(o, "%g", p.setting(s)); break;
      case ServerParam::LogDir:
        // An empty directory stands for a server that writes no logs; the parameter is still
        // reported, with its row's default, so the list keeps the same names either way. A
        // directory given as logs is written with quotation marks around it, which only this
        // branch adds.
        if (s.log_dir[0])
          put(o, "\"%s\"", s.log_dir);
        else
          put(o, "%s", p.text);
        break;
    }
    // Closes the pair opened before the switch, whatever its kind, so a case has to write the
    // value and nothing more.
    put(o, ")");
  }
  // Closes the server_param list itself; without it the parentheses would not balance.
  put(o, ")");
  return o.len;
}

// Of the setup only the seed is used here. The spreads are fixed text, so editing PlayerTypeTable
// does not change them.
int build_player_param(const ServerSetup& s, char* buf, int cap) {
  // The spreads of the official defaults, from which its player types were drawn.
  Out o = {buf, cap, 0};
  // The seed is reported modulo 2 to the 32nd, so 4294967297 goes out as 1 while s.seed keeps its
  // full value. The cast matches %llu, since uint64_t may be a different type of the same width.
  // PlayerTypes equals the table's size, so the reported count agrees with the ids
  // build_player_type can write.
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

// The id has to be from 0 to PlayerTypeCount - 1, which is 17, as it indexes the table without a
// check. One call writes one type, so reporting them all takes a call for each id.
int build_player_type(int id, char* buf, int cap) {
  const PlayerType& t = PlayerTypeTable[id];
  Out o = {buf, cap, 0};
  // The arguments have to follow the conversions, one %d and then thirteen %g; two swapped doubles
  // would still compile. Their order is that of the fields of PlayerType, except that
  // KickPowerRate, the same for every type, stands between effort_min and catch_stretch. The
  // table's values have at most six significant digits, so %g prints them as typed: id 1 gives
  // (player_decay 0.336471). What has no conversion, such as the lengths and the noise rates, is
  // the same text for each type.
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
