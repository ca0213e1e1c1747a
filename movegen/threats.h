// Threats against the side to move, and whether a quiet move creates a new
// tactical threat of its own.
#pragma once

#include <cstdint>

#include "board/move.h"
#include "board/position.h"

// Attack counts on one colour's pieces by the side to move, shaped like a
// trgtk_record: filled once per node on first use.
struct attack_counts {
  int32_t ready;
  bitboard free_sq;   // squares the target colour does not attack
  bitboard safe_pcs;  // target pieces the side to move does not attack
  bitboard hit1;      // attacked at least once
  bitboard hit2;      // at least twice
  bitboard hit3;      // three times or more
};

// Fills the thr_* fields of the picker record for side s against attacker
// o = 1 - s. Always returns 1: the caller keeps it as "analysed".
int analyse_threats(const btbat_maps* bt, uint32_t s, uint32_t o, move_picker* pk, position* pos);

// Counts the attacks of the side to move on the pieces of colour t.
void attack_count_sets(uint32_t t, attack_counts* rec, const btbat_maps* bt, position* pos);

// 0..4: how strongly the move (not yet made) attacks something new. Fills
// rec on first use.
int new_attack_class(const btbat_maps* bt, move_word m, attack_counts* rec, position* pos);
