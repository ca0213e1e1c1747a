// Runs the real tarvish program as a front end would: protocol lines in on
// its standard input, replies read from its standard output with timeouts,
// and its exit status at the end. Each run gets a fresh folder for the book
// and the logs, which is also its working directory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// TARVISH_BINARY when set, else the tarvish next to the tests folder of the
// build (the test program is <build>/tests/test_engine).
std::string tarvish_binary_path();
// The test build of tarvish beside the test program: the same engine, with
// the book's pause points that TARVISH_BOOK_PAUSE selects, the slow machine
// that TARVISH_SLOW_FROM_DEPTH makes and the memory TARVISH_AVAILABLE_MB
// gives.
std::string tarvish_test_engine_path();
std::string make_temp_dir();
void remove_tree(const std::string& dir);
std::string read_file(const std::string& path);
// Every entry under root, links not followed: its kind and its content or
// target. Two equal snapshots mean nothing was created, removed or changed.
std::map<std::string, std::string> folder_snapshot(const std::string& root);
// The paths made, removed or changed between two snapshots.
std::vector<std::string> snapshot_differences(const std::map<std::string, std::string>& before,
                                              const std::map<std::string, std::string>& after);

// How a run's process starts, besides its arguments and environment.
struct run_limits {
  uint64_t address_space = 0;  // bytes; 0 for no bound
  uint64_t file_size = 0;      // bytes a file may grow to; 0 for no bound
  uint64_t open_files = 0;     // descriptors it may have open (numbered below this); 0 for no bound
  // Standard streams it has none of at all, as a service manager or a
  // script's "0<&- 1>&-" may start it.
  bool input_closed = false;
  bool output_closed = false;
  bool errors_closed = false;
};

struct engine_proc {
  pid_t pid = -1;
  int to_engine = -1;
  int from_engine = -1;
  int err_from_engine = -1;
  std::string dir;
  std::string out_bytes;   // read and not yet returned as lines
  int status = -1;         // exit status once it has ended
  long peak_rss_kb = 0;    // its resident memory at the most (kB), once it has ended
  double cpu_seconds = 0;  // user and system time, once it has ended
};

// The engine with -ht 1 and the book and logs in dir, then extra arguments;
// each "NAME=value" of env replaces or adds that variable in its environment.
// The program is binary, or tarvish when it is empty.
bool start_engine(engine_proc* p, const std::string& dir, const std::vector<std::string>& extra = {},
                  const std::vector<std::string>& env = {}, const std::string& binary = "",
                  const run_limits& limits = {});
// Writes one line (a newline is added), then waits delay_ms.
void send_line(engine_proc* p, const std::string& line, int delay_ms = 10);
void send_raw(engine_proc* p, const std::string& bytes);
// One output line within the timeout; false when none came.
bool read_line(engine_proc* p, std::string* line, int timeout_ms);
// Closes the engine's input and waits for it to end: true with *elapsed_ms
// when it ended in time (the status is then in p->status).
bool close_input_and_wait(engine_proc* p, int timeout_ms, int* elapsed_ms = nullptr);
void kill_engine(engine_proc* p);

// One step of a session: lines sent, then exactly these lines expected.
struct session_step {
  std::vector<std::string> input;
  std::vector<std::string> expected;
};
// After each step the harness sends "hint" and reads up to its reply, so a
// step's output is known to be complete (steps must not end in edit mode).
// Returns an empty text, or what went wrong.
std::string run_session(engine_proc* p, const std::vector<session_step>& steps, int timeout_ms = 5000);

struct run_result {
  int status = -1;  // exit status, -1 when killed after the timeout
  std::string out, err;
  long peak_rss_kb = 0;    // resident memory at the most (kB), when it ended
  double cpu_seconds = 0;  // user and system time, up to its end (or its kill after the timeout)
};
// A whole run with the given arguments and input, in the folder cwd, under
// the limits; each "NAME=value" of env is set in its environment as for
// start_engine.
run_result run_tarvish(const std::vector<std::string>& args, const std::string& cwd, const std::string& input,
                       int timeout_ms, const run_limits& limits = {},
                       const std::vector<std::string>& env = {});
// The CPU seconds (user and system) a running process has used, from
// /proc, or -1.
double cpu_seconds_so_far(pid_t pid);

// The processes whose parent is the given one, from /proc.
std::vector<pid_t> child_processes(pid_t parent);
// A process's state letter in /proc ('R', 'S', 'T' when stopped, 'Z' when
// it has ended and waits to be reaped), or 0 when there is no such process.
char process_state(pid_t pid);
// Waits up to timeout_ms for the state to become one of the letters; the
// last state read.
char wait_for_state(pid_t pid, const char* states, int timeout_ms);

// A whole run (input from /dev/null, output to cwd/run.out) under a helper
// that adopts every process the run leaves behind: its exit status, and how
// many processes it started and had not reaped itself when it ended.
struct adopted_run {
  int status = -1;  // -1 when it could not be run; 128 + signal when killed
  int others = 0;
  std::string out;  // its standard output and error
};
adopted_run run_tarvish_adopting(const std::vector<std::string>& args, const std::string& cwd, int timeout_s);

// Starts an engine in a fresh folder, runs session(&engine, dir) on it and
// cleans up after it: what the session gives, or why it could not start.
template <class Session>
std::string in_fresh_engine(Session session, const std::vector<std::string>& env = {}) {
  const std::string dir = make_temp_dir();
  if (dir.empty()) return "no temporary folder";
  engine_proc engine;
  std::string why =
      start_engine(&engine, dir, {}, env) ? session(&engine, dir) : "cannot start " + tarvish_binary_path();
  kill_engine(&engine);
  remove_tree(dir);
  return why;
}

// Runs every case at once, each on a thread of its own with its own engine,
// and keeps what run gives for each under the case's name ("" when it
// passed): a session mostly waits on its engine, so together they take
// about as long as the slowest.
template <class Case, class Run>
std::map<std::string, std::string> run_cases_in_parallel(const std::vector<Case>& cases, Run run) {
  std::map<std::string, std::string> results;
  std::mutex m;
  std::vector<std::thread> threads;
  for (const Case& c : cases) {
    threads.emplace_back([&, pc = &c] {
      std::string why = run(*pc);
      std::lock_guard<std::mutex> lock(m);
      results[pc->name] = why;
    });
  }
  for (std::thread& t : threads) t.join();
  return results;
}

// Steps of a session case: the lines the engine sends for a step are read
// up to its reply to a "hint" sent after them, so whatever else the step
// makes it send is seen too.
inline const std::string HINT_REPLY = "telluser I can't tell you!";
// Every search the engine starts writes this to its flow log first, before
// it reads another line: a step that must start none is checked by it.
inline const char SEARCH_MARK[] = "Marker_";
// Generous: only a failing engine waits this long for a line.
constexpr int STEP_LINE_TIMEOUT_MS = 60000;

// The line is want, or begins with it when want ends in '*'.
bool line_matches(const std::string& line, const std::string& want);
// The lines, one a row in brackets, for a failure message.
std::string joined_lines(const std::vector<std::string>& lines);
// Sends "hint" and adds every line before its reply to got: "" or why not.
std::string read_up_to_hint_reply(engine_proc* e, std::vector<std::string>* got);
// "" unless a search started since the flow log held flow_at bytes.
std::string search_started_since(const std::string& dir, size_t flow_at);

// Runs the case's steps in order on a fresh engine until one fails:
// run_step(engine, dir, step) gives "" or why that step failed.
template <class Case, class RunStep>
std::string run_case_steps(const Case& c, RunStep run_step) {
  return in_fresh_engine([&c, &run_step](engine_proc* engine, const std::string& dir) {
    std::string why;
    for (size_t i = 0; i < c.steps.size() && why.empty(); ++i) {
      why = run_step(engine, dir, c.steps[i]);
      if (!why.empty())
        why = "step " + std::to_string(i) + " (first input \"" + c.steps[i].input[0] + "\"): " + why;
    }
    return why;
  });
}

// Fails the calling test unless the named case ran and passed.
void expect_case_passed(const std::map<std::string, std::string>& results, const char* name);
