// The small search the tablebase probe runs for a positional score: a
// fixed-depth alpha-beta over every move, then a quiescence search that
// looks only at the captures that can matter for the score it must beat.
#pragma once

#include <cstdint>

#include "board/position.h"

// Fail-hard scores for the side to move; 32767 when stopped. Both work on
// the live position at crntply and leave it as they found it.
int egtb_verify_search(int alpha, int beta, int depth, position* pos);
int egtb_verify_quiesce(int alpha, int beta, position* pos);

// By the kind of the move just made: the lowest victim class the reply
// looks at when that move was a capture or a promotion. A capture is
// answered with captures of pieces at least as dear as its victim; after
// en passant and promotions the reply takes no pawn or piece, only
// promotes, takes en passant or takes with the king.
extern const uint8_t tb_min_victim[64];

// The boards of one quiescence node, per colour: the squares two units of
// the colour attack, and per knight, bishop, rook and queen (btbat list
// order) the men it can take without losing by it, with per-class unions.
// For the side not to move the double-attack term is left out: its boards
// are the threats against the side to move.
struct tb_quiesce_boards {
  bitboard double_attack[2];
  bitboard good[2][4][10];  // [colour][class - KNIGHT][list entry]
  bitboard good_all[2][4];
};
// Needs the ply's attack maps.
void tb_build_quiesce_boards(tb_quiesce_boards* qb, const position* pos);

// The lowest victim class a node not in check after a quiet move looks at,
// by how far its static score stands below alpha; or one of these when the
// node ends at once.
enum : int { TB_QS_STAND = -1, TB_QS_BETA = -2 };
int tb_quiesce_lowest_victim(int alpha, int beta, int stand, const tb_quiesce_boards& qb,
                             const position* pos);
