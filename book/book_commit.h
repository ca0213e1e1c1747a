// The commit of an update as one step. Closing a book that was changed has
// to append new records to "dat", put the new index in place of "idx" and
// rewrite records of positions the book held before; a run killed between
// those writes would leave a book that is neither the old one nor the new
// one. So the close first notes the old length of "dat" in a journal beside
// it ("dat.journal"), appends the new records and completes the new index
// in "idx.new", and then writes the rewritten records into the journal and
// seals it with a checksum: that seal is the commit. Only then are "idx.new"
// renamed and the records rewritten in place, and the journal removed.
//
// Opening a book with a journal finishes what the run left: a sealed
// journal is carried out again (every step of it may be repeated), an
// unsealed one is undone by cutting "dat" back to its old length and
// dropping "idx.new". Either way the files are then exactly those of the
// new book or exactly those of the old one.
#pragma once

#include <string>

#include "book/book_files.h"

// Test setting: when n > 0, the close stops at its nth write as a kill
// would (the write itself half done), and leaves everything as it stands;
// book_commit_stopped then says that it did.
extern int book_commit_stop_at;
extern int book_commit_stopped;

std::string journal_path(const std::string& dat_path);

// Writes what the session changed, as described above. 0, or -1 with the
// reason logged and noted (book_failure.h) (the book is then as it was, or, after the seal, as it is
// completed at the next opening).
int commit_update(idx_stream* idx, dat_stream* dat, const idx_header* header);

// Finishes or undoes an update left by a killed run, before the book is
// opened. 0 (also when there was none), -1 with the reason in *why, or 1
// when other runs read the book beyond the lock's wait (nothing done).
int recover_update(const std::string& idx_path, const std::string& dat_path, std::string* why);

// Counted writes of the close, which the stop setting can interrupt.
bool commit_pwrite(int fd, const void* buf, size_t n, off_t at);
bool commit_fwrite(FILE* f, const void* buf, size_t n, long at);
