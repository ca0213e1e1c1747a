// Leaf counts of the move tree: the test of the whole move machinery.
// Moves are listed the way the game position's moves are, then recursed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/move.h"
#include "board/position.h"

enum : uint32_t {
  PERFT_BULK = 0x1,   // count the last ply's legal moves without making them
  PERFT_CHECK = 0x2,  // invariant check after every make and unmake
};

// The first broken invariant a checked count met.
struct perft_fault {
  int found;          // 0 while none
  char fen[128];      // the position the move was made from
  char move[16];      // the move in coordinates
  const char* stage;  // "make" or "unmake"
  const char* what;   // the field that differs
};

// The deepest count the ply records allow from the game position.
constexpr int PERFT_MAX_DEPTH = 40;

// Why a set-up position cannot be counted (the side that just moved is in
// check, or a class has more pieces than the attack maps hold), or nullptr.
const char* perft_unplayable(const position* pos);

// Leaves of the tree of the given depth below the position. With
// PERFT_CHECK a broken invariant stops the count and fills *fault.
uint64_t perft(position* pos, int depth, uint32_t flags, perft_fault* fault);

// The same count split by the legal root moves: report gets each move with
// its leaves, in list order. Stops at a fault like perft.
uint64_t perft_divide(position* pos, int depth, uint32_t flags, perft_fault* fault,
                      void (*report)(move_word m, uint64_t leaves, void* ctx), void* ctx);

// Full FEN of the position (castling from the flags, en passant from the
// last double step), with the move counters "0 1".
char* perft_fen(const position* pos, char* out, size_t size);
