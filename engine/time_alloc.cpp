/*
 * Turns a clock reading into a centisecond allotment for the next move and corrects it when the
 * opponent's move ends a ponder. set_engine_clock hands the reading to one of three rules, picked
 * by timing_type, and cap_to_clock bounds the result before it lands in csec_for_move. The period
 * and sudden-death rules keep fitted curves in globals, so their results also depend on earlier
 * calls.
 */
#include "engine/time_alloc.h"

#include <cmath>
#include <cstdio>

#include "board/position.h"
#include "engine/control.h"
#include "engine/game_history.h"
#include "engine/logs.h"
#include "engine/time_state.h"

int32_t tc_moves = 0;
int32_t tc_base_seconds = 0;
int32_t tc_increment = 0;
uint32_t clock_cs[2] = {0, 0};
int32_t engine_color = 0;
int32_t time_extension_reduce = 0;

int period_refit = 1;
int32_t period_last_alloc = 0;
double period_slope = 0.0;
double period_offset = 0.0;

double sd_M_start = 24, sd_M = 24, sd_M_limit = 60, sd_decay = 30, sd_fit_seconds = 3600, sd_reserve = 180,
       sd_reserve_factor = 5;
double sd_c = 0, sd_p = 0, sd_q = 0, sd_w = 0;

namespace {

int64_t now_cs() { return clock_ms() / 10; }

int32_t trunc32(double x) { return int32_t(std::trunc(x)); }

uint32_t engine_clock() { return clock_cs[engine_color & 1]; }

// Full moves the engine's side has made. "time" comes before the
// opponent's move as often as after it; counted as half the plies, White
// before Black's reply stood one move short, and its first move of a new
// period was planned as the last of the old one: half the clock.
int32_t engine_moves_made() {
  const int32_t plies = game_plies > 0 ? game_plies : 0;
  // After 79 plies with Black to move, White counts (79 + 1) / 2 = 40 moves and Black 39.
  const int32_t ahead = (plies & 1) && the_position.stm != uint32_t(engine_color & 1) ? 1 : 0;
  return (plies + ahead) / 2;
}

}  // namespace

int timing_type() {
  if (tc_moves > 0) return TIMING_MOVES;
  if (tc_increment != 0) return TIMING_INCREMENT;
  return TIMING_SUDDEN_DEATH;
}

void set_time_control(int32_t moves, int32_t base_seconds, int32_t increment) {
  tc_moves = moves;
  tc_base_seconds = base_seconds;
  tc_increment = moves == 0 ? increment : 0;
  char line[160];
  switch (timing_type()) {
    case TIMING_MOVES:
      std::snprintf(line, sizeof line, "Timing type 1: %.0f minut na kazde %d ruchow do wykonania\n",
                    tc_base_seconds / 60.0, tc_moves);
      break;
    case TIMING_INCREMENT:
      std::snprintf(line, sizeof line, "Timing type 2: %d minut na gre plus %d sekund za kazdy wykonany ruch\n",
                    tc_base_seconds / 60, tc_increment);
      break;
    default:
      std::snprintf(line, sizeof line, "Timing type 3: %d minut na cala gre\n", tc_base_seconds / 60);
      break;
  }
  log_stdout(line, 1);
}

// Requires tc_moves above 0, since it divides by it. r moves of the period are done and L remain,
// this one included. With 40 moves, none made and 240000 cs, b is 6000 and the result 8100.
uint32_t allot_period(uint32_t C, int32_t P, int32_t o) {
  const int32_t t = tc_moves;
  const int32_t r = P % t;
  const int32_t L = t - r;
  const uint32_t b = C / uint32_t(L > 1 ? L : 1);
  auto within = [&](double x) { return x / 100.0 * t >= r || x / 100.0 * t >= o; };
  int64_t a;
  if (within(10) && L > 1) {
    period_refit = 1;
    a = b + trunc32(0.35 * b);
  } else if (within(30) && L > 1) {
    period_refit = 1;
    a = b + trunc32(0.5 * b);
  } else if (within(60)) {
    if (L > 1) {
      period_refit = 1;
      a = b + trunc32(0.3 * b);
    } else {
      a = C / 2;
    }
  } else if (L == 1) {
    a = C / 2;
  } else {
    const int32_t N = t + 1 - r;
    // A fitted line is kept while C / N stays at 1500 or more; below that a flat share replaces
    // it.
    if (!(period_refit == 0 && C / uint32_t(N) >= 1500)) {
      double v = period_last_alloc / 3.0;
      if (v < 1500) v = 1500;
      if (v > 2000) v = 2000;
      const double w = 2 * v;
      const double n2 = double(N) * N;
      const double Cd = C;
      if (period_refit == 1) {
        // The line reaches v at index t + 1, and the area under it from r to there is C - v. With
        // t = 40, r = 25, C = 60000 and v = 2000, this move gets 2 * 58000 / 16 - 2000 = 5250.
        period_slope = 2 * (w + v * t - v * r - Cd) / n2;
        period_offset = -2 * (v * r + (v * r - Cd + v) * t - v * r * r - Cd + v) / n2 - v;
      } else {
        period_slope = 0;
        period_offset = Cd / N;
      }
    }
    a = trunc32(r * period_slope + period_offset);
    if (a < 350) a = 350;
    period_refit = 0;
  }
  period_last_alloc = int32_t(a);
  return uint32_t(a);
}

// A stage needs both o and P within its bounds. With 2 s per move, 30000 cs and both counts 0, the
// result is (2000 + 30000) / 29, cut to 1103.
uint32_t allot_increment(uint32_t C, int32_t P, int32_t o) {
  const double I = tc_increment * 100.0;
  double Cp = C;
  if (C < 12000)
    Cp = C * 0.8;
  else if (C < 18000)
    Cp = C * 0.85;
  else if (C < 24000)
    Cp = C * 0.9;
  double a;
  if (o <= 9 && P <= 29) {
    a = (10 * I + Cp) / (29 - o);
  } else if (o <= 19 && P <= 39) {
    a = (10 * I + Cp) / 20;
  } else if (o <= 29 && P <= 49) {
    a = (10 * I + Cp) / ((30 - o) * 0.5 + 15);
  } else if (o <= 39 && P <= 59) {
    a = ((40 - o) * I + Cp) / ((40 - o) * 0.5 + 10);
  } else {
    const double per = I / 100;
    double k1 = per > 0 ? std::fmin(30, 3 * per) / per : 0;
    const double k2 = (o - 40) * (-0.25) + 10;
    double k = k1 > k2 ? k1 : k2;
    if (k <= 0) k = 1;  // far beyond move 100 the second term turns negative
    // The loop cuts h by quarters until the rest covers half an increment or h is at most 250.
    // With I = 3000, Cp = 1600 and k = 2.5, h goes 640, 480, 360, 270, 202.5.
    double h = Cp / k;
    while (h > 250 && 0.5 * I > Cp - h) h = h * 0.75;
    a = h;
  }
  int64_t v = int64_t(std::trunc(a));
  return uint32_t(v < 200 ? 200 : v);
}

// M must not be 1, which would divide by zero. The quadratic part gives 2.6 percent of Tp at move
// 1 and 1.25 percent at M, close to the 1.3 percent where the exponential tail begins. That join
// holds only while sd_decay equals the 30 used here.
void time_model_params(double M, double T, double* c, double* p, double* q, double* w) {
  const double Tp = T > sd_reserve_factor * sd_reserve ? T - sd_reserve : T;
  const double g = (M - 1) * (M - 1);
  *c = 21 * Tp * (11 * M - 411) / (2000 * (1 - M) * g);
  *p = 3 * Tp * (43 * M * M - 1409 * M - 1434) / (1000 * (1 - M) * g);
  *q = 3 * Tp * (86 * M * M - 2895 * M + 9) / (2000 * (M - 1) * g) + 13 * Tp / 500;
  *w = 0.013 * Tp / std::exp(-M / 30);
}

// Takes the first M with c above 0. The sign turns on 11 * M - 411, so 24 passes at once for a
// positive T, while T = 0 runs on to the limit.
double fit_time_model(double T) {
  double M = sd_M_start;
  while (M < sd_M_limit) {
    double c, p, q, w;
    time_model_params(M, T, &c, &p, &q, &w);
    if (c > 0) break;
    M = M + 1;
  }
  return M;
}

double time_curve_point(double h, double M, double c, double p, double q, double w) {
  if (h < M) return -c * h * h + p * h + q;
  return w * std::exp(-h / sd_decay);
}

uint32_t time_for_next_move(int32_t n, uint32_t C, double M, double T, double c, double p, double q, double w) {
  if (n >= sd_M_limit || 100 * T <= sd_reserve_factor * 100 * sd_reserve || C <= 100 * sd_reserve)
    return uint32_t(std::trunc(C * 0.03333333333333333));
  double planned = 0;
  for (int32_t h = 1; h < n; ++h) planned += time_curve_point(h, M, c, p, q, w);
  double x = time_curve_point(n, M, c, p, q, w);
  const double used = 100 * T - C;
  // Overspending scales the move down: with 1000 s planned for the earlier moves and 1250 s gone,
  // x shrinks to 0.8 of itself.
  if (used > 100 * planned && n > 1) x = x * 100 * planned / used;
  const double a = std::trunc(100 * x);
  if (!(a >= 200)) return 200;  // also a curve gone negative or NaN
  return a > 4e9 ? 4000000000u : uint32_t(a);
}

uint32_t allot_sudden_death(uint32_t C, int32_t o) {
  // While either flag is set, the present clock becomes the whole time of a new fit, against which
  // later calls measure spending.
  if (ctl_force || book_at_start) {
    sd_fit_seconds = double(C / 100);
    sd_M = fit_time_model(sd_fit_seconds);
    time_model_params(sd_M, sd_fit_seconds, &sd_c, &sd_p, &sd_q, &sd_w);
    log_flow("Parametry naliczania czasu wyznaczone\n", 1);
    char line[160];
    std::snprintf(line, sizeof line, "M=%d, c=%.2f, p=%.2f, q=%.2f, w=%.2f\n", int(sd_M), sd_c, sd_p, sd_q, sd_w);
    log_flow(line, 0);
  }
  return time_for_next_move(o + 1, C, sd_M, sd_fit_seconds, sd_c, sd_p, sd_q, sd_w);
}

// With C = 1000 the cap is 900; with C = 40 the reserve exceeds the clock, so the cap is 40 / 20 =
// 2.
uint32_t cap_to_clock(uint32_t allotment, uint32_t C) {
  const uint32_t reserve = C / 10 > 50 ? C / 10 : 50;
  uint32_t cap = C > reserve ? C - reserve : 0;
  if (cap < C / CLOCK_SHARE) cap = C / CLOCK_SHARE;
  return allotment < cap ? allotment : cap;
}

void set_engine_clock(int64_t centiseconds) {
  if (centiseconds < 0) centiseconds = 0;
  if (centiseconds > INT32_MAX) centiseconds = INT32_MAX;
  ctl_clocks_known = 1;
  clock_cs[engine_color & 1] = uint32_t(centiseconds);
  // While pondering the start stays put, because ponder_hit_adjust measures the pondering time
  // from it.
  if (!ctl_pondering) move_start_cs = now_cs();
  const uint32_t C = engine_clock();
  const int32_t P = game_plies / 2;
  const int32_t o = moves_out_of_book;
  uint32_t a;
  switch (timing_type()) {
    case TIMING_MOVES: a = allot_period(C, engine_moves_made(), o); break;
    case TIMING_INCREMENT: a = allot_increment(C, P, o); break;
    default: a = allot_sudden_death(C, o); break;
  }
  csec_for_move = cap_to_clock(a, C);
  char line[160];
  std::snprintf(line, sizeof line, "Liczba sekund na kolejny ruch: %d %d %d %d ", int(csec_for_move / 100), tc_moves,
                game_plies, o);
  log_stdout(line, 1);
}

void set_engine_color(int32_t colour) {
  // Read before engine_color changes, since engine_clock picks its slot by it.
  const uint32_t own = engine_clock();
  engine_color = colour & 1;
  clock_cs[engine_color] = own;
}

int clock_above_minutes(int n) { return engine_clock() > uint32_t(n) * 6000u ? 1 : 0; }

// Allotments up to 700 are not raised; 2000 becomes 3000. The start is reset last, so time spent
// pondering does not count.
void ponder_miss_adjust() {
  uint32_t a = csec_for_move;
  if (a >= 701 && a <= 3000) {
    a = a + uint32_t(trunc32(0.5 * a));
    time_extension_reduce = 16;
  } else if (a >= 3001 && a <= 4000) {
    a = a + uint32_t(trunc32(0.4 * a));
    time_extension_reduce = 25;
  } else if (a > 4000) {
    a = a + uint32_t(std::trunc(0.3 * a));
    time_extension_reduce = 35;
  }
  if (ctl_clocks_known) a = cap_to_clock(a, engine_clock());
  csec_for_move = a;
  char line[128];
  std::snprintf(line, sizeof line, "Zmodyfikowana liczba sekund na ruch b): %d \n", int(a / 100));
  log_flow(line, 1);
  move_start_cs = now_cs();
}

void ponder_hit_adjust(int big_ext) {
  const double a = csec_for_move;
  if (double(now_cs() - move_start_cs) > 1.35 * a || big_ext) {
    if (double(now_cs() - move_start_cs) <= 1.15 * a) time_extension_reduce = 18;
    return;
  }
  const int64_t e = now_cs() - move_start_cs;
  char line[160];
  if (double(e) > a) {
    // With a = 1000 and e = 1100, x is 350 - 100 = 250, so 850 counts as used and 150 is left.
    const int64_t x = int64_t(std::trunc(0.35 * a - double(e - int64_t(csec_for_move))));
    if (x >= 0) {
      move_start_cs += x;
      std::snprintf(line, sizeof line, "Zmodyfikowana liczba sekund na ruch c): %d+%d=%d \n", int(csec_for_move / 100),
                    int(x / 100), int(csec_for_move / 100 + x / 100));
      log_flow(line, 1);
    }
    return;
  }
  // Forty percent of the pondering is forgiven. With a = 1000 and e = 500 the start moves by 200
  // and the allotment grows by 250 - 200 = 50, before the cap.
  const int64_t s = int64_t(std::trunc(0.4 * double(e)));
  move_start_cs += s;
  if (0.25 * a > double(s)) {
    uint32_t na = csec_for_move + uint32_t(std::trunc(0.25 * a - double(s)));
    if (ctl_clocks_known) na = cap_to_clock(na, engine_clock());
    csec_for_move = na;
    std::snprintf(line, sizeof line, "Zmodyfikowana liczba sekund na ruch a): %d \n", int(csec_for_move / 100));
    log_flow(line, 1);
  }
}
