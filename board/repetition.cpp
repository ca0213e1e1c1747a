#include "board/repetition.h"

#include <cstring>

rep3_table* rep3_split_image = nullptr;

void rep3_insert(position* pos) {
  ply_state& ps = pos->ply[pos->crntply];
  const uint32_t key = pos->hk2;
  const uint32_t b = rep3_bucket(key, pos->stm);
  ps.rep_bucket = 0;
  ps.rep_slot = 0;
  // The mark is this position's own verdict, never one carried over from the
  // position the move was made from: a game position that is itself a third
  // occurrence may still be played on from (after a take-back, or "go" past
  // a claim), and its moves must neither score as draws nor be claimed as
  // repetitions.
  pos->pflg &= ~uint32_t(F_rep_draw);
  rep3_entry* bucket = pos->rep3table[b];
  for (uint32_t i = 0; i < REP3_SLOTS; ++i) {
    rep3_entry& e = bucket[i];
    if (e.key != 0 && e.key != key) continue;
    ps.rep_bucket = b;
    ps.rep_slot = i;
    ps.rep_before = e;
    e.counts += REP3_SEARCH_ONE | REP3_PATH_ONE;
    e.key = key;
    ps.rep_after = e;
    if (e.counts > 0x1ffff || (e.counts & REP3_PATH_MASK) > 2) pos->pflg |= F_rep_draw;
    return;
  }
}

void rep3_remove(position* pos) {
  const uint32_t key = pos->hk2;
  rep3_entry* bucket = pos->rep3table[rep3_bucket(key, 1 - pos->stm)];
  for (uint32_t i = 0; i < REP3_SLOTS; ++i) {
    rep3_entry& e = bucket[i];
    if (e.key != key) continue;
    // An occurrence from before the last clearing was never in the search
    // half: taking it back lowers the path count alone. Borrowing from the
    // search half instead would leave it at 0xffff (0xfffe after a second
    // such take-back) and the next insert would report a false repetition.
    e.counts -= (e.counts >= REP3_SEARCH_ONE ? REP3_SEARCH_ONE : 0) | REP3_PATH_ONE;
    if ((e.counts & REP3_PATH_MASK) == 0) e.key = 0;
    return;
  }
}

void rep3_clear_search_counts(position* pos) {
  for (auto& bucket : pos->rep3table)
    for (rep3_entry& e : bucket) e.counts &= REP3_PATH_MASK;
}

void prepare_rep3table(position* pos) {
  rep3_clear_search_counts(pos);
  // Only a program that never allocated the split block (a tool without a
  // search) has nowhere to copy to.
  if (rep3_split_image) std::memcpy(*rep3_split_image, pos->rep3table, sizeof(rep3_table));
}
