// The four append-only log files, the tag convention of "err.1", and the
// clocks: wall-clock milliseconds, the thinking stopwatch, the cycle counter.
//
// A failing function logs "name() NN\n" with a time stamp and returns -1;
// its caller logs its own tag, so "err.1" reads from the innermost failure
// outwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// A log file's path, "dir/name" with its NUL, must fit in this many bytes.
constexpr size_t LOG_PATH_MAX = 1024;
// Longest directory name that still leaves room for "/stdout.1" and the NUL.
constexpr size_t LOG_DIR_MAX = LOG_PATH_MAX - sizeof("/stdout.1");

// Directory of the log files ("-fe"), default ".". A name longer than
// LOG_DIR_MAX is refused, never cut: returns -1, keeps the old directory and
// sets *why (when given) to a message the caller can print.
int set_log_dir(const char* dir, const char** why = nullptr);
const char* get_log_dir();
// Whether every log file can be written in the log directory: each is
// opened for appending as a write opens it, and made when it is missing.
// 0, or -1 with the folder or file that refuses and the reason in buf.
// Leaves errno as it was.
int log_dir_problem(char* buf, size_t size);

void log_error(const char* text, int stamp);
void log_stdin(const char* text, int stamp);
void log_flow(const char* text, int stamp);
void log_stdout(const char* text, int stamp);
void log_move(uint32_t move);

// "===> hh:mm:ss.ms <===\n" in local time, milliseconds without leading
// zeros; LOG_STAMP_MAX bytes always suffice.
constexpr size_t LOG_STAMP_MAX = 64;
void format_log_timestamp(char* buffer, size_t size);
// The same line for a given moment (seconds since the epoch, milliseconds).
void format_log_timestamp_at(char* buffer, size_t size, int64_t seconds, unsigned millis);

// Milliseconds of the monotonic clock: elapsed times only, no calendar.
int64_t clock_ms();
// The same monotonic clock in microseconds, for spans shorter than a
// millisecond; never faked.
int64_t clock_us();
// The clock clock_ms reads; tests put a fake one in (nullptr: the real one).
using clock_ms_source = int64_t (*)();
void set_clock_ms_source(clock_ms_source source);

// Whole-second stopwatch of the thinking output (calendar seconds).
struct stopwatch_state {
  int running;
  time_t start;
  time_t stop;
};
extern stopwatch_state the_stopwatch;

void stopwatch_start();
void stopwatch_reset();
void stopwatch_stop();
double stopwatch_seconds();

uint64_t read_cycle_counter();
