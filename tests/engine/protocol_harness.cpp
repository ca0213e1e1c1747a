/*
 * Runs the engine as a child process for the tests and talks to it through pipes. spawn does the
 * fork and exec both for start_engine, whose session is then driven with send_line and read_line,
 * and for run_tarvish, which feeds one input, gathers both output streams and reaps the run. An
 * engine_proc carries the state between calls: the pid, -1 once reaped, the pipe ends, -1 once
 * closed, and output read but not yet handed out as lines. kill_engine closes the pipes, so it
 * belongs at the end of a session even when the engine has already ended. The other helpers look
 * at processes through /proc, compare folders before and after a run, and check reply lines.
 */
#include "tests/engine/protocol_harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The steady clock keeps the deadlines right when the system time is changed during a run.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Writing to an engine that has died then fails with EPIPE instead of ending the test process.
void ignore_sigpipe() {
  static bool done = false;
  if (!done) {
    signal(SIGPIPE, SIG_IGN);
    done = true;
  }
}

// This process's environment with each "NAME=value" of env in place of the
// variable of that name (or added).
std::vector<std::string> child_environment(const std::vector<std::string>& env) {
  std::vector<std::string> all;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    // The name keeps its "=", so an entry "PATH=x" replaces PATH but not a variable such as PATHS.
    const std::string name = var.substr(0, var.find('=') + 1);
    bool replaced = false;
    for (const std::string& n : env) replaced = replaced || n.compare(0, name.size(), name) == 0;
    if (!replaced) all.push_back(var);
  }
  all.insert(all.end(), env.begin(), env.end());
  return all;
}

// Sets a bound of the calling process: 0, or -1 when it cannot be set.
int set_limit(int resource, uint64_t bytes) {
  rlimit l;
  if (getrlimit(resource, &l) != 0) return -1;
  // Only the soft limit moves. A value at or above a finite hard limit leaves it as it was, since
  // setrlimit refuses a soft limit over the hard one.
  if (l.rlim_max == RLIM_INFINITY || rlim_t(bytes) < l.rlim_max) l.rlim_cur = rlim_t(bytes);
  return setrlimit(resource, &l);
}

// Starts the binary (tarvish when empty) in cwd with pipes on its three
// streams (but those the limits close).
bool spawn(const std::vector<std::string>& args, const std::string& cwd, engine_proc* p,
           const run_limits& limits = {}, const std::vector<std::string>& env = {},
           const std::string& binary = "") {
  ignore_sigpipe();
  int in[2], out[2], err[2];
  // Close-on-exec: an engine started by another thread must not inherit
  // this one's input, or closing it would never reach this engine.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
  const std::string bin = binary.empty() ? tarvish_binary_path() : binary;
  std::vector<char*> argv;
  // The pointers reach into bin and args, which must stay alive and unchanged until the exec.
  argv.push_back(const_cast<char*>(bin.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Built before the fork: another thread may hold the allocator's lock.
  const std::vector<std::string> envs = child_environment(env);
  std::vector<char*> envp;
  for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The copies dup2 makes do not carry close-on-exec, so the three streams outlive the exec
    // while the pipe's own descriptors do not.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (limits.input_closed) close(0);
    if (limits.output_closed) close(1);
    if (limits.errors_closed) close(2);
    // As in a shell, 126 tells of a failed set-up and 127 of a failed exec. _exit keeps the child
    // from flushing stdio buffers and running exit handlers copied from the test process.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (limits.address_space && set_limit(RLIMIT_AS, limits.address_space) != 0) _exit(126);
    if (limits.open_files && set_limit(RLIMIT_NOFILE, limits.open_files) != 0) _exit(126);
    if (limits.file_size) {
      if (set_limit(RLIMIT_FSIZE, limits.file_size) != 0) _exit(126);
      // As a shell starts it: a signal this process ignores would stay
      // ignored in the run.
      struct sigaction dfl = {};
      dfl.sa_handler = SIG_DFL;
      sigaction(SIGXFSZ, &dfl, nullptr);
    }
    execve(bin.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The child's ends must be closed here: while this process held a write end itself, reading the
  // engine's output would never come to an end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  p->pid = pid;
  p->to_engine = in[1];
  p->from_engine = out[0];
  p->err_from_engine = err[0];
  p->dir = cwd;
  p->out_bytes.clear();
  p->status = -1;
  return true;
}

// Reaps the child within the timeout: true when it ended.
bool wait_exit(engine_proc* p, int timeout_ms) {
  const int64_t end = now_ms() + timeout_ms;
  for (;;) {
    // The child is tried before the deadline is looked at, so even a timeout of 0 reaps one that
    // has already ended.
    int st = 0;
    rusage usage{};
    pid_t r = wait4(p->pid, &st, WNOHANG, &usage);
    if (r == p->pid) {
      // A death by signal is told as 128 plus its number: SIGKILL, 9, gives 137.
      p->status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      p->peak_rss_kb = usage.ru_maxrss;
      p->cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      // The system may give the number to another process once the child is reaped; -1 keeps
      // kill_engine from signalling that one.
      p->pid = -1;
      return true;
    }
    if (now_ms() >= end) return false;
    usleep(5000);
  }
}

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

// TARVISH_BINARY wins when set. Otherwise it is the tarvish one folder above that of the running
// test: /b/tests/x leads to /b/tarvish.
std::string tarvish_binary_path() {
  if (const char* env = std::getenv("TARVISH_BINARY")) return env;
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "tarvish").string();
}

// Looked for beside the running test binary, with no variable to override it.
std::string tarvish_test_engine_path() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / "tarvish_test_engine").string();
}

// Returns an empty string on failure, which callers must check. mkdtemp writes the final name into
// pattern, so that string cannot be const.
std::string make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvish-proto-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

// An empty name, as make_temp_dir gives on failure, is passed over, and errors while removing are
// ignored.
void remove_tree(const std::string& dir) {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

// A file that cannot be opened gives the same empty string as an empty one, so callers cannot tell
// the two apart.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Maps each path, relative to root, to its kind and content. The kind in front keeps a file that
// holds the word "folder" apart from a real folder.
std::map<std::string, std::string> folder_snapshot(const std::string& root) {
  std::map<std::string, std::string> s;
  for (const std::filesystem::directory_entry& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = std::filesystem::relative(e.path(), root).string();
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // be recorded as a folder and its target lost.
    if (e.is_symlink()) s[rel] = "link " + std::filesystem::read_symlink(e.path()).string();
    else if (e.is_directory()) s[rel] = "folder";
    else s[rel] = "file " + read_file(e.path().string());
  }
  return s;
}

// An empty result means equal trees. New and changed paths come first, in path order, then the
// removed ones.
std::vector<std::string> snapshot_differences(const std::map<std::string, std::string>& before,
                                              const std::map<std::string, std::string>& after) {
  std::vector<std::string> d;
  for (const auto& [path, what] : after) {
    const auto was = before.find(path);
    if (was == before.end()) d.push_back("made: " + path);
    else if (was->second != what) d.push_back("changed: " + path);
  }
  for (const auto& [path, what] : before)
    if (!after.count(path)) d.push_back("removed: " + path);
  return d;
}

bool start_engine(engine_proc* p, const std::string& dir, const std::vector<std::string>& extra,
                  const std::vector<std::string>& env, const std::string& binary, const run_limits& limits) {
  // Three options are given the run's own folder, which is also its working directory; extra
  // follows them on the command line.
  std::vector<std::string> args = {"-ht", "1", "-fi", dir, "-fd", dir, "-fe", dir};
  args.insert(args.end(), extra.begin(), extra.end());
  return spawn(args, dir, p, limits, env, binary);
}

// A pipe may take only part of the bytes, so the rest is offered again. An error ends the sending
// without a word; a dead engine then shows as a missing reply.
void send_raw(engine_proc* p, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(p->to_engine, bytes.data() + done, bytes.size() - done);
    if (w <= 0) return;
    done += size_t(w);
  }
}

void send_line(engine_proc* p, const std::string& line, int delay_ms) {
  send_raw(p, line + "\n");
  if (delay_ms > 0) usleep(useconds_t(delay_ms) * 1000);
}

bool read_line(engine_proc* p, std::string* line, int timeout_ms) {
  const int64_t end = now_ms() + timeout_ms;
  for (;;) {
    // Buffered bytes are searched before reading, since one read may bring several lines: from
    // "a\nb\nc" two calls give "a" and "b", and "c" waits for its newline. A timeout keeps the
    // unfinished part for the next call.
    const size_t nl = p->out_bytes.find('\n');
    if (nl != std::string::npos) {
      *line = p->out_bytes.substr(0, nl);
      p->out_bytes.erase(0, nl + 1);
      return true;
    }
    const int64_t left = end - now_ms();
    if (left <= 0 || p->from_engine < 0) return false;
    pollfd pf = {p->from_engine, POLLIN, 0};
    if (poll(&pf, 1, int(left)) <= 0) return false;
    char buf[4096];
    ssize_t r = read(p->from_engine, buf, sizeof buf);
    if (r <= 0) return false;
    p->out_bytes.append(buf, size_t(r));
  }
}

// The end of input is the engine's cue to leave. When it does, the output pipes stay open, so its
// last lines can still be read until kill_engine closes them.
bool close_input_and_wait(engine_proc* p, int timeout_ms, int* elapsed_ms) {
  const int64_t start = now_ms();
  close_fd(&p->to_engine);
  const bool ended = p->pid < 0 || wait_exit(p, timeout_ms);
  // Taken before the kill, so the time spent ending a hung engine is not counted.
  if (elapsed_ms) *elapsed_ms = int(now_ms() - start);
  if (!ended) kill_engine(p);
  return ended;
}

// May be called again, or after the engine has ended: with pid at -1 nothing is signalled, and
// close_fd skips what is closed. The wait reaps the child, which would otherwise stay a zombie.
void kill_engine(engine_proc* p) {
  if (p->pid > 0) {
    kill(p->pid, SIGKILL);
    wait_exit(p, 2000);
  }
  close_fd(&p->to_engine);
  close_fd(&p->from_engine);
  close_fd(&p->err_from_engine);
}

// Returns an empty string when each step's replies equal the expected lines in number, order and
// text, otherwise a description of the first step that failed.
std::string run_session(engine_proc* p, const std::vector<session_step>& steps, int timeout_ms) {
  static const char marker_line[] = "telluser I can't tell you!";
  for (size_t i = 0; i < steps.size(); ++i) {
    for (const std::string& l : steps[i].input) send_line(p, l);
    // The reply to this extra hint marks the end of the step's output, so no waiting time has to
    // be guessed. A step therefore cannot expect the marker line itself, as reading stops at the
    // first one.
    send_line(p, "hint");
    std::vector<std::string> got;
    std::string line;
    for (;;) {
      if (!read_line(p, &line, timeout_ms)) {
        std::string why = "step " + std::to_string(i) + ": no reply to the sync line; got:";
        for (const std::string& g : got) why += "\n  [" + g + "]";
        return why;
      }
      if (line == marker_line) break;
      got.push_back(line);
    }
    if (got != steps[i].expected) {
      std::string why = "step " + std::to_string(i) + " (first input \"" +
                        (steps[i].input.empty() ? std::string() : steps[i].input[0]) + "\"): expected";
      for (const std::string& e : steps[i].expected) why += "\n  [" + e + "]";
      why += "\ngot";
      for (const std::string& g : got) why += "\n  [" + g + "]";
      return why;
    }
  }
  return "";
}

run_result run_tarvish(const std::vector<std::string>& args, const std::string& cwd, const std::string& input,
                       int timeout_ms, const run_limits& limits, const std::vector<std::string>& env) {
  run_result res;
  engine_proc p;
  // When the start fails the caller gets the result with its initial values.
  if (!spawn(args, cwd, &p, limits, env)) return res;
  send_raw(&p, input);
  close_fd(&p.to_engine);
  const int64_t end = now_ms() + timeout_ms;
  // Both streams are read to their ends so that a full pipe never stalls it.
  fcntl(p.from_engine, F_SETFL, O_NONBLOCK);
  fcntl(p.err_from_engine, F_SETFL, O_NONBLOCK);
  bool out_open = true, err_open = true;
  while ((out_open || err_open) && now_ms() < end) {
    // poll skips an entry whose descriptor is -1; a stream at its end would otherwise report a
    // hang-up at once each time and keep the loop spinning.
    pollfd pf[2] = {{out_open ? p.from_engine : -1, POLLIN, 0}, {err_open ? p.err_from_engine : -1, POLLIN, 0}};
    if (poll(pf, 2, int(end - now_ms())) <= 0) break;
    char buf[4096];
    // A hang-up may come with bytes still in the pipe, so reading goes on until read itself
    // reports the end.
    if (out_open && (pf[0].revents & (POLLIN | POLLHUP))) {
      ssize_t r = read(p.from_engine, buf, sizeof buf);
      if (r > 0) res.out.append(buf, size_t(r)); else out_open = false;
    }
    if (err_open && (pf[1].revents & (POLLIN | POLLHUP))) {
      ssize_t r = read(p.err_from_engine, buf, sizeof buf);
      if (r > 0) res.err.append(buf, size_t(r)); else err_open = false;
    }
  }
  // The extra 100 ms let a run that closed its streams right at the deadline still be reaped. One
  // that does not end in time keeps the initial status, which tells it from a finished run.
  if (wait_exit(&p, int(std::max<int64_t>(end - now_ms(), 0)) + 100)) {
    res.status = p.status;
    res.peak_rss_kb = p.peak_rss_kb;
  }
  kill_engine(&p);
  // Read after kill_engine, because for a run that timed out the time is filled in only when it is
  // reaped there.
  res.cpu_seconds = p.cpu_seconds;
  return res;
}

namespace {

// The state letter and parent of a process, from /proc/<pid>/stat.
bool read_stat(const std::string& pid, char* state, long* ppid) {
  const std::string stat = read_file("/proc/" + pid + "/stat");
  // "pid (name) state ppid ...": the name may hold blanks and brackets.
  const size_t paren = stat.rfind(')');
  // False as well for a process that has gone, since its stat file then reads as empty.
  return paren != std::string::npos && std::sscanf(stat.c_str() + paren + 1, " %c %ld", state, ppid) == 2;
}

}  // namespace

// Works on a process that is still running, where the cpu_seconds of engine_proc is known only
// after reaping. Returns -1 when the process cannot be read.
double cpu_seconds_so_far(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return -1;
  // After the name: state, then fields 4..; utime and stime are 14 and 15.
  unsigned long utime = 0, stime = 0;
  // Two past the bracket stands the state, field 3; stepping over 11 blanks leads to field 14. The
  // sum is in clock ticks: 250 ticks at 100 a second are 2.5 seconds.
  const char* p = stat.c_str() + paren + 2;
  for (int field = 3; field < 14 && *p; ++p)
    if (*p == ' ') ++field;
  if (std::sscanf(p, "%lu %lu", &utime, &stime) != 2) return -1;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> child_processes(pid_t parent) {
  std::vector<pid_t> kids;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only the folders of /proc with a name of digits are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    // A process that ends during the scan fails read_stat and is left out, so the list is a
    // picture of one moment, not a lasting fact.
    if (read_stat(name, &state, &ppid) && ppid == long(parent))
      kids.push_back(pid_t(std::atol(name.c_str())));
  }
  return kids;
}

// Gives 0 when the process does not exist; one that has ended but is not yet reaped still has a
// state, Z.
char process_state(pid_t pid) {
  char state = 0;
  long ppid = 0;
  return read_stat(std::to_string(pid), &state, &ppid) ? state : 0;
}

char wait_for_state(pid_t pid, const char* states, int timeout_ms) {
  const int64_t end = now_ms() + timeout_ms;
  for (;;) {
    const char state = process_state(pid);
    // State 0 must be ruled out first: strchr finds the closing NUL of states, so a vanished
    // process would count as a match. The last state is returned on a timeout too, so the caller
    // has to compare it.
    if ((state && std::strchr(states, state)) || now_ms() >= end) return state;
    usleep(1000);
  }
}

// Runs the binary under a helper process that also inherits what the run leaves behind, and
// reports the run's status and how many such processes there were. A run that exits with 0 and
// leaves two gives status 0 and others 2.
adopted_run run_tarvish_adopting(const std::vector<std::string>& args, const std::string& cwd,
                                 int timeout_s) {
  adopted_run res;
  const std::string bin = tarvish_binary_path();
  const std::string out = cwd + "/run.out";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(bin.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int report_pipe[2];
  if (pipe2(report_pipe, O_CLOEXEC) != 0) return res;
  // Only calls that are safe after fork in a threaded program from here on.
  const pid_t helper = fork();
  if (helper < 0) {
    close(report_pipe[0]);
    close(report_pipe[1]);
    return res;
  }
  if (helper == 0) {
    int report[2] = {-1, 0};  // status, others
    // Whatever the run leaves behind comes to this process, not to init.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {
      const pid_t run = fork();
      if (run == 0) {
        // The run gets an empty input, and both its output streams share one file, whose content
        // becomes the result's text.
        const int null_fd = open("/dev/null", O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null_fd >= 0) dup2(null_fd, 0);
        if (out_fd >= 0) {
          dup2(out_fd, 1);
          dup2(out_fd, 2);
        }
        if (chdir(cwd.c_str()) != 0) _exit(126);
        alarm(unsigned(timeout_s));  // kept across exec: a run that hangs is ended
        execv(bin.c_str(), argv.data());
        _exit(127);
      }
      // waitpid fails once no child is left, so the helper stays until the run and the processes
      // it took over have ended.
      for (;;) {
        int st = 0;
        const pid_t w = waitpid(-1, &st, 0);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) break;
        if (w == run)
          report[0] = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        else
          ++report[1];
      }
    }
    // The eight bytes fit well within what a pipe takes in one piece, so no loop is needed on this
    // side.
    const ssize_t w = write(report_pipe[1], report, sizeof report);
    _exit(w == ssize_t(sizeof report) ? 0 : 1);
  }
  // With a write end still open here, the read below would block forever if the helper died
  // without reporting.
  close(report_pipe[1]);
  int report[2] = {-1, 0};
  size_t got = 0;
  while (got < sizeof report) {
    const ssize_t r = read(report_pipe[0], reinterpret_cast<char*>(report) + got, sizeof report - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  close(report_pipe[0]);
  waitpid(helper, nullptr, 0);
  // A partial report is dropped and the result keeps its initial values.
  if (got == sizeof report) {
    res.status = report[0];
    res.others = report[1];
  }
  res.out = read_file(out);
  return res;
}

// An empty text stands for a passed case. A missing name stops at the ASSERT, before the end
// iterator would be dereferenced.
void expect_case_passed(const std::map<std::string, std::string>& results, const char* name) {
  auto it = results.find(name);
  ASSERT_NE(it, results.end()) << name;
  EXPECT_EQ(it->second, "") << name;
}

// A star at the end of want accepts any rest: "move *" matches "move e2e4", and "*" alone matches
// every line. Elsewhere a star is an ordinary character.
bool line_matches(const std::string& line, const std::string& want) {
  if (!want.empty() && want.back() == '*') return line.rfind(want.substr(0, want.size() - 1), 0) == 0;
  return line == want;
}

// The brackets make empty lines and blanks at either end visible in a failure message.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += "\n  [" + l + "]";
  return s;
}

// Lines are added to got without clearing it, so a caller can gather several rounds. An empty
// return means the hint was answered.
std::string read_up_to_hint_reply(engine_proc* e, std::vector<std::string>* got) {
  send_line(e, "hint", 0);
  std::string line;
  for (;;) {
    if (!read_line(e, &line, STEP_LINE_TIMEOUT_MS)) return "no reply to the hint; got:" + joined_lines(*got);
    if (line == HINT_REPLY) return "";
    got->push_back(line);
  }
}

// flow_at is an offset into flow.1 from which to look, such as its size before a command was sent.
// Returns an empty string when no search mark follows, else an excerpt of up to 160 characters.
std::string search_started_since(const std::string& dir, size_t flow_at) {
  const std::string flow = read_file(dir + "/flow.1");
  const size_t mark = flow.size() > flow_at ? flow.find(SEARCH_MARK, flow_at) : std::string::npos;
  if (mark == std::string::npos) return "";
  return "a search started; flow.1 from there:\n" + flow.substr(mark, 160);
}
