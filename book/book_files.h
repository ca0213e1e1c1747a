// The book's two files: the index "idx" (a 16-byte header, then 16-byte
// entries mapping (key, flags) to a record number) and the data file "dat"
// (56-byte records: result counters and the moves played from a position).
// All integers on disk are little-endian.
//
// While the book is open every index entry is also held in a hash in
// memory, so lookups need no bisection through the file, and records
// written by the import are held back and written in batches: an import
// makes tens of record operations per game, and a system call for each
// would dominate its time. Everything reaches the files at the index sort
// and when the book is closed, the two moments the header is written.
//
// An update never writes into the live files before closing: the index is
// written into a copy beside it ("idx.new"), records are held in memory, and
// closing commits all of it as one step (book_commit.h). A run killed at any
// moment leaves the old book or the new one, nothing in between.
//
// Runs that share the book keep apart through its locks (book_lock.h): a
// run that changes it holds the change lock from opening to closing, and
// an engine that plays from it takes the read lock for each look into the
// files, and first brings its copy of the index up to date when another
// run has committed a change since.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "book/book_layout.h"
#include "book/book_lock.h"
#include "book/book_position.h"
#include "book/index_table.h"
#include "book/record_cache.h"

// The header at offset 0 of "idx", flushed; false when any step fails.
bool write_idx_header(FILE* f, const idx_header* h);

struct dat_stream;

struct idx_stream {
  FILE* file = nullptr;
  int32_t on_disk = 0;             // entries in the file
  std::vector<idx_entry> pending;  // entries on_disk, on_disk + 1, ... not yet written
  idx_table table;                 // every entry, for find_position
  std::vector<idx_entry> sorted;   // the file's sorted front as the last sort wrote it (or empty)
  std::string path;                // the live index
  bool working = false;            // file is the copy "idx.new", not the live index
  bool created = false;            // the live index was created by this opening
  const dat_stream* records = nullptr;  // the book's data file: may the index be committed yet?
};

struct dat_stream {
  FILE* file = nullptr;
  std::string path;
  uint32_t on_disk = 0;  // records in the file
  uint32_t total = 0;    // records, the new ones not yet written included
  bool created = false;  // the file was created by this opening
  record_cache cache;
  book_change_lock change;  // held while this run changes the book
};

// The copy an update writes instead of the live index, and the file a sort
// writes the new index into.
std::string idx_work_path(const idx_stream* idx);
std::string idx_sort_path(const idx_stream* idx);
// Creates the file a rewritten index goes into, with the live index's
// permissions; nullptr on failure.
FILE* create_idx_rewrite(const idx_stream* idx);
// Puts a completely written new index in place of idx->file: as the live
// index when no record it may name is still held back, else as the copy
// that closing commits. 0 or -1 (the old file then stays in use).
int install_idx_rewrite(idx_stream* idx, FILE* f);
void discard_idx_rewrite(const idx_stream* idx, FILE* f);

// The open book.
extern idx_stream idx_file;
extern dat_stream dat_file;
extern idx_header the_idx_header;
extern dat_entry cur_dat_entry;
extern int32_t cur_dat_number;

// Set before init_opening: open an existing book for reading only (play
// from a folder that cannot be written); nothing is written, not even at
// closing, and a missing book is not created.
extern int book_read_only;

// Set before init_opening by a run that only plays from the book: the files
// are read under the read lock, never written, and the book stays open to
// other runs' changes. A book that first needs a change (it is new, or an
// interrupted update waits) gets it at opening, committed at once.
extern int book_for_play;

// Around each read of the open book's files in play: the read lock, and
// the index reloaded when another run has put a new one in place since.
// 0, or -1 with the reason logged (the lock is then not held). Nothing to
// do for a run that changes the book: it holds the book already.
int book_read_begin();
void book_read_end();
// Whether a book is open (an engine may play without one).
inline bool book_is_open() { return dat_file.file != nullptr; }

int init_opening(const char* idx_dir, const char* dat_dir);
// 0, or -1 when the changes could not be written (the book is then as it was).
int close_opening();

int open_files(const char* idx_dir, const char* dat_dir, idx_stream* idx, dat_stream* dat, idx_header* header,
               dat_entry* record, int32_t* record_no);
int close_files(idx_stream* idx, dat_stream* dat, idx_header* header);

// Key order: the key, then the flags, both unsigned; -1, 0 or 1.
inline int compare_idx_key(uint64_t key, uint32_t flags, const idx_entry* e) {
  if (key != e->key) return key < e->key ? -1 : 1;
  if (flags != e->flags) return flags < e->flags ? -1 : 1;
  return 0;
}
int find_position(idx_stream* idx, const idx_header* header, uint64_t key, uint32_t flags);
// Record n, which must belong to the position (key, flags): a record of
// another one (a damaged index entry or link) is refused. 0 or -1.
int read_record_of(dat_stream* dat, uint32_t n, uint64_t key, uint32_t flags, dat_entry* record);
// The record of a position: find_position, then read_record_of. Its number,
// BOOK_NOT_FOUND, or -1.
int find_record(idx_stream* idx, dat_stream* dat, const idx_header* header, uint64_t key, uint32_t flags,
                dat_entry* record);
int create_idx_entry(idx_stream* idx, uint64_t key, uint32_t flags, idx_header* header, int32_t record_no);

int read_dat_entry(dat_stream* dat, uint32_t n, dat_entry* record);
int write_dat_entry(dat_stream* dat, uint32_t n, const dat_entry* record);
int create_dat_entry(dat_stream* dat, uint64_t key, uint32_t flags, int result);
int load_root(dat_stream* dat, dat_entry* record, int32_t* record_no);

int find_move_in_position(dat_stream* dat, const char* move, dat_entry* record, int32_t* record_no,
                          dat_entry* prev, int32_t* prev_no, int* slot);
int walk_next_node(idx_stream* idx, dat_stream* dat, idx_header* header, const book_pos* before, dat_entry* record,
                   int32_t* record_no, const char* move, int result);
// The same with the position after the move already made by the caller.
int walk_to_child(idx_stream* idx, dat_stream* dat, idx_header* header, const book_pos* before, const book_pos* child,
                  dat_entry* record, int32_t* record_no, const char* move, int result);

// Writes the index entries appended since the last write into the copy
// "idx.new".
int flush_idx_entries(idx_stream* idx);
