// What a search node does with the entry its table probe returned: end at
// once on a stored bound, or narrow its window by it. search_top and
// search_mid share the rules; only the margin around an exact score differs.
#pragma once

#include <cstdint>

#include "search/transposition.h"

struct table_window {
  int32_t alpha1, beta1;
  bool alpha_raised, beta_lowered;
};

enum table_use : int {
  TABLE_NONE = 0,  // the entry says nothing about this window
  TABLE_CUT,       // the node ends with *cut_value
  TABLE_BOUNDED,   // the stored bound tightened the window
  TABLE_NARROWED,  // the window was narrowed around the stored score
};

// exact_margin_base is the node's smallest margin around an exact score; the
// margin grows with the window up to 75.
table_use use_table_entry(uint32_t res, ht_entry* entry, uint32_t path_flags, uint32_t ply, int32_t alpha,
                          int32_t beta, int32_t exact_margin_base, table_window* w, int32_t* cut_value);

// Marker words at [ply][ply], [ply][ply + 1], [ply][ply + 2] of pv_table.
void pv_mark(uint32_t ply, uint32_t a, uint32_t b, uint32_t c);
// Drops the node's claim on its entry without storing anything.
void drop_claim(uint32_t result, ht_entry* e);
