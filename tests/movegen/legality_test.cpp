// Stored moves (hash move, killers) and generated moves: can they be played
// here, and are they legal.
#include <gtest/gtest.h>

#include "tests/movegen/movegen_support.h"

using namespace mgtest;

namespace {

// One stored move tried in one position, with the answers expected from the two stages. When
// pseudo is 0 the second answer is never read, so its value in the row has no meaning.
struct stored_case {
  const char* name;
  const char* fen;
  const char* move;  // coordinates, or O-O / O-O-O
  int pseudo;
  int legal;  // is_legal_stored, or is_legal_evasion in check; only read when pseudo
};

// Castling is settled in the first stage: an attacked or occupied square gives pseudo 0, so the
// second stage need not look at the king's path. En passant is the reverse, pseudo-legal but
// judged strictly afterwards. Two rows expect 0 for a legal capture: the one with the knight
// shielding the king on c1, and the last, where the captured pawn is the checker. Losing such a
// stored move is accepted; letting an illegal one through is not.
const stored_case stored_cases[] = {
    {"castling", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O", 1, 1},
    {"castling in check", "4k3/4r3/8/8/8/8/8/R3K2R w KQ - 0 1", "O-O", 0, 0},
    {"castling past a pawn-guarded g1", "4k3/8/8/8/8/8/7p/R3K2R w KQ - 0 1", "O-O", 0, 0},
    {"long castling with g1 guarded", "4k3/8/8/8/8/8/7p/R3K2R w KQ - 0 1", "O-O-O", 1, 1},
    {"castling past the enemy king", "8/8/8/8/8/8/6k1/R3K2R w KQ - 0 1", "O-O", 0, 0},
    {"long castling, enemy king away", "8/8/8/8/8/8/6k1/R3K2R w KQ - 0 1", "O-O-O", 1, 1},
    {"long castling with b1 attacked", "1r2k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "O-O-O", 1, 1},
    {"long castling with b1 occupied", "4k3/8/8/8/8/8/8/RN2K3 w Q - 0 1", "O-O-O", 0, 0},
    {"castling right gone", "4k3/8/8/8/8/8/8/R3K2R w Q - 0 1", "O-O", 0, 0},
    {"black castling", "r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", "O-O-O", 1, 1},
    {"black castling past a knight", "r3k2r/8/4N3/8/8/8/8/4K3 b kq - 0 1", "O-O", 0, 0},
    {"black long castling past a knight", "r3k2r/8/4N3/8/8/8/8/4K3 b kq - 0 1", "O-O-O", 0, 0},
    {"pinned rook takes its pinner", "4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2e7", 1, 1},
    {"pinned rook along its line", "4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2e5", 1, 1},
    {"pinned rook off its line", "4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2d2", 1, 0},
    {"pinned knight", "4k3/8/8/8/1b6/8/3N4/4K3 w - - 0 1", "d2f3", 1, 0},
    {"king onto an attacked square", "4k3/8/8/8/8/8/5n2/4K3 w - - 0 1", "e1d1", 1, 0},
    {"king takes an undefended knight", "4k3/8/8/8/8/8/5n2/4K3 w - - 0 1", "e1f2", 1, 1},
    {"king takes a defended knight", "4k3/8/8/8/7b/8/5n2/4K3 w - - 0 1", "e1f2", 1, 0},
    {"en passant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 1, 1},
    {"en passant baring the king on the rank", "8/8/8/KPp4r/8/8/8/7k w - c6 0 1", "b5c6", 1, 0},
    {"en passant, rook in front of a shielded king", "4k3/2r5/8/2Pp4/8/2N5/8/2K5 w - d6 0 1", "c5d6", 1, 0},
    {"en passant opening a bishop diagonal", "8/k7/8/8/3Pp3/8/8/6BK b - d3 0 1", "e4d3", 1, 0},
    {"en passant, no bishop behind", "8/k7/8/8/3Pp3/8/8/7K b - d3 0 1", "e4d3", 1, 1},
    // in check: is_legal_evasion
    {"evasion: king steps along the checking file", "4k3/4r3/8/8/8/8/4K3/8 w - - 0 1", "e2e1", 1, 0},
    {"evasion: king steps off the line", "4k3/4r3/8/8/8/8/4K3/8 w - - 0 1", "e2d1", 1, 1},
    {"evasion: king takes the checker", "4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", "e1e2", 1, 1},
    {"evasion: king takes a defended checker", "4k3/8/8/8/8/2n5/4r3/4K3 w - - 0 1", "e1e2", 1, 0},
    {"evasion: knight interposes", "4k3/4r3/8/8/8/8/3N4/4K3 w - - 0 1", "d2e4", 1, 1},
    {"evasion: knight moves elsewhere", "4k3/4r3/8/8/8/8/3N4/4K3 w - - 0 1", "d2b3", 1, 0},
    {"evasion: pinned piece interposes", "4k3/8/8/8/1b6/8/3N4/r3K3 w - - 0 1", "d2b1", 1, 0},
    {"evasion: double check, piece move", "4r1k1/8/8/8/8/5n2/6B1/4K3 w - - 0 1", "g2f3", 1, 0},
    {"evasion: double check, king", "4r1k1/8/8/8/8/5n2/6B1/4K3 w - - 0 1", "e1f2", 1, 1},
    {"evasion: stored en passant", "8/8/8/2k5/3Pp3/8/8/7K b - d3 0 1", "e4d3", 1, 0},
};

class StoredMoves : public ::testing::TestWithParam<stored_case> {};

// Follows the order in which a stored move has to be tested. It may come from another position, so
// it must first fit this board; the legality tests then take that for granted.
TEST_P(StoredMoves, PseudoLegalThenLegal) {
  const stored_case& c = GetParam();
  position* pos = setup_node(c.fen);
  const move_word m = word_of(pos, c.move);
  // A zero word would mean that the row's text matched no move, and the checks below would then
  // test the wrong thing.
  ASSERT_NE(m, 0u) << c.move;
  ASSERT_EQ(is_pseudo_legal(m, pos, pos), c.pseudo);
  if (!c.pseudo) return;
  // The choice depends on the node's check word: in check a move must also answer the check, which
  // is_legal_stored is not asked to judge.
  const int legal = node(pos).incheck ? is_legal_evasion(m, pos) : is_legal_stored(m, pos);
  EXPECT_EQ(legal, c.legal);
}

// The prefix makes this suite Table/StoredMoves, apart from the plain StoredMoves tests below,
// which do not use the parameterised fixture.
INSTANTIATE_TEST_SUITE_P(Table, StoredMoves, ::testing::ValuesIn(stored_cases),
                         [](const ::testing::TestParamInfo<stored_case>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p) n += std::isalnum(*p) ? *p : '_';
                           return n;
                         });

// Each refused word breaks one requirement a stored move can fail on a new board: side, own piece
// on the target, blocked path, class of the mover, class of the victim, free squares for a double
// step. Accepted words in between show that the refusal is not general.
TEST(StoredMoves, WordsThatCannotBePlayedHere) {
  position* pos = setup_node(START_FEN);
  const move_word e2e4 = word_of(pos, "e2e4");
  ASSERT_EQ(is_pseudo_legal(e2e4, pos, pos), 1);
  EXPECT_EQ(is_pseudo_legal(e2e4 | (1u << 18), pos, pos), 0) << "side bit of the other colour";
  EXPECT_EQ(is_pseudo_legal(make_move_word(S_MOVE, sq("g1"), sq("e2"), WHT), pos, pos), 0) << "onto own pawn";
  EXPECT_EQ(is_pseudo_legal(make_move_word(W_MOVE, sq("a1"), sq("a3"), WHT), pos, pos), 0) << "through a pawn";
  EXPECT_EQ(is_pseudo_legal(make_move_word(G_MOVE, sq("g1"), sq("f3"), WHT), pos, pos), 0) << "no bishop there";
  // These kinds have both squares zero, as the null move has, but unlike it they must never be
  // taken for something playable.
  EXPECT_EQ(is_pseudo_legal(make_move_word(NO_MOVE, 0, 0, WHT), pos, pos), 0);
  EXPECT_EQ(is_pseudo_legal(make_move_word(MARK_SUB, 0, 0, WHT), pos, pos), 0);

  pos = setup_node("4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1");
  // Rook takes knight fits the board. The next word has the same squares but names another victim
  // class, and must fail: the victim is part of the move kind, so a mismatch would remove the
  // wrong piece from the records.
  EXPECT_EQ(is_pseudo_legal(make_move_word(WXS, sq("d1"), sq("d5"), WHT), pos, pos), 1);
  EXPECT_EQ(is_pseudo_legal(make_move_word(WXG, sq("d1"), sq("d5"), WHT), pos, pos), 0) << "victim class";
  EXPECT_EQ(is_pseudo_legal(make_move_word(WXH, sq("e1"), sq("e8"), WHT), pos, pos), 0) << "a king victim";
  pos = setup_node("4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1");
  EXPECT_EQ(is_pseudo_legal(make_move_word(WXH, sq("d1"), sq("d8"), WHT), pos, pos), 0) << "empty target";

  // A double step needs both squares free. First e3 is blocked, then e4 alone; in the second
  // position the single step to e3 must still pass.
  pos = setup_node("4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1");
  EXPECT_EQ(is_pseudo_legal(make_move_word(P_MOVE, sq("e2"), sq("e4"), WHT), pos, pos), 0) << "e3 taken";
  pos = setup_node("4k3/8/8/8/4n3/8/4P3/4K3 w - - 0 1");
  EXPECT_EQ(is_pseudo_legal(make_move_word(P_MOVE, sq("e2"), sq("e4"), WHT), pos, pos), 0) << "e4 taken";
  EXPECT_EQ(is_pseudo_legal(make_move_word(P_MOVE, sq("e2"), sq("e3"), WHT), pos, pos), 1);

  // en passant needs the double step just made
  pos = setup_node("4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(is_pseudo_legal(make_move_word(PXP_EP, sq("e5"), sq("d6"), WHT), pos, pos), 0);
}

// A set-up counts a side with two pieces or fewer as castled for the
// evaluation; its king and rook still at home keep the right, for a stored
// castling as for a generated one. The king's own bit takes it away.
TEST(StoredMoves, CastledGuessOfASetUpKeepsTheRight) {
  // Tries both castled flags against both castlings, four combinations, so neither flag may block
  // either side.
  for (const uint32_t castled : {uint32_t(W_00), uint32_t(W_000)}) {
    position* pos = setup_node("4k3/8/8/8/8/8/PPP5/R3K2R w KQ - 0 1");
    pos->pflg |= castled;
    for (const uint32_t kind : {CASTLE_00, CASTLE_000}) {
      const move_word m = make_move_word(kind, 0, 0, WHT);
      EXPECT_EQ(is_pseudo_legal(m, pos, pos), 1) << kind;
      pos->pflg |= F_Ke1;
      EXPECT_EQ(is_pseudo_legal(m, pos, pos), 0) << kind;
      // Clears the bit again, or the second castling would start with the right already gone. The
      // cast makes the complement an unsigned 32-bit mask like the flag word.
      pos->pflg &= ~uint32_t(F_Ke1);
    }
  }
}

// With bare kings on the board the null move passes all three tests, so none of them weighs
// material; a caller that wants such a condition must test it itself.
TEST(StoredMoves, NullMove) {
  position* pos = setup_node("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  const move_word null = make_move_word(NULL_MOVE, 0, 0, WHT);
  EXPECT_EQ(is_pseudo_legal(null, pos, pos), 1);
  EXPECT_EQ(is_legal_stored(null, pos), 1);
  EXPECT_EQ(is_legal_generated(null, pos), 1);
  // This flag alone turns all three answers to 0 in the same position, so whichever test a caller
  // uses, the null move is refused while it is set.
  pos->pflg |= F_null_move;
  EXPECT_EQ(is_pseudo_legal(null, pos, pos), 0);
  EXPECT_EQ(is_legal_stored(null, pos), 0);
  EXPECT_EQ(is_legal_generated(null, pos), 0);
  // A null move leaves the check standing and castling out of check is against the rules, so the
  // evasion test has to refuse both kinds.
  pos = setup_node("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
  EXPECT_EQ(is_legal_generated(null, pos), 0) << "in check";
  EXPECT_EQ(is_legal_evasion(null, pos), 0);
  EXPECT_EQ(is_legal_evasion(make_move_word(CASTLE_00, 0, 0, WHT), pos), 0);
}

// The generators leave rank exposure of en passant to themselves; the test of
// generated moves looks only at the diagonal and the pin.
TEST(GeneratedMoves, EnPassant) {
  // The same position is refused by is_legal_stored in the table above. A generated move gets the
  // exact answer, a stored one the cautious answer, so the two functions cannot be swapped.
  position* pos = setup_node("4k3/2r5/8/2Pp4/8/2N5/8/2K5 w - d6 0 1");
  EXPECT_EQ(is_legal_generated(word_of(pos, "c5d6"), pos), 1) << "the knight shields the king";
  // The capture removes the pawn on d4 and opens the line from g1 to the king on a7. The capturing
  // pawn is not pinned itself, so testing the pin alone would miss this.
  pos = setup_node("8/k7/8/8/3Pp3/8/8/6BK b - d3 0 1");
  EXPECT_EQ(is_legal_generated(word_of(pos, "e4d3"), pos), 0);
  // Taking on c3 opens the diagonal of Black's own bishop on b5 towards the white king. That is a
  // check given, not one suffered, so the move stays legal.
  pos = setup_node("4k3/8/8/1b6/2Pp4/8/8/5K2 b - c3 0 1");
  EXPECT_EQ(is_legal_generated(word_of(pos, "d4c3"), pos), 1);
}

// Each attacked square is reached by a single black piece, so a failure points to one kind of
// attacker. The rook sees nothing along the first rank because the knight on g1 blocks it.
TEST(AttackedByOpponent, EachKindOfAttacker) {
  position* pos = setup_node("4k3/8/8/8/8/8/3p4/4K1nr w - - 0 1");
  EXPECT_EQ(attacked_by_opponent(sq("c1"), pos), 1) << "pawn";
  EXPECT_EQ(attacked_by_opponent(sq("e2"), pos), 1) << "knight";
  EXPECT_EQ(attacked_by_opponent(sq("h5"), pos), 1) << "rook";
  EXPECT_EQ(attacked_by_opponent(sq("d7"), pos), 1) << "king";
  EXPECT_EQ(attacked_by_opponent(sq("a4"), pos), 0);
  EXPECT_EQ(attacked_by_opponent(sq("d1"), pos), 0) << "behind the pawn, not beside it";
}

// Every pseudo-legal move of a set of positions: an illegal one never
// passes the stored-move tests, and a legal one passes unless it is one of
// the cases the tests refuse on purpose (en passant when not in check, en
// passant and king steps on the line of a pawn or knight checker in check).
TEST(StoredMoves, NeverPassAnIllegalMove) {
  // The set mixes quiet positions, castling, promotions, en passant, single and double checks and
  // pins, so that both legality tests and their exceptions are reached.
  const char* fens[] = {
      START_FEN,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "8/8/8/KPp4r/8/8/8/7k w - c6 0 1",
      "8/8/8/8/k2Pp2Q/8/8/7K b - d3 0 1",
      "8/8/8/2k5/3Pp3/8/8/6BK b - d3 0 1",
      "4r1k1/8/8/8/8/5n2/6B1/4K3 w - - 0 1",
      "4k3/8/8/8/1b6/8/3N4/r3K3 w - - 0 1",
      "r6K/1P6/8/8/8/8/8/k7 w - - 0 1",
      "8/8/8/8/8/3k4/4p3/4K3 w - - 0 1",
  };
  for (const char* fen : fens) {
    position* pos = setup_node(fen);
    const ply_state& ps = node(pos);
    const int K = int(pos->ksq[pos->stm]);
    // The reference yields pseudo-legal moves with a verdict on each, so illegal ones are tried
    // too; a list of legal moves could not show that anything is wrongly let through.
    for (const ref_move& r : reference_moves(pos)) {
      const move_word m = r.word;
      const std::string text = std::string(fen) + " " + coord(m);
      ASSERT_EQ(is_pseudo_legal(m, pos, pos), 1) << text;
      const uint32_t cat = kind_category[move_kind_of(m)];
      if (!ps.incheck) {
        const int got = is_legal_stored(m, pos);
        // The two directions are not equally strict. An illegal move must be refused, whereas a
        // legal en passant may be answered either way and is left without an expectation.
        if (!r.legal) {
          EXPECT_EQ(got, 0) << text;
        } else if (cat != MC_EP) {
          EXPECT_EQ(got, 1) << text;
        }
        continue;
      }
      const int got = is_legal_evasion(m, pos);
      if (!r.legal) {
        EXPECT_EQ(got, 0) << text;
        continue;
      }
      // Marks legal moves the evasion test may turn down. They are skipped below and not expected
      // to fail, so a more exact test would still pass here.
      bool refused = cat == MC_EP;
      if (cat == MC_KING) {
        const int t = move_to(m), c1 = checker1_square(ps.incheck);
        // A king step on the line through king and checker is refused, unless it takes the
        // checker. This is right for a slider, which sees through the square the king leaves, but
        // too strict for a pawn. With the king on c5 checked from d4, the step to b6 is legal yet
        // lies on that line.
        refused = (full_line[K][c1] >> t & 1) && t != c1;
        // The second square may be read only when this bit is set. With one checker that part of
        // the word is zero, which would read as a8, a real square.
        if (ps.incheck & CHECK_DOUBLE) {
          const int c2 = checker2_square(ps.incheck);
          refused = refused || ((full_line[K][c2] >> t & 1) && t != c2);
        }
      }
      if (!refused) {
        EXPECT_EQ(got, 1) << text;
      }
    }
  }
}

}  // namespace
