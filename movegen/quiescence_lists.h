// Lean generators of the quiescence search. All write CP1 of the current
// ply unsorted (the caller zeroes cntCP1 and rdCP1 first).
#pragma once

#include <cstdint>

#include "board/move.h"
#include "board/position.h"

// The maps of colour c only; marks the ply's maps ready, so the caller must
// fill the other colour before anything reads it.
void build_side_attacks(uint32_t c, position* pos);

// Captures, en passant and queen promotions; sets qs_sure_gain when a
// capture wins at least a knight outright.
void gen_captures_qs(position* pos);
void emit_piece_captures_qs(uint32_t c, uint32_t k, int n, const btbat_maps& bt, move_list_block& lb,
                            uint32_t side_bit, position* pos);

// At most two quiet direct checks that the exchange does not lose.
void gen_safe_checks_qs(position* pos);

// 1 when a contested capture needs see, 0 when the piece values will do.
int capture_needs_see(move_word m, position* pos);
