// Time allocation: how many centiseconds the engine means to spend on its
// next move, from the time control ("level") and its clock ("time"), and
// the adjustments when the opponent's move arrives while it ponders.
#pragma once

#include <cstdint>

// Time control of "level".
extern int32_t tc_moves;         // moves per period; 0 = no periods
extern int32_t tc_base_seconds;  // base time; only logged
extern int32_t tc_increment;     // seconds added per move (only without periods)

enum : int { TIMING_MOVES = 1, TIMING_INCREMENT = 2, TIMING_SUDDEN_DEATH = 3 };
int timing_type();

extern uint32_t clock_cs[2];    // clocks in centiseconds; only engine_color's is written
extern int32_t engine_color;    // the side the engine plays; its slot of clock_cs holds the engine's clock
// Gives the engine another side. Its clock goes along: a front end sends
// "time" before it settles the side (xboard: black, time, otim, white, go),
// and the clock is the engine's whichever side it then plays.
void set_engine_color(int32_t colour);
// Percentage by which the root search's time extensions are cut after a
// ponder miss or a late hit.
extern int32_t time_extension_reduce;

// Moves-per-period model.
extern int period_refit;
extern int32_t period_last_alloc;
extern double period_slope, period_offset;

// Sudden-death model.
extern double sd_M_start, sd_M, sd_M_limit, sd_decay, sd_fit_seconds, sd_reserve, sd_reserve_factor;
extern double sd_c, sd_p, sd_q, sd_w;

// "level": stores the time control and logs the timing line.
void set_time_control(int32_t moves, int32_t base_seconds, int32_t increment);
// "time": the engine's clock (negative counts as 0), the move's start when
// not pondering, then the allotment, logged.
void set_engine_clock(int64_t centiseconds);

// The rules of the three timing types for clock C, P full moves played (for
// periods: by the engine's side) and o moves out of book. They update their
// models and return the allotment before the clock cap.
uint32_t allot_period(uint32_t C, int32_t P, int32_t o);
uint32_t allot_increment(uint32_t C, int32_t P, int32_t o);
uint32_t allot_sudden_death(uint32_t C, int32_t o);

// The sudden-death curve.
void time_model_params(double M, double T, double* c, double* p, double* q, double* w);
double fit_time_model(double T);
double time_curve_point(double h, double M, double c, double p, double q, double w);
uint32_t time_for_next_move(int32_t n, uint32_t C, double M, double T, double c, double p, double q, double w);

// Never plan to use more than the clock holds less a reserve of
// max(50 cs, a tenth of the clock): minimums and raises can exceed a small
// clock. Where the reserve would take the whole clock, a share of
// 1/CLOCK_SHARE of it is still there to be spent: a move is always searched,
// and spending such a share each move never empties the clock.
constexpr uint32_t CLOCK_SHARE = 20;
uint32_t cap_to_clock(uint32_t allotment, uint32_t C);

// 1 when the engine's clock holds more than n minutes.
int clock_above_minutes(int n);

// The opponent's move arrived while pondering and was not the predicted
// one (or the ponder search had ended): a longer think, logged.
void ponder_miss_adjust();
// The predicted move arrived while the ponder search runs: the time already
// spent pondering partly counts as used. big_ext: the root search made a big
// extension while pondering.
void ponder_hit_adjust(int big_ext);
