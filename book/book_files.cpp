#include "book/book_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "book/book_commit.h"
#include "book/book_failure.h"
#include "book/book_lock.h"
#include "book/file_io.h"
#include "engine/logs.h"

idx_stream idx_file;
dat_stream dat_file;
idx_header the_idx_header;
dat_entry cur_dat_entry;
int32_t cur_dat_number = 0;

namespace {

constexpr size_t BOOK_PATH_MAX = 1024;
// Appended index entries are written once this many are held. Records stay
// in memory anyway, so they are written when the book is closed, in file
// order, as few long writes rather than one per change.
constexpr size_t IDX_FLUSH_AT = 4096;

void count_result(dat_entry* d, int result) {
  if (result == 1) ++d->white_wins;
  else if (result == -1) ++d->black_wins;
  else ++d->draws;
}

void put_move(dat_entry* d, int slot, const char* move) {
  std::memset(d->moves[slot], 0, DAT_SLOT_SIZE);
  std::strncpy(d->moves[slot], move, DAT_SLOT_SIZE - 1);
}

bool file_size(FILE* f, long long* size) { return fd_size(fileno(f), size); }

// Writes the held-back entries behind the entries in idx->file.
int append_pending(idx_stream* idx) {
  const size_t n = idx->pending.size();
  if (n == 0) return 0;
  std::vector<unsigned char> raw(n * IDX_ENTRY_SIZE);
  for (size_t i = 0; i < n; ++i) encode_idx_entry(&idx->pending[i], &raw[i * IDX_ENTRY_SIZE]);
  if (!commit_fwrite(idx->file, raw.data(), raw.size(), long(IDX_HEADER_SIZE + size_t(idx->on_disk) * IDX_ENTRY_SIZE))) {
    return book_step_failed("flush_idx_entries() 02\n");
  }
  idx->on_disk += int32_t(n);
  idx->pending.clear();
  return 0;
}

// A file reached through a symbolic link is updated where it lies: the
// copies, the journal and the renames that replace it go beside it, so the
// link stays and the book it leads to changes as a whole.
std::string where_it_lies(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = realpath(path, nullptr);
  if (!real) return path;  // a link to a missing file: refused when opened
  std::string r = real;
  std::free(real);
  return r;
}

// A new file with the live index's permissions, opened for update.
FILE* create_like_idx(const idx_stream* idx, const std::string& path) {
  struct stat st;
  const mode_t mode = idx->file && fstat(fileno(idx->file), &st) == 0 ? (st.st_mode & 07777) : 0644;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  if (fchmod(fd, mode) != 0) {
  }
  FILE* f = fdopen(fd, "w+b");
  if (!f) {
    close(fd);
    std::remove(path.c_str());
  }
  return f;
}

// From the first write of a session on, the index is written into a copy
// of the live one, which stays as it was until closing commits the copy.
int begin_idx_work(idx_stream* idx) {
  if (idx->working) return 0;
  const std::string work = idx_work_path(idx);
  FILE* w = create_like_idx(idx, work);
  if (!w) {
    return book_step_failed("flush_idx_entries() 03 - cannot create idx.new\n");
  }
  const long long bytes = IDX_HEADER_SIZE + (long long)idx->on_disk * IDX_ENTRY_SIZE;
  std::vector<unsigned char> buf(size_t(std::min<long long>(bytes, 1 << 20)));
  bool ok = true;
  for (long long at = 0; ok && at < bytes;) {
    const size_t n = size_t(std::min<long long>(bytes - at, (long long)buf.size()));
    ok = pread_all(fileno(idx->file), buf.data(), n, off_t(at)) && commit_fwrite(w, buf.data(), n, long(at));
    at += (long long)n;
  }
  if (!ok || std::fflush(w) != 0) {
    const int err = errno;
    std::fclose(w);
    std::remove(work.c_str());
    errno = err;
    return book_step_failed("flush_idx_entries() 04 - cannot copy idx into idx.new\n");
  }
  std::fclose(idx->file);
  idx->file = w;
  idx->working = true;
  return 0;
}

void reset_streams(idx_stream* idx, dat_stream* dat) {
  idx->file = nullptr;
  idx->path.clear();
  idx->working = false;
  idx->created = dat->created = false;
  idx->records = nullptr;
  idx->pending.clear();
  idx->sorted.clear();
  idx->sorted.shrink_to_fit();
  idx_table_clear(&idx->table);
  idx->on_disk = 0;
  dat->file = nullptr;
  dat->path.clear();
  record_release(&dat->cache);
  dat->on_disk = dat->total = 0;
  unlock_change(&dat->change);
}

// An opening that fails leaves the folders as it found them: it closes
// what it opened and removes what it created.
void abandon_open(idx_stream* idx, dat_stream* dat) {
  const int err = errno;
  if (idx->file) std::fclose(idx->file);
  if (dat->file) std::fclose(dat->file);
  if (idx->working) std::remove(idx_work_path(idx).c_str());
  if (idx->created) std::remove(idx->path.c_str());
  if (dat->created) std::remove(dat->path.c_str());
  reset_streams(idx, dat);
  errno = err;
}

// A refused book: a clear reason in "err.1" and on the console; nothing is
// written into the files.
int refuse(idx_stream* idx, dat_stream* dat, const char* why) {
  char line[256];
  std::snprintf(line, sizeof line, "open_files() 05 - book refused: %s\n", why);
  book_damage_found(line);
  std::fprintf(stderr, "%s", line);
  abandon_open(idx, dat);
  return -1;
}

int fail_open(idx_stream* idx, dat_stream* dat, const char* tag) {
  book_step_failed(tag);
  abandon_open(idx, dat);
  return -1;
}

// Opens one of the book's files as it stands, creating nothing: 1 when it
// is open, 0 when it does not exist, -1 when it cannot be opened (tag
// logged). A symbolic link to a missing file is no missing book: the book
// it led to is gone, and a new one in its place would hide that.
int open_existing(const std::string& path, const char* mode, FILE** f, const char* tag, const char* dangling_tag) {
  *f = std::fopen(path.c_str(), mode);
  if (*f) return 1;
  if (errno != ENOENT) return book_step_failed(tag);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    errno = ENOENT;
    return book_step_failed(dangling_tag);
  }
  errno = 0;
  return 0;
}

// A file of a new book; never one that exists.
FILE* create_book_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "r+b");
  if (!f) {
    const int err = errno;
    close(fd);
    std::remove(path.c_str());
    errno = err;
  }
  return f;
}

// Reads and checks an existing index: header against file size, whole
// entries only, record numbers inside "dat", the sorted front in key order.
int load_existing(idx_stream* idx, dat_stream* dat, idx_header* header, long long idx_size, long long dat_size) {
  char why[160];
  if (idx_size < IDX_HEADER_SIZE) return refuse(idx, dat, "idx is shorter than its header");
  if ((idx_size - IDX_HEADER_SIZE) % IDX_ENTRY_SIZE != 0) return refuse(idx, dat, "idx ends inside an entry");
  if (dat_size % DAT_ENTRY_SIZE != 0) return refuse(idx, dat, "dat ends inside a record");
  if (dat_size == 0) return refuse(idx, dat, "dat holds no records");
  if (dat_size / DAT_ENTRY_SIZE > DAT_MAX_RECORDS) return refuse(idx, dat, "dat is larger than 2^31 bytes");
  unsigned char hb[IDX_HEADER_SIZE];
  if (std::fseek(idx->file, 0, SEEK_SET) != 0 || std::fread(hb, 1, sizeof hb, idx->file) != sizeof hb)
    return fail_open(idx, dat, "open_files() 03\n");
  decode_idx_header(hb, header);
  const long long entries = (idx_size - IDX_HEADER_SIZE) / IDX_ENTRY_SIZE;
  if (header->first != IDX_HEADER_SIZE || header->lo != 0) return refuse(idx, dat, "idx header is damaged");
  if (header->sorted < 0) return refuse(idx, dat, "an index sort was interrupted; the index is incomplete");
  if (header->count != entries) {
    std::snprintf(why, sizeof why, "idx header counts %d entries, the file holds %lld", header->count, entries);
    return refuse(idx, dat, why);
  }
  if (header->count < 1) return refuse(idx, dat, "idx holds no entries");
  if (header->sorted > header->count) return refuse(idx, dat, "idx header claims more sorted entries than it holds");

  // Read in blocks: the index may be large.
  const long long records = dat_size / DAT_ENTRY_SIZE;
  // A block of up to 65536 entries, no larger than the file: a small book
  // opens without clearing a megabyte.
  std::vector<unsigned char> raw(size_t(std::min<long long>(entries, 65536)) * IDX_ENTRY_SIZE);
  idx_entry prev{};
  for (long long i = 0; i < entries;) {
    const size_t n = size_t(std::min<long long>(entries - i, 65536));
    if (std::fread(raw.data(), IDX_ENTRY_SIZE, n, idx->file) != n) return fail_open(idx, dat, "open_files() 03\n");
    for (size_t j = 0; j < n; ++j, ++i) {
      idx_entry e;
      decode_idx_entry(&raw[j * IDX_ENTRY_SIZE], &e);
      if (e.dat_no < 0 || e.dat_no >= records) {
        std::snprintf(why, sizeof why, "idx entry %lld names record %d, dat holds %lld", i, e.dat_no, records);
        return refuse(idx, dat, why);
      }
      if (i > 0 && i < header->sorted && compare_idx_key(e.key, e.flags, &prev) < 0) {
        std::snprintf(why, sizeof why, "idx entry %lld stands out of key order in the sorted range", i);
        return refuse(idx, dat, why);
      }
      if (idx_table_insert(&idx->table, e.key, e.flags, e.dat_no) < 0) return fail_open(idx, dat, "open_files() 03\n");
      prev = e;
    }
  }
  idx->on_disk = header->count;
  dat->on_disk = dat->total = uint32_t(records);
  return 0;
}

}  // namespace

bool write_idx_header(FILE* f, const idx_header* h) {
  unsigned char b[IDX_HEADER_SIZE];
  encode_idx_header(h, b);
  return std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(b, 1, sizeof b, f) == sizeof b && std::fflush(f) == 0;
}

int book_read_only = 0;
int book_for_play = 0;

int init_opening(const char* idx_dir, const char* dat_dir) {
  clear_book_failure();
  if (open_files(idx_dir, dat_dir, &idx_file, &dat_file, &the_idx_header, &cur_dat_entry, &cur_dat_number) < 0) {
    log_error("init_opening() 01\n", 1);
    return -1;
  }
  return 0;
}

int close_opening() {
  if (idx_file.file && dat_file.file) return close_files(&idx_file, &dat_file, &the_idx_header);
  return 0;
}

namespace {

// The paths of the book's two files, where they lie; -1 when too long.
int book_paths(const char* idx_dir, const char* dat_dir, std::string* idx_path, std::string* dat_path) {
  char ip[BOOK_PATH_MAX], dp[BOOK_PATH_MAX];
  int a = std::snprintf(ip, sizeof ip, "%s/idx", idx_dir);
  int b = std::snprintf(dp, sizeof dp, "%s/dat", dat_dir);
  if (a < 0 || size_t(a) >= sizeof ip || b < 0 || size_t(b) >= sizeof dp) {
    return book_damage_found("open_files() 04 - book directory name too long\n");
  }
  *idx_path = where_it_lies(ip);
  *dat_path = where_it_lies(dp);
  return 0;
}

void warn_unlocked() {
  log_error(
      "warning : open_files() 10 - the book cannot be locked here: runs that share it are not kept apart\n",
      1);
}

int open_for_change(const char* idx_dir, const char* dat_dir, idx_stream* idx, dat_stream* dat,
                    idx_header* header, dat_entry* record, int32_t* record_no) {
  book_pos start;
  book_init_pos(&start);
  std::string idx_path, dat_path;
  if (book_paths(idx_dir, dat_dir, &idx_path, &dat_path) < 0) return -1;
  const char* mode = book_read_only ? "rb" : "r+b";

  reset_streams(idx, dat);
  idx->path = idx_path;
  dat->path = dat_path;
  idx->records = dat;
  // Held to the end of the run: nothing below may be seen, undone or
  // mixed with by another run that changes the book.
  if (!book_read_only) {
    const int lock = lock_change(&dat->change, idx->path, dat->path);
    if (lock == BOOK_LOCK_BUSY) {
      book_in_use("open_files() 09 - the book is in use by another run\n");
      reset_streams(idx, dat);
      return -1;
    }
    if (lock == BOOK_LOCK_UNSUPPORTED) warn_unlocked();
    book_pause("change");
  }
  // A run killed while it committed an update left a journal: the update is
  // completed or undone before anything is read.
  const bool pending_update = path_exists(journal_path(dat->path));
  std::string why;
  const int recovered = book_read_only ? 0 : recover_update(idx->path, dat->path, &why);
  if (recovered == 1) {
    book_in_use("open_files() 09 - the book is in use by another run\n");
    reset_streams(idx, dat);
    return -1;
  }
  if (recovered < 0) {
    const std::string line = "open_files() 05 - book refused: an interrupted update cannot be finished: " + why + "\n";
    book_damage_found(line.c_str());
    std::fputs(line.c_str(), stderr);
    reset_streams(idx, dat);
    return -1;
  }
  if (!book_read_only) {
    // Left by a run that was killed before it committed its update.
    std::remove(idx_work_path(idx).c_str());
    std::remove(idx_sort_path(idx).c_str());
  }
  const int have_idx = open_existing(idx->path, mode, &idx->file, "open_files() 02\n",
                                     "open_files() 08 - idx is a symbolic link to a missing file\n");
  if (have_idx < 0) {
    abandon_open(idx, dat);
    return -1;
  }
  const int have_dat = open_existing(dat->path, mode, &dat->file, "open_files() 01\n",
                                     "open_files() 08 - dat is a symbolic link to a missing file\n");
  if (have_dat < 0) {
    abandon_open(idx, dat);
    return -1;
  }
  if (book_read_only && (!have_idx || !have_dat)) {
    errno = ENOENT;
    return fail_open(idx, dat, have_idx ? "open_files() 01\n" : "open_files() 02\n");
  }
  // One file without the other is a new book only when the one there is
  // empty; the files are created only then, and removed again when the
  // opening fails after all.
  long long present_size = 0;
  if (have_idx != have_dat && !file_size(have_idx ? idx->file : dat->file, &present_size))
    return fail_open(idx, dat, "open_files() 03\n");
  if (have_idx && !have_dat && present_size != 0) {
    char line[200];
    std::snprintf(line, sizeof line, "dat is missing beside an idx of %lld bytes", present_size);
    return refuse(idx, dat, line);
  }
  if (!have_idx && have_dat && present_size != 0) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "idx is missing but dat holds %lld bytes of records; remove dat to start a new book",
                  present_size);
    return refuse(idx, dat, line);
  }
  if (!have_idx) {
    idx->file = create_book_file(idx->path);
    if (!idx->file) return fail_open(idx, dat, "open_files() 01a\n");
    idx->created = true;
  }
  if (!have_dat) {
    dat->file = create_book_file(dat->path);
    if (!dat->file) return fail_open(idx, dat, "open_files() 01b\n");
    dat->created = true;
  }
  if (book_read_only && pending_update)
    return refuse(idx, dat, "an interrupted update waits in dat.journal; open the book once where it can be written");
  long long idx_size, dat_size;
  if (!file_size(idx->file, &idx_size) || !file_size(dat->file, &dat_size)) return fail_open(idx, dat, "open_files() 03\n");

  if (idx_size == 0 && book_read_only) return refuse(idx, dat, "no book to read: idx is empty");
  if (idx_size == 0) {
    // A killed first import leaves a journal, undone above to two empty
    // files; records without an index are a damaged book, not a new one.
    if (dat_size != 0) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "idx is empty but dat holds %lld bytes of records; remove both files to start a new book",
                    dat_size);
      return refuse(idx, dat, line);
    }
    *header = {0, IDX_HEADER_SIZE, 0, 0};
    // The new index is built in the work copy, and record 0 is held like
    // every new record: until closing commits them, both files stay empty.
    FILE* w = create_like_idx(idx, idx_work_path(idx));
    if (!w) return fail_open(idx, dat, "open_files() 03\n");
    std::fclose(idx->file);
    idx->file = w;
    idx->working = true;
    if (!write_idx_header(idx->file, header)) return fail_open(idx, dat, "open_files() 03\n");
    if (create_dat_entry(dat, start.key, start.flags, 0) != 0) return fail_open(idx, dat, "open_files() 03\n");
    if (read_dat_entry(dat, 0, record) < 0) return fail_open(idx, dat, "open_files() 03\n");
    record->draws = 0;  // created with one game counted
    if (write_dat_entry(dat, 0, record) < 0) return fail_open(idx, dat, "open_files() 03\n");
    if (create_idx_entry(idx, start.key, start.flags, header, 0) < 0 || append_pending(idx) < 0)
      return fail_open(idx, dat, "open_files() 03\n");
    *record_no = 0;
    return 0;
  }

  if (load_existing(idx, dat, header, idx_size, dat_size) < 0) return -1;
  if (find_position(idx, header, start.key, start.flags) != 0 ||
      read_record_of(dat, 0, start.key, start.flags, record) < 0)
    return fail_open(idx, dat, "open_files() 03\n");
  *record_no = 0;
  return 0;
}

// The live book read under the read lock, nothing written: 0, -1 (tag
// logged), or 1 when it first needs a change or is not there to be read
// as it stands; the opening for a change then makes it, or tells why not.
int load_for_play(const std::string& idx_path, const std::string& dat_path, idx_stream* idx, dat_stream* dat,
                  idx_header* header, dat_entry* record, int32_t* record_no) {
  reset_streams(idx, dat);
  idx->path = idx_path;
  dat->path = dat_path;
  idx->records = dat;
  auto not_as_it_stands = [&] {
    abandon_open(idx, dat);
    errno = 0;
    return 1;
  };
  dat->file = std::fopen(dat->path.c_str(), "rb");
  if (!dat->file) return not_as_it_stands();
  const int lock = lock_records(fileno(dat->file), LOCK_SH);
  if (lock == BOOK_LOCK_BUSY) {
    book_in_use("open_files() 09 - the book is in use by another run\n");
    abandon_open(idx, dat);
    return -1;
  }
  if (lock == BOOK_LOCK_UNSUPPORTED) warn_unlocked();
  if (path_exists(journal_path(dat->path))) return not_as_it_stands();
  idx->file = std::fopen(idx->path.c_str(), "rb");
  struct stat is, ds;
  if (!idx->file || fstat(fileno(idx->file), &is) != 0 || fstat(fileno(dat->file), &ds) != 0 ||
      !S_ISREG(is.st_mode) || !S_ISREG(ds.st_mode) || is.st_size == 0 || ds.st_size == 0)
    return not_as_it_stands();
  if (load_existing(idx, dat, header, is.st_size, ds.st_size) < 0) return -1;
  book_pos start;
  book_init_pos(&start);
  if (find_position(idx, header, start.key, start.flags) != 0 ||
      read_record_of(dat, 0, start.key, start.flags, record) < 0)
    return fail_open(idx, dat, "open_files() 03\n");
  *record_no = 0;
  book_pause("read");
  unlock_records(fileno(dat->file));
  return 0;
}

int open_for_play(const char* idx_dir, const char* dat_dir, idx_stream* idx, dat_stream* dat,
                  idx_header* header, dat_entry* record, int32_t* record_no) {
  std::string idx_path, dat_path;
  if (book_paths(idx_dir, dat_dir, &idx_path, &dat_path) < 0) return -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int r = load_for_play(idx_path, dat_path, idx, dat, header, record, record_no);
    if (r <= 0) return r;
    // The change as a run of its own would make it, committed at once, so
    // that this run does not keep the book from other runs while it plays.
    book_for_play = 0;
    int rc = open_for_change(idx_dir, dat_dir, idx, dat, header, record, record_no);
    if (rc == 0) rc = close_files(idx, dat, header);
    book_for_play = 1;
    if (rc < 0) return -1;
  }
  // Each look found it changed again by another run.
  return book_in_use("open_files() 09 - the book is in use by another run\n");
}

// What other runs committed since this one last read the book. Records are
// never moved nor removed, and the index is changed only by putting a new
// file in place of the old one; so a look at which file the path names
// tells whether the index must be loaded again, and dat's length and
// records are taken afresh each time.
int refresh_for_play(idx_stream* idx, dat_stream* dat, idx_header* header) {
  if (path_exists(journal_path(dat->path)))
    return book_damage_found("book_read_begin() 02 - an interrupted update waits in dat.journal\n");
  struct stat named, held;
  if (stat(dat->path.c_str(), &named) != 0 || fstat(fileno(dat->file), &held) != 0 ||
      named.st_dev != held.st_dev || named.st_ino != held.st_ino)
    return book_damage_found("book_read_begin() 03 - dat was removed or replaced\n");
  record_release(&dat->cache);
  const long long dat_size = held.st_size;
  if (stat(idx->path.c_str(), &named) != 0 || fstat(fileno(idx->file), &held) != 0)
    return book_step_failed("book_read_begin() 04 - idx cannot be found\n");
  if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
    if (dat_size % DAT_ENTRY_SIZE != 0 || dat_size / DAT_ENTRY_SIZE < dat->on_disk)
      return book_damage_found("book_read_begin() 05 - dat has lost records\n");
    dat->on_disk = dat->total = uint32_t(dat_size / DAT_ENTRY_SIZE);
    return 0;
  }
  // The old file stays open until now, so its inode cannot come back as
  // the new index's.
  FILE* f = std::fopen(idx->path.c_str(), "rb");
  if (!f) return book_step_failed("book_read_begin() 04 - idx cannot be found\n");
  std::fclose(idx->file);
  idx->file = f;
  idx_table_clear(&idx->table);
  idx->pending.clear();
  idx->sorted.clear();
  long long idx_size = 0;
  if (!file_size(f, &idx_size)) return book_step_failed("book_read_begin() 04 - idx cannot be found\n");
  // A refused index closes the book: the run plays on without it.
  return load_existing(idx, dat, header, idx_size, dat_size);
}

}  // namespace

int open_files(const char* idx_dir, const char* dat_dir, idx_stream* idx, dat_stream* dat, idx_header* header,
               dat_entry* record, int32_t* record_no) {
  if (book_for_play) return open_for_play(idx_dir, dat_dir, idx, dat, header, record, record_no);
  return open_for_change(idx_dir, dat_dir, idx, dat, header, record, record_no);
}

int book_read_begin() {
  if (!book_for_play) return 0;
  if (!book_is_open()) return -1;
  const int fd = fileno(dat_file.file);
  if (lock_records(fd, LOCK_SH) == BOOK_LOCK_BUSY)
    return book_in_use("book_read_begin() 01 - the book is in use by another run\n");
  if (refresh_for_play(&idx_file, &dat_file, &the_idx_header) < 0) {
    if (book_is_open()) unlock_records(fd);
    return -1;
  }
  return 0;
}

void book_read_end() {
  if (book_for_play && book_is_open()) unlock_records(fileno(dat_file.file));
}

int close_files(idx_stream* idx, dat_stream* dat, idx_header* header) {
  clear_book_failure();
  int rc = 0;
  // A run that plays from the book has nothing of its own to write.
  if (!book_read_only && !book_for_play) {
    if (header->sorted < 0) {
      book_damage_found("close_files() 03 - the book was not updated; its files are as they were\n");
      if (idx->working) std::remove(idx_work_path(idx).c_str());
      rc = -1;
    } else {
      rc = commit_update(idx, dat, header);
    }
  }
  std::fclose(idx->file);
  std::fclose(dat->file);
  reset_streams(idx, dat);
  return rc;
}

int find_position(idx_stream* idx, const idx_header* header, uint64_t key, uint32_t flags) {
  if (header->sorted < 0 || header->count != idx->on_disk + int32_t(idx->pending.size())) {
    return book_damage_found("find_position() 05 - index damaged\n");
  }
  const int32_t n = idx_table_find(&idx->table, key, flags);
  return n < 0 ? BOOK_NOT_FOUND : n;
}

int read_record_of(dat_stream* dat, uint32_t n, uint64_t key, uint32_t flags, dat_entry* record) {
  if (read_dat_entry(dat, n, record) < 0) return -1;
  if (record->key != key || record->flags != flags) {
    char line[120];
    std::snprintf(line, sizeof line, "read_record_of() 01 - record %u belongs to another position\n", n);
    return book_damage_found(line);
  }
  return 0;
}

int find_record(idx_stream* idx, dat_stream* dat, const idx_header* header, uint64_t key, uint32_t flags,
                dat_entry* record) {
  const int n = find_position(idx, header, key, flags);
  if (n < 0 || n == BOOK_NOT_FOUND) return n;
  return read_record_of(dat, uint32_t(n), key, flags, record) < 0 ? -1 : n;
}

int create_idx_entry(idx_stream* idx, uint64_t key, uint32_t flags, idx_header* header, int32_t record_no) {
  if (header->count == INT32_MAX || header->sorted < 0) {
    return book_damage_found("create_idx_entry() 03\n");
  }
  if (idx_table_insert(&idx->table, key, flags, record_no) < 0) {
    return book_step_failed("create_idx_entry() 04\n");
  }
  idx->pending.push_back(idx_entry{record_no, flags, key});
  ++header->count;
  if (idx->pending.size() >= IDX_FLUSH_AT && flush_idx_entries(idx) < 0) {
    return book_step_failed("create_idx_entry() 02\n");
  }
  return 0;
}

int flush_idx_entries(idx_stream* idx) {
  if (idx->pending.empty()) return 0;
  if (begin_idx_work(idx) < 0) return -1;
  return append_pending(idx);
}

std::string idx_work_path(const idx_stream* idx) { return idx->path + ".new"; }
std::string idx_sort_path(const idx_stream* idx) { return idx->path + ".sort"; }

FILE* create_idx_rewrite(const idx_stream* idx) { return create_like_idx(idx, idx_sort_path(idx)); }

int install_idx_rewrite(idx_stream* idx, FILE* f) {
  // Live at once only when the session has changed nothing else: an update
  // reaches the live files only through the commit at closing.
  const bool commit = !idx->records || (idx->records->total == idx->records->on_disk && idx->records->cache.dirty.empty());
  const std::string target = commit ? idx->path : idx_work_path(idx);
  if (!sync_file(f)) return -1;
  // A live index is replaced only while no other run reads the book.
  const int dat_fd = idx->records && idx->records->file ? fileno(idx->records->file) : -1;
  if (commit && dat_fd >= 0 && lock_records(dat_fd, LOCK_EX) == BOOK_LOCK_BUSY)
    return book_in_use("install_idx_rewrite() 01 - the book is in use by another run\n");
  if (commit) book_pause("commit");
  const bool renamed = std::rename(idx_sort_path(idx).c_str(), target.c_str()) == 0;
  if (commit && dat_fd >= 0) unlock_records(dat_fd);
  if (!renamed) return -1;
  if (commit) {
    sync_dir_of(idx->path);
    if (idx->working) std::remove(idx_work_path(idx).c_str());
  }
  std::fclose(idx->file);
  idx->file = f;
  idx->working = !commit;
  return 0;
}

void discard_idx_rewrite(const idx_stream* idx, FILE* f) {
  std::fclose(f);
  std::remove(idx_sort_path(idx).c_str());
}

int read_dat_entry(dat_stream* dat, uint32_t n, dat_entry* record) {
  if (const dat_entry* held = record_find(&dat->cache, n)) {
    *record = *held;
    return 0;
  }
  unsigned char b[DAT_ENTRY_SIZE];
  if (n >= dat->on_disk) return book_damage_found("read_dat_entry() 01\n");
  errno = 0;  // a read that ends early gives no reason of its own
  if (!pread_all(fileno(dat->file), b, sizeof b, off_t(n) * DAT_ENTRY_SIZE))
    return book_step_failed("read_dat_entry() 01\n");
  decode_dat_entry(b, record);
  if (record_chunk* ch = record_chunk_of(&dat->cache, n)) {
    ch->records[n & (RECORD_CHUNK - 1)] = *record;
    ch->state[n & (RECORD_CHUNK - 1)] = RECORD_CLEAN;
  }
  return 0;
}

namespace {

// Held for the next write; new records (from on_disk on) go out as one block.
int hold_record(dat_stream* dat, uint32_t n, const dat_entry* record) {
  record_chunk* ch = record_chunk_of(&dat->cache, n);
  if (!ch) return -1;
  const uint32_t i = n & (RECORD_CHUNK - 1);
  if (n < dat->on_disk && ch->state[i] != RECORD_DIRTY) dat->cache.dirty.push_back(n);
  ch->records[i] = *record;
  ch->state[i] = RECORD_DIRTY;
  return 0;
}

}  // namespace

int write_dat_entry(dat_stream* dat, uint32_t n, const dat_entry* record) {
  // Beyond the last record a write would leave a hole of undefined records.
  if (n >= dat->total) return book_damage_found("write_dat_entry() 01\n");
  if (hold_record(dat, n, record) < 0) return book_step_failed("write_dat_entry() 01\n");
  return 0;
}

int create_dat_entry(dat_stream* dat, uint64_t key, uint32_t flags, int result) {
  if (dat->total >= uint32_t(DAT_MAX_RECORDS)) {
    return book_damage_found("create_dat_entry() 03 - dat would reach 2^31 bytes\n");
  }
  dat_entry d{};
  d.key = key;
  d.flags = flags;
  count_result(&d, result);
  const uint32_t n = dat->total;
  if (hold_record(dat, n, &d) < 0) {
    return book_step_failed("create_dat_entry() 01\n");
  }
  ++dat->total;
  return int(n);
}

int load_root(dat_stream* dat, dat_entry* record, int32_t* record_no) {
  if (read_dat_entry(dat, 0, record) < 0) {
    return book_step_failed("load_root() 02\n");
  }
  *record_no = 0;
  return 0;
}

int find_move_in_position(dat_stream* dat, const char* move, dat_entry* record, int32_t* record_no,
                          dat_entry* prev, int32_t* prev_no, int* slot) {
  *prev = *record;
  *prev_no = *record_no;
  for (;;) {
    for (int s = 0; s < 2; ++s) {
      if (record->moves[s][0] == 0) {
        *slot = s;
        return 0;
      }
      if (std::strncmp(record->moves[s], move, DAT_SLOT_SIZE) == 0) {
        *slot = s;
        return 1;
      }
    }
    if (record->moves[2][0] == 0) {
      *slot = 2;
      return 0;
    }
    // Links always lead to a later record; anything else is damage and
    // could loop.
    const int32_t next = dat_link(record);
    if (record->moves[2][0] != '!' || next <= *record_no) {
      return book_damage_found("find_move_in_position() 02 - damaged continuation link\n");
    }
    *prev = *record;
    *prev_no = *record_no;
    *record_no = next;
    // A continuation record carries the key and flags of the record it continues.
    if (read_record_of(dat, uint32_t(next), prev->key, prev->flags, record) < 0) {
      return book_step_failed("find_move_in_position() 01\n");
    }
  }
}

int walk_next_node(idx_stream* idx, dat_stream* dat, idx_header* header, const book_pos* before, dat_entry* record,
                   int32_t* record_no, const char* move, int result) {
  book_pos child = *before;
  make_move(&child, move);
  return walk_to_child(idx, dat, header, before, &child, record, record_no, move, result);
}

int walk_to_child(idx_stream* idx, dat_stream* dat, idx_header* header, const book_pos* before, const book_pos* child_pos,
                  dat_entry* record, int32_t* record_no, const char* move, int result) {
  auto fail = [](const char* tag) { return book_step_failed(tag); };
  const book_pos& child = *child_pos;
  dat_entry prev;
  int32_t prev_no;
  int slot;
  int found = find_move_in_position(dat, move, record, record_no, &prev, &prev_no, &slot);
  if (found < 0) return fail("walk_next_node() 01\n");

  if (found == 1) {
    int32_t n = find_position(idx, header, child.key, child.flags);
    if (n < 0) return fail("walk_next_node() 21\n");
    if (n == BOOK_NOT_FOUND || read_record_of(dat, uint32_t(n), child.key, child.flags, record) < 0)
      return fail("walk_next_node() 22\n");
    *record_no = n;
    count_result(record, result);
    if (write_dat_entry(dat, uint32_t(n), record) < 0) return fail("walk_next_node() 23\n");
    return 0;
  }

  const int32_t k = find_position(idx, header, child.key, child.flags);
  if (k < 0) return fail("walk_next_node() 02\n");
  const bool known = k != BOOK_NOT_FOUND;
  // Tags of the two paths: child known (03-11) or new (12-20).
  const char* const t_create = known ? "walk_next_node() 03\n" : "walk_next_node() 12\n";
  const char* const t_read_cont = known ? "walk_next_node() 04\n" : "walk_next_node() 13\n";
  const char* const t_write_r = known ? "walk_next_node() 05\n" : "walk_next_node() 14\n";
  const char* const t_write_cont = known ? "walk_next_node() 06\n" : "walk_next_node() 15\n";
  if (slot == 2) {
    int32_t f = create_dat_entry(dat, before->key, before->flags, result);
    if (f < 0) return fail(t_create);
    dat_entry cont;
    if (read_dat_entry(dat, uint32_t(f), &cont) < 0) return fail(t_read_cont);
    set_dat_link(record, f);
    if (write_dat_entry(dat, uint32_t(*record_no), record) < 0) return fail(t_write_r);
    cont.white_wins = record->white_wins;
    cont.black_wins = record->black_wins;
    cont.draws = record->draws;
    cont.white_wins2 = record->white_wins2;
    cont.black_wins2 = record->black_wins2;
    cont.games2 = record->games2;
    put_move(&cont, 0, move);
    if (write_dat_entry(dat, uint32_t(f), &cont) < 0) return fail(t_write_cont);
  } else {
    put_move(record, slot, move);
    if (write_dat_entry(dat, uint32_t(*record_no), record) < 0)
      return fail(known ? "walk_next_node() 09\n" : "walk_next_node() 16\n");
  }

  if (known) {
    const bool linked = slot == 2;
    *record_no = k;
    if (read_record_of(dat, uint32_t(k), child.key, child.flags, record) < 0)
      return fail(linked ? "walk_next_node() 07\n" : "walk_next_node() 10\n");
    count_result(record, result);
    if (write_dat_entry(dat, uint32_t(k), record) < 0)
      return fail(linked ? "walk_next_node() 08\n" : "walk_next_node() 11\n");
    return 0;
  }

  int32_t g = create_dat_entry(dat, child.key, child.flags, result);
  if (g < 0) return fail("walk_next_node() 17\n");
  *record_no = g;
  if (create_idx_entry(idx, child.key, child.flags, header, g) < 0) return fail("walk_next_node() 18\n");
  if (read_dat_entry(dat, uint32_t(g), record) < 0) return fail("walk_next_node() 19\n");
  record->white_wins = result == 1;
  record->black_wins = result == -1;
  record->draws = result == 0;
  if (write_dat_entry(dat, uint32_t(g), record) < 0) return fail("walk_next_node() 20\n");
  return 0;
}
