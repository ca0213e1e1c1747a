// Transposition table: probe with claim, store, release, aging and clears.
#include "search/transposition.h"

#include <cstdlib>
#include <limits>

#include "board/make.h"
#include "eval/pawn_hash.h"
#include "search/frame.h"

// Index: 0x40 match, 0x20/0x10/0x08 stored ply below/at/above the current
// one, 0x04 probing node NT_PV, 0x02 entry aged, 0x01 entry stored by NT_PV.
const uint8_t ht_decision_table[128] = {
    0,  0, 0,  0,  0,  0,  0,  0,  2, 0, 2, 2, 2,  2,  2,  2,   //
    2,  0, 2,  2,  2,  2,  2,  2,  0, 0, 0, 0, 0,  0,  0,  0,   //
    16, 0, 16, 0,  2,  2,  2,  2,  0, 0, 0, 0, 0,  0,  0,  0,   //
    0,  0, 0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0,  0,  0,  0,   //
    0,  0, 0,  0,  0,  0,  0,  0,  6, 4, 6, 6, 14, 14, 14, 14,  //
    7,  5, 6,  6,  47, 47, 14, 14, 0, 0, 0, 0, 0,  0,  0,  0,   //
    5,  5, 20, 20, 39, 37, 14, 14, 0, 0, 0, 0, 0,  0,  0,  0,   //
    0,  0, 0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0,  0,  0,  0,   //
};

namespace {
// Until start-up allocates the table, one static slot keeps every probe in
// bounds.
ht_entry ht_fallback[1 + HT_SPARE_ENTRIES];
uint64_t ht_written_fallback[2];  // one word of group bits, one of summary

inline bool entry_matches(const ht_entry* e, const position* pos) {
  return ht_key(e) == pos->hk1 && (((pos->pflg | pos->stm) ^ ht_tag(e)) & 0x3fff) == 0;
}

// Age replacement threshold h(x, c).
inline int32_t age_threshold(int32_t x, int32_t c) {
  if (x <= 3) return x - 16 + c;
  if (x <= 9) return x - 6 + c;
  return x - 10 + c;
}

// The probe's view of a budget: negative budgets within 143 of zero still
// compare as a whole ply 0.
inline int32_t probe_depth(int32_t budget) {
  int64_t b = budget;
  int64_t q = b >= 0 ? b / PLY_UNIT : -((-b - 16) / PLY_UNIT);
  if (q < -16) q = -16;
  if (q > 15) q = 15;
  return int32_t(q);
}
}  // namespace

ht_entry* ht = ht_fallback;
uint32_t ht_entries = 1;
uint32_t ht_capacity = 1;
table_memory ht_memory = {ht_fallback[0].bytes, sizeof ht_fallback, sizeof ht_fallback};
written_groups ht_written = {ht_written_fallback, ht_written_fallback + 1, 1, 1};
slot_divisor ht_slot_divisor = {1, mod_magic(1)};
int32_t neg_prevscore = 0;
uint8_t aged_ht[aged_entries * AGED_ENTRY_BYTES];

int32_t ht_depth(const ht_entry* e) {
  int32_t v = int32_t((ht_flags(e) >> 13) & 7) | int32_t(((ht_tag(e) >> 14) & 3) << 3);
  return (v & 0x10) ? v - 32 : v;
}

int32_t ht_store_depth(int32_t budget) {
  int32_t q = budget / PLY_UNIT;
  if (q < -16) q = -16;
  if (q > 15) q = 15;
  return q;
}

uint64_t ht_entries_for_megabytes(int64_t megabytes) {
  if (megabytes < 1) return 0;
  if (megabytes <= 4) return 43549;
  // k * 76546048 stays in 64 bits for any k below 2^37; larger sizes are
  // beyond any table ht_alloc accepts anyway.
  const uint64_t k = uint64_t(megabytes) - 3;
  if (k > (uint64_t(1) << 37)) return std::numeric_limits<uint64_t>::max();
  return k * 76546048ull / 100 / HT_ENTRY_BYTES + 1024;
}

int ht_alloc(uint64_t entries) {
  if (entries == 0 || entries > uint64_t(std::numeric_limits<uint32_t>::max()) - HT_SPARE_ENTRIES) return -1;
  const uint64_t total = entries + HT_SPARE_ENTRIES;
  if (total > std::numeric_limits<size_t>::max() / HT_ENTRY_BYTES) return -1;
  written_groups written{};
  if (written_groups_alloc(&written, entries) < 0) return -1;
  ht_entry* fresh = static_cast<ht_entry*>(alloc_table_memory(size_t(total) * HT_ENTRY_BYTES));
  if (!fresh) {
    written_groups_free(&written);
    return -1;
  }
  stop_populating();
  if (ht != ht_fallback) {
    free_table_memory(ht, ht_memory.bytes);
    written_groups_free(&ht_written);
  }
  ht = fresh;
  ht_entries = ht_capacity = uint32_t(entries);
  ht_memory.base = fresh[0].bytes;
  ht_memory.bytes = size_t(total) * HT_ENTRY_BYTES;
  ht_memory.ready = ht_memory.bytes;
  ht_written = written;
  return 0;
}

int ht_alloc_megabytes(int64_t megabytes) { return ht_alloc(ht_entries_for_megabytes(megabytes)); }

ht_entry* ht_probe(uint32_t node_type, uint32_t* result, int32_t budget, position* pos) {
  const uint32_t ply = pos->crntply;
  TARVISH_ASSERT(ply < uint32_t(PLY_RECORDS));
  uint32_t r = 0;
  ++search_stats.ht_probes;
  const uint32_t n = ht_entries;
  const uint32_t s = ht_first_slot(pos->hk2);
  ply_state& ps = pos->ply[ply];

  ht_entry* slots[4];
  bool oldest[4] = {false, false, false, false};
  ht_entry* e = nullptr;
  bool match = false;
  for (uint32_t i = 0; i < 4; ++i) {
    // s < n, so (s + i) mod n needs at most i subtractions.
    uint32_t t = s + i;
    while (t >= n) t -= n;
    ht_entry* c = &ht[t];
    slots[i] = c;
    ps.ht_entry = c;
    const uint16_t f = ht_flags(c);
    if (f == 0) {
      // The only way an entry stops being empty.
      note_written(&ht_written, t);
      ht_set_flags(c, HT_INUSE);
      ht_set_move_field(c, 0);
      ht_set_key(c, pos->hk1);
      ht_set_tag(c, ht_position_tag(pos));
      *result = HT_R_STORE | HT_R_CLAIMED;
      return c;
    }
    const bool m = entry_matches(c, pos);
    if (m && (f & HT_INUSE)) {
      // The same position is open higher up on the path: search it afresh.
      *result = HT_R_MATCH;
      return c;
    }
    oldest[i] = (f & (HT_AGE3 | HT_INUSE)) == HT_AGE3;
    if (m) {
      e = c;
      match = true;
      break;
    }
    if (i == 0) ++search_stats.ht_col0;
    else if (i == 1) ++search_stats.ht_col1;
    else if (i == 2) ++search_stats.ht_col2;
  }

  if (!match) {
    e = slots[3];
    if (!oldest[3]) {
      for (int i = 0; i < 3; ++i)
        if (oldest[i]) {
          e = slots[i];
          break;
        }
    }
    ps.ht_entry = e;
    if (ht_flags(e) & HT_INUSE) {
      *result = 0;
      return e;
    }
  }

  uint16_t f = uint16_t(ht_flags(e) | HT_INUSE);
  ht_set_flags(e, f);
  r |= HT_R_CLAIMED;

  const uint32_t stored_ply = ht_ply(e);
  uint32_t j = 0;
  if (match) j |= 0x40;
  if (stored_ply < ply) j |= 0x20;
  else if (stored_ply == ply) j |= 0x10;
  else j |= 0x08;
  if (node_type == NT_PV) j |= 0x04;
  if (f & HT_AGE1) j |= 0x02;
  if ((f & HT_NODE_TYPE) == NT_PV) j |= 0x01;
  const uint8_t dt = ht_decision_table[j];

  const int32_t p = int32_t(ply);
  const int32_t d = int32_t(iteration_depth);
  if (dt & DT_HIT) r |= HT_R_MATCH;
  if (dt & DT_STORE) r |= HT_R_STORE;
  if (dt & DT_BOUND) {
    if (p > d - 2) r |= HT_R_CUT;
    else if (ht_depth(e) >= probe_depth(budget)) r |= HT_R_CUT;
    else r |= HT_R_NARROW;
    if (j == 84 && (r & HT_R_CUT) && p < d + 1) r = (r & ~HT_R_CUT) | HT_R_NARROW;
  }
  if (dt & DT_NARROW) r |= HT_R_NARROW;

  const int32_t sp = int32_t(stored_ply);
  if (f & HT_AGE3) {
    r |= HT_R_STORE;
  } else if (f & HT_AGE2) {
    if (sp <= p && sp > age_threshold(d - 2, 4)) r |= HT_R_STORE;
  } else if (f & HT_AGE1) {
    if (sp <= p && sp > age_threshold(d - 1, 4)) r |= HT_R_STORE;
  } else if (sp <= p && p > 1 && (dt & DT_CURRENT)) {
    const int32_t h = age_threshold(d, 5) + (p > d ? 1 : 0);
    if (sp > h) r |= HT_R_STORE;
  }

  if (f & HT_NO_BEST) r |= HT_R_NO_BEST;
  if (dt & DT_MARK) r |= HT_R_MARK;
  // Without pawns bounds from other paths mislead too often in endings.
  if ((pos->brdP[WHT] | pos->brdP[BLK]) == 0) r &= ~HT_R_CUT;
  if (neg_prevscore > 1300 || neg_prevscore < -1300) r &= ~HT_R_NARROW;
  if (ps.lists.pk.remaining >= 3) r &= ~HT_R_NARROW;
  *result = r;
  return e;
}

void ht_write(ht_entry* e, int32_t score, uint32_t move, uint32_t node_type, uint32_t result, int32_t alpha,
              int32_t beta, int32_t budget, const position* pos) {
  const uint32_t depth = uint32_t(ht_store_depth(budget)) & 0x1f;
  const uint32_t ply = pos->crntply < 31 ? pos->crntply : 31;
  uint32_t flags = (node_type & HT_NODE_TYPE) | ((depth & 7) << 13);
  if (result & HT_R_NULL_FAILED) flags |= HT_NULL_FAILED;
  if (result & HT_R_NO_BEST) flags |= HT_NO_BEST;
  if (score >= beta) flags |= HT_LOWER;
  else if (score > alpha) flags |= HT_EXACT;
  else flags |= HT_UPPER;
  ht_set_key(e, pos->hk1);
  ht_set_tag(e, uint16_t(ht_position_tag(pos) | ((depth >> 3) << 14)));
  ht_set_score(e, int16_t(score));
  ht_set_flags(e, uint16_t(flags));
  ht_set_move_field(e, (move & 0xffffff) | (ply << 27));
}

void ht_store(uint32_t result, ht_entry* e, int32_t score, uint32_t move, uint32_t node_type, int32_t alpha,
              int32_t beta, int32_t budget, const position* pos) {
  if (!(result & HT_R_STORE)) {
    if (result & HT_R_CLAIMED) ht_set_flags(e, uint16_t(ht_flags(e) & ~HT_INUSE));
    return;
  }
  ht_write(e, score, move, node_type, result, alpha, beta, budget, pos);
}

void ht_release(uint32_t result, ht_entry* e) {
  if (result & HT_R_STORE) std::memset(e->bytes, 0, HT_ENTRY_BYTES);
  else if (result & HT_R_CLAIMED) ht_set_flags(e, uint16_t(ht_flags(e) & ~HT_INUSE));
}

// Entries outside the written groups are empty: walking the groups alone
// counts and ages exactly what a walk of the whole table would.
void age_ht() {
  uint32_t visited = 0;
  for (uint32_t g = next_written_group(&ht_written, 0); g != NO_WRITTEN_GROUP;
       g = next_written_group(&ht_written, g + 1)) {
    const uint32_t end = written_group_end(g, ht_entries);
    for (uint32_t i = g * WRITTEN_GROUP; i < end; ++i, ++visited) {
      ht_entry* e = &ht[i];
      uint16_t f = ht_flags(e);
      if (f == 0) {
        ++search_stats.ht_empty;
        continue;
      }
      f = uint16_t(f & ~HT_INUSE);
      if (f & HT_AGE3) {
        ++search_stats.ht_oldest;
      } else if (f & HT_AGE2) {
        ++search_stats.ht_older;
        f |= HT_AGE3;
      } else if (f & HT_AGE1) {
        ++search_stats.ht_old;
        f |= HT_AGE2;
      } else {
        ++search_stats.ht_current;
        f |= HT_AGE1;
      }
      ht_set_flags(e, f);
    }
  }
  search_stats.ht_empty += ht_entries - visited;
  search_stats.pht_usage = pht_used_entries();
}

// Entries outside the written groups are empty already: zeroing the groups
// leaves the whole table zero, and the pages of a big table that no search
// reached are never touched. The empty table then takes in what population
// has made ready since.
void clear_ht() {
  clear_written(ht, HT_ENTRY_BYTES, ht_entries, &ht_written);
  ht_entries = ready_entries(&ht_memory, HT_ENTRY_BYTES, ht_capacity, HT_SPARE_ENTRIES);
}
void clear_ht_on_move() { clear_ht(); }

void mark_aged_ht_old() {
  for (uint32_t i = 0; i < aged_entries; ++i) {
    uint8_t* rec = aged_ht + size_t(i) * AGED_ENTRY_BYTES;
    uint16_t a, b;
    std::memcpy(&a, rec + 14, 2);
    std::memcpy(&b, rec + 12, 2);
    a = uint16_t((a & 0xfffc) | 2);
    b = uint16_t((b & 1) | 0x8300);
    std::memcpy(rec + 14, &a, 2);
    std::memcpy(rec + 12, &b, 2);
  }
}

void clear_aged_ht() { std::memset(aged_ht, 0, sizeof aged_ht); }
void clear_aged_ht_on_move() { std::memset(aged_ht, 0, sizeof aged_ht); }

void clear_pht() { pht_clear(); }
void clear_eht() { eht_clear(); }
void clear_pht_on_move() { pht_clear(); }
void clear_eht_on_move() { eht_clear(); }

population populate_tables_ahead(size_t head_bytes) {
  table_memory* const tables[] = {&ht_memory, &pht_memory, &eht_memory};
  population r = populate_heads(tables, 3, head_bytes);
  // A record's first writes, one huge page after another, would fall in the
  // first search: a few milliseconds at the biggest sizes.
  for (written_groups* w : {&ht_written, &pht_written, &eht_written}) {
    if (r != population::more && r != population::done) break;
    const population got = populate_written_groups(w);
    if (got != population::done) r = got;
  }
  clear_ht();
  pht_clear();
  eht_clear();
  return r;
}
