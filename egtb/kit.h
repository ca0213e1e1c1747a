// The probing kit: a registry of Gaviota distance-to-mate table files and a
// thin layer over the Gaviota probing library that gives the engine its
// operations (initialise, set cache, find table, file test, index, probe).
//
// Squares are the kit's: a1 = 0, b1 = 1 ... h8 = 63; 64 is "no square".
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int TB_NO_VALUE = 32767;  // the table holds no value for the position
constexpr int TB_NO_EP = 64;        // no en-passant square
constexpr size_t TB_MIN_CACHE = 56;
constexpr int TB_MAX_MEN = 6;       // kings included
constexpr int TB_MAX_TABLES = 256;
constexpr int TB_MAX_DIRS = 32;
constexpr size_t TB_PATH_MAX = 1024;

// Registers every table file in the directories of the list (separated by
// ",", ":" or ";") and starts the library on them. Returns the largest
// number of men among the usable tables, 0 when there is none. A second
// call replaces everything the first one registered.
int tbkit_init(const char* paths);

// The buffer belongs to the caller; the library keeps a cache of the same
// size of its own. Returns 0 when refused (below TB_MIN_CACHE bytes, or
// the library could not get the memory), else 1.
int tbkit_set_cache(void* buffer, size_t bytes);

// Counts: White's pawns, knights, bishops, rooks, queens, then Black's.
// Returns the table id, its negation when the table holds the material with
// the colours exchanged, 0 when no registered table holds it.
int tbkit_find_table(const int counts[10]);

// Whether the table is registered and its file usable. Gaviota keeps both
// sides to move in one file, so the side does not matter.
int tbkit_file_present(int table, int side);

// Index functions: each side's king from entry 0 of its list, every other
// man through egtb_find_piece, which consumes the entries. With flag 1 the
// first list is the side that plays White in the table, and the ranks are
// mirrored.
using tb_index_fn = uint64_t (*)(int table, int32_t* first, int32_t* second, int ep_square, int flag);
uint64_t IndCalcW(int table, int32_t* first, int32_t* second, int ep_square, int flag);
uint64_t IndCalcB(int table, int32_t* first, int32_t* second, int ep_square, int flag);
tb_index_fn tbkit_index_fn(int table, int side);

// TB_NO_VALUE, 0 for a draw, 32767 - n when the side to move mates in n
// moves, n - 32767 when it is mated in n moves (n >= 1).
int L_TbtProbeTable(int table, int side, uint64_t index);

// Name of a registered table ("kqkr"), or nullptr.
const char* tbkit_table_name(int table);
