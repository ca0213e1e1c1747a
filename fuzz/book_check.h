// The consistency test of an open book, through the lookups the engine
// itself makes: every index entry is looked up and must either answer with
// the record of the key asked for or be refused (a damaged entry); then the
// stored moves are followed from the initial position a few plies deep,
// continuation links and children read the same way. A wrong answer or an
// indexed position that is not found aborts, so the fuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "fuzz/fuzz_support.h"

struct book_check_budget {
  int lookups = 400;  // keeps one input's work small
};

inline void check_record_key(const dat_entry* d, int32_t n, uint64_t key, uint32_t flags) {
  if (d->key == key && d->flags == flags) return;
  char detail[160];
  std::snprintf(detail, sizeof detail, "key %016llx flags %08x -> record %d of key %016llx flags %08x",
                (unsigned long long)key, flags, n, (unsigned long long)d->key, d->flags);
  fuzz_fail("book answered with another position's record:", detail);
}

// The record of (key, flags) as find_record gives it: its number,
// BOOK_NOT_FOUND, or -1 when refused. Aborts when the book answers with a
// record of another position.
inline int32_t checked_lookup(idx_stream* idx, dat_stream* dat, const idx_header* h, uint64_t key, uint32_t flags,
                              dat_entry* out) {
  const int n = find_record(idx, dat, h, key, flags, out);
  if (n >= 0 && n != BOOK_NOT_FOUND) check_record_key(out, n, key, flags);
  return n;
}

// A move text of a slot, cut to its width.
inline bool slot_move(const dat_entry& d, int s, char* text) {
  std::memcpy(text, d.moves[s], DAT_SLOT_SIZE);
  text[DAT_SLOT_SIZE] = '\0';
  return text[0] != '\0' && text[0] != '!';
}

inline void walk_book(idx_stream* idx, dat_stream* dat, const idx_header* h, const book_pos& p, int depth,
                      book_check_budget* b) {
  if (depth == 0) return;
  dat_entry d;
  if (--b->lookups < 0) return;
  int32_t at = checked_lookup(idx, dat, h, p.key, p.flags, &d);
  if (at < 0 || at == BOOK_NOT_FOUND) return;
  for (int hops = 0; hops <= BOOK_MAX_LINK_HOPS; ++hops) {
    for (int s = 0; s < DAT_SLOTS; ++s) {
      char text[DAT_SLOT_SIZE + 1];
      if (!slot_move(d, s, text)) continue;
      book_pos child = p;
      if (make_move(&child, text) == 0) walk_book(idx, dat, h, child, depth - 1, b);
    }
    if (d.moves[DAT_SLOTS - 1][0] != '!') break;
    // A continuation as the engine follows it: a later record of the same
    // position, or damage.
    const int32_t next = dat_link(&d);
    if (next <= at || read_record_of(dat, uint32_t(next), p.key, p.flags, &d) < 0) break;
    check_record_key(&d, next, p.key, p.flags);
    at = next;
  }
}

inline void check_book(idx_stream* idx, dat_stream* dat, const idx_header* h, int depth) {
  book_check_budget b;
  for (size_t i = 0; i < idx->table.size && b.lookups > 0; ++i) {
    const idx_slot s = idx->table.slots[i];
    if (s.dat_no < 0) continue;
    --b.lookups;
    dat_entry d;
    if (checked_lookup(idx, dat, h, s.key, s.flags, &d) == BOOK_NOT_FOUND) fuzz_fail("an index entry is not found");
  }
  book_pos start;
  book_init_pos(&start);
  b.lookups = 400;
  walk_book(idx, dat, h, start, depth, &b);
}

// The book of the scratch folder opened on private streams.
struct book_reader {
  idx_stream idx;
  dat_stream dat;
  idx_header header{};
  dat_entry record{};
  int32_t record_no = 0;
  int rc = -1;
  void open() { rc = open_files(fuzz_scratch.c_str(), fuzz_scratch.c_str(), &idx, &dat, &header, &record, &record_no); }
  void close() {
    if (rc == 0) close_files(&idx, &dat, &header);
    rc = -1;
  }
};
