// A position and its colour-flipped mirror get the same score for the side
// to move, except where one of the engine's deliberate White/Black
// differences applies. Each difference must be explained by one of them.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/text.h"
#include "tests/eval/eval_fixture.h"
#include "tests/movegen/movegen_support.h"

using namespace evtest;

namespace {

inline bool on(bitboard b, const char* name) { return (b & (bitboard{1} << sq(name))) != 0; }

// Development: only White's d4/c2 opening with a minor piece on c3 is judged.
bool queen_pawn_opening(const position* p) {
  return !(p->pflg & (W_00 | W_000)) && on(p->brdP[WHT], "d4") && !on(p->brdP[WHT], "e4") &&
         on(p->brdP[WHT], "c2") && on(p->brdS[WHT] | p->brdG[WHT], "c3");
}
// King cover: a side without a queen scales White's danger at m <= 6000,
// Black's at m <= 5999.
bool danger_threshold(const position* p) {
  return !(p->pflg & F_ending) && p->all_w_pcs + p->all_b_pcs == 6000 && (!p->brdH[WHT] || !p->brdH[BLK]);
}
// Connected passers on the sixth and seventh: Black's pair uses another
// catch test than the mirror of White's.
bool far_connected_pair(const position* p) {
  for (uint32_t c = WHT; c <= BLK; ++c) {
    const bitboard pawns = p->brdP[c];
    const int opp_pcs = c == WHT ? p->all_b_pcs : p->all_w_pcs;
    if (opp_pcs > 900) continue;
    const bitboard far = c == WHT ? 0x0000000000FFFF00ull : 0x00FFFF0000000000ull;
    for (int f = 0; f < 7; ++f)
      if ((pawns & far & (0x0101010101010101ull << f)) && (pawns & far & (0x0101010101010101ull << (f + 1))))
        return true;
  }
  return false;
}
// Fianchetto holes: both sides take their hole penalties from Black's queen.
bool fianchetto_hole(const position* p) {
  if ((p->pflg & F_ending) || (p->brdH[WHT] != 0) == (p->brdH[BLK] != 0)) return false;
  const char* w[] = {"g2", "g3", "b2", "b3", "e1"};
  const char* b[] = {"g7", "g6", "b7", "b6", "e8"};
  for (int c = 0; c < 2; ++c) {
    const char* const* n = c == 0 ? w : b;
    if (!p->brdG[c]) continue;
    const bitboard pawns = p->brdP[c];
    const bool g_hole = on(pawns, n[1]) && !on(pawns, n[0]);
    const bool b_hole = on(pawns, n[3]) && !on(pawns, n[2]);
    const bool king_home = on(p->brdK[c], n[4]);
    if (g_hole || b_hole || (king_home && !on(pawns, n[0]))) return true;
  }
  return false;
}
// Rook pawns only on both sides and no pieces: White's fortress rule is tried first.
bool rook_pawns_both(const position* p) {
  const bitboard rook_files = 0x8181818181818181ull;
  return p->all_w_pcs == 0 && p->all_b_pcs == 0 && p->brdP[WHT] && p->brdP[BLK] &&
         !(p->brdP[WHT] & ~rook_files) && !(p->brdP[BLK] & ~rook_files);
}

struct asymmetry {
  const char* name;
  bool (*applies)(const position*);
};
const asymmetry asymmetries[] = {
    {"development: White's d4/c3 pattern", queen_pawn_opening},
    {"king cover: m <= 6000 for White, 5999 for Black", danger_threshold},
    {"connected passers: Black's catch test", far_connected_pair},
    {"fianchetto holes: Black's queen for both", fianchetto_hole},
    {"draw patterns: White's rook pawns first", rook_pawns_both},
};

// The explanations that hold for the position or its mirror.
std::vector<const char*> explanations(const std::string& fen, const std::string& mirrored) {
  std::vector<const char*> out;
  for (const asymmetry& a : asymmetries) {
    bool hit = a.applies(eval_setup(fen.c_str()));
    if (!hit) hit = a.applies(eval_setup(mirrored.c_str()));
    if (hit) out.push_back(a.name);
  }
  return out;
}

const char* const perft_fens[] = {
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
};

// Endings, so the walks also meet races, draw patterns and special endings.
const char* const ending_fens[] = {
    "8/5k2/1p6/P7/7p/8/2K3P1/8 w - - 0 40",      // pawn race
    "8/8/1k6/8/P6p/8/8/2B3K1 w - - 0 50",        // bishop and rook pawns
    "6k1/5p2/4p3/2r5/4P3/5PK1/R7/8 b - - 0 45",  // rook ending
    "8/2k5/8/1PP5/8/5bK1/8/8 w - - 0 50",        // minor piece against connected passers
    "8/8/4k3/8/2n5/8/3K4/3R4 w - - 0 60",        // pawnless
    "2b3k1/5p1p/6p1/8/8/1P4P1/P4P1P/3B2K1 w - - 0 35",  // bishops of opposite colours
};

// The perft positions and positions reached from them by short random walks.
std::vector<std::string> sample_positions() {
  std::vector<std::string> out;
  std::mt19937 rng(20240611);
  char buf[FEN_TEXT_MAX];
  std::vector<const char*> starts(std::begin(perft_fens), std::end(perft_fens));
  starts.insert(starts.end(), std::begin(ending_fens), std::end(ending_fens));
  for (const char* start : starts) {
    out.push_back(start);
    for (int walk = 0; walk < 400; ++walk) {
      position* pos = setup_fen(start);
      const int length = 1 + int(rng() % 16);
      for (int i = 0; i < length; ++i) {
        const std::vector<move_word> moves = mgtest::engine_legal_moves(pos);
        if (moves.empty()) break;
        const move_word m = moves[rng() % moves.size()];
        make_table[move_kind_of(m)](m, pos);
      }
      out.push_back(pos2fen(buf, pos));
    }
  }
  return out;
}

}  // namespace

TEST(EvalSymmetry, MirroredPositionsScoreAlike) {
  const std::vector<std::string> fens = sample_positions();
  ASSERT_GE(fens.size(), 3000u);
  std::map<std::string, int> explained;
  int unexplained = 0;
  for (const std::string& fen : fens) {
    const std::string mirrored = mirror_fen(fen);
    const int a = eval_fen(fen.c_str());
    const int b = eval_fen(mirrored.c_str());
    // No fifty-move count: every static score is even.
    EXPECT_EQ(a % 2, 0) << fen;
    if (a == b) continue;
    const std::vector<const char*> why = explanations(fen, mirrored);
    if (why.empty()) {
      ++unexplained;
      ADD_FAILURE() << "unexplained asymmetry " << a << " vs " << b << "\n  " << fen << "\n  " << mirrored;
    } else {
      for (const char* w : why) ++explained[w];
    }
  }
  EXPECT_EQ(unexplained, 0);
  for (const auto& [name, n] : explained) std::printf("  %-50s %d positions\n", name.c_str(), n);
}

// Each listed difference is real: a position where it alone changes the score.
TEST(EvalSymmetry, ListedAsymmetriesShow) {
  const char* const fens[] = {
      // White's d4/c3 development pattern (Black's mirror has no such rule)
      "r1bqkb1r/pppp1ppp/2n2n2/4p3/3P4/2N5/PPP1PPPP/R1BQKBNR w KQkq - 0 4",
      // 6000 of pieces without queens: Black's king keeps its whole danger
      "2r2rk1/pp2bppp/2n5/8/8/2N5/PP2BPPP/2R2RK1 w - - 0 20",
      // the black king inside the enlarged square of c6 only, Black to move
      "8/8/1PP2k2/8/8/8/7r/K7 b - - 0 1",
      // g3 without its bishop; only Black has a queen
      "r3k2r/pppq1ppp/2n1bn2/4p3/4P3/2N2NP1/PPPB1P1P/R4RK1 w kq - 0 10",
      // rook pawns only on both sides
      "8/7p/8/k7/8/8/P7/7K w - - 0 1",
  };
  for (const char* fen : fens) {
    const std::string mirrored = mirror_fen(fen);
    EXPECT_NE(eval_fen(fen), eval_fen(mirrored.c_str())) << fen;
    EXPECT_FALSE(explanations(fen, mirrored).empty()) << fen;
  }
}
