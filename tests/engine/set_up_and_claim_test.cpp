// Positions that the front end sets up with "setboard": the engine must play
// on from the whole FEN (castling rights, en-passant square, halfmove clock,
// side to move) as the front end does, and count the game's repetitions from
// the set-up. A draw that the opponent's move makes claimable (the hundredth
// reversible ply, a third occurrence) is weighed by a search, whatever the
// material: the engine plays a mate, or a move that keeps it a pawn ahead
// (past the hundredth ply, a pawn move or capture), and claims otherwise,
// also on a machine too slow to finish an iteration. Each case is a session
// in xboard's line orders on its own engine in its own folder; the cases
// run side by side.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/claim_steps.h"
#include "tests/engine/protocol_harness.h"

namespace {

const std::string REFUSED = "tellusererror Illegal position";
std::string illegal(const std::string& move) { return "Illegal move:" + move; }
std::string setboard(const std::string& fen) { return "setboard " + fen; }
// The start of every session: the front end's handshake, a new game and
// force mode, then the set-up.
std::vector<std::string> set_up(const std::string& fen) { return {"xboard", "new", "force", setboard(fen)}; }

// ---- The en-passant square.

// Black's d4 pawn takes c4 en passant; the engine, White, must take the pawn
// that now stands on c3 (else c3xb2 or c3xd2+ follows).
const char* const BLACK_TAKES_EN_PASSANT = "rnbqkbnr/ppp1pppp/8/8/2Pp4/4PN2/PP1P1PPP/RNBQKB1R b KQkq c3 0 3";
// e5xd6 en passant opens the fifth rank: Ra5 mates Kh5 (g6 is the king's,
// g4 the pawn's, h4 the bishop's). Without the en-passant square Kf6 is
// the best the engine finds.
const char* const WHITE_MATES_EN_PASSANT = "8/5K2/7p/R2pP2k/8/5P2/8/4B3 w - d6 0 1";

// ---- Castling rights: White may castle king side only, Black queen side
// ---- only; king and rooks stand at home on both sides.
const char* const KQ_RIGHTS = "r3k2r/ppp2ppp/2n5/3pp3/3PP3/2N5/PPP2PPP/R3K2R w Kq - 0 1";

// ---- The halfmove clock: a bare king against king and queen, Black to move.
std::string bare_king_with_count(int count) {
  return "8/8/8/4k3/8/8/Q7/7K b - - " + std::to_string(count) + " 80";
}

// ---- Black to move: a8a1 mates.
const char* const BLACK_MATES = "r5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1";

// ---- Repetitions: Black's king has one move at a time (a8-a7-a8: Kc7 and
// ---- Bc8 take the other squares) while White's rook shuttles h1-h2-h1. The
// ---- set-up position stands for the third time after eight plies.
const char* const SHUTTLE = "k1B5/2K5/8/8/8/8/8/7R w - - 0 1";

// ---- Claims after the opponent's move.

const std::string WHITE_MATES = "1-0 {White mates}";

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

const std::vector<std::string> START = {"xboard", "new", "force", "easy", "level 0 5 0"};
const std::vector<std::string> SHORT_CLOCKS = {"time 1000", "otim 1000"};
std::vector<std::string> short_clocks_then(const std::string& line) { return then(SHORT_CLOCKS, {line}); }

// White Kd4 Rh1 against Kd6, White to move, then 98 plies that repeat
// nothing: White's king ends on h5, the rook on d3, Black's king on h8.
// After h5g6 and h8g8, the hundredth reversible ply, d3d8 mates.
std::vector<std::string> rook_mate_on_the_hundredth_ply() {
  const std::vector<std::string> plies = words(
      "h1h2 d6c7 d4e4 c7b8 h2h7 b8a8 e4d4 a8b8 h7c7 b8a8 d4c3 a8b8 c3b4 b8a8 c7h7 a8b8 h7g7 b8c8 g7g2 c8d8 "
      "b4a5 d8e8 g2h2 e8d8 h2h6 d8e8 h6h7 e8d8 a5b4 d8c8 h7h1 c8d8 b4a5 d8e7 h1h3 e7e8 h3c3 e8f7 a5a6 f7g6 "
      "a6a7 g6f6 c3c4 f6g5 c4a4 g5h5 a7a6 h5g6 a6b6 g6h6 b6a5 h6g7 a5b4 g7h8 a4a6 h8g8 b4c4 g8f7 a6b6 f7e7 "
      "b6d6 e7e8 c4d4 e8f7 d6e6 f7f8 e6e7 f8g8 e7h7 g8f8 d4d5 f8e8 h7d7 e8f8 d5e4 f8e8 d7d5 e8f8 d5d4 f8e8 "
      "d4d1 e8f7 d1d3 f7e8 d3d4 e8f8 e4f3 f8e7 d4c4 e7d8 f3g4 d8e8 c4d4 e8f8 g4h5 f8g7 d4d3 g7h8");
  return then(then(START, {"edit", "#", "Kd4", "Rh1", "c", "Kd6", "."}), plies);
}

// White Ke1 and eight blocked pawns (a2 a3 a4, c2 c3 c4, h3 h4) against
// Kd8, Na6 and pawns a5 c5 h5: White is two pawns up and can move only its
// king. The kings walk their rounds (White's seven squares, Black's eight)
// for the given number of plies from White's move, which repeats nothing.
// Na6-b4 then gives the a3 and c3 pawns a capture.
std::vector<std::string> blocked_pawns_walk(int plies) {
  static const char* const white[7] = {"e1", "f1", "g1", "h1", "h2", "g2", "f2"};
  static const char* const black[8] = {"d8", "e8", "f8", "g8", "g7", "f7", "e7", "d7"};
  std::vector<std::string> lines = then(START, {"edit", "#", "Ke1", "Pa2", "Pa3", "Pa4", "Pc2", "Pc3", "Pc4",
                                                "Ph3", "Ph4", "c", "Kd8", "Na6", "Pa5", "Pc5", "Ph5", "."});
  int w = 0, b = 0;
  for (int p = 0; p < plies; ++p) {
    if (p % 2 == 0) {
      lines.push_back(std::string(white[w % 7]) + white[(w + 1) % 7]);
      ++w;
    } else {
      lines.push_back(std::string(black[b % 8]) + black[(b + 1) % 8]);
      ++b;
    }
  }
  return lines;
}

// White Kg1 Qa1 Pg2 Ph2 against Kg8 Nd3 Pf7 Pg7 Ph7, White to move: Qa8
// mates. The king steps to h1, the knight checks from f2, the king's only
// move is back to g1 and the knight returns to d3: the set-up position
// stands for the second time. After one more step and check the engine
// makes the forced g1 move, and Black's f2d3 brings the position back a
// third time.
std::vector<std::string> queen_mate_after_the_third_occurrence() {
  return then(START, {"edit", "#", "Kg1", "Qa1", "Pg2", "Ph2", "c", "Kg8", "Nd3", "Pf7", "Pg7", "Ph7", ".",
                      "g1h1", "d3f2", "h1g1", "f2d3", "g1h1", "d3f2"});
}

// ---- The halfmove clock at 99 with the opponent to move, whose reversible
// ---- move makes the hundredth ply: a bare king behind, and a side a queen
// ---- and a pawn ahead whose pawn may start the count again.
const char* const QUEEN_SIDE_TO_MOVE_AT_99 = "8/8/8/4k3/8/8/Q7/7K w - - 99 80";
const char* const BARE_KING_TO_MOVE_AT_99 = "4k3/8/8/8/8/8/4P3/4K2Q b - - 99 80";

// ---- A set-up line of the given length: the FEN and blanks after it,
// ---- which the move counters may have.
std::string setboard_line_of(size_t length, const std::string& fen) {
  std::string line = setboard(fen);
  line.resize(length, ' ');
  return line;
}

// ---- White's rook shuttles a1-a2-a1 while Black's bare king steps e8-d8-e8:
// ---- the set-up position stands for the third time after eight plies.
const char* const ROOK_UP = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";
// ---- White to move: a1a8 mates.
const char* const WHITE_MATES_ON_THE_BACK_RANK = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// ---- Black to move, whose reversible move makes the draw claimable with
// ---- White to move and d1d8 (or Rxa8+) on the board.
// A queen and a rook down: a4a5 is the hundredth ply; at 0, a4a5 g1h1
// a5a4 h1g1 a4a5 g1h1 a5a4 h1g1 a4a5 gives a third occurrence.
const char* const FAR_BEHIND_MATE_AT_99 = "6k1/5ppp/8/8/r7/r7/1q3PPP/3R2K1 b - - 99 79";
const char* const FAR_BEHIND_MATE_AT_0 = "6k1/5ppp/8/8/r7/r7/1q3PPP/3R2K1 b - - 0 79";
// Level: a2a3 is the hundredth ply.
const char* const LEVEL_MATE_AT_99 = "6k1/5ppp/8/8/8/8/r4PPP/3R2K1 b - - 99 80";

// ---- White to move, whose reversible move leaves Black, the engine, mated
// ---- next move whatever it plays: being mated beats no claim.
// Qb5-b6 is the hundredth ply; Black has only h7h6 and h7h5.
const char* const MATED_AFTER_THE_HUNDREDTH_PLY = "k7/2K4p/8/1Q6/8/8/8/8 w - - 99 80";
// Black to move, with only Nh1-f2 and Nh1-g3: Qb7 mates after either. The
// knight steps out to g3 and back, then to f2 and back, while the queen
// steps to b5 and back: b5b6 makes the set-up position's third occurrence,
// and neither knight move the search tries comes back to a position twice.
const char* const MATED_AFTER_THE_THIRD_OCCURRENCE = "k7/2K5/1Q6/8/8/8/8/7n b - - 0 1";
// Level, White to move: the kings' steps e1f1 e8f8 f1e1 f8e8 twice bring
// the set-up back a third time, and a1a8+ wins the rook.
const char* const ROOKS_FACING = "r3k3/8/8/8/8/8/8/R3K3 w - - 0 70";
// A rook against a knight: c3b1 is the hundredth ply, and a1b1 takes it.
const char* const KNIGHT_TAKEN_AT_99 = "4k3/8/8/8/8/2n5/8/R5K1 b - - 99 80";

// A case on the test build of the engine, made too slow to get through an
// iteration of the given depth.
claim_case too_slow_from(int depth, const char* name, std::vector<step> steps) {
  return {name, std::move(steps), nullptr, {}, {"TARVISH_SLOW_FROM_DEPTH=" + std::to_string(depth)}};
}

const std::vector<claim_case> cases = {
    {"OpponentsEnPassantCaptureIsAccepted",
     {{then(set_up(BLACK_TAKES_EN_PASSANT), {"d4c3"}), "", "", false},
      {clocks_then("go"), "b2c3|d2c3|b1c3", "", false}}},
    {"EnginesEnPassantCaptureMates",
     {{set_up(WHITE_MATES_EN_PASSANT), "", "", false},
      {clocks_then("go"), "e5d6", "1-0 {White mates}", false}}},

    // The opponent's castlings without the right are refused, those with it
    // taken: the rooks' moves after them exist only on f1 and d8.
    {"CastlingFollowsTheFensRights",
     {{then(set_up(KQ_RIGHTS), {"e1c1", "e1g1", "e8g8", "e8c8"}),
       "",
       "",
       false,
       {illegal("e1c1"), illegal("e8g8")}},
      {then({"f1e1", "d8d7"}, clocks_then("go")), "*", "", false}}},

    // At 99 the engine's king move is the hundredth reversible ply: it claims
    // with it. At 98 the opponent's queen move is the hundredth, and the
    // engine, far behind, searches and claims.
    {"FiftyMoveCountOfTheFenIsClaimedWithTheHundredthPly",
     {{set_up(bare_king_with_count(99)), "", "", false}, {clocks_then("go"), "*", FIFTY_MOVES, false}}},
    {"FiftyMoveCountOfTheFenIsClaimedAfterASearchWhenBehind",
     {{set_up(bare_king_with_count(98)), "", "", false},
      {clocks_then("go"), "*", "", false},
      {{"a2b1"}, NO_MOVE_AFTER_A_SEARCH, FIFTY_MOVES, false}}},
    // At 99 the opponent's move, sent in force mode before "go" as for the
    // first move of a game the engine plays second, is the hundredth ply.
    {"FiftyMoveCountOfTheFenAt99IsClaimedWhenBehind",
     {{set_up(QUEEN_SIDE_TO_MOVE_AT_99), "", "", false},
      {then(SHORT_CLOCKS, {"a2b1", "black", "go"}), NO_MOVE_AFTER_A_SEARCH, FIFTY_MOVES, false}}},
    // On a clock this short a loaded machine may finish no iteration and
    // play the one-ply line's move, which shows no thinking line: rows on
    // it judge the move, which must beat the claim with its own score.
    {"FiftyMoveCountOfTheFenAt99IsStartedAgainWhenAhead",
     {{set_up(BARE_KING_TO_MOVE_AT_99), "", "", false},
      {then(SHORT_CLOCKS, {"e8d7", "white", "go"}), "e2e3|e2e4", "", false}}},

    {"BlackToMoveFromTheFen",
     {{set_up(BLACK_MATES), "", "", false}, {clocks_then("go"), "a8a1", "0-1 {Black mates}", false}}},

    // The first game from the same set-up is over before the second: its
    // positions must not count. Claimed at the set-up position's third
    // occurrence, not at its second, nor one ply later.
    {"RepetitionsCountFromTheSetUp",
     {{then(set_up(SHUTTLE), {"h1h2", "a8a7", "h2h1", "a7a8", setboard(SHUTTLE), "h1h2"}), "", "", false},
      {clocks_then("go"), "a8a7", "", false},
      {{"h2h1"}, "a7a8", "", false},
      {{"h1h2"}, "a8a7", "", false},
      {{"h2h1"}, "a7a8", REPETITION, false}}},

    // A refused set-up leaves no game: moves are illegal and "go" starts no
    // search, until a set-up that holds, or a new game.
    {"FenWithASyntaxErrorIsRefusedUntilAGoodOne",
     {{set_up("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1"), "", "", false, {REFUSED}},
      {{"e2e4"}, "", "", false, {illegal("e2e4")}},
      {clocks_then("go"), "", "", false},
      {then({setboard("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1")}, clocks_then("go")),
       "*", "", false}}},
    {"IllegalPositionIsRefusedUntilANewGame",
     {{set_up("4k3/4R3/8/8/8/8/8/4K3 w - - 0 1"), "", "", false, {REFUSED}},
      {{"e1e2"}, "", "", false, {illegal("e1e2")}},
      {clocks_then("go"), "", "", false},
      {then({"new"}, clocks_then("e2e4")), "*", "", false}}},
    // Cut to the line's length it could read as another position.
    {"FenLongerThanALineIsRefused",
     {{set_up(BLACK_TAKES_EN_PASSANT + std::string(60, ' ')), "", "", false, {REFUSED}},
      {{"d4c3"}, "", "", false, {illegal("d4c3")}},
      {then({setboard(BLACK_TAKES_EN_PASSANT), "d4c3"}, clocks_then("go")), "b2c3|d2c3|b1c3", "", false}}},

    // A set-up that comes while the engine ponders or waits on its last
    // move ends that turn first, and then the engine plays from it. It
    // ponders only with more than a minute on its clock.
    {"SetUpWhilePonderingEndsTheTurnFirst",
     {{{"xboard", "new", "hard", "time 6100", "otim 6100", "go"}, "*", "", false},
      {{setboard(WHITE_MATES_EN_PASSANT), "time 6100", "otim 6100", "go"},
       "e5d6",
       "1-0 {White mates}",
       false}}},
    {"SetUpWhileWaitingEndsTheTurnFirst",
     {{{"xboard", "new", "easy", "time 6000", "otim 6000", "go"}, "*", "", false},
      {then({setboard(WHITE_MATES_EN_PASSANT)}, clocks_then("go")), "e5d6", "1-0 {White mates}", false}}},

    // The count reaches 100 with the opponent's move, and a mate is on.
    {"AMateOnTheOpponentsHundredthPlyIsPlayedNotClaimed",
     {{rook_mate_on_the_hundredth_ply(), "", "", false},
      {short_clocks_then("go"), "h5g6", "", false},
      {short_clocks_then("h8g8"), "d3d8", WHITE_MATES, false}}},
    // The count reaches 100 with a blunder that a pawn capture punishes.
    {"APawnCaptureThatKeepsTheWinStartsTheCountAgain",
     {{blocked_pawns_walk(98), "", "", false},
      {short_clocks_then("go"), "e1*", "", false},
      {short_clocks_then("a6b4"), "a3b4|c3b4", "", false}}},
    // The opponent's move makes the third occurrence; a mate is on.
    {"AMateAfterTheOpponentsThirdOccurrenceIsPlayedNotClaimed",
     {{queen_mate_after_the_third_occurrence(), "", "", false},
      {short_clocks_then("go"), "h1g1", "", false},
      {short_clocks_then("f2d3"), "a1a8", WHITE_MATES, false}}},
    // Black, two pawns down, makes the hundredth ply and claims. After the
    // late king move is taken back, another one reaches the engine while
    // it is idle: the engine searches, finds nothing better, and claims.
    {"BehindTheClaimOnAMoveReceivedWhileIdleComesAfterASearch",
     {{blocked_pawns_walk(99), "", "", false},
      {short_clocks_then("go"), "*", FIFTY_MOVES, false},
      {{"f1g1"}, "", "", false},
      {{"undo"}, "", "", false},
      {short_clocks_then("f1e2"), NO_MOVE_AFTER_A_SEARCH, FIFTY_MOVES, false}}},

    // ---- A claim weighed by the board, not by the material: however far
    // ---- behind or level, a mate or a winning line beats the draw.
    {"AMateOnTheHundredthPlyIsPlayedWhenFarBehind",
     {{set_up(FAR_BEHIND_MATE_AT_99), "", "", false},
      {then(CLOCKS, {"a4a5", "white", "go"}), "d1d8", WHITE_MATES, false}}},
    {"AMateOnTheHundredthPlyIsPlayedWhenLevel",
     {{set_up(LEVEL_MATE_AT_99), "", "", false},
      {then(CLOCKS, {"a2a3", "white", "go"}), "d1d8", WHITE_MATES, false}}},
    {"AMateAfterTheThirdOccurrenceIsPlayedWhenFarBehind",
     {{then(set_up(FAR_BEHIND_MATE_AT_0), words("a4a5 g1h1 a5a4 h1g1 a4a5 g1h1 a5a4 h1g1 a4a5")), "", "",
       false},
      {then(CLOCKS, {"white", "go"}), "d1d8", WHITE_MATES, false}}},
    {"ARookWonAfterTheThirdOccurrenceIsPlayedWhenLevel",
     {{then(set_up(ROOKS_FACING), words("e1f1 e8f8 f1e1 f8e8 e1f1 e8f8 f1e1 f8e8")), "", "", false},
      {clocks_then("go"), "a1a8", "", true}}},
    // A mate against the engine is no mate that beats the claim.
    {"BeingMatedAfterTheHundredthPlyIsClaimed",
     {{set_up(MATED_AFTER_THE_HUNDREDTH_PLY), "", "", false},
      {then({"level 0 1 0"}, then(CLOCKS, {"b5b6", "black", "go"})), NO_MOVE_AFTER_A_SEARCH, FIFTY_MOVES,
       false}}},
    {"BeingMatedAfterTheThirdOccurrenceIsClaimed",
     {{then(set_up(MATED_AFTER_THE_THIRD_OCCURRENCE), words("h1g3 b6b5 g3h1 b5b6 h1f2 b6b5 f2h1 b5b6")), "",
       "", false},
      {then({"level 0 1 0"}, clocks_then("go")), NO_MOVE_AFTER_A_SEARCH, REPETITION, false}}},
    // A capture starts the count again: Rxb1 keeps a rook's lead.
    {"ACaptureAfterTheHundredthPlyStartsTheCountAgain",
     {{set_up(KNIGHT_TAKEN_AT_99), "", "", false},
      {then(SHORT_CLOCKS, {"c3b1", "white", "go"}), "a1b1", "", false}}},

    // ---- A machine too slow for an iteration of depth 4 (stopped at that
    // ---- iteration's first clock reading): on a short clock the move of the
    // ---- one-ply line is played, and its own score weighs the claim.
    too_slow_from(4, "OnAMachineTooSlowForAnIterationTheCountIsStillStartedAgainWhenAhead",
                  {{set_up(BARE_KING_TO_MOVE_AT_99), "", "", false},
                   {then(SHORT_CLOCKS, {"e8d7", "white", "go"}), "e2e3|e2e4", "", false}}),
    too_slow_from(4, "OnAMachineTooSlowForAnIterationAMateIsStillPlayed",
                  {{set_up(FAR_BEHIND_MATE_AT_99), "", "", false},
                   {then(SHORT_CLOCKS, {"a4a5", "white", "go"}), "d1d8", WHITE_MATES, false}}),
    // Too slow for depth 5: the line of depth 4 is played, with its score.
    too_slow_from(5, "OnAMachineTooSlowForTheFifthIterationTheFourthsLineWeighsTheClaim",
                  {{set_up(BARE_KING_TO_MOVE_AT_99), "", "", false},
                   {then(CLOCKS, {"e8d7", "white", "go"}), "e2e3|e2e4", "", true}}),
    // Behind with nothing better, the slow engine still claims.
    too_slow_from(
        4, "OnAMachineTooSlowForAnIterationTheEngineBehindClaims",
        {{set_up(QUEEN_SIDE_TO_MOVE_AT_99), "", "", false},
         {then(SHORT_CLOCKS, {"a2b1", "black", "go"}), NO_MOVE_AFTER_A_SEARCH, FIFTY_MOVES, false}}),
};

std::map<std::string, std::string> results;

class SetUpAndClaim : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() { results = run_cases_without_resigning(cases); }
};

TEST_P(SetUpAndClaim, Session) { expect_case_passed(results, GetParam().c_str()); }

std::vector<std::string> case_names(const std::vector<claim_case>& of) {
  std::vector<std::string> names;
  for (const claim_case& c : of) names.push_back(c.name);
  return names;
}

std::string param_name(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Sessions, SetUpAndClaim, ::testing::ValuesIn(case_names(cases)), param_name);

// ---- The game after a set-up, and set-up lines at the input's length.
// ---- These sessions search on long clocks: they run apart from the claims
// ---- above, so that their searches take no time from those short clocks.
const std::vector<claim_case> game_after_set_up_cases = {
    // The set-up position is the first occurrence of the game's line: the
    // engine, a rook down, draws by making it the third.
    {"TheSetUpPositionCountsForTheEnginesRepetition",
     {{then(set_up(ROOK_UP), {"a1a2", "e8d8", "a2a1", "d8e8", "a1a2", "e8d8", "a2a1"}), "", "", false},
      {then({"level 0 1 0"}, clocks_then("go")), "d8e8", REPETITION, false}}},
    // A set-up ends the game that is over: the next game is played.
    {"ASetUpAfterAFinishedGameIsPlayed",
     {{set_up(WHITE_MATES_ON_THE_BACK_RANK), "", "", false},
      {clocks_then("go"), "a1a8", WHITE_MATES, false},
      {then({setboard(START_FEN)}, clocks_then("e2e4")), "*", "", false}}},
    // A legal edited position is a game again after a refused set-up.
    {"AGoodEditAfterARefusedSetUpIsPlayed",
     {{set_up("4k3/4R3/8/8/8/8/8/4K3 w - - 0 1"), "", "", false, {REFUSED}},
      {{"edit", "#", "Ke1", "Pe2", "c", "Ke8", ".", "e2e4"}, "", "", false},
      {clocks_then("go"), "*", "", false}}},
    // The input keeps 96 characters of a line: a set-up line of 97 is
    // refused, one of 96 read whole.
    {"SetUpLinesOf96CharactersAreReadAndOf97Refused",
     {{{"xboard", "new", "force", setboard_line_of(97, BLACK_TAKES_EN_PASSANT)}, "", "", false, {REFUSED}},
      {then({setboard_line_of(96, BLACK_TAKES_EN_PASSANT), "d4c3"}, clocks_then("go")), "b2c3|d2c3|b1c3", "",
       false}}},
};

std::map<std::string, std::string> game_after_set_up_results;

class GameAfterSetUp : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    game_after_set_up_results = run_cases_without_resigning(game_after_set_up_cases);
  }
};

TEST_P(GameAfterSetUp, Session) { expect_case_passed(game_after_set_up_results, GetParam().c_str()); }

INSTANTIATE_TEST_SUITE_P(Sessions, GameAfterSetUp, ::testing::ValuesIn(case_names(game_after_set_up_cases)),
                         param_name);

}  // namespace
