/*
 * commit_update writes and recover_update reads one journal format, so sizes, magics and the order
 * of checksummed bytes must agree between them. The writer goes through head, appended records,
 * finished index, seal, rename and in-place rewrite, with syncs between, because recovery judges
 * from the journal alone how far a run got. From the head on, these steps go through the commit_
 * wrappers, which share one stop counter; recovery writes directly and is not counted. A failing
 * step in commit_update ends in its local undo, which acts differently once the seal is down.
 */
#include "book/book_commit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "book/book_failure.h"
#include "book/book_lock.h"
#include "book/file_io.h"
#include "engine/logs.h"

// This counts down as writes are made, while book_commit_stopped stays set once it is set; a
// second trial in the same process has to reset both.
int book_commit_stop_at = 0;
int book_commit_stopped = 0;

namespace {

// Journal: a 24-byte head, written first; then one 60-byte entry (record
// number and record image) per rewritten record; then a 24-byte seal.
//   head: "TVJRNL1\n", u32 records of "dat" before the update, u32 flags
//         (1: "idx.new" replaces "idx"), u64 check of the 16 bytes before
//   seal: u32 records after the update, u32 entries, u64 check of every
//         byte before it, "SEALED!\n"
constexpr char HEAD_MAGIC[8] = {'T', 'V', 'J', 'R', 'N', 'L', '1', '\n'};
constexpr char SEAL_MAGIC[8] = {'S', 'E', 'A', 'L', 'E', 'D', '!', '\n'};
// An entry of 60 bytes implies a DAT_ENTRY_SIZE of 56. A journal with two entries is 24 + 120 + 24
// = 168 bytes long.
constexpr size_t HEAD_SIZE = 24, ENTRY_SIZE = 4 + DAT_ENTRY_SIZE, SEAL_SIZE = 24;
constexpr uint32_t JOURNAL_NEW_INDEX = 1;
// This bounds memory to 4096 * 60 = 245760 bytes per block. It is no part of the format, as
// entries follow each other without gaps.
constexpr size_t BLOCK_ENTRIES = 4096;

// The sum runs on across calls, so it depends on the bytes and their order but not on how they
// were split. That lets the writer add block by block and recovery in chunks of another size.
struct checksum {
  uint64_t h = 0xcbf29ce484222325ull;
  void add(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  }
};

// Whether the write about to be made is the one the stop setting names.
bool stop_here() {
  if (book_commit_stop_at <= 0 || book_commit_stopped) return book_commit_stopped != 0;
  // With a setting of 3, two calls return false and the third reaches 0, sets book_commit_stopped
  // and returns true.
  if (--book_commit_stop_at > 0) return false;
  book_commit_stopped = 1;
  return true;
}

// A stop here leaves the length untouched; unlike commit_pwrite there is no half-done form. The
// same holds for the rename and unlink wrappers.
bool commit_truncate(int fd, off_t size) {
  if (book_commit_stopped || stop_here()) return false;
  return ftruncate(fd, size) == 0;
}
bool commit_rename(const std::string& from, const std::string& to) {
  if (book_commit_stopped || stop_here()) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}
bool commit_unlink(const std::string& path) {
  if (book_commit_stopped || stop_here()) return false;
  // A file that is already gone counts as removed.
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

void encode_head(unsigned char* b, uint32_t old_records, uint32_t flags) {
  std::memcpy(b, HEAD_MAGIC, 8);
  book_bytes::put32(b + 8, old_records);
  book_bytes::put32(b + 12, flags);
  checksum c;
  c.add(b, 16);
  book_bytes::put64(b + 16, c.h);
}

// The outputs are set only when magic and checksum both match.
bool decode_head(const unsigned char* b, uint32_t* old_records, uint32_t* flags) {
  checksum c;
  c.add(b, 16);
  if (std::memcmp(b, HEAD_MAGIC, 8) != 0 || book_bytes::get64(b + 16) != c.h) return false;
  *old_records = book_bytes::get32(b + 8);
  *flags = book_bytes::get32(b + 12);
  return true;
}

// The records behind the old end of "dat", in long writes.
bool write_new_records(dat_stream* dat, int fd) {
  // The file gets its final length first, then the runs fill it from on_disk up. With 100 records
  // on disk and 130 in total it grows to 7280 bytes and writing starts at 5600.
  if (!commit_truncate(fd, off_t(dat->total) * DAT_ENTRY_SIZE)) return false;
  std::vector<unsigned char> run;
  for (uint32_t n = dat->on_disk; n < dat->total;) {
    const uint32_t k = std::min<uint32_t>(dat->total - n, 65536);
    run.resize(size_t(k) * DAT_ENTRY_SIZE);
    for (uint32_t i = 0; i < k; ++i)
      encode_dat_entry(record_find(&dat->cache, n + i), &run[size_t(i) * DAT_ENTRY_SIZE]);
    if (!commit_pwrite(fd, run.data(), run.size(), off_t(n) * DAT_ENTRY_SIZE)) return false;
    n += k;
  }
  // The new records must be on disk before the seal is written, since recovery of a sealed journal
  // checks the length of dat but has no copy of these records.
  return fdatasync(fd) == 0;
}

// The rewritten records (numbers sorted) into the journal, then the seal.
bool write_journal_body(int jfd, const dat_stream* dat, const std::vector<uint32_t>& order,
                        const unsigned char* head) {
  checksum c;
  // The sum starts with the head, so a seal is bound to the old length and flags it was written
  // with.
  c.add(head, HEAD_SIZE);
  std::vector<unsigned char> block;
  off_t at = HEAD_SIZE;
  for (size_t i = 0; i < order.size();) {
    const size_t k = std::min(order.size() - i, BLOCK_ENTRIES);
    block.resize(k * ENTRY_SIZE);
    for (size_t j = 0; j < k; ++j) {
      unsigned char* e = &block[j * ENTRY_SIZE];
      book_bytes::put32(e, order[i + j]);
      encode_dat_entry(record_find(&dat->cache, order[i + j]), e + 4);
    }
    c.add(block.data(), block.size());
    if (!commit_pwrite(jfd, block.data(), block.size(), at)) return false;
    at += off_t(block.size());
    i += k;
  }
  // The seal's own counts enter the sum before it is stored; the sum itself and the closing magic
  // stay outside it. With no entries the seal directly follows the head.
  unsigned char seal[SEAL_SIZE];
  book_bytes::put32(seal, dat->total);
  book_bytes::put32(seal + 4, uint32_t(order.size()));
  c.add(seal, 8);
  book_bytes::put64(seal + 8, c.h);
  std::memcpy(seal + 16, SEAL_MAGIC, 8);
  // Once this sync succeeds the update counts as committed.
  return commit_pwrite(jfd, seal, sizeof seal, at) && fdatasync(jfd) == 0;
}

// Records of known positions rewritten in place; runs of neighbours in one write.
bool rewrite_in_place(int fd, const dat_stream* dat, const std::vector<uint32_t>& order) {
  std::vector<unsigned char> run;
  for (size_t i = 0; i < order.size();) {
    // Sorted numbers 5, 6, 7, 9 give two writes: three records at byte 280 and one at byte 504.
    // Unsorted input would still be written correctly, only in more pieces.
    size_t j = i + 1;
    while (j < order.size() && order[j] == order[j - 1] + 1 && j - i < 65536) ++j;
    run.resize((j - i) * DAT_ENTRY_SIZE);
    for (size_t k = i; k < j; ++k)
      encode_dat_entry(record_find(&dat->cache, order[k]), &run[(k - i) * DAT_ENTRY_SIZE]);
    if (!commit_pwrite(fd, run.data(), run.size(), off_t(order[i]) * DAT_ENTRY_SIZE)) return false;
    i = j;
  }
  return fdatasync(fd) == 0;
}

int fail(const char* tag) { return book_step_failed(tag); }

}  // namespace

bool commit_pwrite(int fd, const void* buf, size_t n, off_t at) {
  if (book_commit_stopped) return false;
  if (stop_here()) {
    // Half the bytes are really written, so a stop leaves a torn block for recovery to deal with.
    pwrite_all(fd, buf, n / 2, at);  // as far as a kill lets a write get
    return false;
  }
  return pwrite_all(fd, buf, n, at);
}

bool commit_fwrite(FILE* f, const void* buf, size_t n, long at) {
  if (book_commit_stopped) return false;
  const bool stop = stop_here();
  const size_t k = stop ? n / 2 : n;
  // The flush hands the bytes to the system at once, so a stopped half write reaches the file and
  // is not left in the stdio buffer. Syncing is up to the caller.
  const bool ok = std::fseek(f, at, SEEK_SET) == 0 && std::fwrite(buf, 1, k, f) == k && std::fflush(f) == 0;
  return ok && !stop;
}

std::string journal_path(const std::string& dat_path) { return dat_path + ".journal"; }

int commit_update(idx_stream* idx, dat_stream* dat, const idx_header* header) {
  // Pending index entries go out before the journal exists; a failure here needs only the work
  // file removed.
  if (flush_idx_entries(idx) < 0) {
    if (idx->working) std::remove(idx_work_path(idx).c_str());
    return fail("close_files() 01\n");
  }
  std::vector<uint32_t>& order = dat->cache.dirty;
  // Sorting puts neighbouring records together for rewrite_in_place. It reorders the cache's own
  // dirty list, since order is a reference.
  std::sort(order.begin(), order.end());
  if (!idx->working && dat->total == dat->on_disk && order.empty()) {
    // Nothing but the header, which a game result may have rewritten.
    write_idx_header(idx->file, header);
    return 0;
  }

  const std::string jp = journal_path(dat->path);
  const int dfd = fileno(dat->file);
  bool sealed = false;
  int jfd = -1;
  bool locked = false;
  auto undo = [&](const char* tag) {
    // Closing the journal may change errno, so the value of the failed step is kept for the
    // report.
    const int err = errno;
    if (jfd >= 0) close(jfd);
    if (book_commit_stopped) return -1;  // as a kill leaves it
    errno = err;
    if (tag) book_step_failed(tag);  // none when the cause is noted already
    if (locked) unlock_records(dfd);
    if (!sealed) {
      if (ftruncate(dfd, off_t(dat->on_disk) * DAT_ENTRY_SIZE) != 0 || fdatasync(dfd) != 0) {
      }
      if (idx->working) std::remove(idx_work_path(idx).c_str());
      unlink(jp.c_str());
      log_error("close_files() 03 - the book was not updated; its files are as they were\n", 1);
    } else {
      log_error("close_files() 05 - the update is committed; it is completed when the book is next opened\n",
                1);
    }
    return -1;
  };

  // The live files change from here on: no other run may read them until
  // the journal is gone again.
  const int lock = lock_records(dfd, LOCK_EX);
  if (lock == BOOK_LOCK_BUSY) {
    book_in_use("close_files() 10 - the book is in use by another run\n");
    return undo(nullptr);
  }
  // Only BOOK_LOCK_BUSY ends the update. For a result that is neither busy nor locked the work
  // goes on, and nothing is unlocked at the end.
  locked = lock == BOOK_LOCKED;

  unsigned char head[HEAD_SIZE];
  encode_head(head, dat->on_disk, idx->working ? JOURNAL_NEW_INDEX : 0);
  jfd = open(jp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (jfd < 0) return undo("close_files() 06 - cannot create dat.journal\n");
  // The old length must be on disk before dat grows, or a killed run would leave added records
  // with no note of where to cut.
  if (!commit_pwrite(jfd, head, sizeof head, 0) || fdatasync(jfd) != 0)
    return undo("close_files() 07 - cannot write dat.journal\n");
  sync_dir_of(jp);
  if (dat->total > dat->on_disk && !write_new_records(dat, dfd)) return undo("close_files() 02\n");
  if (idx->working) {
    unsigned char hb[IDX_HEADER_SIZE];
    encode_idx_header(header, hb);
    // The header goes in after the entries and is synced before the seal, because a sealed journal
    // makes recovery put idx.new in place without looking inside it.
    if (!commit_fwrite(idx->file, hb, sizeof hb, 0) || !sync_file(idx->file))
      return undo("close_files() 04 - cannot complete idx.new\n");
    sync_dir_of(idx->path);
  }
  if (!write_journal_body(jfd, dat, order, head))
    return undo("close_files() 07 - cannot write dat.journal\n");
  // From here undo no longer cuts dat back or drops idx.new: the journal stays, and the next
  // opening completes the update.
  sealed = true;
  book_pause("commit");

  if (idx->working) {
    if (!commit_rename(idx_work_path(idx), idx->path))
      return undo("close_files() 04 - cannot put idx.new in place of idx\n");
    sync_dir_of(idx->path);
    idx->working = false;
  }
  if (!rewrite_in_place(dfd, dat, order)) return undo("close_files() 08 - cannot rewrite records of dat\n");
  close(jfd);
  // Resetting jfd keeps undo from closing the descriptor a second time if the unlink fails.
  jfd = -1;
  // The journal may go only after rewrite_in_place has synced dat, as it holds the sole complete
  // copy of the new images until then.
  if (!commit_unlink(jp)) return undo("close_files() 09 - cannot remove dat.journal\n");
  sync_dir_of(jp);
  if (locked) unlock_records(dfd);
  return 0;
}

int recover_update(const std::string& idx_path, const std::string& dat_path, std::string* why) {
  const std::string jp = journal_path(dat_path), wp = idx_path + ".new";
  const int jfd = open(jp.c_str(), O_RDONLY | O_CLOEXEC);
  if (jfd < 0) {
    if (errno == ENOENT) return 0;
    // A folder that cannot be searched hides whether there is a journal;
    // dat cannot be opened either, and its opening names the reason.
    struct stat st;
    if (stat(jp.c_str(), &st) != 0) return 0;
    *why = "dat.journal cannot be read";
    return -1;
  }
  long long jsize = 0;
  unsigned char head[HEAD_SIZE];
  uint32_t old_records = 0, flags = 0;
  if (!fd_size(jfd, &jsize) || jsize < (long long)HEAD_SIZE || !pread_all(jfd, head, HEAD_SIZE, 0) ||
      !decode_head(head, &old_records, &flags)) {
    // Killed while the head was written: nothing else had been touched.
    close(jfd);
    unlink(jp.c_str());
    std::remove(wp.c_str());
    return 0;
  }

  // Sealed when the seal is whole and every byte checks.
  bool sealed = false;
  uint32_t new_records = 0, entries = 0;
  // The length test must come first: the subtraction is unsigned and would wrap for a file shorter
  // than 48 bytes. A file of 168 bytes leaves 120, which is two whole entries.
  if (jsize >= (long long)(HEAD_SIZE + SEAL_SIZE) && (jsize - HEAD_SIZE - SEAL_SIZE) % ENTRY_SIZE == 0) {
    unsigned char seal[SEAL_SIZE];
    const off_t seal_at = off_t(jsize) - off_t(SEAL_SIZE);
    if (pread_all(jfd, seal, SEAL_SIZE, seal_at) && std::memcmp(seal + 16, SEAL_MAGIC, 8) == 0) {
      new_records = book_bytes::get32(seal);
      entries = book_bytes::get32(seal + 4);
      checksum c;
      std::vector<unsigned char> buf(size_t(1) << 20);
      // A count that disagrees with the file size makes ok false, which skips the reading loop and
      // leaves the journal unsealed.
      bool ok = (long long)entries * (long long)ENTRY_SIZE == jsize - (long long)(HEAD_SIZE + SEAL_SIZE);
      for (off_t at = 0; ok && at < seal_at;) {
        const size_t n = size_t(std::min<off_t>(seal_at - at, off_t(buf.size())));
        ok = pread_all(jfd, buf.data(), n, at);
        c.add(buf.data(), n);
        at += off_t(n);
      }
      // Same order as in write_journal_body: everything before the seal, then its first 8 bytes.
      c.add(seal, 8);
      sealed = ok && book_bytes::get64(seal + 8) == c.h;
    }
  }

  const int dfd = open(dat_path.c_str(), O_RDWR | O_CLOEXEC);
  long long dsize = 0;
  if (dfd < 0 || !fd_size(dfd, &dsize)) {
    if (dfd >= 0) close(dfd);
    close(jfd);
    *why = "dat cannot be opened to finish an interrupted update";
    return -1;
  }
  // The journal is left in place, so a later opening can try again.
  auto give_up = [&](const char* reason) {
    close(dfd);
    close(jfd);
    *why = reason;
    return -1;
  };
  // Whatever is done below changes the live files; the lock goes with dfd.
  if (lock_records(dfd, LOCK_EX) == BOOK_LOCK_BUSY) {
    close(dfd);
    close(jfd);
    return 1;
  }

  if (sealed) {
    // Carry the update out again: every step may have been done before.
    if (dsize < (long long)new_records * DAT_ENTRY_SIZE)
      return give_up("dat is shorter than the update it holds");
    // A missing idx.new means the rename was already done, or that the update had no new index;
    // both need nothing here.
    if (path_exists(wp)) {
      if (!(flags & JOURNAL_NEW_INDEX))
        std::remove(wp.c_str());
      else if (std::rename(wp.c_str(), idx_path.c_str()) != 0)
        return give_up("idx.new cannot replace idx");
      sync_dir_of(idx_path);
    }
    std::vector<unsigned char> block(BLOCK_ENTRIES * ENTRY_SIZE);
    for (uint32_t i = 0; i < entries;) {
      const uint32_t k = std::min<uint32_t>(entries - i, BLOCK_ENTRIES);
      if (!pread_all(jfd, block.data(), size_t(k) * ENTRY_SIZE, off_t(HEAD_SIZE + size_t(i) * ENTRY_SIZE)))
        return give_up("dat.journal cannot be read");
      for (uint32_t j = 0; j < k; ++j) {
        const unsigned char* e = &block[size_t(j) * ENTRY_SIZE];
        const uint32_t n = book_bytes::get32(e);
        // The bound keeps the write inside dat: with 130 records, 129 is the highest number
        // accepted.
        if (n >= new_records) return give_up("dat.journal names a record beyond dat");
        // Entries hold whole record images, not differences, so writing one twice gives the same
        // result.
        if (!pwrite_all(dfd, e + 4, DAT_ENTRY_SIZE, off_t(n) * DAT_ENTRY_SIZE))
          return give_up("dat cannot be written to finish an interrupted update");
      }
      i += k;
    }
    if (fdatasync(dfd) != 0) return give_up("dat cannot be written to finish an interrupted update");
    log_error("open_files() 06 - a killed run had committed its update: completed\n", 1);
  } else {
    if (dsize < (long long)old_records * DAT_ENTRY_SIZE)
      return give_up("dat is shorter than before the interrupted update");
    // Cutting is enough, because records below the old end and idx itself are not changed before
    // the seal.
    if (ftruncate(dfd, off_t(old_records) * DAT_ENTRY_SIZE) != 0 || fdatasync(dfd) != 0)
      return give_up("dat cannot be cut back to undo an interrupted update");
    std::remove(wp.c_str());
    log_error("open_files() 07 - a killed run had not committed its update: undone\n", 1);
  }
  close(dfd);
  close(jfd);
  // Removal comes last, after dat is synced; a run killed earlier finds the journal again and
  // repeats the same steps.
  if (unlink(jp.c_str()) != 0) {
    *why = "dat.journal cannot be removed";
    return -1;
  }
  sync_dir_of(jp);
  return 0;
}
