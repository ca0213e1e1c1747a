// Standard algebraic notation to the book's coordinate text.
#pragma once

#include "book/book_position.h"

// Rewrites the token (a buffer of at least 10 bytes) in place as coordinate
// text for the side to move of p: from square, to square, promotion letter
// as written. Returns the token, or nullptr when it names no from square;
// the tag of that failure is logged, or given in *why when why is not null.
char* parse_pgn_move(book_pos* p, char* token, const char** why = nullptr);
