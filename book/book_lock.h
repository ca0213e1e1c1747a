// Several runs may use one book at once: engines that play from it (xboard
// starts one per side, or one per game), imports and sorts. They keep out
// of each other's way through two of the kernel's file locks (flock), which
// a killed run drops with its last open file, so no lock outlives its run:
//
// - the change lock, on the folders that hold dat and idx, taken
//   exclusively for the whole of a change (an import, a sort, creating the
//   book, finishing an interrupted update), so that two changes never mix;
// - the read lock, on dat itself, taken shared while a run reads the live
//   files and exclusively while a change writes them (the commit, an index
//   put in place, the recovery). A change writes nothing live before its
//   commit, so engines go on reading the book while an import runs and
//   only wait for its commit.
//
// Neither is held while an engine only plays: an engine takes the read lock
// for each look into the files, so changes can run between its moves.
// Neither file nor folder is made or changed for the locks, and a book
// folder that cannot be written can still be locked.
#pragma once

#include <string>

// How long a lock is waited for before the run gives up (milliseconds).
extern int book_lock_wait_ms;
// Called at the points where the tests hold a run with its locks: "change"
// once it holds the change lock, "commit" inside the commit, once the
// update is sealed and before it is put in place, "busy" when a lock is
// first found held by another run, before the wait, and "read" once an
// engine has read the book it opens, before it lets the read lock go. Only
// the test build of the engine sets it; the engine users run has none.
using book_pause_fn = void (*)(const char* point);
extern book_pause_fn book_pause_hook;

enum : int { BOOK_LOCKED = 0, BOOK_LOCK_BUSY = 1, BOOK_LOCK_UNSUPPORTED = 2 };

struct book_change_lock {
  int folders[2] = {-1, -1};
};

// The change lock of the book whose files are idx_path and dat_path.
// BOOK_LOCKED, BOOK_LOCK_BUSY after the wait, or BOOK_LOCK_UNSUPPORTED
// (the folder cannot be opened or the file system has no such locks; the
// run then goes on unlocked, as runs did before there were locks).
int lock_change(book_change_lock* l, const std::string& idx_path, const std::string& dat_path);
void unlock_change(book_change_lock* l);

// The read lock on an open dat: shared (LOCK_SH) or exclusive (LOCK_EX),
// with the same results as lock_change.
int lock_records(int dat_fd, int how);
void unlock_records(int dat_fd);

// Calls the pause hook, when there is one, with this point.
void book_pause(const char* point);
