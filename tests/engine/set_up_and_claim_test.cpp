// Positions that the front end sets up with "setboard": the engine must play
// on from the whole FEN (castling rights, en-passant square, halfmove clock,
// side to move) as the front end does, and count the game's repetitions from
// the set-up. Each case is a session in xboard's line orders on its own
// engine in its own folder; the cases run side by side.
#include <gtest/gtest.h>

#include <map>
#include <string>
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
    // engine, far behind, claims at once without a search.
    {"FiftyMoveCountOfTheFenIsClaimedWithTheHundredthPly",
     {{set_up(bare_king_with_count(99)), "", "", false}, {clocks_then("go"), "*", FIFTY_MOVES, false}}},
    {"FiftyMoveCountOfTheFenIsClaimedAtOnceWhenBehind",
     {{set_up(bare_king_with_count(98)), "", "", false},
      {clocks_then("go"), "*", "", false},
      {{"a2b1"}, "", FIFTY_MOVES, false}}},
    // A row for the side ahead belongs here: at 99 the opponent's
    // reversible move makes the hundredth ply, and the engine, far ahead,
    // plays a pawn move or mates instead of claiming. It waits for the claim
    // after the opponent's move to weigh playing on against the draw.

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
};

std::map<std::string, std::string> results;

class SetUpAndClaim : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() { results = run_cases_without_resigning(cases); }
};

TEST_P(SetUpAndClaim, Session) { expect_case_passed(results, GetParam().c_str()); }

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const claim_case& c : cases) names.push_back(c.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Sessions, SetUpAndClaim, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
