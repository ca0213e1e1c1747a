// The evaluation's terms, shared between the driver and the term files.
// Every term returns an amount from White's point of view on the half
// scale (a pawn is 100).
#pragma once

#include <cstdint>

#include "board/position.h"
#include "eval/phase.h"

// Pawn structure: builds pawn_entry for the position, stores it in the pawn
// hash slot and returns its pscore.
int eval_pawn_structure(uint32_t slot, position* pos);

// Passed pawns, the outside-passer bonuses and the race (the sum P that the
// driver scales by passed_pawn_pct), and the candidate and split terms.
int eval_passed_pawns(position* pos);
int eval_pawn_race(pht_entry* entry, position* pos);
int eval_passer_sum(position* pos);
int eval_candidates(position* pos);

// King terms.
int eval_development(position* pos);
int eval_king_shelter(position* pos);
int eval_king_squares(position* pos);
int eval_king_attack(const position* pos, int attack_w, int attack_b);

// Material and endings.
int eval_material(position* pos);
int eval_draw_patterns(int* exact, position* pos);
int eval_pawnless(position* pos);
int eval_rook_pawn_ending(position* pos);

// Piece terms. The pawn maps: squares attacked by each side's pawns, and the
// squares each side's pawns would attack after one push that the other
// side's pawns do not cover.
struct pawn_maps {
  bitboard attacks[2];
  bitboard push_attacks[2];
};
void eval_pawn_maps(const position* pos, pawn_maps* maps);
int eval_trapped_bishops(const position* pos);
// Adds each side's attack weight against the enemy king to attack[colour].
int eval_pieces(position* pos, const pawn_maps* maps, int attack[2]);

// Bishops of opposite colours, one each: the scaling of S by the pieces
// left and the passers.
int eval_opposite_bishops(const position* pos, int s);

// The king-danger index reads tables of 64 and 32 entries; a badly broken
// cover on a high-danger square can count past them.
constexpr int SHELTER_LAST = 63;
constexpr int ATTACK_SCALE_LAST = 31;
inline int shelter_index(int danger) { return danger < 0 ? 0 : danger > SHELTER_LAST ? SHELTER_LAST : danger; }
inline int attack_scale_index(int danger) {
  return danger < 0 ? 0 : danger > ATTACK_SCALE_LAST ? ATTACK_SCALE_LAST : danger;
}

extern const int king_attack_scale[32];

// Remaining depth the search stores for the current ply.
inline int eval_remaining(const position* pos) { return pos->ply[pos->crntply].lists.pk.remaining; }
// pflg of the position at the root of the search.
inline uint32_t root_pflg(const position* pos) { return pos->ply[1].save_pflg; }
