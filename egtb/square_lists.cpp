// Square lists and piece counts of a position for the probing kit.
#include "egtb/square_lists.h"

#include "board/bits.h"

namespace {

// Turns bitboards into the square lists and ten counts that the kit reads, and hands list entries
// out again by piece code. The lists are static, so a new build overwrites the one before; pawn
// lists have their own pair and leave the full lists alone. Handing an entry out clears it, so a
// list serves one reading and must then be built again.
int32_t lists_white[TB_LIST_SIZE], lists_black[TB_LIST_SIZE];
int32_t pawn_lists_white[TB_LIST_SIZE], pawn_lists_black[TB_LIST_SIZE];

// Appends the men of one class, highest engine square first. The list is
// never written past its room; positions of more men have no table anyway.
void add_class(int32_t* list, int* used, int* count, bitboard b, int code) {
  while (b) {
    int q = pop_msb(&b);
    *count += 1;
    // The count above rises even when the list is full, so the counters still tell the true
    // material.
    if (*used < TB_LIST_SIZE - 1) list[(*used)++] = tb_list_entry(egtb_kit_square[q], code);
  }
}

void build_one(int32_t* list, int* counts, bitboard king, const bitboard* by_class) {
  int used = 0;
  // A king on e1 is engine square 60, kit square 60 ^ 56 = 4, and gives the entry 0x4FFFA.
  list[used++] = tb_list_entry(king ? egtb_kit_square[lsb(king)] : 0, TB_KING);
  for (int cls = 0; cls < 5; ++cls) {
    counts[cls] = 0;
    add_class(list, &used, &counts[cls], by_class[cls], cls + 1);
  }
  list[used] = -1;
}

}  // namespace

void egtb_build_lists(int32_t** white, int32_t** black, tb_counters counters, const position* pos) {
  for (uint32_t c = WHT; c <= BLK; ++c) {
    const bitboard by_class[5] = {pos->brdP[c], pos->brdS[c], pos->brdG[c], pos->brdW[c], pos->brdH[c]};
    build_one(c == WHT ? lists_white : lists_black, counters + 5 * c, pos->brdK[c], by_class);
  }
  *white = lists_white;
  *black = lists_black;
}

void egtb_build_pawn_lists(int32_t** white, int32_t** black, tb_counters counters, bitboard wking,
                           bitboard bking, bitboard wpawns, bitboard bpawns) {
  const bitboard white_classes[5] = {wpawns, 0, 0, 0, 0};
  const bitboard black_classes[5] = {bpawns, 0, 0, 0, 0};
  build_one(pawn_lists_white, counters, wking, white_classes);
  build_one(pawn_lists_black, counters + 5, bking, black_classes);
  *white = pawn_lists_white;
  *black = pawn_lists_black;
}

int egtb_find_piece(int32_t* list, int code) {
  const int32_t low = 0x10000 - code;
  // The test for -1 must come first: its low half is 0xFFFF, the same as a pawn's. A result of 0
  // is also a1, so it does not by itself prove the piece missing.
  for (int i = 1; i < TB_LIST_SIZE && list[i] != -1; ++i) {
    if (list[i] != 0 && (list[i] & 0xFFFF) == low) {
      int s = list[i] >> 16;
      list[i] = 0;
      return s;
    }
  }
  return 0;
}

int egtb_find_king(int32_t* list) {
  int s = list[0] >> 16;
  list[0] = 0;
  return s;
}

int int_abs(int v) { return v < 0 ? -v : v; }
