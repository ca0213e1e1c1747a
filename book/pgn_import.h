// PGN import: each game gets two passes, a checking pass that replays all
// its moves as the game is read and a storing pass that adds the first
// pgn_depth full moves to the book; the index is sorted whenever too many
// entries stand unsorted.
#pragma once

#include <cstddef>

#include "book/book_files.h"
#include "book/pgn_text.h"

extern int pgn_depth;              // full moves stored per game (-d), 16
extern int import_sort_threshold;  // unsorted entries that start a sort, 25000

int add_pgn_file(const char* path);
// Opens the file as a stream (pgn_text.h); it must be a regular file and
// not empty.
int load_pgn_file(const char* path, pgn_source* src);
int parse_pgn_stream(idx_stream* idx, dat_stream* dat, idx_header* header, dat_entry* record,
                     int32_t* record_no, book_pos* pos, pgn_source* src);
// The same over a text in memory.
int parse_pgn_file(idx_stream* idx, dat_stream* dat, idx_header* header, dat_entry* record,
                   int32_t* record_no, book_pos* pos, const char* text, size_t size);
