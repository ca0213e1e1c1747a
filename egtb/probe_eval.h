// Tablebase look-up of a kings-and-pawns position given as four boards, so
// the evaluation can ask about a position it holds only in part.
#pragma once

#include <cstdint>

#include "board/position.h"

// 1 when a table gave a value, with *out = n moves: n > 0 the side to move
// mates in n, n < 0 it is mated in -n, 0 a draw. 0 when no value was found
// (*out unchanged, or 32767 when the table was probed and held no value).
int egtb_probe_pawns(int* out, uint32_t stm, bitboard wking, bitboard bking, bitboard wpawns, bitboard bpawns);

// 0 without tablebases, else egtb_probe_pawns. The position is not read.
int egtb_probe_eval(int* out, uint32_t stm, bitboard wking, bitboard bking, bitboard wpawns, bitboard bpawns,
                    const position* pos);
