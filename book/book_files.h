// The book's two files: the index "idx" (a 16-byte header, then 16-byte
// entries mapping (key, flags) to a record number) and the data file "dat"
// (56-byte records: result counters and the moves played from a position).
// All integers on disk are little-endian.
//
// While the book is open the index is mirrored in memory (the sorted front
// is searched by bisection, the unsorted tail through a hash), and records
// written by the import are held back and written in batches: an import
// makes tens of record operations per game, and a system call for each
// would dominate its time. Everything reaches the files at the index sort
// and when the book is closed, the two moments the header is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "book/book_position.h"

constexpr int IDX_HEADER_SIZE = 16;
constexpr int IDX_ENTRY_SIZE = 16;
constexpr int DAT_ENTRY_SIZE = 56;
constexpr int32_t BOOK_NOT_FOUND = 2147483647;
// "dat" must stay below 2^31 bytes: record numbers come from its length.
constexpr int32_t DAT_MAX_RECORDS = 38347922;

struct idx_header {
  int32_t count;
  int32_t first;   // offset of entry 0: always 16
  int32_t lo;      // first entry of the sorted range: always 0
  int32_t sorted;  // entries from 0 on that stand in key order; -1 while a rewrite is unfinished
};

struct idx_entry {
  int32_t dat_no;
  uint32_t flags;
  uint64_t key;
};

// Slot 2 is never a move: empty, or '!' and a record number (bytes 49-52).
constexpr int DAT_SLOTS = 3;
constexpr int DAT_SLOT_SIZE = 6;
struct dat_entry {
  uint64_t key;
  uint32_t flags;
  int32_t white_wins, black_wins, draws;
  int32_t white_wins2, black_wins2, games2;
  char moves[DAT_SLOTS][DAT_SLOT_SIZE];
  char reserved[2];
};

// Byte images of the on-disk layouts.
void encode_idx_header(const idx_header* h, unsigned char* out);
void decode_idx_header(const unsigned char* in, idx_header* h);
void encode_idx_entry(const idx_entry* e, unsigned char* out);
void decode_idx_entry(const unsigned char* in, idx_entry* e);
void encode_dat_entry(const dat_entry* d, unsigned char* out);
void decode_dat_entry(const unsigned char* in, dat_entry* d);
int32_t dat_link(const dat_entry* d);
// The header at offset 0 of "idx", flushed; false when any step fails.
bool write_idx_header(FILE* f, const idx_header* h);
void set_dat_link(dat_entry* d, int32_t n);

struct idx_key_hash {
  size_t operator()(const idx_entry& e) const { return size_t((e.key ^ (uint64_t(e.flags) * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull >> 17); }
};
struct idx_key_equal {
  bool operator()(const idx_entry& a, const idx_entry& b) const { return a.key == b.key && a.flags == b.flags; }
};

struct idx_stream {
  FILE* file = nullptr;
  std::vector<idx_entry> entries;  // every entry, in file order
  int32_t on_disk = 0;             // entries [0, on_disk) are in the file
  int32_t tail_from = 0;           // entries from here on are in `tail`
  // first tail entry of each (key, flags); dat_no holds the entry's index
  std::unordered_map<idx_entry, int32_t, idx_key_hash, idx_key_equal> tail;
};

struct dat_stream {
  FILE* file = nullptr;
  uint32_t on_disk = 0;                             // records in the file
  std::vector<dat_entry> appended;                  // records on_disk, on_disk + 1, ...
  std::unordered_map<uint32_t, dat_entry> changed;  // rewritten records below on_disk
};

// The open book.
extern idx_stream idx_file;
extern dat_stream dat_file;
extern idx_header the_idx_header;
extern dat_entry cur_dat_entry;
extern int32_t cur_dat_number;

int init_opening(const char* idx_dir, const char* dat_dir);
void close_opening();

int open_files(const char* idx_dir, const char* dat_dir, idx_stream* idx, dat_stream* dat, idx_header* header,
               dat_entry* record, int32_t* record_no);
int close_files(idx_stream* idx, dat_stream* dat, idx_header* header);

int compare_idx_key(uint64_t key, uint32_t flags, const idx_entry* e);
int find_position(idx_stream* idx, const idx_header* header, uint64_t key, uint32_t flags);
int create_idx_entry(idx_stream* idx, uint64_t key, uint32_t flags, idx_header* header, int32_t record_no);

int read_dat_entry(dat_stream* dat, uint32_t n, dat_entry* record);
int write_dat_entry(dat_stream* dat, uint32_t n, const dat_entry* record);
int create_dat_entry(dat_stream* dat, uint64_t key, uint32_t flags, int result);
int load_root(dat_stream* dat, dat_entry* record, int32_t* record_no);

int find_move_in_position(dat_stream* dat, const char* move, dat_entry* record, int32_t* record_no,
                          dat_entry* prev, int32_t* prev_no, int* slot);
int walk_next_node(idx_stream* idx, dat_stream* dat, idx_header* header, const book_pos* before, dat_entry* record,
                   int32_t* record_no, const char* move, int result);

// Write what is held back: index entries appended since the last write, and
// new or rewritten records.
int flush_idx_entries(idx_stream* idx);
int flush_dat_entries(dat_stream* dat);
// The index mirror after a rewrite: entries in their new file order, all sorted.
void replace_idx_entries(idx_stream* idx, std::vector<idx_entry>&& sorted_entries);
