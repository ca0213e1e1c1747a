// Material and imbalance, special endings, king safety and a few piece
// terms, with hand-worked values; the bounds of the king-danger tables.
#include <gtest/gtest.h>

#include "tests/eval/eval_fixture.h"

using namespace evtest;

namespace {
struct term_case {
  const char* fen;
  int value;
  const char* why;
};
}  // namespace

TEST(Material, Imbalances) {
  const term_case cases[] = {
      {"4k3/ppp5/8/8/8/8/8/4K1N1 w - - 0 1", -105, "knight against three pawns: -205 + 100"},
      {"4k3/pppp4/2b5/8/8/8/PPP5/R3K3 w - - 0 1", 50 + 72, "rook against bishop and 4 pawns: 55 + 17"},
      {"4k3/pppp4/2b5/8/8/8/8/R3K3 w - - 0 1", -250, "the rook side without pawns gets nothing"},
      {"4k3/pppp4/2n5/8/8/8/PPP5/R3K3 w - - 0 1", 50 + 100, "rook against knight: 55 + 45"},
      {"r3k2r/8/8/8/8/8/8/3QK3 w - - 0 1", -90, "two rooks against a queen, 3600 in all"},
      {"1bb1k1n1/8/8/8/8/8/8/3QK3 w - - 0 1", -110, "three minors with the bishop pair against a queen"},
      {"1b2k1n1/8/8/8/8/8/P7/R3K3 w - - 0 1", -50 - 40, "two minors against a rook"},
      {"r3k3/pp6/8/8/8/8/8/R3K2R w - - 0 1", 250 + 108, "an extra rook two pawns down, a rook left"},
  };
  for (const term_case& c : cases) EXPECT_EQ(eval_material(eval_setup(c.fen)), c.value) << c.why << ": " << c.fen;
}

TEST(SpecialEndings, RookAndPawnsPattern) {
  const term_case cases[] = {
      {"R7/P4k2/8/7p/6p1/8/7r/6K1 w - - 0 1", 66, "white king on the file of the leading black pawn"},
      {"R7/P4k2/8/7p/6p1/8/7r/7K w - - 0 1", 66, "black king behind g4, white king on a file beside it"},
      {"R7/P4k2/8/7p/6p1/8/7r/4K3 w - - 0 1", 0, "white king elsewhere"},
      {"R7/Pk6/8/7p/6p1/8/7r/6K1 w - - 0 1", 0, "black king next to the pawn"},
      {"R7/P4k2/8/7p/6p1/8/6Br/6K1 w - - 0 1", 0, "a bishop as well: not the pattern"},
  };
  for (const term_case& c : cases) {
    position* pos = eval_setup(c.fen);
    EXPECT_EQ(eval_rook_pawn_ending(pos), c.value) << c.why << ": " << c.fen;
  }
  const std::string mirrored = mirror_fen("R7/P4k2/8/7p/6p1/8/7r/6K1 w - - 0 1");
  EXPECT_EQ(eval_rook_pawn_ending(eval_setup(mirrored.c_str())), -66);
}

TEST(KingSafety, DevelopmentAfterAKingMoveInTheSearch) {
  position* pos = eval_setup("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
  const int before = eval_development(pos);
  const move_word m = make_move_word(K_MOVE, sq("e1"), sq("e2"), WHT);
  make_table[move_kind_of(m)](m, pos);
  // could castle at the root, lost it in the search, Black has a queen and
  // White moved at the root: 42 instead of 24
  EXPECT_EQ(eval_development(pos) - before, -18);
}

TEST(KingSafety, KingSquareTerms) {
  // g1 with its rook shut in on h1: -40; the f2-h2 pawns -2; Black's mirror +2.
  EXPECT_EQ(eval_king_squares(eval_setup("5rk1/5ppp/8/8/8/8/5PPP/6KR w - - 0 1")), -40);
  // In the start position nothing is weak and the king can still castle.
  position* pos = eval_setup(START_FEN);
  full_eval(pos);
  const pht_entry& e = pos->pawn_entry;
  EXPECT_EQ(e.passW | e.passB | e.candW | e.candB, 0);
  EXPECT_EQ(e.shelWk | e.shelWq | e.shelBk | e.shelBq, 0);
  EXPECT_EQ(pos->king_danger[WHT], 3);  // e1 of the base table, no open file
  EXPECT_EQ(pos->king_danger[BLK], 3);
  // The endgame phase leaves both indices at 0.
  pos = eval_setup("8/5k2/8/3P4/8/8/5K2/8 w - - 0 60");
  full_eval(pos);
  EXPECT_EQ(pos->king_danger[WHT], 0);
  EXPECT_EQ(pos->king_danger[BLK], 0);
}

TEST(KingSafety, DangerIndexBeyondTheTablesUsesTheLastEntry) {
  // A white king walked to g6 with no cover, the d5-e6-f5 wedge, a black
  // bishop on f3 and Black's queen on: 6 + 30 + 3.
  position* pos = eval_setup("k2q3r/7r/4p1K1/3p1p2/8/5b2/PP6/R1R5 w - - 0 1");
  full_eval(pos);
  EXPECT_EQ(pos->pawn_entry.shelWk, 30);
  EXPECT_EQ(pos->king_danger[WHT], 39);
  const int past = eval_king_attack(pos, 0, 20);
  pos->king_danger[WHT] = 31;
  EXPECT_EQ(eval_king_attack(pos, 0, 20), past);
  pos->king_danger[WHT] = 500;
  EXPECT_EQ(eval_king_attack(pos, 0, 20), past);
  // The shelter table is bounded the same way.
  pos->king_danger[WHT] = 500;
  pos->king_danger[BLK] = 0;
  EXPECT_EQ(king_shelter_w[shelter_index(pos->king_danger[WHT])], king_shelter_w[63]);
}

TEST(PieceTerms, TrappedBishopCountsOnce) {
  EXPECT_EQ(eval_trapped_bishops(eval_setup("4k3/B6B/1p4p1/8/8/8/8/4K3 w - - 0 1")), -175);
  EXPECT_EQ(eval_trapped_bishops(eval_setup("4k3/8/8/8/8/1P4P1/b6b/4K3 w - - 0 1")), 175);
}

namespace {
// One position against another that differs in one thing: the difference
// of a term shows whether the rule reads the side it should.
struct term_pair {
  const char* base;
  const char* changed;
  int difference;  // term(base) - term(changed)
  const char* why;
};

int piece_terms(const char* fen) {
  position* pos = eval_setup(fen);
  full_eval(pos);
  pawn_maps maps;
  eval_pawn_maps(pos, &maps);
  int attack[2] = {0, 0};
  return eval_pieces(pos, &maps, attack);
}

int development_terms(const char* fen) {
  position* pos = eval_setup(fen);
  eval_pawn_structure(0, pos);
  return eval_development(pos);
}
}  // namespace

// A knight's outpost is lost to an enemy pawn that can still come to attack
// it; the own pawns are the same in both positions of a pair.
TEST(PieceTerms, OutpostAsksAboutTheEnemyPawns) {
  const term_pair pairs[] = {
      // e5 is worth 10, once more for the d4 defender with no black minor
      {"7k/8/8/4N3/3P4/8/8/7K w - - 0 1", "7k/5p2/8/4N3/3P4/8/8/7K w - - 0 1", 20, "f7 can come to f6"},
      {"7k/8/5P2/4N3/3P4/8/8/7K w - - 0 1", "7k/3p4/5P2/4N3/3P4/8/8/7K w - - 0 1", 20,
       "d7 can come to d6; the own f6 pawn ahead takes nothing"},
      {"7k/8/8/4N3/3P4/8/8/7K w - - 0 1", "7k/8/8/4N3/3P1p2/8/8/7K w - - 0 1", 0, "f4 has passed the knight"},
      {"7k/8/8/4p3/3n4/8/8/7K w - - 0 1", "7k/8/8/4p3/3n4/8/2P5/7K w - - 0 1", -20, "Black's d4: c2 can come to c3"},
  };
  for (const term_pair& p : pairs)
    EXPECT_EQ(piece_terms(p.base) - piece_terms(p.changed), p.difference) << p.why << ": " << p.base;
}

// A side that can still castle on one wing only pays for its own cover
// there (king_shelter_w[2 x 2] = 37 with a cover of 2 against 0); the other
// side's cover, changed alone, leaves the term as it was. The other side's
// king has left its square, so its own term reads no cover.
TEST(KingSafety, DevelopmentReadsTheOwnWingCover) {
  const term_pair pairs[] = {
      {"r4rk1/ppp2ppp/8/8/8/8/PPP2PPP/4K2R w K - 0 1", "r4rk1/ppp2ppp/8/8/8/6P1/PPP2P1P/4K2R w K - 0 1", 37,
       "White's g-pawn on g3, only the king side left"},
      {"r4rk1/ppp2ppp/8/8/8/8/PPP2PPP/4K2R w K - 0 1", "r4rk1/ppp2p1p/6p1/8/8/8/PPP2PPP/4K2R w K - 0 1", 0,
       "Black's g-pawn on g6"},
      {"r4rk1/ppp2ppp/8/8/8/8/PPP2PPP/R3K3 w Q - 0 1", "r4rk1/ppp2ppp/8/8/8/1P6/P1P2PPP/R3K3 w Q - 0 1", 37,
       "White's b-pawn on b3, only the queen side left"},
      {"r4rk1/ppp2ppp/8/8/8/8/PPP2PPP/R3K3 w Q - 0 1", "r4rk1/p1p2ppp/1p6/8/8/8/PPP2PPP/R3K3 w Q - 0 1", 0,
       "Black's b-pawn on b6"},
      {"4k2r/ppp2ppp/8/8/8/8/PPP2PPP/R4RK1 b k - 0 1", "4k2r/ppp2p1p/6p1/8/8/8/PPP2PPP/R4RK1 b k - 0 1", -37,
       "Black's g-pawn on g6, only the king side left"},
      {"4k2r/ppp2ppp/8/8/8/8/PPP2PPP/R4RK1 b k - 0 1", "4k2r/ppp2ppp/8/8/8/6P1/PPP2P1P/R4RK1 b k - 0 1", 0,
       "White's g-pawn on g3"},
  };
  for (const term_pair& p : pairs)
    EXPECT_EQ(development_terms(p.base) - development_terms(p.changed), p.difference) << p.why << ": " << p.base;
}
