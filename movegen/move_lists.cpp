#include "movegen/move_lists.h"

namespace {

struct by_word {
  static bool greater(uint64_t a, uint64_t b) { return uint32_t(a) > uint32_t(b); }
};
struct by_key {
  // Key byte (bits 24-31) above the score half (bits 32-63) in one number:
  // comparing those compares key first, then score.
  static uint64_t rank(uint64_t e) { return ((e & 0xff000000u) << 32) | (e >> 32); }
  static bool greater(uint64_t a, uint64_t b) { return rank(a) > rank(b); }
};

// Pass from the last entry down to first + 1; only a strictly greater entry
// moves forward, so ties keep the order the generator gave them.
template <class Cmp>
bool bubble_pass(uint64_t* list, int first, int n) {
  bool swapped = false;
  for (int j = n - 1; j > first; --j) {
    if (Cmp::greater(list[j], list[j - 1])) {
      const uint64_t t = list[j];
      list[j] = list[j - 1];
      list[j - 1] = t;
      swapped = true;
    }
  }
  return swapped;
}

// A stable descending sort: the same order the bubble passes give (ties keep
// the generator's order), at insertion-sort cost on short, nearly sorted
// lists.
template <class Cmp>
void stable_sort_desc(uint64_t* list, int n) {
  for (int i = 1; i < n; ++i) {
    const uint64_t e = list[i];
    int j = i;
    for (; j > 0 && Cmp::greater(e, list[j - 1]); --j) list[j] = list[j - 1];
    list[j] = e;
  }
}

// The same stable order by key and score, sorting numbers instead of
// entries: each entry's rank (40 bits) above 255 less its index, so equal
// ranks keep their list order and every number is distinct.
void stable_sort_by_rank(uint64_t* list, int n) {
  constexpr int MAX = 256;
  uint64_t r[MAX], copy[MAX];
  for (int i = 0; i < n; ++i) {
    copy[i] = list[i];
    const uint64_t e = list[i];
    const uint64_t rank = ((e & 0xff000000u) << 8) | (e >> 32);  // key in bits 32-39, score below
    r[i] = (rank << 8) | uint64_t(MAX - 1 - i);
  }
  for (int i = 1; i < n; ++i) {
    const uint64_t e = r[i];
    int j = i;
    for (; j > 0 && e > r[j - 1]; --j) r[j] = r[j - 1];
    r[j] = e;
  }
  for (int i = 0; i < n; ++i) list[i] = copy[MAX - 1 - int(r[i] & 0xff)];
}

}  // namespace

void list_sort_by_word(uint64_t* list, int n) { stable_sort_desc<by_word>(list, n); }
void list_sort_by_key(uint64_t* list, int n) {
  if (n <= 256)
    stable_sort_by_rank(list, n);
  else
    stable_sort_desc<by_key>(list, n);
}
int list_bubble_pass(uint64_t* list, int n) { return bubble_pass<by_key>(list, 0, n) ? 1 : 0; }
