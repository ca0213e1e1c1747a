// The four append-only log files, the tag convention of "err.1", and the
// clocks: wall-clock milliseconds, the thinking stopwatch, the cycle counter.
//
// A failing function logs "name() NN\n" with a time stamp and returns -1;
// its caller logs its own tag, so "err.1" reads from the innermost failure
// outwards.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t LOG_PATH_MAX = 1024;
constexpr size_t LOG_DIR_MAX = LOG_PATH_MAX - 16;  // room for "/" and a file name

// Directory of the log files ("-fe"), default ".". Returns -1 (and keeps the
// old directory) when the name would not leave room for a file name.
int set_log_dir(const char* dir);
const char* get_log_dir();

void log_error(const char* text, int stamp);
void log_stdin(const char* text, int stamp);
void log_flow(const char* text, int stamp);
void log_stdout(const char* text, int stamp);
void log_move(uint32_t move);

// "===> hh:mm:ss.ms <===\n" into a buffer of at least LOG_STAMP_MAX bytes.
constexpr size_t LOG_STAMP_MAX = 64;
void format_log_timestamp(char* buffer);
// The same line for a given moment (seconds since the epoch, milliseconds).
void format_log_timestamp_at(char* buffer, int64_t seconds, unsigned millis);

int64_t clock_ms();

void stopwatch_start();
void stopwatch_reset();
void stopwatch_stop();
double stopwatch_seconds();

uint64_t read_cycle_counter();
