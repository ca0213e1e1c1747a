/*
 * Turns four boards into piece lists and counts, finds the table for that material and probes it
 * for a move count seen from the side to move.
 */
#include "egtb/probe_eval.h"

#include "egtb/egtb.h"

int egtb_probe_pawns(int* out, uint32_t stm, bitboard wking, bitboard bking, bitboard wpawns, bitboard bpawns) {
  int32_t* white = nullptr;
  int32_t* black = nullptr;
  tb_counters counts;
  egtb_build_pawn_lists(&white, &black, counts, wking, bking, wpawns, bpawns);
  int table = tbkit_find_table(counts);
  if (table == 0) return 0;
  int side = int(stm);
  int32_t* first = white;
  int32_t* second = black;
  int exchanged = 0;
  // With the colours exchanged, the lists and the side swap together: stm 1 probes as side 0.
  if (table < 0) {
    table = -table;
    side = 1 - side;
    first = black;
    second = white;
    exchanged = 1;
  }
  if (!tbkit_file_present(table, side)) return 0;
  const tb_index_fn index_of = tbkit_index_fn(table, side);
  if (!index_of) return 0;
  const uint64_t index = index_of(table, first, second, TB_NO_EP, exchanged);
  // Mate in 3 arrives as 32764 and leaves as 3; mated in 3 arrives as -32764 and leaves as -3.
  const int r = L_TbtProbeTable(table, side, index);
  if (r == TB_NO_VALUE) {
    *out = TB_NO_VALUE;
    return 0;
  }
  *out = r == 0 ? 0 : r > 0 ? 32767 - r : -32767 - r;
  return 1;
}

int egtb_probe_eval(int* out, uint32_t stm, bitboard wking, bitboard bking, bitboard wpawns, bitboard bpawns,
                    const position*) {
  if (!egtb_enabled) return 0;
  return egtb_probe_pawns(out, stm, wking, bking, wpawns, bpawns);
}
