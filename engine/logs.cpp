#include "engine/logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/text.h"

stopwatch_state the_stopwatch = {0, 0, 0};

namespace {

char log_dir[LOG_DIR_MAX + 1] = ".";

// One write: open for appending, unbuffered, optional stamp, text, flush,
// force to disk, close. A file that cannot be opened is skipped silently:
// logging must never stop the engine. The text goes straight to the stream,
// so no entry is ever cut to fit a buffer.
__attribute__((format(printf, 3, 4))) void append_log(const char* file, int stamp, const char* fmt, ...) {
  char path[LOG_PATH_MAX];
  int n = std::snprintf(path, sizeof path, "%s/%s", log_dir, file);
  if (n < 0 || size_t(n) >= sizeof path) return;
  FILE* f = std::fopen(path, "a+");
  if (!f) return;
  std::setvbuf(f, nullptr, _IONBF, 0);
  if (stamp) {
    char line[LOG_STAMP_MAX];
    format_log_timestamp(line, sizeof line);
    std::fputs(line, f);
  }
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(f, fmt, ap);
  va_end(ap);
  // Flushed and closed at once, so the entry is in the system's hands even if
  // the engine dies right after. No fsync: it guards only against the machine
  // itself going down, and at about 5 ms a line it cost whole seconds of
  // clock in fast games.
  std::fflush(f);
  std::fclose(f);
}

}  // namespace

int set_log_dir(const char* dir, const char** why) {
  if (!dir) {
    if (why) *why = "no log directory given";
    return -1;
  }
  size_t len = strnlen(dir, LOG_DIR_MAX + 1);
  if (len > LOG_DIR_MAX) {
    if (why) *why = "log directory name too long: a log file path must fit in 1024 bytes";
    return -1;
  }
  std::memcpy(log_dir, dir, len + 1);
  return 0;
}
const char* get_log_dir() { return log_dir; }

int log_dir_problem(char* buf, size_t size) {
  static const char* const files[] = {"err.1", "stdin.1", "flow.1", "stdout.1"};
  const int saved = errno;
  // "-fe /" leaves an empty name: the logs go to "/err.1" and so on.
  const char* dir = log_dir[0] ? log_dir : "/";
  int rc = 0;
  struct stat st;
  if (stat(dir, &st) == 0 && !S_ISDIR(st.st_mode)) {
    // A file's mode bits would otherwise be read as the folder's.
    std::snprintf(buf, size, "%s is not a folder", dir);
    rc = -1;
  } else if (access(dir, X_OK) != 0) {
    if (errno == ENOENT)
      std::snprintf(buf, size, "the folder %s does not exist", dir);
    else
      std::snprintf(buf, size, "the folder %s cannot be entered: %s", dir, std::strerror(errno));
    rc = -1;
  }
  for (const char* file : files) {
    if (rc < 0) break;
    char path[LOG_PATH_MAX];
    std::snprintf(path, sizeof path, "%s/%s", log_dir, file);
    // What each write will do: open for appending, making the file when it
    // is missing. The folder's mode bits alone do not tell (root passes
    // them where no file can be made, as in /proc). Not blocking: an err.1
    // that is a pipe must not hold the start.
    const bool existed = stat(path, &st) == 0;
    const int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      continue;
    }
    const int err = errno;
    if (existed)
      std::snprintf(buf, size, "%s cannot be written: %s", path, std::strerror(err));
    else if (access(dir, W_OK) != 0)
      std::snprintf(buf, size, "the folder %s cannot be written: %s", dir, std::strerror(errno));
    else
      std::snprintf(buf, size, "%s cannot be made: %s", path, std::strerror(err));
    rc = -1;
  }
  errno = saved;
  return rc;
}

void log_error(const char* text, int stamp) {
  int err = errno;
  errno = 0;
  append_log("err.1", stamp, "-- perror(): %s -- %s ", std::strerror(err), text);
  // The file calls may have set errno again; the next entry must see only
  // what happened after this one.
  errno = 0;
}

void log_stdin(const char* text, int stamp) {
  int saved = errno;
  append_log("stdin.1", stamp, "%s\n", text);
  errno = saved;
}

void log_flow(const char* text, int stamp) {
  int saved = errno;
  append_log("flow.1", stamp, "%s", text);
  errno = saved;
}

void log_stdout(const char* text, int stamp) {
  int saved = errno;
  append_log("stdout.1", stamp, "%s", text);
  errno = saved;
}

void log_move(uint32_t move) {
  char coord[MOVE_TEXT_MAX];
  char line[152];
  std::snprintf(line, sizeof line, "move %s\n", move2coord(move, coord));
  log_flow(line, 0);
}

void format_log_timestamp_at(char* buffer, size_t size, int64_t seconds, unsigned millis) {
  time_t t = time_t(seconds);
  char when[64];
  // ctime's "Www Mmm dd hh:mm:ss yyyy\n": the clock time from position 11.
  const char* c = ctime_r(&t, when);
  if (!c || std::strlen(c) < 19) c = "           ??:??:??";
  std::snprintf(buffer, size, "===> %.8s.%hu <===\n", c + 11, static_cast<unsigned short>(millis));
}

void format_log_timestamp(char* buffer, size_t size) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  format_log_timestamp_at(buffer, size, tv.tv_sec, unsigned(tv.tv_usec / 1000));
}

namespace {
clock_ms_source fake_clock_ms = nullptr;
}  // namespace

void set_clock_ms_source(clock_ms_source source) { fake_clock_ms = source; }

// Monotonic: a system-time adjustment in mid-game must not move the clock.
int64_t clock_ms() {
  if (fake_clock_ms) return fake_clock_ms();
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t clock_us() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void stopwatch_start() {
  if (the_stopwatch.running) return;
  the_stopwatch.running = 1;
  the_stopwatch.start = std::time(nullptr);
}
void stopwatch_reset() { the_stopwatch.running = 0; }
void stopwatch_stop() {
  if (!the_stopwatch.running) return;
  the_stopwatch.stop = std::time(nullptr);
  the_stopwatch.running = 0;
}
double stopwatch_seconds() {
  if (the_stopwatch.running) return std::difftime(std::time(nullptr), the_stopwatch.start);
  return std::difftime(the_stopwatch.stop, the_stopwatch.start);
}

uint64_t read_cycle_counter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
#endif
}
