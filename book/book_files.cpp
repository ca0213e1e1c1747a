#include "book/book_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/logs.h"

idx_stream idx_file;
dat_stream dat_file;
idx_header the_idx_header;
dat_entry cur_dat_entry;
int32_t cur_dat_number = 0;

namespace {

constexpr size_t BOOK_PATH_MAX = 1024;
// Appended entries and changed records are written once this many are held.
constexpr size_t IDX_FLUSH_AT = 4096;
constexpr size_t DAT_FLUSH_AT = 65536;

void put32(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
uint32_t get32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put64(unsigned char* p, uint64_t v) {
  put32(p, uint32_t(v));
  put32(p + 4, uint32_t(v >> 32));
}
uint64_t get64(const unsigned char* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

void count_result(dat_entry* d, int result) {
  if (result == 1) ++d->white_wins;
  else if (result == -1) ++d->black_wins;
  else ++d->draws;
}

void put_move(dat_entry* d, int slot, const char* move) {
  std::memset(d->moves[slot], 0, DAT_SLOT_SIZE);
  std::strncpy(d->moves[slot], move, DAT_SLOT_SIZE - 1);
}

bool file_size(FILE* f, long long* size) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0) return false;
  *size = st.st_size;
  return true;
}

bool pread_all(int fd, void* buf, size_t n, off_t at) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n) {
    ssize_t r = pread(fd, p, n, at);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    at += r;
  }
  return true;
}
bool pwrite_all(int fd, const void* buf, size_t n, off_t at) {
  auto* p = static_cast<const unsigned char*>(buf);
  while (n) {
    ssize_t r = pwrite(fd, p, n, at);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    at += r;
  }
  return true;
}

void rebuild_tail(idx_stream* idx, int32_t from) {
  idx->tail.clear();
  idx->tail_from = from;
  for (int32_t i = from; i < int32_t(idx->entries.size()); ++i) {
    idx_entry k = idx->entries[size_t(i)];
    k.dat_no = i;
    idx->tail.emplace(k, i);
  }
}

void reset_streams(idx_stream* idx, dat_stream* dat) {
  idx->file = nullptr;
  idx->entries.clear();
  idx->entries.shrink_to_fit();
  idx->tail.clear();
  idx->on_disk = idx->tail_from = 0;
  dat->file = nullptr;
  dat->appended.clear();
  dat->changed.clear();
  dat->on_disk = 0;
}

// A refused book: a clear reason in "err.1" and on the console; nothing is
// written into the files.
int refuse(idx_stream* idx, dat_stream* dat, const char* why) {
  char line[256];
  std::snprintf(line, sizeof line, "open_files() 05 - book refused: %s\n", why);
  log_error(line, 1);
  std::fprintf(stderr, "%s", line);
  std::fclose(idx->file);
  std::fclose(dat->file);
  reset_streams(idx, dat);
  return -1;
}

int fail_open(idx_stream* idx, dat_stream* dat, const char* tag) {
  log_error(tag, 1);
  std::fclose(idx->file);
  std::fclose(dat->file);
  reset_streams(idx, dat);
  return -1;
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

  std::vector<unsigned char> raw(size_t(entries) * IDX_ENTRY_SIZE);
  if (std::fread(raw.data(), 1, raw.size(), idx->file) != raw.size()) return fail_open(idx, dat, "open_files() 03\n");
  idx->entries.resize(size_t(entries));
  const long long records = dat_size / DAT_ENTRY_SIZE;
  for (size_t i = 0; i < idx->entries.size(); ++i) {
    idx_entry* e = &idx->entries[i];
    decode_idx_entry(&raw[i * IDX_ENTRY_SIZE], e);
    if (e->dat_no < 0 || e->dat_no >= records) {
      std::snprintf(why, sizeof why, "idx entry %zu names record %d, dat holds %lld", i, e->dat_no, records);
      return refuse(idx, dat, why);
    }
    if (i > 0 && int32_t(i) < header->sorted &&
        compare_idx_key(e->key, e->flags, &idx->entries[i - 1]) < 0) {
      std::snprintf(why, sizeof why, "idx entry %zu stands out of key order in the sorted range", i);
      return refuse(idx, dat, why);
    }
  }
  idx->on_disk = header->count;
  rebuild_tail(idx, header->sorted);
  dat->on_disk = uint32_t(records);
  return 0;
}

}  // namespace

void encode_idx_header(const idx_header* h, unsigned char* out) {
  put32(out, uint32_t(h->count));
  put32(out + 4, uint32_t(h->first));
  put32(out + 8, uint32_t(h->lo));
  put32(out + 12, uint32_t(h->sorted));
}
void decode_idx_header(const unsigned char* in, idx_header* h) {
  h->count = int32_t(get32(in));
  h->first = int32_t(get32(in + 4));
  h->lo = int32_t(get32(in + 8));
  h->sorted = int32_t(get32(in + 12));
}
void encode_idx_entry(const idx_entry* e, unsigned char* out) {
  put32(out, uint32_t(e->dat_no));
  put32(out + 4, e->flags);
  put64(out + 8, e->key);
}
void decode_idx_entry(const unsigned char* in, idx_entry* e) {
  e->dat_no = int32_t(get32(in));
  e->flags = get32(in + 4);
  e->key = get64(in + 8);
}
void encode_dat_entry(const dat_entry* d, unsigned char* out) {
  put64(out, d->key);
  put32(out + 8, d->flags);
  put32(out + 12, uint32_t(d->white_wins));
  put32(out + 16, uint32_t(d->black_wins));
  put32(out + 20, uint32_t(d->draws));
  put32(out + 24, uint32_t(d->white_wins2));
  put32(out + 28, uint32_t(d->black_wins2));
  put32(out + 32, uint32_t(d->games2));
  std::memcpy(out + 36, d->moves, sizeof d->moves);
  std::memcpy(out + 54, d->reserved, sizeof d->reserved);
}
void decode_dat_entry(const unsigned char* in, dat_entry* d) {
  d->key = get64(in);
  d->flags = get32(in + 8);
  d->white_wins = int32_t(get32(in + 12));
  d->black_wins = int32_t(get32(in + 16));
  d->draws = int32_t(get32(in + 20));
  d->white_wins2 = int32_t(get32(in + 24));
  d->black_wins2 = int32_t(get32(in + 28));
  d->games2 = int32_t(get32(in + 32));
  std::memcpy(d->moves, in + 36, sizeof d->moves);
  std::memcpy(d->reserved, in + 54, sizeof d->reserved);
}
bool write_idx_header(FILE* f, const idx_header* h) {
  unsigned char b[IDX_HEADER_SIZE];
  encode_idx_header(h, b);
  return std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(b, 1, sizeof b, f) == sizeof b && std::fflush(f) == 0;
}

int32_t dat_link(const dat_entry* d) { return int32_t(get32(reinterpret_cast<const unsigned char*>(d->moves[2]) + 1)); }
void set_dat_link(dat_entry* d, int32_t n) {
  std::memset(d->moves[2], 0, DAT_SLOT_SIZE);
  d->moves[2][0] = '!';
  put32(reinterpret_cast<unsigned char*>(d->moves[2]) + 1, uint32_t(n));
}

int init_opening(const char* idx_dir, const char* dat_dir) {
  if (open_files(idx_dir, dat_dir, &idx_file, &dat_file, &the_idx_header, &cur_dat_entry, &cur_dat_number) < 0) {
    log_error("init_opening() 01\n", 1);
    return -1;
  }
  return 0;
}

void close_opening() {
  if (idx_file.file && dat_file.file) close_files(&idx_file, &dat_file, &the_idx_header);
}

int open_files(const char* idx_dir, const char* dat_dir, idx_stream* idx, dat_stream* dat, idx_header* header,
               dat_entry* record, int32_t* record_no) {
  book_pos start;
  book_init_pos(&start);
  char idx_path[BOOK_PATH_MAX], dat_path[BOOK_PATH_MAX];
  int a = std::snprintf(idx_path, sizeof idx_path, "%s/idx", idx_dir);
  int b = std::snprintf(dat_path, sizeof dat_path, "%s/dat", dat_dir);
  if (a < 0 || size_t(a) >= sizeof idx_path || b < 0 || size_t(b) >= sizeof dat_path) {
    log_error("open_files() 04 - book directory name too long\n", 1);
    return -1;
  }
  FILE* f = std::fopen(idx_path, "a+b");
  if (!f) { log_error("open_files() 01a\n", 1); return -1; }
  std::fclose(f);
  f = std::fopen(dat_path, "a+b");
  if (!f) { log_error("open_files() 01b\n", 1); return -1; }
  std::fclose(f);

  reset_streams(idx, dat);
  idx->file = std::fopen(idx_path, "r+b");
  if (!idx->file) { log_error("open_files() 02\n", 1); return -1; }
  dat->file = std::fopen(dat_path, "r+b");
  if (!dat->file) {
    log_error("open_files() 01\n", 1);
    std::fclose(idx->file);
    reset_streams(idx, dat);
    return -1;
  }
  long long idx_size, dat_size;
  if (!file_size(idx->file, &idx_size) || !file_size(dat->file, &dat_size)) return fail_open(idx, dat, "open_files() 03\n");

  if (idx_size == 0) {
    // A new book. Whatever "dat" held, record 0 is written at its start.
    if (dat_size % DAT_ENTRY_SIZE != 0) return refuse(idx, dat, "dat ends inside a record");
    *header = {0, IDX_HEADER_SIZE, 0, 0};
    if (!write_idx_header(idx->file, header)) return fail_open(idx, dat, "open_files() 03\n");
    dat_entry root{};
    root.key = start.key;
    root.flags = start.flags;
    unsigned char rb[DAT_ENTRY_SIZE];
    encode_dat_entry(&root, rb);
    if (!pwrite_all(fileno(dat->file), rb, sizeof rb, 0)) return fail_open(idx, dat, "open_files() 03\n");
    dat->on_disk = uint32_t(std::max<long long>(dat_size / DAT_ENTRY_SIZE, 1));
    if (create_idx_entry(idx, start.key, start.flags, header, 0) < 0 || flush_idx_entries(idx) < 0)
      return fail_open(idx, dat, "open_files() 03\n");
    *record = root;
    *record_no = 0;
    return 0;
  }

  if (load_existing(idx, dat, header, idx_size, dat_size) < 0) return -1;
  if (find_position(idx, header, start.key, start.flags) != 0 || read_dat_entry(dat, 0, record) < 0)
    return fail_open(idx, dat, "open_files() 03\n");
  *record_no = 0;
  return 0;
}

int close_files(idx_stream* idx, dat_stream* dat, idx_header* header) {
  if (flush_idx_entries(idx) < 0) log_error("close_files() 01\n", 1);
  if (flush_dat_entries(dat) < 0) log_error("close_files() 02\n", 1);
  write_idx_header(idx->file, header);
  std::fclose(idx->file);
  std::fclose(dat->file);
  reset_streams(idx, dat);
  return 0;
}

int compare_idx_key(uint64_t key, uint32_t flags, const idx_entry* e) {
  if (key != e->key) return key < e->key ? -1 : 1;
  if (flags != e->flags) return flags < e->flags ? -1 : 1;
  return 0;
}

int find_position(idx_stream* idx, const idx_header* header, uint64_t key, uint32_t flags) {
  if (header->sorted < 0 || header->count != int32_t(idx->entries.size()) || header->sorted != idx->tail_from) {
    log_error("find_position() 05 - index damaged\n", 1);
    return -1;
  }
  int lo = header->lo, hi = header->sorted >= 2 ? header->sorted - 1 : 0;
  if (header->count == 0) hi = -1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    const idx_entry* e = &idx->entries[size_t(mid)];
    int c = compare_idx_key(key, flags, e);
    if (c == 0) return e->dat_no;
    if (c > 0) lo = mid + 1;
    else hi = mid - 1;
  }
  idx_entry probe{0, flags, key};
  auto it = idx->tail.find(probe);
  if (it != idx->tail.end()) return idx->entries[size_t(it->second)].dat_no;
  return BOOK_NOT_FOUND;
}

int create_idx_entry(idx_stream* idx, uint64_t key, uint32_t flags, idx_header* header, int32_t record_no) {
  if (header->count == INT32_MAX || header->sorted < 0) {
    log_error("create_idx_entry() 03\n", 1);
    return -1;
  }
  idx_entry e{record_no, flags, key};
  idx->entries.push_back(e);
  int32_t i = int32_t(idx->entries.size()) - 1;
  if (i >= idx->tail_from) idx->tail.emplace(e, i);
  ++header->count;
  if (idx->entries.size() - size_t(idx->on_disk) >= IDX_FLUSH_AT && flush_idx_entries(idx) < 0) {
    log_error("create_idx_entry() 02\n", 1);
    return -1;
  }
  return 0;
}

int flush_idx_entries(idx_stream* idx) {
  const size_t from = size_t(idx->on_disk), n = idx->entries.size() - from;
  if (n == 0) return 0;
  std::vector<unsigned char> raw(n * IDX_ENTRY_SIZE);
  for (size_t i = 0; i < n; ++i) encode_idx_entry(&idx->entries[from + i], &raw[i * IDX_ENTRY_SIZE]);
  if (std::fseek(idx->file, long(IDX_HEADER_SIZE + from * IDX_ENTRY_SIZE), SEEK_SET) != 0) {
    log_error("flush_idx_entries() 01\n", 1);
    return -1;
  }
  if (std::fwrite(raw.data(), 1, raw.size(), idx->file) != raw.size() || std::fflush(idx->file) != 0) {
    log_error("flush_idx_entries() 02\n", 1);
    return -1;
  }
  idx->on_disk = int32_t(idx->entries.size());
  return 0;
}

void replace_idx_entries(idx_stream* idx, std::vector<idx_entry>&& sorted_entries) {
  idx->entries = std::move(sorted_entries);
  idx->on_disk = int32_t(idx->entries.size());
  rebuild_tail(idx, idx->on_disk);
}

int read_dat_entry(dat_stream* dat, uint32_t n, dat_entry* record) {
  if (n < dat->on_disk) {
    auto it = dat->changed.find(n);
    if (it != dat->changed.end()) {
      *record = it->second;
      return 0;
    }
    unsigned char b[DAT_ENTRY_SIZE];
    if (!pread_all(fileno(dat->file), b, sizeof b, off_t(n) * DAT_ENTRY_SIZE)) {
      log_error("read_dat_entry() 01\n", 1);
      return -1;
    }
    decode_dat_entry(b, record);
    return 0;
  }
  if (n - dat->on_disk < dat->appended.size()) {
    *record = dat->appended[n - dat->on_disk];
    return 0;
  }
  log_error("read_dat_entry() 01\n", 1);
  return -1;
}

int write_dat_entry(dat_stream* dat, uint32_t n, const dat_entry* record) {
  if (n < dat->on_disk) {
    dat->changed[n] = *record;
  } else if (n - dat->on_disk < dat->appended.size()) {
    dat->appended[n - dat->on_disk] = *record;
  } else {
    // Beyond the last record: would leave a hole of undefined records.
    log_error("write_dat_entry() 01\n", 1);
    return -1;
  }
  if (dat->changed.size() + dat->appended.size() >= DAT_FLUSH_AT && flush_dat_entries(dat) < 0) {
    log_error("write_dat_entry() 02\n", 1);
    return -1;
  }
  return 0;
}

int create_dat_entry(dat_stream* dat, uint64_t key, uint32_t flags, int result) {
  const uint64_t records = uint64_t(dat->on_disk) + dat->appended.size();
  if (records >= uint64_t(DAT_MAX_RECORDS)) {
    log_error("create_dat_entry() 03 - dat would reach 2^31 bytes\n", 1);
    return -1;
  }
  dat_entry d{};
  d.key = key;
  d.flags = flags;
  count_result(&d, result);
  dat->appended.push_back(d);
  if (dat->changed.size() + dat->appended.size() >= DAT_FLUSH_AT && flush_dat_entries(dat) < 0) {
    log_error("create_dat_entry() 02\n", 1);
    return -1;
  }
  return int(records);
}

int flush_dat_entries(dat_stream* dat) {
  const int fd = fileno(dat->file);
  if (!dat->changed.empty()) {
    std::vector<uint32_t> order;
    order.reserve(dat->changed.size());
    for (const auto& kv : dat->changed) order.push_back(kv.first);
    std::sort(order.begin(), order.end());
    // Runs of neighbouring records go out in one write.
    std::vector<unsigned char> run;
    for (size_t i = 0; i < order.size();) {
      size_t j = i + 1;
      while (j < order.size() && order[j] == order[j - 1] + 1) ++j;
      run.resize((j - i) * DAT_ENTRY_SIZE);
      for (size_t k = i; k < j; ++k) encode_dat_entry(&dat->changed[order[k]], &run[(k - i) * DAT_ENTRY_SIZE]);
      if (!pwrite_all(fd, run.data(), run.size(), off_t(order[i]) * DAT_ENTRY_SIZE)) {
        log_error("flush_dat_entries() 01\n", 1);
        return -1;
      }
      i = j;
    }
    dat->changed.clear();
  }
  if (!dat->appended.empty()) {
    std::vector<unsigned char> raw(dat->appended.size() * DAT_ENTRY_SIZE);
    for (size_t i = 0; i < dat->appended.size(); ++i) encode_dat_entry(&dat->appended[i], &raw[i * DAT_ENTRY_SIZE]);
    if (!pwrite_all(fd, raw.data(), raw.size(), off_t(dat->on_disk) * DAT_ENTRY_SIZE)) {
      log_error("flush_dat_entries() 02\n", 1);
      return -1;
    }
    dat->on_disk += uint32_t(dat->appended.size());
    dat->appended.clear();
  }
  return 0;
}

int load_root(dat_stream* dat, dat_entry* record, int32_t* record_no) {
  if (read_dat_entry(dat, 0, record) < 0) {
    log_error("load_root() 02\n", 1);
    return -1;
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
      log_error("find_move_in_position() 02 - damaged continuation link\n", 1);
      return -1;
    }
    *prev = *record;
    *prev_no = *record_no;
    *record_no = next;
    if (read_dat_entry(dat, uint32_t(next), record) < 0) {
      log_error("find_move_in_position() 01\n", 1);
      return -1;
    }
  }
}

int walk_next_node(idx_stream* idx, dat_stream* dat, idx_header* header, const book_pos* before, dat_entry* record,
                   int32_t* record_no, const char* move, int result) {
  auto fail = [](const char* tag) {
    log_error(tag, 1);
    return -1;
  };
  book_pos child = *before;
  make_move(&child, move);
  dat_entry prev;
  int32_t prev_no;
  int slot;
  int found = find_move_in_position(dat, move, record, record_no, &prev, &prev_no, &slot);
  if (found < 0) return fail("walk_next_node() 01\n");

  if (found == 1) {
    int32_t n = find_position(idx, header, child.key, child.flags);
    if (n < 0) return fail("walk_next_node() 21\n");
    if (read_dat_entry(dat, uint32_t(n), record) < 0) return fail("walk_next_node() 22\n");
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
    if (read_dat_entry(dat, uint32_t(k), record) < 0)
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
