// The opening book: its files, its own position model, PGN import and the
// index sort.
#pragma once

#include "book/book_choice.h"
#include "book/book_commit.h"
#include "book/book_files.h"
#include "book/book_position.h"
#include "book/book_requests.h"
#include "book/index_sort.h"
#include "book/pgn_import.h"
#include "book/pgn_move.h"
#include "book/pgn_text.h"
