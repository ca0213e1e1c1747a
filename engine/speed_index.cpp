// The speed measurement and its child process.
#include "engine/speed_index.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "board/position.h"
#include "engine/game_history.h"
#include "engine/logs.h"
#include "engine/startup.h"
#include "engine/time_state.h"
#include "eval/evaluate.h"
#include "eval/pawn_hash.h"
#include "search/transposition.h"

namespace {

int figure_fd = -1;  // read end of the child's pipe, -1 when none runs
pid_t measurer = -1;
int measure_here = 0;  // no child could be started: measured after the tables

void warm_up() {
  new_game();
  for (int i = 0; i < 100; ++i) evaluate(-32000, 32000, &the_position);
}

int32_t timed_batches() {
  const int64_t start = clock_ms();
  int32_t batches = 0;
  do {
    for (int i = 0; i < 100; ++i) evaluate(-32000, 32000, &the_position);
    ++batches;
  } while (clock_ms() - start <= 1199);
  return 100 * batches;
}

[[noreturn]] void run_measurer(int fd, pid_t parent) {
  // Dies with the engine; the front end's streams are the engine's alone.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  // Where cores are short the engine's own work goes first: its first
  // search may run beside the timing. An idle core gives the same figure.
  if (nice(10) == -1) errno = 0;
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
  }
  // The evaluation reads the pawn hash and its companion; their size does
  // not change the figure, as one position is evaluated over and over.
  table_sizes small;
  int32_t figure = 0;
  if (table_sizes_for_ht(1, &small) == 0 && ht_alloc(small.ht_entries) == 0 && pht_alloc(small.pht_entries) == 0 &&
      eht_alloc(small.eht_entries) == 0)
    figure = measure_speed_index();
  const ssize_t w = write(fd, &figure, sizeof figure);
  _exit(w == ssize_t(sizeof figure) ? 0 : 1);
}

void end_measurer() {
  if (figure_fd >= 0) close(figure_fd);
  figure_fd = -1;
  if (measurer > 0) waitpid(measurer, nullptr, 0);
  measurer = -1;
}

}  // namespace

int measure_speed_index() {
  warm_up();
  return timed_batches();
}

void settle_after_speed_measurement() {
  if (measure_here) {
    measure_here = 0;
    speed_index = measure_speed_index();
  } else {
    warm_up();
  }
}

void start_speed_measurement() {
  end_measurer();
  int fds[2];
  pid_t pid = -1;
  if (pipe2(fds, O_CLOEXEC) == 0) {
    // Nothing waiting in a buffer may be written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      run_measurer(fds[1], parent);
    }
    close(fds[1]);
    if (pid < 0) close(fds[0]);
  }
  errno = 0;
  if (pid < 0) {
    log_error("start_speed_measurement() 01 - no child process: measured before play\n", 1);
    measure_here = 1;
    return;
  }
  figure_fd = fds[0];
  measurer = pid;
}

void collect_speed_index() {
  if (figure_fd < 0) return;
  pollfd p = {figure_fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) {
    errno = 0;
    return;
  }
  int32_t figure = 0;
  const ssize_t r = read(figure_fd, &figure, sizeof figure);
  if (r == ssize_t(sizeof figure) && figure > 0)
    speed_index = figure;
  else
    log_error("collect_speed_index() 01 - the speed measurement gave no figure\n", 1);
  end_measurer();
  errno = 0;
}
