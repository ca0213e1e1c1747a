// The on-disk layouts of the book's files and their byte images. All
// integers are little-endian, whatever the machine.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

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

// Byte images of the on-disk layouts. On a little-endian machine each field
// is a plain copy.
namespace book_bytes {
inline void put32(unsigned char* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
  } else {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
  }
}
inline uint32_t get32(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
}
inline void put64(unsigned char* p, uint64_t v) {
  put32(p, uint32_t(v));
  put32(p + 4, uint32_t(v >> 32));
}
inline uint64_t get64(const unsigned char* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }
}  // namespace book_bytes

inline void encode_idx_header(const idx_header* h, unsigned char* out) {
  book_bytes::put32(out, uint32_t(h->count));
  book_bytes::put32(out + 4, uint32_t(h->first));
  book_bytes::put32(out + 8, uint32_t(h->lo));
  book_bytes::put32(out + 12, uint32_t(h->sorted));
}
inline void decode_idx_header(const unsigned char* in, idx_header* h) {
  h->count = int32_t(book_bytes::get32(in));
  h->first = int32_t(book_bytes::get32(in + 4));
  h->lo = int32_t(book_bytes::get32(in + 8));
  h->sorted = int32_t(book_bytes::get32(in + 12));
}
inline void encode_idx_entry(const idx_entry* e, unsigned char* out) {
  book_bytes::put32(out, uint32_t(e->dat_no));
  book_bytes::put32(out + 4, e->flags);
  book_bytes::put64(out + 8, e->key);
}
inline void decode_idx_entry(const unsigned char* in, idx_entry* e) {
  e->dat_no = int32_t(book_bytes::get32(in));
  e->flags = book_bytes::get32(in + 4);
  e->key = book_bytes::get64(in + 8);
}
inline void encode_dat_entry(const dat_entry* d, unsigned char* out) {
  book_bytes::put64(out, d->key);
  book_bytes::put32(out + 8, d->flags);
  book_bytes::put32(out + 12, uint32_t(d->white_wins));
  book_bytes::put32(out + 16, uint32_t(d->black_wins));
  book_bytes::put32(out + 20, uint32_t(d->draws));
  book_bytes::put32(out + 24, uint32_t(d->white_wins2));
  book_bytes::put32(out + 28, uint32_t(d->black_wins2));
  book_bytes::put32(out + 32, uint32_t(d->games2));
  std::memcpy(out + 36, d->moves, sizeof d->moves);
  std::memcpy(out + 54, d->reserved, sizeof d->reserved);
}
inline void decode_dat_entry(const unsigned char* in, dat_entry* d) {
  d->key = book_bytes::get64(in);
  d->flags = book_bytes::get32(in + 8);
  d->white_wins = int32_t(book_bytes::get32(in + 12));
  d->black_wins = int32_t(book_bytes::get32(in + 16));
  d->draws = int32_t(book_bytes::get32(in + 20));
  d->white_wins2 = int32_t(book_bytes::get32(in + 24));
  d->black_wins2 = int32_t(book_bytes::get32(in + 28));
  d->games2 = int32_t(book_bytes::get32(in + 32));
  std::memcpy(d->moves, in + 36, sizeof d->moves);
  std::memcpy(d->reserved, in + 54, sizeof d->reserved);
}

// Slot 2 as a continuation link: '!' and the record number, unaligned.
inline int32_t dat_link(const dat_entry* d) {
  return int32_t(book_bytes::get32(reinterpret_cast<const unsigned char*>(d->moves[2]) + 1));
}
inline void set_dat_link(dat_entry* d, int32_t n) {
  std::memset(d->moves[2], 0, DAT_SLOT_SIZE);
  d->moves[2][0] = '!';
  book_bytes::put32(reinterpret_cast<unsigned char*>(d->moves[2]) + 1, uint32_t(n));
}
