#include "engine/logs.h"

#include <sys/time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/text.h"

namespace {

char log_dir[LOG_DIR_MAX] = ".";

// One write: open for appending, unbuffered, optional stamp, text, flush,
// force to disk, close. A file that cannot be opened is skipped silently:
// logging must never stop the engine.
void append_log(const char* file, const char* text, int stamp) {
  char path[LOG_PATH_MAX];
  int n = std::snprintf(path, sizeof path, "%s/%s", log_dir, file);
  if (n < 0 || size_t(n) >= sizeof path) return;
  FILE* f = std::fopen(path, "a+");
  if (!f) return;
  std::setvbuf(f, nullptr, _IONBF, 0);
  if (stamp) {
    char line[LOG_STAMP_MAX];
    format_log_timestamp(line);
    std::fputs(line, f);
  }
  std::fputs(text, f);
  std::fflush(f);
  fsync(fileno(f));
  std::fclose(f);
}

bool stopwatch_running = false;
time_t stopwatch_start_time = 0;
time_t stopwatch_stop_time = 0;

}  // namespace

int set_log_dir(const char* dir) {
  size_t len = strnlen(dir, LOG_DIR_MAX);
  if (len >= LOG_DIR_MAX) return -1;
  std::memcpy(log_dir, dir, len + 1);
  return 0;
}
const char* get_log_dir() { return log_dir; }

void log_error(const char* text, int stamp) {
  int err = errno;
  errno = 0;
  // The message may be long (a received line); the entry is cut to a
  // bounded size rather than overrunning.
  char entry[2048];
  std::snprintf(entry, sizeof entry, "-- perror(): %s -- %s ", std::strerror(err), text);
  append_log("err.1", entry, stamp);
  errno = 0;
}

void log_stdin(const char* text, int stamp) {
  int saved = errno;
  char line[1024];
  std::snprintf(line, sizeof line, "%s\n", text);
  append_log("stdin.1", line, stamp);
  errno = saved;
}

void log_flow(const char* text, int stamp) {
  int saved = errno;
  append_log("flow.1", text, stamp);
  errno = saved;
}

void log_stdout(const char* text, int stamp) {
  int saved = errno;
  append_log("stdout.1", text, stamp);
  errno = saved;
}

void log_move(uint32_t move) {
  char coord[16];
  char line[152];
  std::snprintf(line, sizeof line, "move %s\n", move2coord(move, coord));
  log_flow(line, 0);
}

void format_log_timestamp_at(char* buffer, int64_t seconds, unsigned millis) {
  time_t t = time_t(seconds);
  char when[32];
  // ctime's "Www Mmm dd hh:mm:ss yyyy\n": the clock time from position 11.
  const char* c = ctime_r(&t, when);
  std::snprintf(buffer, LOG_STAMP_MAX, "===> %.8s.%hu <===\n", c ? c + 11 : "??:??:??",
                static_cast<unsigned short>(millis));
}

void format_log_timestamp(char* buffer) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  format_log_timestamp_at(buffer, tv.tv_sec, unsigned(tv.tv_usec / 1000));
}

// Monotonic: a system-time adjustment in mid-game must not move the clock.
int64_t clock_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void stopwatch_start() {
  if (stopwatch_running) return;
  stopwatch_running = true;
  stopwatch_start_time = std::time(nullptr);
}
void stopwatch_reset() { stopwatch_running = false; }
void stopwatch_stop() {
  if (!stopwatch_running) return;
  stopwatch_stop_time = std::time(nullptr);
  stopwatch_running = false;
}
double stopwatch_seconds() {
  if (stopwatch_running) return std::difftime(std::time(nullptr), stopwatch_start_time);
  return std::difftime(stopwatch_stop_time, stopwatch_start_time);
}

uint64_t read_cycle_counter() { return __rdtsc(); }
