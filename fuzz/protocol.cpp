// Protocol lines through the engine's own input path: the bytes stand in a
// pipe on standard input, the line staging takes them, the command parser
// reads them and every command that neither quits nor thinks is carried out
// (a "go" is taken but no search runs). Nothing waits on a clock or on more
// input, so an input replays exactly.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "board/derive.h"
#include "book/book.h"
#include "engine/commands.h"
#include "engine/control.h"
#include "engine/edit_board.h"
#include "engine/game_history.h"
#include "engine/input.h"
#include "engine/setup.h"
#include "engine/startup.h"
#include "fuzz/fuzz_support.h"

namespace {

int pipe_in = -1;  // write end; standard input is the read end

// As the main loop does it, without the quit (it would end the fuzzer) and
// without the search a "go" starts.
void take_one_command() {
  if (!poll_input()) return;
  if (pending_cmd.index == CMD_QUIT) {
    pending_cmd.pending = 0;
    return;
  }
  const size_t n = strnlen(command_line, sizeof command_line);
  if (n + 1 < sizeof command_line) {
    command_line[n] = '\n';
    command_line[n + 1] = '\0';
  }
  execute_command();
  // Scripts feed commands by the wall clock: never started here.
  script_cursor = nullptr;
  pending_cmd.pending = 0;
}

void run_line(const char* line) {
  std::memset(command_line, 0, sizeof command_line);
  std::snprintf(command_line, sizeof command_line, "%s", line);
  pending_cmd.pending = parse_command();
  if (pending_cmd.pending) execute_command();
  pending_cmd.pending = 0;
}

size_t pipe_backlog() {
  int n = 0;
  return ioctl(0, FIONREAD, &n) == 0 ? size_t(n) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_init();
  int fds[2];
  if (pipe(fds) != 0 || dup2(fds[0], 0) < 0) fuzz_fail("no pipe for standard input");
  close(fds[0]);
  pipe_in = fds[1];
  if (table_sizes_for_ht(1, &requested_tables) != 0 || alloc_hashtables() != 0) fuzz_fail("no hash tables");
  init_test_positions();
  if (init_opening(fuzz_scratch.c_str(), fuzz_scratch.c_str()) != 0) fuzz_fail("no book");
  // The open book's record chunks are listed in a global vector that the
  // exit frees before the leak check looks: the book is closed at exit as
  // "quit" would, before the scratch folder is emptied.
  std::atexit([] { close_opening(); });
  input_polling_enabled = 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh game and fresh settings for every input.
  reset_input_state();
  script_cursor = nullptr;
  std::memset(&pending_cmd, 0, sizeof pending_cmd);
  ctl_thinking = ctl_pondering = ctl_waiting = ctl_stopnow = ctl_return_to_main = 0;
  ctl_xboard = ctl_ics = ctl_edit = ctl_force = 0;
  run_line("new");
  run_line("post");
  run_line("hard");

  // The whole input fits the pipe and the stage; each call takes at most
  // one line or one read, so this many calls take everything.
  if (size > 4000) size = 4000;
  size_t lines = 0;
  for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
  if (size && write(pipe_in, data, size) != ssize_t(size)) fuzz_fail("pipe write failed");
  for (size_t calls = 0; calls < lines + 8; ++calls) {
    take_one_command();
    if (ctl_thinking || ctl_pondering || ctl_waiting) fuzz_fail("a command started a search");
  }
  if (pipe_backlog() != 0) fuzz_fail("input left unread");

  // A refused "load" or edit leaves a board without moves on purpose; a
  // game position with moves must be whole.
  const move_list_block& lb = root_lists;
  if (lb.cntCP1 + lb.cntCP2 + lb.cntNCP > 0)
    if (const char* what = check_position_invariants(&the_position)) fuzz_fail("game position inconsistent:", what);
  fuzz_clear_logs();
  return 0;
}
