// Runs of the real program side by side on one book: engines that play from
// it, imports and sorts. In each row one run is held at a known point with
// its locks (the test build of the engine stops itself there, or the test
// holds the lock itself) while another starts beside it; the run that
// cannot have the book gives up after a short wait, names the cause and
// touches nothing, and an engine then plays without the book; a run with a
// long wait is held once it finds the book busy and then has the book when
// the other has let it go. Afterwards the folder holds exactly the book
// that the runs which reported success make one after the other, and every
// index entry names a record of its own position.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/engine/import_kill_support.h"
#include "tests/engine/protocol_harness.h"

namespace {

namespace fs = std::filesystem;

// Games that Black wins, so that an engine playing Black takes their moves.
const char* const GAMES[] = {
    "[Event \"A\"]\n[Result \"0-1\"]\n\n1. e4 e5 2. Nf3 Nc6 0-1\n",
    "[Event \"B\"]\n[Result \"0-1\"]\n\n1. a3 h6 2. b4 g6 0-1\n",
    "[Event \"C\"]\n[Result \"0-1\"]\n\n1. h3 a6 2. g4 b6 0-1\n",
};
const char SHORT_WAIT[] = "TARVISH_BOOK_WAIT_MS=300";
// Far longer than a held run takes to end once it is let go.
const char LONG_WAIT[] = "TARVISH_BOOK_WAIT_MS=60000";
const char IN_USE[] = "the book is in use by another run";
const char BOOK_MOVE_NOTE[] = "Ruch pochodzacy z ksiazki otwarc.";

#define CHECK(step)                  \
  do {                               \
    const std::string why_ = (step); \
    if (!why_.empty()) return why_;  \
  } while (0)

struct book_run {
  engine_proc p;
  std::string logs;
};

// One row's folders: the book, the games, each run's logs apart from the
// book, and the book made serially to compare with.
struct share_folder {
  std::string root, book;
  std::vector<std::string> pgn;
  std::vector<std::unique_ptr<book_run>> runs;
  ~share_folder() {
    for (const std::unique_ptr<book_run>& r : runs) kill_engine(&r->p);
    remove_tree(root);
  }
};

// A run on the folder's book with these further arguments, by the test
// build of tarvish, which TARVISH_BOOK_PAUSE in env can hold, or by binary.
book_run* start_run(share_folder* f, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {},
                    const std::string& binary = tarvish_test_engine_path()) {
  f->runs.push_back(std::make_unique<book_run>());
  book_run* r = f->runs.back().get();
  r->logs = f->root + "/logs" + std::to_string(f->runs.size());
  fs::create_directory(r->logs);
  std::vector<std::string> a = {"-fi", f->book, "-fd", f->book};
  a.insert(a.end(), args.begin(), args.end());
  start_engine(&r->p, r->logs, a, env, binary);
  return r;
}

std::string err_log(const book_run* r) { return read_file(r->logs + "/err.1"); }

// Lets the run end and gives its status; *err gets its standard error.
int finish(book_run* r, std::string* err = nullptr) {
  close_input_and_wait(&r->p, 30000);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(r->p.err_from_engine, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  if (err) *err = text;
  return r->p.status;
}

std::string held(const book_run* r) {
  const char state = wait_for_state(r->p.pid, "TZ", 30000);
  if (state == 'T') return "";
  return state == 'Z' ? "the run ended before its pause point" : "the run did not stop at its pause point";
}
void resume(const book_run* r) { kill(r->p.pid, SIGCONT); }
// Lets a held run go on to its end: "" when it succeeded.
std::string resume_to_success(book_run* r, const std::string& what) {
  resume(r);
  std::string err;
  const int status = finish(r, &err);
  return status == 0 ? "" : what + " failed (" + std::to_string(status) + "): " + err;
}
// "" when the engine's err.1 says it plays without the busy book.
std::string plays_without_the_book(const book_run* r, const std::string& who) {
  if (err_log(r).find("main() 05 - the book is in use by another run: playing without it") !=
      std::string::npos)
    return "";
  return who + " did not say that it plays without the book: " + err_log(r);
}

// The reply to the handshake comes once the engine has opened its book.
std::string handshake(book_run* r) {
  return run_session(&r->p,
                     {{{"xboard", "protover 2"},
                       {"feature myname=\"Tarvish ver 2.14k3\" ics=1 setboard=1 analyze=0 sigint=0 done=1"}}},
                     STEP_LINE_TIMEOUT_MS);
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The engine's next move, or why none came.
std::string next_move(book_run* r, std::string* move) {
  std::string line;
  while (read_line(&r->p, &line, STEP_LINE_TIMEOUT_MS))
    if (line.rfind("move ", 0) == 0) {
      *move = line.substr(5);
      return "";
    }
  return "no move came";
}

// A new game in which White plays move: the engine's reply, and whether
// it came from the book.
std::string reply_in_new_game(book_run* r, const std::string& move, std::string* reply, bool* from_book) {
  const size_t before = count_of(read_file(r->logs + "/flow.1"), BOOK_MOVE_NOTE);
  // A short clock: a search in place of the book move ends soon.
  for (const std::string& l : {std::string("new"), std::string("level 0 1 0"), std::string("time 500"),
                               std::string("otim 500"), move})
    send_line(&r->p, l);
  CHECK(next_move(r, reply));
  *from_book = count_of(read_file(r->logs + "/flow.1"), BOOK_MOVE_NOTE) != before;
  return "";
}

// A new game in which White plays move and the engine answers from the
// book with reply.
std::string book_reply(book_run* r, const std::string& move, const std::string& reply) {
  std::string got;
  bool from_book = false;
  CHECK(reply_in_new_game(r, move, &got, &from_book));
  if (got != reply) return "the reply to " + move + " was " + got + ", not " + reply;
  if (!from_book) return "the reply to " + move + " was not the book's";
  return "";
}

// A searched move: the engine plays, with or without its book.
std::string plays(book_run* r) {
  for (const char* l : {"new", "level 0 1 0", "time 500", "otim 500", "d2d4"}) send_line(&r->p, l);
  std::string got;
  return next_move(r, &got);
}

std::string quits(book_run* r) {
  send_line(&r->p, "quit");
  const int status = finish(r);
  return status == 0 ? "" : "the engine ended with status " + std::to_string(status);
}

// Makes the book in dir by the given runs, one after the other: 0, 1, 2
// import that game, "sort" sorts, "engine" plays and quits. "" or why not.
std::string make_book(const share_folder& f, const std::string& dir, const std::vector<std::string>& runs) {
  const std::string logs = dir + "-logs";
  fs::create_directories(dir);
  fs::create_directories(logs);
  for (const std::string& what : runs) {
    std::vector<std::string> args = {"-ht", "1", "-fi", dir, "-fd", dir, "-fe", logs};
    if (what == "sort")
      args.push_back("-s");
    else if (what != "engine")
      args.insert(args.end(), {"-a", f.pgn[size_t(std::stoi(what))]});
    if (run_tarvish(args, logs, "quit\n", 30000).status != 0)
      return "the run \"" + what + "\" failed in " + dir;
  }
  return "";
}

// The books are read in this process, whose book is one at a time.
std::mutex in_process_book;

// The whole folder: the book's two files and nothing else, the same as
// the serial runs make them, every index entry naming its own record.
std::string folder_holds(share_folder* f, const std::vector<std::string>& serial) {
  const std::map<std::string, std::string> files = folder_snapshot(f->book);
  std::string names;
  for (const auto& [name, bytes] : files) names += " " + name;
  if (files.size() != 2 || !files.count("idx") || !files.count("dat")) return "the folder holds" + names;
  const std::string serial_dir = f->root + "/serial";
  CHECK(make_book(*f, serial_dir, serial));
  if (files != folder_snapshot(serial_dir))
    return "the book is not the one its successful runs make one after the other";
  std::lock_guard<std::mutex> lock(in_process_book);
  const import_kills::opened_book b = import_kills::read_book(f->book);
  if (!b.opened) return "the book does not open: " + b.log;
  return b.fault;
}

struct share_row {
  const char* name;
  std::vector<std::string> base;                   // the runs that make the book first
  std::function<std::string(share_folder*)> runs;  // "" or what went wrong
  std::vector<std::string> serial;                 // the runs whose book it must then be
};

// A run beside that gives up for the lock: its status and message, and
// the folder as it found it.
std::string gives_up(share_folder* f, const std::vector<std::string>& args, int status,
                     const std::string& message) {
  const std::map<std::string, std::string> before = folder_snapshot(f->book);
  book_run* r = start_run(f, args, {SHORT_WAIT});
  std::string err;
  const int got = finish(r, &err);
  if (got != status) return "the run beside ended with status " + std::to_string(got) + ": " + err;
  if (err.find(message) == std::string::npos) return "no \"" + message + "\" in: " + err;
  if (folder_snapshot(f->book) != before) return "the run beside changed the folder";
  return "";
}
// An import beside a change that holds the book cannot open it.
std::string import_refused(share_folder* f, const std::string& pgn) {
  return gives_up(f, {"-a", pgn}, 255,
                  "====>cannot open the book " + f->book + "/idx and " + f->book + "/dat: " + IN_USE + "\n");
}
// An import beside an engine that reads the book cannot commit.
std::string commit_refused(share_folder* f, const std::string& pgn) {
  return gives_up(f, {"-a", pgn}, 1,
                  "====>the book could not be written (close_files() 10 - " + std::string(IN_USE) +
                      "); it is left as it was before this run\n");
}

const std::vector<share_row> rows = {
    {"an engine starts during an import's commit",
     {"0"},
     [](share_folder* f) {
       book_run* import = start_run(f, {"-a", f->pgn[1]}, {"TARVISH_BOOK_PAUSE=commit"});
       CHECK(held(import));
       book_run* engine = start_run(f, {}, {SHORT_WAIT});
       CHECK(handshake(engine));
       CHECK(plays_without_the_book(engine, "the engine"));
       CHECK(resume_to_success(import, "the import"));
       CHECK(plays(engine));
       return quits(engine);
     },
     {"0", "1"}},
    {"two imports at once",
     {"0"},
     [](share_folder* f) {
       book_run* first = start_run(f, {"-a", f->pgn[1]}, {"TARVISH_BOOK_PAUSE=change"});
       CHECK(held(first));
       CHECK(import_refused(f, f->pgn[2]));
       return resume_to_success(first, "the first import");
     },
     {"0", "1"}},
    {"an import beside a sort",
     {"0"},
     [](share_folder* f) {
       book_run* sort = start_run(f, {"-s"}, {"TARVISH_BOOK_PAUSE=commit"});
       CHECK(held(sort));
       CHECK(import_refused(f, f->pgn[1]));
       return resume_to_success(sort, "the sort");
     },
     {"0", "sort"}},
    {"an import's commit beside an engine that reads the book",
     {"0"},
     [](share_folder* f) {
       // The test reads the book as an engine does, under the shared lock.
       const int reader = open((f->book + "/dat").c_str(), O_RDONLY | O_CLOEXEC);
       if (reader < 0 || flock(reader, LOCK_SH) != 0) return std::string("cannot lock the book");
       const std::string why = commit_refused(f, f->pgn[1]);
       close(reader);
       return why;
     },
     {"0"}},
    {"two engines play from one book while an import commits",
     {"0"},
     [](share_folder* f) {
       book_run* engines[2] = {start_run(f, {}), start_run(f, {})};
       for (book_run* e : engines) CHECK(handshake(e));
       for (book_run* e : engines) CHECK(book_reply(e, "e2e4", "e7e5"));
       std::string err;
       if (const int status = finish(start_run(f, {"-a", f->pgn[1]}), &err))
         return "the import failed: " + err;
       // The game the import added, in the engines opened before it.
       for (book_run* e : engines) CHECK(book_reply(e, "a2a3", "h7h6"));
       for (book_run* e : engines) {
         if (err_log(e).find(IN_USE) != std::string::npos)
           return "an engine waited for the book: " + err_log(e);
         CHECK(quits(e));
       }
       return std::string();
     },
     {"0", "1"}},
    {"two engines start in an empty folder",
     {},
     [](share_folder* f) {
       book_run* first = start_run(f, {}, {"TARVISH_BOOK_PAUSE=commit"});
       CHECK(held(first));
       book_run* second = start_run(f, {}, {SHORT_WAIT});
       CHECK(handshake(second));
       CHECK(plays_without_the_book(second, "the second engine"));
       resume(first);
       CHECK(handshake(first));
       if (!err_log(first).empty()) return "the first engine's book failed: " + err_log(first);
       CHECK(plays(second));
       CHECK(quits(second));
       return quits(first);
     },
     {"engine"}},
    {"an import waits for another import to end",
     {"0"},
     [](share_folder* f) {
       book_run* first = start_run(f, {"-a", f->pgn[1]}, {"TARVISH_BOOK_PAUSE=change"});
       CHECK(held(first));
       // Held again once it finds the book locked: the first import then
       // ends while the second waits.
       book_run* second = start_run(f, {"-a", f->pgn[2]}, {"TARVISH_BOOK_PAUSE=busy", LONG_WAIT});
       CHECK(held(second));
       CHECK(resume_to_success(first, "the first import"));
       return resume_to_success(second, "the second import");
     },
     {"0", "1", "2"}},
    {"an engine waits for an import's commit and plays from the new book",
     {"0"},
     [](share_folder* f) {
       book_run* import = start_run(f, {"-a", f->pgn[1]}, {"TARVISH_BOOK_PAUSE=commit"});
       CHECK(held(import));
       book_run* engine = start_run(f, {}, {"TARVISH_BOOK_PAUSE=busy", LONG_WAIT});
       CHECK(held(engine));
       CHECK(resume_to_success(import, "the import"));
       resume(engine);
       CHECK(handshake(engine));
       if (!err_log(engine).empty()) return "the engine did not wait for the book: " + err_log(engine);
       CHECK(book_reply(engine, "a2a3", "h7h6"));
       return quits(engine);
     },
     {"0", "1"}},
    {"an import whose index lies in the folder of a book in use",
     {"0"},
     [](share_folder* f) {
       // A second book: its own dat, a copy of the first one's, beside the
       // first book's index, which both use.
       const std::string other = f->root + "/other";
       fs::create_directory(other);
       fs::copy_file(f->book + "/dat", other + "/dat");
       const std::map<std::string, std::string> other_before = folder_snapshot(other);
       book_run* first = start_run(f, {"-a", f->pgn[1]}, {"TARVISH_BOOK_PAUSE=change"});
       CHECK(held(first));
       CHECK(
           gives_up(f, {"-fd", other, "-a", f->pgn[2]}, 255,
                    "====>cannot open the book " + f->book + "/idx and " + other + "/dat: " + IN_USE + "\n"));
       if (folder_snapshot(other) != other_before) return std::string("the run beside changed its dat's folder");
       return resume_to_success(first, "the first import");
     },
     {"0", "1"}},
    {"an import beside an engine that has only opened the book",
     {"0"},
     [](share_folder* f) {
       // Idle since its opening, the engine holds no lock: the import
       // commits without a wait, and the engine's next game has its game.
       book_run* engine = start_run(f, {}, {SHORT_WAIT});
       CHECK(handshake(engine));
       std::string err;
       if (const int status = finish(start_run(f, {"-a", f->pgn[1]}, {SHORT_WAIT}), &err))
         return "the import failed (" + std::to_string(status) + "): " + err;
       CHECK(book_reply(engine, "a2a3", "h7h6"));
       return quits(engine);
     },
     {"0", "1"}},
    {"an import's commit beside an engine held inside its opening",
     {"0"},
     [](share_folder* f) {
       // Held with the book read and the read lock still taken.
       book_run* engine = start_run(f, {}, {"TARVISH_BOOK_PAUSE=read"});
       CHECK(held(engine));
       CHECK(commit_refused(f, f->pgn[1]));
       resume(engine);
       CHECK(handshake(engine));
       if (!err_log(engine).empty()) return "the engine's book failed: " + err_log(engine);
       CHECK(book_reply(engine, "e2e4", "e7e5"));
       return quits(engine);
     },
     {"0"}},
    {"a book lookup during a game finds the book busy",
     {"0"},
     [](share_folder* f) {
       book_run* engine = start_run(f, {}, {SHORT_WAIT});
       CHECK(handshake(engine));
       CHECK(book_reply(engine, "e2e4", "e7e5"));
       book_run* import = start_run(f, {"-a", f->pgn[1]}, {"TARVISH_BOOK_PAUSE=commit"});
       CHECK(held(import));
       // The lookup gives up after the wait and names why; the engine
       // searches its move instead.
       std::string reply;
       bool from_book = true;
       CHECK(reply_in_new_game(engine, "e2e4", &reply, &from_book));
       if (from_book) return std::string("the engine played from a book in use");
       if (err_log(engine).find("book_read_begin() 01 - the book is in use by another run\n") ==
           std::string::npos)
         return "the engine did not say why it had no book move: " + err_log(engine);
       CHECK(resume_to_success(import, "the import"));
       // The next game's lookup has the book again, with the import's game.
       CHECK(book_reply(engine, "a2a3", "h7h6"));
       return quits(engine);
     },
     {"0", "1"}},
    {"the engine users run has no pause points",
     {"0"},
     [](share_folder* f) {
       book_run* import =
           start_run(f, {"-a", f->pgn[1]}, {"TARVISH_BOOK_PAUSE=commit"}, tarvish_binary_path());
       if (wait_for_state(import->p.pid, "TZ", 30000) != 'Z')
         return std::string("tarvish did not run to its end");
       std::string err;
       if (const int status = finish(import, &err)) return "the import failed: " + err;
       return std::string();
     },
     {"0", "1"}},
};

TEST(BookShare, RunsSideBySideKeepTheBookWhole) {
  const std::map<std::string, std::string> results = run_cases_in_parallel(rows, [](const share_row& row) {
    share_folder f;
    f.root = make_temp_dir();
    f.book = f.root + "/book";
    fs::create_directory(f.book);
    for (const char* games : GAMES) {
      f.pgn.push_back(f.root + "/games" + std::to_string(f.pgn.size()) + ".pgn");
      std::ofstream(f.pgn.back()) << games;
    }
    CHECK(make_book(f, f.book, row.base));
    CHECK(row.runs(&f));
    return folder_holds(&f, row.serial);
  });
  for (const share_row& row : rows) expect_case_passed(results, row.name);
}

}  // namespace
