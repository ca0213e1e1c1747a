// The move word, the 64 move kinds with their per-kind data, and the
// make/unmake dispatch tables indexed by the kind.
#pragma once

#include <cstdint>

#include "board/position.h"

// bits 0-5 kind, 6-11 from, 12-17 to, 18 side, 19-23 flags, 24-31 ordkey
using move_word = uint32_t;

// The order matters: the make templates check ranges such as PXH to KXP and P_MOVE to K_MOVE.
// Values must stay below 64 to fit the six kind bits.
enum move_kind : uint8_t {
  NO_MOVE = 0,
  PXH = 1, PXW, PXG, PXS, PXP, PXP_EP,
  PXH_PROM_H = 7, PXH_PROM_W, PXH_PROM_G, PXH_PROM_S,
  PXW_PROM_H = 11, PXW_PROM_W, PXW_PROM_G, PXW_PROM_S,
  PXG_PROM_H = 15, PXG_PROM_W, PXG_PROM_G, PXG_PROM_S,
  PXS_PROM_H = 19, PXS_PROM_W, PXS_PROM_G, PXS_PROM_S,
  SXH = 23, SXW, SXG, SXS, SXP,
  GXH = 28, GXW, GXG, GXS, GXP,
  WXH = 33, WXW, WXG, WXS, WXP,
  HXH = 38, HXW, HXG, HXS, HXP,
  KXH = 43, KXW, KXG, KXS, KXP,
  CASTLE_00 = 48, CASTLE_000,
  P_PROM_H = 50, P_PROM_W, P_PROM_G, P_PROM_S,
  P_MOVE = 54, S_MOVE, G_MOVE, W_MOVE, H_MOVE, K_MOVE,
  NULL_MOVE = 60,
  MARK_HT = 61, MARK_NM, MARK_SUB,
};

// One bit each in the flags field, bits 19 to 23.
enum : uint32_t {
  MV_TACTICAL = 0x80000,
  MV_BAD = 0x100000,
  MV_UNCLEAR = 0x200000,
  MV_GOOD = 0x400000,
  MV_CHECK = 0x800000,
};
// The low 19 bits, so flags and ordering key are left out.
constexpr uint32_t MOVE_IDENTITY_MASK = 0x7ffff;  // kind, squares, side

constexpr uint32_t move_kind_of(move_word m) { return m & 0x3f; }
constexpr int move_from(move_word m) { return int((m >> 6) & 0x3f); }
constexpr int move_to(move_word m) { return int((m >> 12) & 0x3f); }
constexpr uint32_t move_side(move_word m) { return (m >> 18) & 1; }
constexpr uint32_t move_ordkey(move_word m) { return m >> 24; }
// Fields are not masked, so an oversized value spills into its neighbour. PXP from 28 to 19 for
// White gives 5 + 1792 + 77824 = 0x13705. The flag bits start at zero.
constexpr move_word make_move_word(uint32_t kind, int from, int to, uint32_t side, uint32_t ordkey = 0) {
  return kind | (uint32_t(from) << 6) | (uint32_t(to) << 12) | (side << 18) | (ordkey << 24);
}
// XOR leaves only differing bits, so two words with different ordering keys still match.
constexpr bool same_move(move_word a, move_word b) {
  return ((a ^ b) & MOVE_IDENTITY_MASK) == 0;
}

// Lies outside the classes 0 to 5, so it cannot be mistaken for PAWN, which is 0.
constexpr uint8_t NO_CLASS = 255;

// kind_test bits of the pseudo-legality test
enum : uint8_t {
  // Separate bits, so one kind can carry several.
  KT_NULL = 0x01,
  KT_QUIET = 0x02,
  KT_CAPTURE = 0x04,
  KT_SPECIAL_CAPTURE = 0x08,
  KT_PROMOTION = 0x10,
  KT_EN_PASSANT = 0x20,
  KT_CASTLE = 0x40,
};

enum : uint8_t { MC_NORMAL = 0, MC_EP = 1, MC_KING = 2, MC_CASTLE = 3, MC_NULL = 4 };

extern const uint8_t kind_mover[64];
extern const uint8_t kind_victim[64];
extern const uint8_t kind_promotes[64];
extern const uint8_t kind_promoted_class[64];  // NO_CLASS unless a promotion
extern const uint8_t kind_test[64];
extern const uint8_t kind_category[64];
extern const int32_t kind_gain[64];
extern const uint8_t kind_may_lose[64];

using make_fn = int32_t (*)(move_word m, position* pos);
// Writable because init_move_tables fills both tables at run time.
extern make_fn make_table[64];
extern make_fn unmake_table[64];

void init_move_tables();
