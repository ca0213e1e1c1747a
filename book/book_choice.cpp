#include "book/book_choice.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "book/book_requests.h"

int book_rand_seeded = 0;

int compute_move_weights(book_candidate* list, int black_to_move) {
  for (book_candidate* c = list; c; c = c->next) {
    // 64-bit sums: counters of a damaged file must not overflow.
    const int64_t g = int64_t(c->white_wins) + c->black_wins + c->draws;
    const int64_t own = black_to_move ? c->black_wins : c->white_wins;
    const int64_t other = black_to_move ? c->white_wins : c->black_wins;
    const double base = double(own - other) / double(g > 1 ? g : 1) * 100.0 + 100.0;
    const double w = base * std::pow(double(g), 0.65);
    // Sound counters stay far below the cap; damaged ones must not overflow the sums.
    c->weight = !(w > 0) ? 0.01 : w > 1e9 ? 1e9 : w;
  }
  return 0;
}

int book_weight_total(const book_candidate* list) {
  int64_t sum = 0;
  for (const book_candidate* c = list; c; c = c->next) sum += int64_t(c->weight);
  return sum > INT32_MAX ? INT32_MAX : int(sum);
}

int book_pick_point(int c, int sum) {
  // RAND_MAX + 1 keeps the point below the sum, so the last candidate can be
  // drawn too.
  return int(double(c) * double(sum) / (double(RAND_MAX) + 1.0));
}

book_candidate* pick_weighted_move(book_candidate* list, int sum) {
  if (!book_rand_seeded) {
    book_rand_seeded = 1;
    std::srand(unsigned(std::time(nullptr)));
  }
  const int r = std::rand();
  for (int i = 0; i < (r & 0xff); ++i) std::rand();
  const int c = std::rand();
  if (!list) return nullptr;
  const int t = book_pick_point(c, sum);
  book_candidate* at = list;
  int64_t running = int64_t(at->weight);
  while (t >= running) {
    at = at->next;
    if (!at) return nullptr;
    running += int64_t(at->weight);
  }
  at->weight = 0;
  return at;
}

double gauss_density(double x, double s, double m, double a, double b) {
  return b + a / (s * 5.013256027772769) * std::exp(-(x - m) * (x - m) / (2 * s * s));
}
