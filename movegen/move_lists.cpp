#include "movegen/move_lists.h"

namespace {

struct by_word {
  static bool greater(uint64_t a, uint64_t b) { return uint32_t(a) > uint32_t(b); }
};
struct by_key {
  static bool greater(uint64_t a, uint64_t b) {
    const uint32_t ka = uint32_t(a) >> 24, kb = uint32_t(b) >> 24;
    return ka > kb || (ka == kb && (a >> 32) > (b >> 32));
  }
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

}  // namespace

void list_sort_by_word(uint64_t* list, int n) { stable_sort_desc<by_word>(list, n); }
void list_sort_by_key(uint64_t* list, int n) { stable_sort_desc<by_key>(list, n); }
int list_bubble_pass(uint64_t* list, int n) { return bubble_pass<by_key>(list, 0, n) ? 1 : 0; }
