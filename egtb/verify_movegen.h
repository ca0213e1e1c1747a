// Move generators of the tablebase verification search. They differ from
// the main ones where a small search of a few men wants it: every move goes
// to the ply's NCP list, pawns promote only to a queen, nothing castles, no
// exchange evaluation at generation, and keys come from plain piece values
// so that one key sort orders the captures. No move gets MV_GOOD, MV_BAD or
// MV_CHECK; the score half is 0. The caller zeroes cntNCP and rdNCP and has
// built the ply's attack maps and check state.
#pragma once

#include <cstdint>

#include "board/position.h"

// Worth of a piece class (pawn .. king) in the capture keys.
inline constexpr int8_t tb_piece_value[6] = {2, 3, 3, 5, 9, 9};

// The boards a capture generator reads for the side to move: one per
// knight, bishop, rook and queen, in the list order of the ply's btbat, and
// their unions. The full attack boards of the btbat give every capture; the
// verification quiescence passes boards of its good captures instead.
struct tb_capture_boards {
  const bitboard* piece[4];  // [class - KNIGHT][list entry]
  bitboard all[4];
};
tb_capture_boards tb_btbat_capture_boards(const btbat_maps& bt, uint32_t c);

// Class of the lowest victim when every capture is wanted, and when none
// of pawns or pieces is (only promotions, en passant and king captures).
constexpr uint32_t TB_ALL_VICTIMS = 0;
constexpr uint32_t TB_NO_VICTIM = 7;

// The answers to a check, as the main evasion generator finds them but with
// queen promotions only; keys 32 for quiet moves, 0 otherwise; not sorted.
// Every move listed is legal.
void egtb_gen_evasions(position* pos);

// Captures and promotions of a side not in check, in this order: pawn
// captures of victims of class lowest_victim or higher, queen promotions
// with capture, en passant, quiet queen promotions, king captures of
// undefended men, then the piece captures on the given boards. Captures
// by pieces onto the exchange-test squares carry MV_UNCLEAR. Unsorted.
void egtb_gen_captures(const tb_capture_boards& boards, uint32_t lowest_victim, bitboard exchange_test,
                       position* pos);
// The piece part of the above: knights, bishops, rooks, queens, each piece
// from its last list entry to the first, targets lowest square first.
void egtb_gen_piece_captures(const tb_capture_boards& boards, uint32_t lowest_victim, bitboard exchange_test,
                             position* pos);
// King captures of men the opponent does not defend, every class.
void egtb_gen_king_captures(position* pos);

// Quiet moves of a side not in check: pieces, pawn pushes, then king steps
// to squares the opponent does not attack. Pseudo-legal: pins are tested
// when a move is searched.
void egtb_gen_quiets(position* pos);
// Knights, bishops, rooks, queens onto empty squares, each piece from its
// last list entry, targets lowest square first.
void egtb_gen_piece_quiets(position* pos);
// Double steps, then single steps short of the last rank, highest target
// first.
void egtb_gen_pawn_pushes(position* pos);
