// Sessions with the real program, as a front end talks to it. Every session
// runs on its own engine; the sessions run side by side, since each start
// spends over a second measuring the machine's speed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/protocol_harness.h"

namespace {

const std::string FEATURE = "feature myname=\"Tarvish ver 2.14k3\" ics=1 setboard=1 analyze=0 sigint=0 done=1";

std::string unknown(const std::string& line) { return "telluser <<*>> Error (unknown command): " + line + " <<*>>"; }

// Checks after a session: an empty text, or what went wrong.
using after_check = std::function<std::string(engine_proc*, const std::string& dir)>;

struct session_case {
  const char* name;
  std::vector<session_step> steps;
  after_check after;
  std::vector<std::string> env = {};  // "NAME=value" for the engine's environment
};

// The texts appear in the log in this order.
std::string in_order(const std::string& log, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    size_t f = log.find(t, at);
    if (f == std::string::npos) return "missing after offset " + std::to_string(at) + ": [" + t + "] in\n" + log;
    at = f + t.size();
  }
  return "";
}

// The engine ends by itself, with status 0, within timeout_ms of the end of
// its input.
std::string ends_with_status_zero(engine_proc* e, int timeout_ms = 20000) {
  if (!close_input_and_wait(e, timeout_ms))
    return "still running " + std::to_string(timeout_ms) + " ms after its input ended";
  if (e->status != 0) return "exit status " + std::to_string(e->status);
  return "";
}

// At the end of its input the engine has nothing left to do: it notices at
// its next look for input (a tenth of a second when idle) and ends. A
// sanitizer build's heap check on the way out took over a second on a
// loaded machine; that one run goes without it.
constexpr int END_OF_INPUT_MS = 2500;
std::vector<std::string> without_leak_check() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0"};
}

const std::vector<session_case>& cases() {
  static const std::string longline(150, 'e');
  static const std::vector<session_case> all = {
      {"ProtoverGivesExactlyTheFeatureLine",
       {
           {{"xboard"}, {}},
           {{"protover 2"}, {FEATURE}},
           // A front end on Windows ends its lines with CR LF.
           {{"protover 2\r"}, {FEATURE}},
       },
       nullptr},
      {"ErrorRepliesAndSilentCommands",
       {
           {{"foo"}, {unknown("foo")}},
           // No bare moves before new, force, white or black.
           {{"e2e4"}, {unknown("e2e4")}},
           {{"variant suicide"}, {"telluser <<*>> Error (Command is not supported! :): variant <<*>>"}},
           {{"result foo"}, {"telluser <<*>> Error (bad parameters in command): result foo <<*>>"}},
           {{"result *", "random", "otim 100", "ics x", "rejected", "accepted ics", "name x", "bk", "sd 5", "hard",
             "easy", "post", "nopost", "computer", "rating 1 2", "draw"},
            {}},
           {{"?"}, {"telluser Don't press me to do poor move!!"}},
           {{"newgame"}, {}},
           // A promotion text has 5 characters and is a move; 6 are not.
           {{"e2e4q"}, {"Illegal move:e2e4q"}},
           {{"e2e4qq"}, {unknown("e2e4qq")}},
           {{""}, {"Illegal move:"}},
           {{"alive"}, {"alive 0"}},
       },
       nullptr},
      {"LongLineIsDroppedWholeWithOneReply",
       {
           {{longline, "protover 2"},
            {"telluser <<*>> Error (line too long): " + std::string(96, 'e') + "... <<*>>", FEATURE}},
           // 96 characters still fit.
           {{std::string(96, 'z')}, {unknown(std::string(96, 'z'))}},
       },
       nullptr},
      // xboard's comment after the result may run past the input line: the
      // line is cut, not dropped, and the game's result goes to the book,
      // also as the last line of an input that ends without a newline.
      {"LongResultLineReachesTheBook",
       {
           {{"xboard", "new", "force", "e2e4", "result 1-0 {" + std::string(150, 'w') + "}"}, {}},
       },
       [](engine_proc* e, const std::string& dir) {
         send_line(e, "new");
         send_line(e, "force");
         send_line(e, "d2d4");
         send_raw(e, "result 0-1 {" + std::string(150, 'b') + "}");
         const std::string why = ends_with_status_zero(e);
         if (!why.empty()) return why;
         const std::string flow = read_file(dir + "/flow.1");
         const std::string sent = "Dolaczam gre do ksiazki otwarc.\n";
         const size_t first = flow.find(sent);
         if (first == std::string::npos || flow.find(sent, first + 1) == std::string::npos)
           return "not both results went to the book:\n" + flow;
         return std::string();
       }},
      {"IllegalMovesAreNamed",
       {
           {{"new", "force"}, {}},
           {{"e2e5"}, {"Illegal move:e2e5"}},
           {{"e7e5"}, {"Illegal move:e7e5"}},
           {{"move e2e4"}, {"Illegal move:move e2e4"}},
           {{"e2e4"}, {}},
       },
       nullptr},
      {"ForceModeGameWithTakeBacksIsSilent",
       {
           {{"new", "force", "e2e4", "e7e5", "g1f3", "b8c6", "undo", "undo"}, {}},
           // Back after 1. e4 e5: White to move, e2 empty.
           {{"e2e4"}, {"Illegal move:e2e4"}},
           {{"g1f3", "b8c6", "f1b5", "a7a6", "undo"}, {}},
           // Black to move again.
           {{"a7a6"}, {}},
       },
       nullptr},
      {"UndoOutsideForceModeDoesNothing",
       {
           {{"new", "force", "e2e4", "new", "undo"}, {}},
           {{"force", "e2e4"}, {}},
       },
       nullptr},
      {"EditModeSetsUpThePositionLaterMovesDependOn",
       {
           {{"new", "force", "edit", "#", "Ke1", "Ph5", "Rh5", "Zz9x", "Ze4", "c", "Ke8", "."},
            {unknown("Zz9x"), unknown("Ze4")}},
           // The rook replaced the pawn on h5; a pawn could not go to h8.
           {{"h5h8", "e8e7"}, {}},
           {{"e2e4"}, {"Illegal move:e2e4"}},
           {{"h8h1"}, {}},
       },
       nullptr},
      {"IllegalEditedPositionBecomesANewGame",
       {
           {{"new", "force", "edit", "#", "Ke1", "."},
            {"telluser <<*>> Error (Loaded position is incorrect. ): Using new game. <<*>>"}},
           {{"force", "e2e4", "e7e5"}, {}},
       },
       nullptr},
      {"ScriptsStartOnce",
       {
           {{"autotune"}, {"Auto Tune Mode Set"}},
           {{"autotune", "lapuce2"}, {}},
       },
       nullptr},
      {"EndOfInputEndsTheProcess",
       {{{"new", "force", "e2e4"}, {}}},
       [](engine_proc* e, const std::string&) { return ends_with_status_zero(e, END_OF_INPUT_MS); },
       without_leak_check()},
      {"QuitEndsWithStatusZero",
       {{{"new"}, {}}},
       [](engine_proc* e, const std::string&) {
         send_line(e, "quit");
         return ends_with_status_zero(e);
       }},
      {"LevelAndTimeWriteTheAllocationLines",
       {
           {{"xboard", "new", "level 0 5 2", "time 30000"}, {}},
           {{"level 40 5 0", "level 0 5:00 3", "level 0 60 0", "time 360000"}, {}},
           // A clock of 1 s leaves half a second; a negative clock is no clock.
           {{"time 100", "time -500", "time 99999999999"}, {}},
       },
       [](engine_proc*, const std::string& dir) {
         const std::string out = read_file(dir + "/stdout.1");
         std::string why = in_order(out, {
                                             "Timing type 2: 5 minut na gre plus 2 sekund za kazdy wykonany ruch\n",
                                             "Liczba sekund na kolejny ruch: 11 0 0 0 ",
                                             "Timing type 1: 5 minut na kazde 40 ruchow do wykonania\n",
                                             "Timing type 2: 5 minut na gre plus 3 sekund za kazdy wykonany ruch\n",
                                             "Timing type 3: 60 minut na cala gre\n",
                                             "Liczba sekund na kolejny ruch: 88 0 0 0 ",
                                             "Liczba sekund na kolejny ruch: 0 0 0 0 ",
                                             "Liczba sekund na kolejny ruch: 0 0 0 0 ",
                                         });
         if (!why.empty()) return why;
         // The largest clock is clamped, not wrapped into a small one.
         const size_t last = out.rfind("Liczba sekund na kolejny ruch: ");
         if (std::atol(out.c_str() + last + 31) < 1000) return "huge clock gave " + out.substr(last);
         if (read_file(dir + "/flow.1").find("M=24, c=0.43, p=8.84, q=80.51, w=98.95\n") == std::string::npos)
           return std::string("no fitted model line in flow.1");
         return std::string();
       }},
      {"StOutsideXboardModeReportsTheSetting",
       {
           {{"st 5"}, {"Current set - 600s/move", "New set - 5s/move"}},
           {{"st 0", "st -3", "xboard", "st 7"}, {}},
       },
       nullptr},
  };
  return all;
}

std::map<std::string, std::string> results;

std::string run_case(const session_case& c) {
  return in_fresh_engine(
      [&c](engine_proc* engine, const std::string& dir) {
        std::string why = run_session(engine, c.steps);
        if (why.empty() && c.after) why = c.after(engine, dir);
        return why;
      },
      c.env);
}

class ProtocolSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { results = run_cases_in_parallel(cases(), run_case); }
  static void expect_passed(const char* name) { expect_case_passed(results, name); }
};

TEST_F(ProtocolSession, ProtoverGivesExactlyTheFeatureLine) { expect_passed("ProtoverGivesExactlyTheFeatureLine"); }
TEST_F(ProtocolSession, ErrorRepliesAndSilentCommands) { expect_passed("ErrorRepliesAndSilentCommands"); }
TEST_F(ProtocolSession, LongLineIsDroppedWholeWithOneReply) { expect_passed("LongLineIsDroppedWholeWithOneReply"); }
TEST_F(ProtocolSession, LongResultLineReachesTheBook) { expect_passed("LongResultLineReachesTheBook"); }
TEST_F(ProtocolSession, IllegalMovesAreNamed) { expect_passed("IllegalMovesAreNamed"); }
TEST_F(ProtocolSession, ForceModeGameWithTakeBacksIsSilent) { expect_passed("ForceModeGameWithTakeBacksIsSilent"); }
TEST_F(ProtocolSession, UndoOutsideForceModeDoesNothing) { expect_passed("UndoOutsideForceModeDoesNothing"); }
TEST_F(ProtocolSession, EditModeSetsUpThePositionLaterMovesDependOn) {
  expect_passed("EditModeSetsUpThePositionLaterMovesDependOn");
}
TEST_F(ProtocolSession, IllegalEditedPositionBecomesANewGame) { expect_passed("IllegalEditedPositionBecomesANewGame"); }
TEST_F(ProtocolSession, ScriptsStartOnce) { expect_passed("ScriptsStartOnce"); }
TEST_F(ProtocolSession, EndOfInputEndsTheProcess) { expect_passed("EndOfInputEndsTheProcess"); }
TEST_F(ProtocolSession, QuitEndsWithStatusZero) { expect_passed("QuitEndsWithStatusZero"); }
TEST_F(ProtocolSession, LevelAndTimeWriteTheAllocationLines) { expect_passed("LevelAndTimeWriteTheAllocationLines"); }
TEST_F(ProtocolSession, StOutsideXboardModeReportsTheSetting) { expect_passed("StOutsideXboardModeReportsTheSetting"); }

}  // namespace
