/*
 * Plays single moves from hand-written rows and checks what make changes and what unmake brings
 * back. For a row, prepare sets up the_position and builds the move word; run_case then makes and
 * unmakes it with the repetition bucket in three different states, and expect_restored compares
 * the record with a copy taken before the make. Rows also run mirrored, with squares and expected
 * flags mirrored alongside. The later tests pin the dispatch tables, the saved boards, a nested
 * line and the ply limit. The position is shared and changed in place, so old state must be copied
 * before a set-up or make.
 */
#include "board/make.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "board/bits.h"
#include "board/derive.h"
#include "tests/support/fixtures.h"

namespace {

// One move from one position. Every row is also run mirrored (ranks flipped,
// colours swapped), so each kind is made by both colours.
struct make_case {
  // Goes into the move word and also indexes make_table, unmake_table and the kind_ tables that
  // supply the expected values.
  uint32_t kind;
  const char* fen;
  const char* from;  // nullptr for castling and the null move
  const char* to;
  uint32_t pflg_before;  // OR-ed in after set-up, on top of the last-move bits of the FEN
  // A bit left out here must be clear after the make, unless it was set before and lies outside
  // PFLG_LAST_MOVE and F_rep_draw.
  uint32_t added;        // bits the make sets (the last-move bits and castling bits)
};

// The castling bits start clear in every row (all rights still there), so
// each corner and home-square rule shows as an added bit or as none.
const make_case cases[] = {
    {PXH, "4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "e4", "d5", F_null_move, F_capture},
    {PXW, "4k3/8/8/3r4/4P3/8/8/4K3 w - - 0 1", "e4", "d5", 0, F_capture},
    {PXG, "4k3/8/8/3b4/4P3/8/8/4K3 w - - 0 1", "e4", "d5", F_double_push, F_capture},
    {PXS, "4k3/8/8/5n2/4P3/8/8/4K3 w - - 0 1", "e4", "f5", 0, F_capture},
    {PXP, "4k3/8/8/5p2/4P3/8/8/4K3 w - - 0 1", "e4", "f5", F_rep_draw, F_capture},
    {PXP_EP, "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5", "d6", 0, F_capture},
    {PXP_EP, "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "d4", "e3", 0, F_capture},
    {PXH_PROM_H, "2q1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "c8", 0, F_capture},
    {PXH_PROM_W, "2q1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "c8", 0, F_capture},
    {PXH_PROM_G, "2q1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "c8", 0, F_capture},
    {PXH_PROM_S, "q3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "a8", 0, F_capture},
    {PXW_PROM_H, "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "a8", 0, F_capture | F_Wa8},
    {PXW_PROM_W, "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "a8", 0, F_capture | F_Wa8},
    {PXW_PROM_G, "4k2r/6P1/8/8/8/8/8/4K3 w - - 0 1", "g7", "h8", 0, F_capture | F_Wh8},
    {PXW_PROM_S, "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "a8", 0, F_capture | F_Wa8},
    {PXW_PROM_S, "2r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "c8", 0, F_capture},
    {PXG_PROM_H, "2b1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "c8", 0, F_capture},
    {PXG_PROM_W, "2b1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "c8", 0, F_capture},
    {PXG_PROM_G, "2b1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "c8", 0, F_capture},
    {PXG_PROM_S, "2b1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "c8", 0, F_capture},
    {PXS_PROM_H, "2n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "c8", 0, F_capture},
    {PXS_PROM_W, "2n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "c8", 0, F_capture},
    {PXS_PROM_G, "2n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "c8", 0, F_capture},
    {PXS_PROM_S, "2n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "c8", 0, F_capture},
    {SXH, "4k3/8/3q4/8/4N3/8/8/4K3 w - - 0 1", "e4", "d6", 0, F_capture},
    {SXW, "r3k3/8/1N6/8/8/8/8/4K3 w - - 0 1", "b6", "a8", 0, F_capture | F_Wa8},
    {SXW, "4k3/8/8/8/8/1N6/8/r3K3 w - - 0 1", "b3", "a1", 0, F_capture},  // own corner: nothing
    {SXG, "4k3/8/3b4/8/4N3/8/8/4K3 w - - 0 1", "e4", "d6", 0, F_capture},
    {SXS, "4k3/8/5n2/8/4N3/8/8/4K3 w - - 0 1", "e4", "f6", 0, F_capture},
    {SXP, "4k3/8/5p2/8/4N3/8/8/4K3 w - - 0 1", "e4", "f6", F_null_move | F_double_push, F_capture},
    {GXH, "4k2q/8/8/8/3B4/8/8/4K3 w - - 0 1", "d4", "h8", 0, F_capture},  // corner, but no rook
    {GXW, "r3k3/8/8/3B4/8/8/8/4K3 w - - 0 1", "d5", "a8", 0, F_capture | F_Wa8},
    {GXG, "4k3/8/8/8/3B4/8/1b6/4K3 w - - 0 1", "d4", "b2", 0, F_capture},
    {GXS, "4k3/8/8/8/3B4/8/5n2/4K3 w - - 0 1", "d4", "f2", 0, F_capture},
    {GXP, "4k3/8/8/2p5/3B4/8/8/4K3 w - - 0 1", "d4", "c5", 0, F_capture},
    {WXH, "4k3/8/8/q7/8/8/8/R3K3 w - - 0 1", "a1", "a5", 0, F_capture | F_Wa1},
    {WXW, "r3k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1", "a8", 0, F_capture | F_Wa1 | F_Wa8},
    {WXW, "4k3/8/8/8/8/8/4K3/r6R b - - 0 1", "a1", "h1", 0, F_capture | F_Wh1},  // a1 is not Black's corner
    {WXG, "4k3/8/8/7b/8/8/8/4K2R w - - 0 1", "h1", "h5", 0, F_capture | F_Wh1},
    {WXS, "4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", "d1", "d5", 0, F_capture},
    {WXP, "4k3/p7/8/8/8/8/8/R3K3 w - - 0 1", "a1", "a7", 0, F_capture | F_Wa1},
    {HXH, "4k3/3q4/8/8/8/8/8/3QK3 w - - 0 1", "d1", "d7", 0, F_capture},
    {HXW, "4k2r/8/8/8/3Q4/8/8/4K3 w - - 0 1", "d4", "h8", 0, F_capture | F_Wh8},
    {HXG, "4k3/8/8/8/3Q4/8/8/b3K3 w - - 0 1", "d4", "a1", 0, F_capture},
    {HXS, "4k3/8/8/8/3Q1n2/8/8/4K3 w - - 0 1", "d4", "f4", 0, F_capture},
    {HXP, "4k3/8/8/8/3Qp3/8/8/4K3 w - - 0 1", "d4", "e4", 0, F_capture},
    {KXH, "4k3/8/8/8/8/8/3q4/4K3 w - - 0 1", "e1", "d2", 0, F_capture | F_Ke1},
    {KXW, "4k3/8/8/8/8/8/8/6Kr w - - 0 1", "g1", "h1", 0, F_capture},  // own corner, not from e1
    {KXW, "r3k3/1K6/8/8/8/8/8/8 w - - 0 1", "b7", "a8", 0, F_capture | F_Wa8},
    {KXG, "4k3/8/8/8/8/8/4b3/4K3 w - - 0 1", "e1", "e2", 0, F_capture | F_Ke1},
    {KXS, "4k3/8/8/4n3/3K4/8/8/8 w - - 0 1", "d4", "e5", 0, F_capture},
    {KXP, "4k3/8/8/8/8/8/5p2/4K3 w - - 0 1", "e1", "f2", F_rep_draw, F_capture | F_Ke1},
    {CASTLE_00, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", nullptr, nullptr, 0, F_Ke1 | F_Wh1 | W_00},
    {CASTLE_000, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", nullptr, nullptr, F_null_move, F_Ke1 | F_Wa1 | W_000},
    {P_PROM_H, "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7", "a8", 0, 0},
    {P_PROM_W, "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7", "a8", 0, 0},
    {P_PROM_G, "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7", "a8", 0, 0},
    {P_PROM_S, "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7", "a8", F_double_push, 0},
    {P_MOVE, START_FEN, "e2", "e4", 0, F_double_push},
    {P_MOVE, START_FEN, "e2", "e3", F_double_push, 0},
    {S_MOVE, START_FEN, "g1", "f3", F_null_move, 0},
    {G_MOVE, "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", "c1", "g5", 0, 0},
    {W_MOVE, "4k3/8/8/8/8/8/8/4K2R w K - 0 1", "h1", "h4", 0, F_Wh1},
    {W_MOVE, "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "a1", "a4", 0, F_Wa1},
    {W_MOVE, "4k3/8/8/8/8/8/8/3RK3 w - - 0 1", "d1", "d4", 0, 0},
    {W_MOVE, "4k3/8/8/8/8/8/8/4K2r b - - 0 1", "h1", "h4", 0, 0},  // a Black rook leaving h1
    {H_MOVE, "4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1", "h5", 0, 0},
    {K_MOVE, "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "e1", "e2", 0, F_Ke1},
    {K_MOVE, "4k3/8/8/8/8/8/4K3/8 w - - 0 1", "e2", "e3", F_null_move, 0},
    {NULL_MOVE, START_FEN, nullptr, nullptr, F_double_push | F_rep_draw, F_null_move},
    {NULL_MOVE, "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", nullptr, nullptr, 0, F_null_move},
};

// ---- mirroring a row: ranks flipped, colours swapped

std::string mirror_fen(const char* fen) {
  // Works on the text of the FEN: the placement is split into ranks and written back in reverse,
  // then the side, castling and en passant fields are adapted and the counters copied. It expects
  // all the fields to be present, with single spaces between them.
  std::string f(fen);
  size_t sp = f.find(' ');
  std::string placement = f.substr(0, sp), rest = f.substr(sp + 1);
  std::string ranks[8];
  for (int r = 0, start = 0; r < 8; ++r) {
    // The last rank has no slash after it, so find returns npos and the rest of the string is
    // taken; start is then no longer used.
    size_t slash = placement.find('/', start);
    ranks[r] = placement.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    start = int(slash) + 1;
  }
  std::string out;
  for (int r = 7; r >= 0; --r) {
    // Swapping the case of a piece letter swaps its colour, while the digits for empty squares
    // pass through unchanged.
    for (char c : ranks[r]) out += std::isalpha(uint8_t(c)) ? char(std::isupper(uint8_t(c)) ? std::tolower(c) : std::toupper(c)) : c;
    if (r) out += '/';
  }
  // side, castling, en passant, counters
  char side = rest[0] == 'w' ? 'b' : 'w';
  // The side takes index 0 and a space index 1, so castling starts at 2. In "w - d6 0 1" a is 3
  // and b is 6, which gives "-" for castling and "d6" for en passant.
  size_t a = rest.find(' ', 2), b = rest.find(' ', a + 1);
  std::string castling = rest.substr(2, a - 2), ep = rest.substr(a + 1, b - a - 1);
  // The letters swap case but keep their places, so KQkq becomes kqKQ; a dash stays a dash.
  for (char& c : castling) c = std::isupper(uint8_t(c)) ? char(std::tolower(c)) : char(std::toupper(c));
  // Only the rank of the en passant square changes, since the mirror keeps files: d6 becomes d3.
  if (ep != "-") ep[1] = ep[1] == '3' ? '6' : '3';
  // The tail from b on still begins with its space, so none is added before the counters.
  return out + ' ' + side + ' ' + castling + ' ' + ep + rest.substr(b);
}

// Swaps each castling bit with its counterpart of the other colour, so F_Wa8 becomes F_Wa1. Both
// bits of a pair are cleared first and then set from the untouched input, so a pair with both bits
// set keeps both. Bits outside the pairs, such as F_capture, pass through.
uint32_t mirror_flags(uint32_t f) {
  const uint32_t pairs[][2] = {{F_Ke1, F_Ke8}, {F_Wa1, F_Wa8}, {F_Wh1, F_Wh8}, {W_00, B_00}, {W_000, B_000}};
  uint32_t out = f;
  for (auto& p : pairs) {
    out &= ~(p[0] | p[1]);
    if (f & p[0]) out |= p[1];
    if (f & p[1]) out |= p[0];
  }
  return out;
}

// ---- comparing a position before and after make + unmake

// Large records live in static storage: a sanitizer build's stack is small.
position before_copy, after_copy;

// What make writes and unmake leaves: the move and save block of ply p, and
// the repetition records of ply p + 1. Everything else must come back.
void blank_make_scratch(position* pos, uint32_t p) {
  // The ranges cleared below rest on the field order of ply_state: the save block runs from
  // save_hk1 up to rep_bucket, and the repetition records from rep_bucket to the end. A field
  // added between these marks is silently left out of the comparison.
  ply_state& here = pos->ply[p];
  here.move = 0;
  std::memset(reinterpret_cast<char*>(&here) + offsetof(ply_state, save_hk1), 0,
              offsetof(ply_state, rep_bucket) - offsetof(ply_state, save_hk1));
  std::memset(reinterpret_cast<char*>(&pos->ply[p + 1]) + offsetof(ply_state, rep_bucket), 0,
              sizeof(ply_state) - offsetof(ply_state, rep_bucket));
}

// Where the first differing byte lies, for the failure message.
std::string first_difference(const position* a, const position* b) {
  // Compares raw bytes, as the memcmp in expect_restored does, and turns the offset into a place
  // in the record. The offset tests assume that the head comes first, then rep3table, then the ply
  // records.
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  size_t i = 0;
  while (i < sizeof(position) && x[i] == y[i]) ++i;
  if (i == sizeof(position)) return "none";
  if (i < POSITION_HEAD_BYTES) return "head byte " + std::to_string(i);
  if (i < offsetof(position, ply)) {
    // The offset becomes a running slot number over the whole table, which is then split into a
    // bucket and a slot within it.
    size_t slot = (i - offsetof(position, rep3table)) / sizeof(rep3_entry);
    return "rep3table bucket " + std::to_string(slot / REP3_SLOTS) + " slot " + std::to_string(slot % REP3_SLOTS);
  }
  size_t off = i - offsetof(position, ply);
  return "ply " + std::to_string(off / sizeof(ply_state)) + " byte " + std::to_string(off % sizeof(ply_state));
}

// Compares the whole record apart from the make's scratch: head (keys, flags,
// stm, crntply, boards, counters), the whole rep3table, and every ply record
// except the move and save block of ply p and the repetition records of p + 1.
void expect_restored(const position* pos, uint32_t p, const std::string& label) {
  // Blanking is done on copies, so the live position can go through another make and before_copy
  // keeps its full contents.
  after_copy = *pos;
  position* b = &before_copy;
  static position want;
  want = *b;
  // Both sides are blanked the same way, so the scratch fields compare equal whatever the make
  // left in them.
  blank_make_scratch(&want, p);
  blank_make_scratch(&after_copy, p);
  EXPECT_EQ(std::memcmp(&want, &after_copy, sizeof(position)), 0)
      << label << ": first difference at " << first_difference(&want, &after_copy);
}

// Rests on the numbering of the kinds: captures, with capturing promotions and en passant among
// them, must stay one unbroken run from PXH to KXP.
bool is_capture(uint32_t k) { return k >= PXH && k <= KXP; }
// Pawn moves without capture, promotions included, are the run from P_PROM_H to P_MOVE. Castling
// and the null move fall outside both runs and count up.
bool resets_fifty(uint32_t k) { return is_capture(k) || (k >= P_PROM_H && k <= P_MOVE); }

// White's material change of a kind: captured value, plus the promoted
// piece less its pawn.
int32_t white_gain(uint32_t k) {
  // For a promotion without capture the pawn's 200 is taken off here. A capturing promotion uses
  // kind_gain as it stands, so that table entry must already be net of the pawn.
  if (kind_promotes[k] && !is_capture(k)) return kind_gain[k] - 200;
  return kind_gain[k];
}

// What run_case needs to know about the position before the make: the move word, the side to move,
// the ply, the squares as mirrored (0 where the row names none) and the flags after set-up.
struct prepared {
  move_word m;
  uint32_t side, p;
  int from, to;
  uint32_t pflg;
};

prepared prepare(const make_case& c, bool mirrored, std::string* label) {
  std::string fen = mirrored ? mirror_fen(c.fen) : std::string(c.fen);
  *label = std::string("kind ") + std::to_string(c.kind) + " " + fen + (c.from ? std::string(" ") + c.from + c.to : "");
  position* pos = setup_fen(fen.c_str());
  // Must come after the set-up and before the copy in run_case, so that the entry counts as part
  // of the state to be restored.
  rep3_insert(pos);  // game control counts the set-up position
  // Castling bits all clear, so every corner rule can show; set after the
  // count, which would drop a repetition mark given before it.
  pos->pflg = (pos->pflg & PFLG_LAST_MOVE) | (mirrored ? mirror_flags(c.pflg_before) : c.pflg_before);
  // A start value other than 0 tells the two outcomes apart: a capture or pawn move must give 0,
  // anything else 7 + 1 = 8.
  pos->fifty_count = 7;
  prepared r{};
  r.side = pos->stm;
  r.p = pos->crntply;
  // XOR with 56 flips the rank and keeps the file: e4 is 36, and 36 ^ 56 = 28 is e5.
  r.from = c.from ? (sq(c.from) ^ (mirrored ? 56 : 0)) : 0;
  r.to = c.to ? (sq(c.to) ^ (mirrored ? 56 : 0)) : 0;
  // The extra 0x5a and MV_TACTICAL fill further bits of the word, so the later check of the ply's
  // move shows that the whole word is stored and that these bits do not upset the make.
  r.m = make_move_word(c.kind, r.from, r.to, r.side, 0x5a) | MV_TACTICAL;
  r.pflg = pos->pflg;
  return r;
}

// The placement after the make: the named pieces went where the kind says.
void expect_placement(const position* pos, const position* old, const make_case& c, const prepared& r,
                      const std::string& label) {
  // Here s is the side that moved and o its opponent; the position itself already has the other
  // side to move.
  const uint32_t s = r.side, o = 1 - s, k = c.kind;
  if (k == NULL_MOVE) {
    EXPECT_EQ(pos->hk1, old->hk1) << label;
    EXPECT_EQ(pos->hk2, old->hk2) << label;
    // Covers all the bytes from brdK to the end of brd90l in one comparison, which relies on the
    // boards lying together in the record with brd90l last.
    EXPECT_EQ(std::memcmp(pos->brdK, old->brdK, offsetof(position, brd90l) + 8 - offsetof(position, brdK)), 0) << label;
    return;
  }
  EXPECT_NE(pos->hk1, old->hk1) << label;
  auto on = [](bitboard b, int q) { return ((b >> q) & 1) != 0; };
  if (k == CASTLE_00 || k == CASTLE_000) {
    // The squares are written for White, and XOR with 56 carries them to Black's back rank: g1
    // becomes g8.
    const int m = s == WHT ? 0 : 56;
    const bool shrt = k == CASTLE_00;
    EXPECT_EQ(pos->brdK[s], set_mask[(shrt ? SQ_G1 : SQ_C1) ^ m]) << label;
    // Only the castling rook moves, so the expected board starts from the old one and any other
    // rook must stay where it was.
    EXPECT_EQ(pos->brdW[s], (old->brdW[s] & clear_mask[(shrt ? SQ_H1 : SQ_A1) ^ m]) | set_mask[(shrt ? SQ_F1 : SQ_D1) ^ m])
        << label;
    EXPECT_EQ(popcount(pos->brd), popcount(old->brd)) << label;
    return;
  }
  // After a promotion the piece on the target square is of the promoted class, not the pawn that
  // left.
  const uint32_t lands = kind_promotes[k] ? kind_promoted_class[k] : kind_mover[k];
  EXPECT_FALSE(on(pos->brd, r.from)) << label;
  EXPECT_TRUE(on(piece_board(pos, lands)[s], r.to)) << label;
  EXPECT_EQ(popcount(pos->brdBC[s]), popcount(old->brdBC[s])) << label;
  if (is_capture(k)) {
    // En passant takes a pawn beside the target, not on it. Square numbers grow towards rank 1, so
    // for White capturing on d6 (19) the victim stands on d5 (19 + 8 = 27), and for Black it is 8
    // less.
    const int c_sq = k == PXP_EP ? (s == WHT ? r.to + 8 : r.to - 8) : r.to;
    // Looks at the old position, so a row whose FEN lacks the victim fails here with its own
    // message.
    EXPECT_TRUE(on(piece_board(old, kind_victim[k])[o], c_sq)) << label << ": victim missing before";
    EXPECT_FALSE(on(piece_board(pos, kind_victim[k])[o], c_sq)) << label;
    EXPECT_EQ(popcount(pos->brdBC[o]), popcount(old->brdBC[o]) - 1) << label;
    EXPECT_EQ(popcount(pos->brd), popcount(old->brd) - 1) << label;
    EXPECT_FALSE(on(pos->brdBC[o], c_sq)) << label;
  } else {
    // Without a capture the opponent's pieces must be exactly as they were, not just equal in
    // number.
    EXPECT_EQ(pos->brdBC[o], old->brdBC[o]) << label;
  }
}

// Makes and unmakes the same move three times on one position. Each round starts from what the
// last unmake left, so a failed restore can also upset the rounds after it.
void run_case(const make_case& c, bool mirrored) {
  std::string label;
  prepared r = prepare(c, mirrored, &label);
  // This is the record that prepare has just set up, reached here by its global name.
  position* pos = &the_position;
  before_copy = *pos;
  const uint32_t k = c.kind;

  // 1. The bucket of the new position holds nothing of it.
  ASSERT_EQ(make_table[k](r.m, pos), 0) << label;
  // A null result means that no invariant is broken; otherwise the returned text says which one
  // and appears in the failure.
  EXPECT_STREQ(check_position_invariants(pos), nullptr) << label;
  EXPECT_EQ(pos->stm, 1 - r.side) << label;
  EXPECT_EQ(pos->crntply, r.p + 1) << label;
  EXPECT_EQ(pos->ply[r.p].move, r.m) << label;
  const uint32_t added = mirrored ? mirror_flags(c.added) : c.added;
  // A repetition mark of the position moved from is not carried over: the
  // new position is marked only by its own count.
  EXPECT_EQ(pos->pflg, (r.pflg & ~(PFLG_LAST_MOVE | F_rep_draw)) | added)
      << label << std::hex << " pflg " << pos->pflg;
  EXPECT_EQ(pos->fifty_count, resets_fifty(k) ? 0 : 8) << label;
  // Material is counted from White's point of view, so the same gain has the opposite sign when
  // Black moves.
  EXPECT_EQ(pos->material - before_copy.material, r.side == WHT ? white_gain(k) : -white_gain(k)) << label;
  expect_placement(pos, &before_copy, c, r, label);
  const ply_state& next = pos->ply[r.p + 1];
  // The bucket is worked out from the key and side to move after the make, because it is the new
  // position that gets counted.
  const uint32_t bucket = rep3_bucket(pos->hk2, pos->stm);
  EXPECT_EQ(next.rep_bucket, bucket) << label;
  EXPECT_EQ(pos->rep3table[bucket][next.rep_slot].key, pos->hk2) << label;
  // One occurrence adds 1 to the upper and to the lower 16 bits alike, which makes 0x10001.
  EXPECT_EQ(pos->rep3table[bucket][next.rep_slot].counts, 0x10001u) << label;
  EXPECT_EQ(next.rep_after.counts, 0x10001u) << label;
  // Kept now because unmake puts the old key back, and the next two rounds still need the new one
  // to fill the bucket.
  const uint32_t new_hk2 = pos->hk2;
  ASSERT_EQ(unmake_table[k](r.m, pos), 0) << label;
  expect_restored(pos, r.p, label + " (empty bucket)");

  // 2. The new position already stands in the table, counted since the
  // clearing: the make finds its second occurrence and raises the draw flag.
  rep3_entry* b = pos->rep3table[bucket];
  b[0] = {new_hk2 ^ 0x400, 0x10001};  // another key of the same bucket first
  b[1] = {new_hk2, 0x10001};
  // The copy is taken again after planting the entries; against the first copy the planted slots
  // would look like a failed restore.
  before_copy = *pos;
  make_table[k](r.m, pos);
  EXPECT_STREQ(check_position_invariants(pos), nullptr) << label;
  EXPECT_NE(pos->pflg & F_rep_draw, 0u) << label;
  // Slot 0 holds another key, so the make has to search on and find its own in slot 1.
  EXPECT_EQ(pos->ply[r.p + 1].rep_slot, 1u) << label;
  // The planted 0x10001 plus one more occurrence gives 0x20002, and unmake must bring it back to
  // 0x10001.
  EXPECT_EQ(b[1].counts, 0x20002u) << label;
  unmake_table[k](r.m, pos);
  expect_restored(pos, r.p, label + " (key present)");

  // 3. The bucket is full of other keys: nothing is recorded or removed.
  for (uint32_t i = 0; i < REP3_SLOTS; ++i) b[i] = {new_hk2 ^ ((i + 1) << 10), 0x10001 + i};
  // Each planted key differs from the new one by a nonzero (i + 1) << 10, so none matches and no
  // slot is free. The differing counts show whether any entry was touched or moved.
  before_copy = *pos;
  make_table[k](r.m, pos);
  EXPECT_STREQ(check_position_invariants(pos), nullptr) << label;
  // Bucket 0 with slot 0 is what the ply record holds when nothing was counted; the restore check
  // below then proves that unmake took nothing out of the table.
  EXPECT_EQ(pos->ply[r.p + 1].rep_bucket, 0u) << label;
  EXPECT_EQ(pos->ply[r.p + 1].rep_slot, 0u) << label;
  EXPECT_EQ(pos->pflg & F_rep_draw, 0u) << label;  // uncounted, so unmarked
  unmake_table[k](r.m, pos);
  expect_restored(pos, r.p, label + " (full bucket)");
}

TEST(Make, EveryKindBothColoursMakesAndUnmakes) {
  // Indexed by side and kind; 64 leaves room for the kinds, which end at 60.
  bool seen[2][64] = {};
  for (const make_case& c : cases)
    for (bool mirrored : {false, true}) {
      run_case(c, mirrored);
      // The letter after the first space of the FEN is the side to move, and mirroring inverts it:
      // a white row run mirrored counts as a black move.
      const bool black = (std::strchr(c.fen, ' ')[1] == 'b') != mirrored;
      seen[black][c.kind] = true;
    }
  // A kind that has no row in the table fails here, so a new kind needs a row of its own.
  for (uint32_t side = 0; side < 2; ++side)
    for (uint32_t k = PXH; k <= NULL_MOVE; ++k) EXPECT_TRUE(seen[side][k]) << "kind " << k << " side " << side;
}

TEST(Make, DispatchFillsKindsOneToSixtyOnly) {
  // Entries that are not playable moves stay null, so their numbers must never be dispatched
  // through the table.
  EXPECT_EQ(make_table[NO_MOVE], nullptr);
  for (uint32_t k = MARK_HT; k <= MARK_SUB; ++k) EXPECT_EQ(make_table[k], nullptr);
  for (uint32_t k = PXH; k <= NULL_MOVE; ++k) {
    EXPECT_NE(make_table[k], nullptr) << k;
    EXPECT_NE(unmake_table[k], nullptr) << k;
  }
  // Non-null entries could still be in the wrong order, so one entry of each table is compared
  // with the function it should hold.
  EXPECT_EQ(make_table[PXP_EP], &make_pxp_ep);
  EXPECT_EQ(unmake_table[NULL_MOVE], &unmake_null_move);
}

TEST(Make, KindPiecesAgreeWithTheKindTables) {
  for (uint32_t k = PXH; k <= NULL_MOVE; ++k) {
    // The pieces of a kind are available both from this function and from the lookup tables, and
    // the two must not drift apart.
    kind_pieces p = pieces_of_kind(k);
    EXPECT_EQ(p.mover, kind_mover[k]) << k;
    EXPECT_EQ(p.victim, kind_victim[k]) << k;
    EXPECT_EQ(p.promoted, kind_promoted_class[k]) << k;
  }
}

TEST(Make, EnPassantTouchesThreeSquaresAndTheThreePawnKeys) {
  position* pos = setup_fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
  const uint32_t phk = pos->phk;
  const bitboard brd = pos->brd;
  make_pxp_ep(make_move_word(PXP_EP, sq("e5"), sq("d6"), WHT), pos);
  // The white pawn leaves e5, the black one disappears from d5 and d6 fills; no other square may
  // change.
  EXPECT_EQ(pos->brd, (brd & ~bb({"e5", "d5"})) | bb({"d6"}));
  EXPECT_EQ(pos->brdP[BLK], 0u);
  // XOR adds and removes a key alike, so the two squares of the moving pawn and the square of the
  // victim each enter once.
  EXPECT_EQ(pos->phk, phk ^ zobrist32(pawn_key_index(WHT, sq("e5"))) ^ zobrist32(pawn_key_index(WHT, sq("d6"))) ^
                          zobrist32(pawn_key_index(BLK, sq("d5"))));
  EXPECT_EQ(pos->all_b_pawns, 0);
  EXPECT_STREQ(check_position_invariants(pos), nullptr);
}

TEST(Make, PieceCaptureOfAPieceLeavesThePawnKeyAndItsSaveAlone) {
  position* pos = setup_fen("4k3/8/3q4/8/4N3/8/8/4K3 w - - 0 1");
  const uint32_t phk = pos->phk;
  // Set-up leaves the game at ply 1, whose save block the make fills. The planted value survives
  // only if the make does not write the pawn key there.
  pos->ply[1].save_phk = 0xdeadbeef;
  make_sxh(make_move_word(SXH, sq("e4"), sq("d6"), WHT), pos);
  EXPECT_EQ(pos->phk, phk);
  EXPECT_EQ(pos->ply[1].save_phk, 0xdeadbeefu);
}

TEST(Make, SaveBoardsInTheirFixedOrder) {
  position* pos = setup_fen("r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
  // Static because the record is large, and needed because the make overwrites the boards that the
  // saved ones are compared with.
  static position old;
  old = *pos;
  make_pxw_prom_s(make_move_word(PXW_PROM_S, sq("b7"), sq("a8"), WHT), pos);
  const ply_state& ps = pos->ply[1];
  // The order is the victim's board, the mover's board, all pieces of the moving side, all pieces
  // of the other side, and last the board of the promoted piece. An unmake has to read them back
  // in this same order.
  EXPECT_EQ(ps.save_boards[0], old.brdW[BLK]);
  EXPECT_EQ(ps.save_boards[1], old.brdP[WHT]);
  EXPECT_EQ(ps.save_boards[2], old.brdBC[WHT]);
  EXPECT_EQ(ps.save_boards[3], old.brdBC[BLK]);
  EXPECT_EQ(ps.save_boards[4], old.brdS[WHT]);
  EXPECT_EQ(ps.save_brd[0], old.brd);
  EXPECT_EQ(ps.save_brd[3], old.brd90l);
  // The captured rook plus the new knight, less the pawn that promoted.
  EXPECT_EQ(pos->material - old.material, 1300);
  EXPECT_EQ(pos->w_all_nb, 1);
  EXPECT_EQ(pos->b_all_rq, 0);

  pos = setup_fen("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1");
  old = *pos;
  // Castling carries no squares in its move word; they follow from the kind and the side, hence
  // the zeros.
  make_castle_000(make_move_word(CASTLE_000, 0, 0, BLK), pos);
  EXPECT_EQ(pos->ply[1].save_boards[0], old.brdK[BLK]);
  EXPECT_EQ(pos->ply[1].save_boards[1], old.brdW[BLK]);
  EXPECT_EQ(pos->ply[1].save_boards[2], old.brdBC[BLK]);
  // The king's square is kept as a number beside its board, so it has to be saved and restored as
  // well.
  EXPECT_EQ(pos->ply[1].save_ksq, SQ_E8);
  EXPECT_EQ(pos->ksq[BLK], uint32_t(SQ_C8));
}

TEST(Make, NestedLineUnwindsToTheStart) {
  position* pos = setup_fen(START_FEN);
  rep3_insert(pos);
  static position start;
  start = *pos;
  // The line mixes double pushes, captures by both sides, a null move and a quiet move, so
  // consecutive plies save different sets of fields.
  const move_word line[] = {
      make_move_word(P_MOVE, sq("e2"), sq("e4"), WHT), make_move_word(P_MOVE, sq("d7"), sq("d5"), BLK),
      make_move_word(PXP, sq("e4"), sq("d5"), WHT),    make_move_word(NULL_MOVE, 0, 0, BLK),
      make_move_word(S_MOVE, sq("g1"), sq("f3"), WHT), make_move_word(HXP, sq("d8"), sq("d5"), BLK),
  };
  for (move_word m : line) {
    make_table[move_kind_of(m)](m, pos);
    ASSERT_STREQ(check_position_invariants(pos), nullptr) << move_kind_of(m);
  }
  // Six moves from ply 1 lead to ply 7, and each side has won one pawn, so the material is level
  // again.
  EXPECT_EQ(pos->crntply, 7u);
  EXPECT_EQ(pos->material, 0);
  // Unmaking has to run backwards, since each unmake steps back one ply and restores what the make
  // at that ply saved.
  for (int i = 5; i >= 0; --i) unmake_table[move_kind_of(line[i])](line[i], pos);
  // Only the head and the repetition table are compared, because the ply records still hold what
  // the makes wrote there.
  EXPECT_EQ(std::memcmp(pos, &start, POSITION_HEAD_BYTES), 0);
  EXPECT_EQ(std::memcmp(pos->rep3table, start.rep3table, sizeof start.rep3table), 0);
}

TEST(Make, LastPlyAllowedIsTheLimit) {
  position* pos = setup_fen(START_FEN);
  // Setting the ply directly avoids playing a long game to reach the limit.
  pos->crntply = MAX_MAKE_PLY;
  const move_word m = make_move_word(S_MOVE, sq("g1"), sq("f3"), WHT);
  make_s_move(m, pos);
  EXPECT_EQ(pos->crntply, MAX_MAKE_PLY + 1);
  // The make writes the repetition record of the following ply, so the ply array needs an entry at
  // MAX_MAKE_PLY + 1.
  EXPECT_EQ(pos->ply[MAX_MAKE_PLY + 1].rep_after.counts, 0x10001u);
  unmake_s_move(m, pos);
  EXPECT_EQ(pos->crntply, MAX_MAKE_PLY);
}

#ifdef TARVISH_CHECKS
TEST(MakeDeathTest, MakeBeyondTheLimitStops) {
  // In this style the child process runs the test binary afresh instead of carrying on from a
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  position* pos = setup_fen(START_FEN);
  pos->crntply = MAX_MAKE_PLY + 1;
  EXPECT_DEATH(make_s_move(make_move_word(S_MOVE, sq("g1"), sq("f3"), WHT), pos), "crntply <= MAX_MAKE_PLY");
  EXPECT_DEATH(make_null_move(make_move_word(NULL_MOVE, 0, 0, WHT), pos), "crntply <= MAX_MAKE_PLY");
  // Nothing stands on d3 to be captured; that does not matter, as the expected message shows the
  // ply check stopping the call.
  EXPECT_DEATH(make_pxp(make_move_word(PXP, sq("e2"), sq("d3"), WHT), pos), "crntply <= MAX_MAKE_PLY");
}
#endif

}  // namespace
