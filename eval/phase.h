// Game phase of a position and the evaluation tables that depend on the
// phase and on the pawns of the game position, plus the constant square
// tables of the piece terms.
//
// Square tables are indexed [colour][square]. The Black row holds the table
// as written, from Black's back rank (square 0 = a8) to White's; the White
// row is the same table with the ranks reversed, so either colour reads the
// entry of its square seen from its own side.
#pragma once

#include <array>
#include <cstdint>

#include "board/position.h"

// Percentage weights; fixed for the whole run.
extern int king_shelter_opp_pct;
extern int king_shelter_pct;
extern int king_attack_pct;
extern int blocked_pawns_pct;
extern int pawn_structure_pct;
extern int passed_pawn_pct;

// Rebuilt by recompute_phase_tables.
extern int8_t pawn_advance_tab[2][64];
extern int16_t king_square_tab[2][64];
extern int16_t king_shelter_w[64];  // by the king-danger index of the white king
extern int16_t king_shelter_b[64];
extern int32_t king_attack_curve[128];  // by attack sum + 8
extern int8_t blocked_pawns_tab[9];     // by blocked pawn pairs

// Bases of the rebuilt tables.
extern const std::array<int16_t, 64> king_shelter_tab;
extern const std::array<int32_t, 128> king_attack_curve_base;
extern const std::array<int8_t, 9> blocked_pawns_base;

// The endgame king tables, chosen by where the pawns stand.
enum : int { WING_BOTH = 0, WING_KING_SIDE = 1, WING_QUEEN_SIDE = 2 };
extern int8_t pawn_wing_tabs[3][2][64];

extern int8_t knight_pst[2][64];
extern int8_t bishop_pst[2][64];
extern int8_t rook_pst[2][64];
extern int8_t queen_pst[2][64];
extern int8_t outpost_tab[2][64];
extern int8_t king_danger_base[2][64];

// 0 light square (a8, h1), 1 dark; the same for both colours.
extern const uint8_t square_colour[64];

// Sets F_opening, F_middle or F_ending (exactly one) and, in the endgame,
// possibly F_thin_material.
void update_game_phase(position* pos);

// Phase of the game position, then every table above that depends on it.
// Game control calls it after each change of the game position.
void recompute_phase_tables();

// Start-up: White's rank-mirrored rows of the ten constant square tables.
void mirror_square_tables();
