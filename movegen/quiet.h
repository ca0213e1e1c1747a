// Quiet-move generators: gen_quiet for zero-window nodes (unsorted, drawn
// best first by the picker) and gen_quiet_full for principal-variation nodes
// and the game position (sorted). Both append to NCP of the current ply; the
// caller zeroes cntNCP and rdNCP, builds the ply's maps and is not in check.
#pragma once

#include <cstdint>

#include "board/move.h"
#include "board/position.h"

// tk: the opponent king's record from fill_trgtk.
void gen_quiet(const trgtk_record* tk, position* pos);
void gen_quiet_full(position* pos);

// The per-class and pawn-push steps of gen_quiet. L: the opponent's attack
// ladder (L[j]: squares it attacks with pieces of class j or cheaper); X:
// each colour's attacks by pieces and king.
void emit_piece_quiet_moves(uint32_t c, uint32_t k, int n, const uint8_t* table, const btbat_maps& bt,
                            const bitboard* L, const bitboard moved_squares[2][5], int phase, bitboard rq_attacks,
                            bitboard rooks_queens, bitboard bq_attacks, bitboard bishops_queens,
                            move_list_block& lb, uint32_t side_bit, const trgtk_record* tk, position* pos);
void emit_pawn_pushes(bitboard targets, uint32_t c, int offset, const uint8_t* table, const bitboard X[2],
                      bitboard rq_attacks, const btbat_maps& bt, move_list_block& lb, uint32_t side_bit,
                      position* pos);
