// The probing kit over the Gaviota library. The kit keeps its own registry
// of the table files (by material), because the engine asks "is there a
// table for this material, and which way round" before it builds an index;
// the library does the reading, decompression and caching.
#include "egtb/kit.h"

#include <dirent.h>
#include <gtb-probe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "egtb/square_lists.h"
#include "engine/logs.h"

namespace {

struct tb_table {
  char name[2 * TB_MAX_MEN + 1];  // "kqkr": White's men first
  char path[TB_PATH_MAX + 64];
  int counts[10];                 // as tbkit_find_table takes them
  uint8_t men[2][TB_MAX_MEN];     // piece codes of the men besides the king
  uint8_t nmen[2];
  int total_men;
  int bad;                        // unusable file: no value from now on
};

tb_table tables[TB_MAX_TABLES];
int table_count = 0;

const char** lib_paths = nullptr;
int lib_started = 0;
int cache_on = 0;

// File suffix of each compression scheme the library reads.
constexpr const char* scheme_suffix[5] = {".gtb", ".gtb.cp1", ".gtb.cp2", ".gtb.cp3", ".gtb.cp4"};

int piece_code_of_letter(char c) {
  switch (c) {
    case 'p': return 1;
    case 'n': return 2;
    case 'b': return 3;
    case 'r': return 4;
    case 'q': return 5;
    default: return 0;
  }
}

// "kqkr.gtb.cp4" -> material and scheme; false for any other file name.
bool parse_table_name(const char* fname, tb_table* t, int* scheme) {
  const char* dot = std::strchr(fname, '.');
  if (!dot) return false;
  int s = -1;
  for (int i = 0; i < 5; ++i)
    if (std::strcmp(dot, scheme_suffix[i]) == 0) s = i;
  if (s < 0) return false;
  size_t len = size_t(dot - fname);
  if (len < 3 || len > 2 * TB_MAX_MEN || fname[0] != 'k') return false;

  std::memset(t, 0, sizeof *t);
  int side = 0;
  for (size_t i = 1; i < len; ++i) {
    char c = fname[i];
    if (c == 'k') {
      if (side == 1) return false;
      side = 1;
      continue;
    }
    int code = piece_code_of_letter(c);
    if (!code || t->nmen[side] >= TB_MAX_MEN - 2) return false;
    t->men[side][t->nmen[side]++] = uint8_t(code);
    t->counts[5 * side + code - 1] += 1;
  }
  t->total_men = 2 + t->nmen[0] + t->nmen[1];
  if (side != 1 || t->total_men < 3 || t->total_men > TB_MAX_MEN) return false;
  std::memcpy(t->name, fname, len);
  t->name[len] = '\0';
  *scheme = s;
  return true;
}

uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The library trusts a file's block table and crashes on a truncated or
// damaged one, so a compressed file is checked before it is used: the
// table of block offsets must start where the header ends, never fall and
// end exactly at the end of the file.
bool compressed_file_sound(FILE* f, long size) {
  unsigned char head[0x28];
  if (size < long(sizeof head) + 8 || std::fread(head, 1, sizeof head, f) != sizeof head) return false;
  uint32_t data_start = le32(head + 0x20);
  if (data_start < 0x30 || (data_start - 0x28) % 4 != 0 || long(data_start) > size) return false;
  uint32_t n = (data_start - 0x28) / 4;
  uint32_t prev = data_start;
  unsigned char buf[4096];
  for (uint32_t done = 0; done < n;) {
    uint32_t chunk = std::min<uint32_t>(n - done, sizeof buf / 4);
    if (std::fread(buf, 4, chunk, f) != chunk) return false;
    for (uint32_t i = 0; i < chunk; ++i) {
      uint32_t off = le32(buf + 4 * i);
      if ((done == 0 && i == 0 && off != data_start) || off < prev) return false;
      prev = off;
    }
    done += chunk;
  }
  return long(prev) == size;
}

bool table_file_sound(const char* path, int scheme) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  ok = ok && size > 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok && scheme != 0) ok = compressed_file_sound(f, size);
  std::fclose(f);
  return ok;
}

// Standard output is the front end's: a line there would be read as the
// engine's own. The report goes to standard error and the error log.
void report_bad_table(tb_table* t) {
  char text[sizeof t->path + 32];
  std::snprintf(text, sizeof text, "*** Read from %s failed\n", t->path);
  std::fputs(text, stderr);
  log_error(text, 1);
  t->bad = 1;
}

tb_table* table_of(int table) {
  if (table < 1 || table > table_count) return nullptr;
  return &tables[table - 1];
}

bool same_counts(const int* a, const int* b, bool exchanged) {
  for (int i = 0; i < 10; ++i)
    if (a[i] != b[exchanged ? (i + 5) % 10 : i]) return false;
  return true;
}

int find_registered(const int counts[10]) {
  for (int i = 0; i < table_count; ++i)
    if (same_counts(counts, tables[i].counts, false)) return i + 1;
  for (int i = 0; i < table_count; ++i)
    if (same_counts(counts, tables[i].counts, true)) return -(i + 1);
  return 0;
}

// Splits the list into directory names; returns how many.
int split_paths(const char* paths, char dirs[][TB_PATH_MAX]) {
  int n = 0;
  const char* p = paths;
  while (*p && n < TB_MAX_DIRS) {
    size_t len = std::strcspn(p, ",:;");
    if (len > 0 && len < TB_PATH_MAX) {
      std::memcpy(dirs[n], p, len);
      dirs[n][len] = '\0';
      ++n;
    }
    p += len;
    if (*p) ++p;
  }
  return n;
}

struct dir_listing {
  char names[TB_MAX_TABLES][2 * TB_MAX_MEN + 16];
  int count;
};

// Table file names of one directory with the given scheme (-1: any),
// sorted so that table ids do not depend on the directory order.
void list_tables(const char* dir, int scheme, dir_listing* out, int scheme_count[5]) {
  out->count = 0;
  DIR* d = opendir(dir);
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    tb_table t;
    int s;
    if (std::strlen(e->d_name) >= sizeof out->names[0] || !parse_table_name(e->d_name, &t, &s)) continue;
    if (scheme_count) scheme_count[s] += 1;
    if (scheme >= 0 && s != scheme) continue;
    if (out->count < TB_MAX_TABLES) std::strcpy(out->names[out->count++], e->d_name);
  }
  closedir(d);
  std::qsort(out->names, size_t(out->count), sizeof out->names[0],
             [](const void* a, const void* b) { return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)); });
}

// The library probes only through its cache and asks for the memory
// itself, reporting a failure only through tbcache_is_on.
bool start_cache(size_t bytes) {
  if (cache_on) tbcache_done();
  cache_on = tbcache_init(bytes, 0) && tbcache_is_on();
  return cache_on;
}

void stop_library() {
  if (cache_on) tbcache_done();
  if (lib_started) tb_done();
  if (lib_paths) tbpaths_done(lib_paths);
  cache_on = lib_started = 0;
  lib_paths = nullptr;
}

}  // namespace

int tbkit_init(const char* paths) {
  stop_library();
  table_count = 0;
  if (!paths) return 0;

  static char dirs[TB_MAX_DIRS][TB_PATH_MAX];
  static dir_listing listing;
  int ndirs = split_paths(paths, dirs);

  // The library reads one compression scheme at a time: take the one most
  // files use, the library's default scheme 4 on a tie.
  int scheme_count[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < ndirs; ++i) list_tables(dirs[i], -1, &listing, scheme_count);
  int scheme = 4;
  for (int s = 3; s >= 0; --s)
    if (scheme_count[s] > scheme_count[scheme]) scheme = s;
  if (scheme_count[scheme] == 0) return 0;

  int max_men = 0;
  for (int i = 0; i < ndirs; ++i) {
    list_tables(dirs[i], scheme, &listing, nullptr);
    for (int k = 0; k < listing.count && table_count < TB_MAX_TABLES; ++k) {
      tb_table t;
      int s;
      parse_table_name(listing.names[k], &t, &s);
      // The first directory holding the material wins, sound or not: the
      // library takes the first file of that name on its path too.
      if (find_registered(t.counts) != 0) continue;
      int w = std::snprintf(t.path, sizeof t.path, "%s/%s", dirs[i], listing.names[k]);
      if (w < 0 || size_t(w) >= sizeof t.path) continue;
      tables[table_count++] = t;
      if (!table_file_sound(t.path, scheme)) {
        report_bad_table(&tables[table_count - 1]);
        continue;
      }
      max_men = std::max(max_men, t.total_men);
    }
  }
  if (table_count == 0) return 0;

  lib_paths = tbpaths_init();
  for (int i = 0; i < ndirs && lib_paths; ++i) lib_paths = tbpaths_add(lib_paths, dirs[i]);
  if (!lib_paths) {
    table_count = 0;
    return 0;
  }
  tb_init(0, scheme, lib_paths);
  lib_started = 1;
  start_cache(TB_MIN_CACHE);  // until the caller sets its own
  return max_men;
}

int tbkit_set_cache(void* buffer, size_t bytes) {
  if (!buffer || bytes < TB_MIN_CACHE || !lib_started) return 0;
  if (start_cache(bytes)) return 1;
  start_cache(TB_MIN_CACHE);
  return 0;
}

int tbkit_find_table(const int counts[10]) {
  int men = 2;
  for (int i = 0; i < 10; ++i) {
    if (counts[i] < 0) return 0;
    men += counts[i];
  }
  if (men > TB_MAX_MEN) return 0;
  return find_registered(counts);
}

int tbkit_file_present(int table, int side) {
  const tb_table* t = table_of(table);
  return t && !t->bad && (side == 0 || side == 1) && lib_started;
}

const char* tbkit_table_name(int table) {
  const tb_table* t = table_of(table);
  return t ? t->name : nullptr;
}

// Index layout: 6 bits per man (White's king, White's men in the table's
// order, Black's king, Black's men), the en-passant square at bit 36 and
// the colour-exchange flag at bit 43. Gaviota indexes both sides to move
// alike, so the two index functions share the packing.
namespace {
constexpr int EP_SHIFT = 6 * TB_MAX_MEN;
constexpr int FLAG_SHIFT = EP_SHIFT + 7;
constexpr uint64_t BAD_INDEX = ~uint64_t{0};  // ep field 127: no value

uint64_t pack_index(int table, int32_t* first, int32_t* second, int ep_square, int flag) {
  const tb_table* t = table_of(table);
  if (!t || !first || !second || ep_square < 0 || ep_square > TB_NO_EP) return BAD_INDEX;
  int mirror = flag ? 56 : 0;
  int32_t* lists[2] = {first, second};
  uint64_t index = 0;
  int slot = 0;
  for (int side = 0; side < 2; ++side) {
    int king = (lists[side][0] >> 16) & 63;
    index |= uint64_t(king ^ mirror) << (6 * slot++);
    for (int i = 0; i < t->nmen[side]; ++i) {
      int s = egtb_find_piece(lists[side], t->men[side][i]) & 63;
      index |= uint64_t(s ^ mirror) << (6 * slot++);
    }
  }
  int ep = ep_square == TB_NO_EP ? TB_NO_EP : ep_square ^ mirror;
  return index | uint64_t(ep) << EP_SHIFT | uint64_t(flag ? 1 : 0) << FLAG_SHIFT;
}
}  // namespace

uint64_t IndCalcW(int table, int32_t* first, int32_t* second, int ep_square, int flag) {
  return pack_index(table, first, second, ep_square, flag);
}
uint64_t IndCalcB(int table, int32_t* first, int32_t* second, int ep_square, int flag) {
  return pack_index(table, first, second, ep_square, flag);
}

tb_index_fn tbkit_index_fn(int table, int side) {
  if (!table_of(table)) return nullptr;
  return side == 0 ? IndCalcW : IndCalcB;
}

int L_TbtProbeTable(int table, int side, uint64_t index) {
  tb_table* t = table_of(table);
  if (!t || t->bad || !cache_on || (side != 0 && side != 1)) return TB_NO_VALUE;
  unsigned ep = unsigned(index >> EP_SHIFT) & 127;
  if (ep > TB_NO_EP) return TB_NO_VALUE;

  unsigned sq[2][TB_MAX_MEN + 1];
  unsigned char pc[2][TB_MAX_MEN + 1];
  int slot = 0;
  for (int c = 0; c < 2; ++c) {
    int n = 0;
    sq[c][n] = unsigned(index >> (6 * slot++)) & 63;
    pc[c][n++] = tb_KING;
    for (int i = 0; i < t->nmen[c]; ++i) {
      sq[c][n] = unsigned(index >> (6 * slot++)) & 63;
      pc[c][n++] = t->men[c][i];
    }
    sq[c][n] = tb_NOSQUARE;
    pc[c][n] = tb_NOPIECE;
  }

  // The library answers an en-passant position by probing the table left
  // after the capture; without a sound one it must not be asked.
  if (ep != TB_NO_EP) {
    int after[10];
    std::memcpy(after, t->counts, sizeof after);
    int& victims = after[side == 0 ? 5 : 0];
    if (victims == 0) return TB_NO_VALUE;
    victims -= 1;
    int id = find_registered(after);
    const tb_table* a = table_of(id < 0 ? -id : id);
    if (!a || a->bad) return TB_NO_VALUE;
  }

  unsigned info = tb_UNKNOWN, plies = 0;
  if (!tb_probe_hard(unsigned(side), ep, tb_NOCASTLE, sq[0], sq[1], pc[0], pc[1], &info, &plies)) {
    report_bad_table(t);
    return TB_NO_VALUE;
  }
  if (info == tb_DRAW) return 0;
  if (info != tb_WMATE && info != tb_BMATE) return TB_NO_VALUE;  // illegal position, unknown
  int winner = info == tb_WMATE ? 0 : 1;
  if (plies > 2 * 32000u) return TB_NO_VALUE;
  if (winner == side) {
    int n = int(plies + 1) / 2;
    return n >= 1 ? TB_NO_VALUE - n : TB_NO_VALUE;
  }
  int n = int(plies) / 2;
  // Already mated: the search scores that itself; "mated in 0" would read
  // as a draw to the callers.
  return n >= 1 ? n - TB_NO_VALUE : TB_NO_VALUE;
}
