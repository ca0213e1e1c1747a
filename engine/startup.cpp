#include "engine/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "board/tables.h"
#include "book/book_commit.h"
#include "book/book_failure.h"
#include "book/book_files.h"
#include "book/book_lock.h"
#include "book/index_sort.h"
#include "book/pgn_import.h"
#include "egtb/egtb_startup.h"
#include "engine/commands.h"
#include "engine/control.h"
#include "engine/game_history.h"
#include "engine/idle_population.h"
#include "engine/input.h"
#include "engine/logs.h"
#include "engine/speed_index.h"
#include "engine/time_state.h"
#include "engine/turn.h"
#include "eval/evaluate.h"
#include "eval/pawn_hash.h"
#include "search/pickers.h"
#include "search/split.h"
#include "search/transposition.h"

int import_requested = 0;
char* pgn_file = nullptr;
char idx_dir[BOOK_DIR_MAX + 1] = ".";
char dat_dir[BOOK_DIR_MAX + 1] = ".";
int sort_requested = 0;
int banner_requested = 0;
int exit_requested = 0;
int switch_error = 0;
int ht_requested = 0;
int clear_after_move_enabled = 1;
int egtb_cache_mb = 0;
int par_enabled = 0;
char* par_name = nullptr;
int par_number = 0;
int resign_allowed = 1;
table_sizes requested_tables = {0, 0, 1, 1024};

namespace {

char log_dir_arg[LOG_DIR_MAX + 1] = ".";
// The -ht switch itself was refused: its message has named it.
int ht_refused = 0;
// The argument parse_switches came to last: after a switch error, the
// arguments behind it are unread.
int parse_at = 0;

// A switch error: the text with a newline in front on standard error, the
// text itself in "err.1"; parsing ends and the banner follows.
void switch_fails(const char* text) {
  std::fprintf(stderr, "\n%s", text);
  log_error(text, 1);
  banner_requested = exit_requested = 1;
  switch_error = 1;
}

[[noreturn]] void copy_fails(const char* text) {
  std::fputs(text, stderr);
  log_error(text[0] == '\n' ? text + 1 : text, 1);
  std::exit(1);
}

char* copy_text(const char* s, const char* failure) {
  const size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(std::calloc(n, 1));
  if (!p) copy_fails(failure);
  std::memcpy(p, s, n);
  return p;
}

// A number is decimal digits and nothing else: "16MB", "1e3", "0x10", " 5"
// and "" are refused whole rather than read in part. A '-' in front is read
// only so that a negative value meets its range message. Past 10^17 the
// value stops growing: still out of every range, and no overflow.
// 1 with *out set, 0 when the text is no number.
int read_number(const char* s, int64_t* out) {
  const int negative = *s == '-';
  const char* p = s + negative;
  if (!*p) return 0;
  int64_t v = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    if (v < 100000000000000000) v = v * 10 + (*p - '0');
  }
  *out = negative ? -v : v;
  return 1;
}

// A value as the messages quote it: a long one is cut, with "..." to say so.
constexpr int QUOTED_MAX = 64;
const char* cut_mark(const char* value) { return std::strlen(value) > QUOTED_MAX ? "..." : ""; }

void not_a_number(const char* name, const char* value) {
  char text[QUOTED_MAX + 100];
  std::snprintf(text, sizeof text, "====>value \"%.*s%s\" in \"%s\" switch is not a number\n", QUOTED_MAX,
                value, cut_mark(value), name);
  switch_fails(text);
}

void unknown_switch(const char* arg) {
  char text[QUOTED_MAX + 100];
  std::snprintf(text, sizeof text, "====>unknown switch \"%.*s%s\"\n", QUOTED_MAX, arg, cut_mark(arg));
  switch_fails(text);
}

// The lock's wait from the environment: digits only, 0 to 60000 ms. Any
// other text is named in err.1 and the wait stays at its default: a wait
// read in part or unbounded would hang a run on a busy book for days.
constexpr int64_t BOOK_WAIT_MAX_MS = 60000;
void read_book_wait(const char* text) {
  int64_t n = 0;
  if (read_number(text, &n) && n >= 0 && n <= BOOK_WAIT_MAX_MS) {
    book_lock_wait_ms = int(n);
    return;
  }
  char line[QUOTED_MAX + 160];
  std::snprintf(
      line, sizeof line,
      "main() 06 - TARVISH_BOOK_WAIT_MS \"%.*s%s\" is not a number from 0 to %d: the wait is %d ms\n",
      QUOTED_MAX, text, cut_mark(text), int(BOOK_WAIT_MAX_MS), book_lock_wait_ms);
  log_error(line, 1);
}

int copy_dir(char* dst, const char* src) {
  if (std::strlen(src) > BOOK_DIR_MAX) return -1;
  std::strcpy(dst, src);
  return 0;
}

void drop_trailing_slash(char* s) {
  const size_t n = std::strlen(s);
  if (n > 0 && s[n - 1] == '/') s[n - 1] = '\0';
}

void banner_line(const char* text) {
  char line[160];
  std::snprintf(line, sizeof line, "*%-72s*", text);
  std::puts(line);
}

// open_files logs only its tag; the cause is found again from the file
// system, so that the console line names it. Null when this file shows
// none; *write_denied when the folder or the file refuses writing.
const char* book_file_problem(const char* path, const char* dir, char* buf, size_t n, int* write_denied) {
  struct stat st;
  const char* reason = nullptr;
  if (stat(dir, &st) != 0) {
    if (errno == ENOENT)
      std::snprintf(buf, n, "the folder %s does not exist", dir);
    else
      std::snprintf(buf, n, "the folder %s cannot be reached: %s", dir, std::strerror(errno));
    reason = buf;
  } else if (!S_ISDIR(st.st_mode)) {
    std::snprintf(buf, n, "%s is not a folder", dir);
    reason = buf;
  } else if (access(dir, X_OK) != 0) {
    // Without search permission no file in it can be opened, whatever the
    // files' own modes: writing is not what is missing.
    std::snprintf(buf, n, "the folder %s cannot be entered (no search permission)", dir);
    reason = buf;
  } else if (stat(path, &st) != 0) {
    const int err = errno;
    char target[BOOK_DIR_MAX + 1];
    const ssize_t k = err == ENOENT ? readlink(path, target, sizeof target - 1) : -1;
    if (k >= 0) {
      // The book the link led to is gone; none is made in its place.
      target[k] = '\0';
      std::snprintf(buf, n, "%s is a symbolic link to %s, which is missing", path, target);
      reason = buf;
    } else if (err != ENOENT || access(dir, W_OK | X_OK) != 0) {
      // A missing file is created, which needs writing in the folder.
      if (err != ENOENT) errno = err;
      *write_denied = errno == EACCES || errno == EPERM || errno == EROFS;
      reason = std::strerror(errno);
    }
  } else if (S_ISDIR(st.st_mode)) {
    std::snprintf(buf, n, "%s is a folder", path);
    reason = buf;
  } else if (access(path, R_OK) != 0) {
    reason = std::strerror(errno);
  } else if (!book_read_only && access(path, W_OK) != 0) {
    *write_denied = 1;
    reason = std::strerror(errno);
  }
  errno = 0;
  return reason;
}

void report_book_failure() {
  char idx[BOOK_DIR_MAX + 8], dat[BOOK_DIR_MAX + 8];
  std::snprintf(idx, sizeof idx, "%s/idx", idx_dir);
  std::snprintf(dat, sizeof dat, "%s/dat", dat_dir);
  char buf[2 * BOOK_DIR_MAX + 80];
  const char* reason = nullptr;
  int write_denied = 0;
  const char* paths[2] = {idx, dat};
  const char* dirs[2] = {idx_dir, dat_dir};
  if (book_failure.in_use) reason = "the book is in use by another run";
  for (int i = 0; i < 2 && !reason; ++i)
    reason = book_file_problem(paths[i], dirs[i][0] ? dirs[i] : "/", buf, sizeof buf, &write_denied);
  // Nothing wrong to see in the folders: the step that failed tells why,
  // when the system gave a reason (memory, a full disk, an I/O error).
  if (!reason && book_failure.err) {
    std::snprintf(buf, sizeof buf, "%s (%s)", book_error_text(book_failure.err).c_str(),
                  book_failure.step.c_str());
    reason = buf;
  }
  if (!reason) reason = "the files are damaged (see err.1)";
  const int needs_write = import_requested || sort_requested;
  char line[sizeof buf + 2 * sizeof idx + 100];
  std::snprintf(line, sizeof line, "cannot open the book %s and %s: %s%s\n", idx, dat, reason,
                needs_write && write_denied ? " (import and sort need write access)" : "");
  std::fprintf(stderr, "====>%s", line);
  log_error((std::string("main() 04 - ") + line).c_str(), 1);
}

// The cause noted by the failing step, or a pointer to err.1 when none was.
std::string book_failure_cause() {
  const std::string why = book_failure_text();
  return why.empty() ? "see err.1" : why;
}

void report_unwritten_book() {
  std::fprintf(stderr, "====>the book could not be written (%s); it is left as it was before this run\n",
               book_failure_cause().c_str());
}

// The file to import must be a regular file: anything else (a folder, a
// device, a pipe) has no size to read and no end to trust. 0, or -1 with
// the reason given.
int check_pgn_file(const char* path) {
  struct stat st;
  const char* why = nullptr;
  if (stat(path, &st) != 0) why = std::strerror(errno);
  else if (S_ISDIR(st.st_mode)) why = "it is a directory";
  else if (!S_ISREG(st.st_mode)) why = "it is not a regular file";
  else {
    // Found but perhaps not readable: told now, before the book is opened.
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) why = std::strerror(errno);
    else close(fd);
  }
  errno = 0;
  if (!why) return 0;
  char line[BOOK_DIR_MAX + 200];
  std::snprintf(line, sizeof line, "main() 03 - cannot import \"%s\": %s\n", path, why);
  log_error(line, 1);
  std::fprintf(stderr, "====>cannot import \"%s\": %s\n", path, why);
  return -1;
}

// A book that exists and can be read but not written is played from
// without writing: a shared or installed book folder is often read-only.
int book_only_readable() {
  char idx[BOOK_DIR_MAX + 8], dat[BOOK_DIR_MAX + 8];
  std::snprintf(idx, sizeof idx, "%s/idx", idx_dir[0] ? idx_dir : "");
  std::snprintf(dat, sizeof dat, "%s/dat", dat_dir[0] ? dat_dir : "");
  const int readable = access(idx, R_OK) == 0 && access(dat, R_OK) == 0;
  const int writable = access(idx, W_OK) == 0 && access(dat, W_OK) == 0;
  errno = 0;
  return readable && !writable;
}

// The book's setting from the environment: the lock's wait in milliseconds.
void read_book_settings() {
  if (const char* wait = std::getenv("TARVISH_BOOK_WAIT_MS")) {
    read_book_wait(wait);
  }
}

// A standard stream the run was started without (a script's "1>&-", a
// service manager) is given /dev/null before anything is opened: the first
// file opened would otherwise take its descriptor, and the run's output
// would go into the book. Reading /dev/null is the end of the input, as a
// closed input is. 0, or -1 when /dev/null cannot be had.
int hold_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open by now, so open takes fd itself.
    if (open("/dev/null", O_RDWR) < 0) return -1;
  }
  errno = 0;
  return 0;
}

}  // namespace

uint64_t table_megabytes(const table_sizes& t) {
  const uint64_t bytes = (t.ht_entries + HT_SPARE_ENTRIES) * HT_ENTRY_BYTES +
                         (t.pht_entries + 32) * sizeof(pht_entry) + (t.eht_entries + 32) * sizeof(eht_entry);
  return (bytes >> 20) + 1;
}

uint64_t physical_memory_mb() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? (uint64_t(pages) * uint64_t(page)) >> 20 : 0;
}

int table_sizes_for_ht(int64_t n, table_sizes* out) {
  if (n < 1) return -1;
  table_sizes t = {0, 0, 1, 1024};
  if (n <= 4) {
    t.ht_entries = 43549;
    t.pht_entries = 5099;
  } else {
    // Above this the tables outgrow their 32-bit entry counts.
    if (n > 100000) return -1;
    const uint64_t k = uint64_t(n) - 3;
    t.ht_entries = k * 76546048ull / 100 / 18 + 1024;
    t.pht_entries = k * 7340032ull / 100 / 16 + 512;
  }
  if (t.ht_entries > uint64_t(UINT32_MAX) - HT_SPARE_ENTRIES || t.pht_entries > UINT32_MAX) return -1;
  *out = t;
  return 0;
}

void parse_switches(int argc, char** argv) {
  if (argc > 1 && std::getenv("TARVISH_WONT_RESIGN")) resign_allowed = 0;
  for (int i = 1; i < argc; ++i) {
    parse_at = i;
    const char* a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    int64_t n = 0;
    if (!std::strcmp(a, "-a")) {
      if (!value) return switch_fails("====>missing string_value in \"-a\" switch\n");
      import_requested = 1;
      std::free(pgn_file);
      pgn_file = copy_text(value, "\n====>calloc failed\n");
      ++i;
    } else if (!std::strcmp(a, "-d")) {
      if (!value) return switch_fails("====>mising value in \"-d\" switch\n");
      if (!read_number(value, &n)) return not_a_number(a, value);
      if (n > INT_MAX) return switch_fails("====>value in \"-d\" switch is too large\n");
      if (n <= 0) return switch_fails("====>value in \"-d\" switch must be >0\n");
      pgn_depth = int(n);
      ++i;
    } else if (!std::strcmp(a, "-fi") || !std::strcmp(a, "-fd")) {
      const int is_idx = a[2] == 'i';
      if (!value)
        return switch_fails(is_idx ? "====>missing string_value in \"-fi\" switch\n"
                                   : "====>missing string_value in \"-fd\" switch\n");
      // Joined with "/idx", an empty name would be the root folder's book.
      if (!*value)
        return switch_fails(is_idx ? "====>directory name in \"-fi\" switch is empty\n"
                                   : "====>directory name in \"-fd\" switch is empty\n");
      if (copy_dir(is_idx ? idx_dir : dat_dir, value) < 0)
        return switch_fails(is_idx ? "====>directory name in \"-fi\" switch is too long\n"
                                   : "====>directory name in \"-fd\" switch is too long\n");
      ++i;
    } else if (!std::strcmp(a, "-fe")) {
      if (!value) return switch_fails("====>missing string_value in \"-fe\" switch\n");
      if (!*value) return switch_fails("====>directory name in \"-fe\" switch is empty\n");
      const char* why = nullptr;
      if (set_log_dir(value, &why) < 0) {
        char text[256];
        std::snprintf(text, sizeof text, "====>%s (\"-fe\" switch)\n", why ? why : "log directory refused");
        return switch_fails(text);
      }
      std::strcpy(log_dir_arg, value);
      ++i;
    } else if (!std::strcmp(a, "-h")) {
      banner_requested = exit_requested = 1;
    } else if (!std::strcmp(a, "-s")) {
      sort_requested = 1;
    } else if (!std::strcmp(a, "-ht")) {
      ht_refused = 1;  // until its value is taken
      if (!value) return switch_fails("====>missing value in \"-ht\" switch\n");
      if (!read_number(value, &n)) return not_a_number(a, value);
      if (n >= 1 && table_sizes_for_ht(n, &requested_tables) < 0)
        return switch_fails("====>value in \"-ht\" is too large\n");
      if (n <= 0) return switch_fails("====>value in \"-ht\" must be >=1\n");
      if (const uint64_t ram = physical_memory_mb(); ram && table_megabytes(requested_tables) > ram) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "====>value %lld in \"-ht\" switch needs more memory than the machine has (%llu MB)\n",
                      static_cast<long long>(n), static_cast<unsigned long long>(ram));
        return switch_fails(text);
      }
      ht_requested = 1;
      ht_refused = 0;
      ++i;
    } else if (!std::strcmp(a, "-k")) {
      ctl_kibitz = 1;
    } else if (!std::strcmp(a, "-ncl")) {
      clear_after_move_enabled = 0;
    } else if (!std::strcmp(a, "-nts")) {
      use_remembered_moves = 0;
    } else if (!std::strcmp(a, "-egtb")) {
      if (!value) return switch_fails("====>missing EGTB cache size value in \"-egtb\" switch\n");
      // The cache is n megabytes: n << 20 bytes must fit, and n an int.
      if (!read_number(value, &n)) return not_a_number(a, value);
      if (n > INT_MAX) return switch_fails("====>value in \"-egtb\" switch is too large\n");
      if (n <= 0) return switch_fails("====>value in \"-egtb\" switch must be >=1\n");
      egtb_cache_mb = int(n);
      ++i;
    } else if (!std::strcmp(a, "-par")) {
      if (!value) return switch_fails("====>missing string_value in \"-par\" switch\n");
      if (i + 2 >= argc) return switch_fails("====>missing number_value in \"-par\" switch\n");
      if (!read_number(argv[i + 2], &n)) return not_a_number(a, argv[i + 2]);
      if (n < 0 || n > 63) return switch_fails("====>invalid number_value in \"-par\" switch\n");
      par_enabled = 1;
      std::free(par_name);
      par_name = copy_text(value, "calloc failed\n");
      par_number = int(n);
      i += 2;
    } else if (a[0] == '-') {
      // A mistyped switch would otherwise drop the rest of the line with it
      // (-fi, -fd, -fe among them) and the run would go on without a word.
      return unknown_switch(a);
    } else {
      break;  // the first argument that is no switch ends the list
    }
  }
  drop_trailing_slash(idx_dir);
  drop_trailing_slash(dat_dir);
  drop_trailing_slash(log_dir_arg);
  set_log_dir(log_dir_arg);
}

int alloc_hashtables() {
  const table_sizes& t = requested_tables;
  if (ht_alloc(t.ht_entries) < 0 || pht_alloc(t.pht_entries) < 0 || eht_alloc(t.eht_entries) < 0 ||
      split_alloc() < 0) {
    std::fputs("calloc failed during hashtables allocation\n", stderr);
    log_error("calloc failed during hashtables allocation\n", 1);
    return -1;
  }
  // In play the search indexes only populated table memory: a bounded head
  // is populated here, the rest while the engine waits. An import or a sort
  // searches nothing.
  if (!import_requested && !sort_requested) populate_tables_at_start();
  return 0;
}

void print_banner() {
  static const char* const stars = "**************************************************************************";
  std::printf("\n%s\n", stars);
  static const char* const lines[] = {
      "",
      "",
      "          Chess engine Drovask (Tarvish) ver 2.14k3 (19-IV-2012)",
      "",
      "",
      " Usage:",
      " === playing ===",
      "  winboard -fcp \"engine_executable -ht [size]\" -fd \"path_2_engine\"",
      "",
      " Options",
      "",
      "  -ht [size] - [size] specifies (megabytes) size of hashtables",
      "     recommended values : 9,24,38,62,67,91,105,120,129,166,225,262,325",
      "  -k  - forces sending kibitz info when playing on ICS",
      "  -egtb [size] - enables EGTB usage. [size] specifies cache size for",
      "                 EGTB. There should also exist an environment variable",
      "                 EGTB4TARVISH, which contains path to EGTB files.",
      "",
      " === book building ===",
      "  engine_executable -ht 1 -a [filename] -d [n]",
      "",
      " Options",
      "",
      "  a - add PGN file to opening book,",
      "      filename - name of PGN file",
      "  d - scannig games maximum n moves deep",
      "      (if -d option omitted n=16 by dafault)",
      "",
      " === sort index file ===",
      "  engine_executable -ht 1 -s",
      "",
      " === help info ===",
      "  engine_executable -h",
      "",
      "",
  };
  for (const char* l : lines) banner_line(l);
  if (speed_index != 0)
    std::printf("*  Machine speed index %10d                                        *\n", speed_index);
  else
    banner_line("");
  banner_line("");
  std::puts(stars);
  std::fflush(stdout);
}

void init_stdio_signals() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  std::signal(SIGINT, on_sigint);
  input_polling_enabled = 1;
}

void quit_program(int status) {
  close_opening();
  exit_hook(status);
  std::fflush(stdout);
  std::exit(status);
}

void sleep_ms(int ms) {
  timespec t = {ms / 1000, long(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
  errno = 0;
}

void startup_hook() {}
void exit_hook(int) {}
int parallel_init_hook() { return 0; }
int start_helpers_hook(int) { return 0; }

int tarvish_main(int argc, char** argv) {
  if (hold_standard_streams() < 0) return 1;
  startup_hook();
  // Past a file-size limit a write fails, and a log write is skipped as any
  // failed one and a book write reported, instead of the signal ending the
  // run without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  std::srand(unsigned(std::time(nullptr)));
  init_tables();
  parse_switches(argc, argv);

  if (!ht_requested) {
    // "-h" alone asks for the banner, which names it as the help command;
    // a refused -ht value has been named by its own message, and a -ht
    // behind a switch error is there, only unread.
    const int help_only = banner_requested && !switch_error;
    int ht_unread = 0;
    for (int k = parse_at + 1; switch_error && k < argc; ++k) ht_unread |= !std::strcmp(argv[k], "-ht");
    if (!help_only && !ht_refused && !ht_unread) {
      static const char text[] =
          "\n====>\"-ht\" parameter not specified. You have to define size of hashtables.\n";
      std::fputs(text, stderr);
      log_error(text + 1, 1);
    }
    speed_index = 0;
    print_banner();
    // Without -ht anything but the help is a mistake like any other.
    return help_only ? 0 : 1;
  }
  if (banner_requested) print_banner();
  if (exit_requested) return switch_error ? 1 : 0;

  // Each log write that fails is skipped without a word, so that logging
  // never stops the engine; the user is told once here instead, by a run
  // that does more than show the banner.
  char log_problem[LOG_PATH_MAX + 100];
  if (log_dir_problem(log_problem, sizeof log_problem) < 0)
    std::fprintf(stderr, "====>the logs cannot be kept: %s\n", log_problem);

  // Only the search reads the speed index: the import and the sort skip
  // its measurement. In play it runs beside the handshake.
  if (!import_requested && !sort_requested) start_speed_measurement();
  if (alloc_hashtables() < 0) return 1;
  settle_after_speed_measurement();

  if (import_requested && check_pgn_file(pgn_file) < 0) return 1;
  const int plays = !import_requested && !sort_requested;
  if (plays && book_only_readable()) {
    book_read_only = 1;
    log_error("main() 02 - the book cannot be written: opened for reading only\n", 1);
  }
  read_book_settings();
  book_for_play = plays;
  if (init_opening(idx_dir, dat_dir) < 0) {
    // A book that another run holds is no reason not to play.
    if (plays && book_failure.in_use) {
      log_error("main() 05 - the book is in use by another run: playing without it\n", 1);
    } else {
      report_book_failure();
      return -1;
    }
  }
  if (import_requested) {
    const int rc = add_pgn_file(pgn_file);
    if (rc < 0) std::fprintf(stderr, "====>import of \"%s\" failed (%s)\n", pgn_file, book_failure_cause().c_str());
    const int closed = close_opening();
    if (closed < 0) report_unwritten_book();
    return rc < 0 || closed < 0 ? 1 : 0;
  }
  if (sort_requested) {
    clear_book_failure();
    const int rc = merge_do(&idx_file, &the_idx_header);
    if (rc < 0) {
      const std::string why = book_failure_cause();
      log_error("main() 01\n", 1);
      std::fprintf(stderr, "====>sorting the book index failed (%s)\n", why.c_str());
    }
    const int closed = close_opening();
    if (closed < 0) report_unwritten_book();
    return rc < 0 || closed < 0 ? 1 : 0;
  }
  if (egtb_cache_mb > 0) {
    const int r = egtb_init(nullptr, egtb_cache_mb);
    if (r < 3 || r > 6) {
      static const char text[] =
          "\n====> EGTB usage skipped! TB files not found, or at least 4 piece tables weren't found. \n";
      std::fputs(text, stderr);
      log_error(text + 1, 1);
    }
  }
  init_stdio_signals();
  if (parallel_init_hook() != 0) quit_program(0);
  if (start_helpers_hook(par_number / 2) != 0) quit_program(0);

  for (;;) {
    collect_speed_index();
    handle_input();
    if (pending_cmd.pending) {
      if (pending_cmd.index == CMD_GO) {
        pending_cmd.pending = 0;
        ctl_thinking = 1;
        evaluate(-32000, 32000, &the_position);
        think_or_ponder();
      } else if (!ctl_thinking && !ctl_pondering && !ctl_waiting) {
        // A command kept for a turn that has ended takes its effect now.
        execute_command();
      }
    }
    wait_for_input(100);
  }
}
