#include "board/hash_slots.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// Blocks from this size on are mapped; smaller ones are not worth a mapping.
constexpr size_t MAPPED_BLOCK = size_t{1} << 20;
constexpr size_t HUGE_PAGE = size_t{2} << 20;

size_t page_size() {
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  return page;
}

uintptr_t round_up(uintptr_t v, size_t to) { return (v + to - 1) / to * to; }

// A write to each page of [from, to) that keeps its bytes, also under a
// concurrent writer of the same bytes.
void touch_pages(uint8_t* from, uint8_t* to) {
  for (uint8_t* q = from; q < to; q = reinterpret_cast<uint8_t*>(round_up(uintptr_t(q) + 1, page_size())))
    __atomic_fetch_or(q, uint8_t{0}, __ATOMIC_RELAXED);
}
}  // namespace

std::atomic<int> populate_by_touch{0};

void* alloc_table_memory(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes < MAPPED_BLOCK) return std::calloc(1, bytes);
  // Mapped a huge page larger, then trimmed to a start on a huge page: the
  // system backs only whole aligned huge pages with one.
  const size_t mapped = bytes + HUGE_PAGE;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = round_up(uintptr_t(raw), HUGE_PAGE);
  const uintptr_t end = round_up(start + bytes, page_size());
  if (start > uintptr_t(raw)) munmap(raw, start - uintptr_t(raw));
  if (uintptr_t(raw) + mapped > end) munmap(reinterpret_cast<void*>(end), uintptr_t(raw) + mapped - end);
  void* p = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
  // Fewer faults to populate and fewer address-cache misses in the search;
  // a system without huge pages keeps small ones, so a failure is no error.
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  errno = 0;
  return p;
}

void free_table_memory(void* p, size_t bytes) {
  if (!p) return;
  if (bytes == 0) bytes = 1;
  if (bytes < MAPPED_BLOCK)
    std::free(p);
  else
    munmap(p, bytes);
}

int populate_table_memory(void* p, size_t bytes) {
  uint8_t* const from = static_cast<uint8_t*>(p);
  uint8_t* const to = from + bytes;
  uint8_t* const first = reinterpret_cast<uint8_t*>(round_up(uintptr_t(from), page_size()));
  uint8_t* const last = reinterpret_cast<uint8_t*>(uintptr_t(to) / page_size() * page_size());
#ifdef MADV_POPULATE_WRITE
  if (!populate_by_touch.load(std::memory_order_relaxed) && first < last) {
    int r;
    do r = madvise(first, size_t(last - first), MADV_POPULATE_WRITE);
    while (r != 0 && errno == EINTR);
    if (r == 0) {
      touch_pages(from, first);
      touch_pages(last, to);
      return 0;
    }
    const int why = errno;
    errno = 0;
    // An older system does not know the advice: touch instead.
    if (why != EINVAL) return -1;
    populate_by_touch.store(1, std::memory_order_relaxed);
  }
#endif
  touch_pages(from, to);
  return 0;
}

uint32_t ready_entries(const table_memory* m, size_t entry_bytes, uint32_t capacity, uint32_t spare) {
  const size_t fit = m->ready.load(std::memory_order_acquire) / entry_bytes;
  if (fit <= size_t(spare) + 1) return 1;
  return fit - spare < capacity ? uint32_t(fit - spare) : capacity;
}

namespace {
// The tables populated ahead: written by the engine's thread only while no
// helper runs, read by the helper.
constexpr int MAX_POPULATED = 4;
table_memory* populated[MAX_POPULATED];
int populated_count = 0;
std::atomic<int> population_failed{0};
std::atomic<int> stop_requested{0};
pthread_t helper;
pid_t helper_owner = 0;  // the process that started the helper, 0 when none runs

void join_helper() {
  if (helper_owner == 0) return;
  // A process forked from the engine has no helper of its own.
  if (helper_owner == getpid()) {
    stop_requested.store(1);
    pthread_join(helper, nullptr);
  }
  helper_owner = 0;
}

void* populate_in_background(void* in_idle_time) {
  const sched_param none{};
  // Where the lowest class is refused, the lowest nice level still yields
  // to every other thread.
  if (in_idle_time && pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) != 0)
    setpriority(PRIO_PROCESS, gettid(), 19);
  while (!stop_requested.load(std::memory_order_relaxed) && populate_next()) {
  }
  return nullptr;
}
}  // namespace

void populate_heads(table_memory* const* tables, int count, size_t head_bytes) {
  stop_populating();
  populated_count = 0;
  population_failed.store(0);
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += tables[i]->bytes;
  for (int i = 0; i < count; ++i) {
    table_memory* t = tables[i];
    size_t head = t->bytes;
    if (total > head_bytes) {
      const size_t share = size_t(static_cast<unsigned __int128>(head_bytes) * t->bytes / total);
      head = round_up(share, POPULATE_STEP) < t->bytes ? round_up(share, POPULATE_STEP) : t->bytes;
    }
    if (populate_table_memory(t->base, head) < 0) head = 0;
    t->ready.store(head, std::memory_order_release);
    // Past the few tables the engine has, a table keeps to its head.
    if (head < t->bytes && populated_count < MAX_POPULATED) populated[populated_count++] = t;
  }
}

int populate_next() {
  if (population_failed.load(std::memory_order_relaxed)) return 0;
  table_memory* next = nullptr;
  for (int i = 0; i < populated_count; ++i) {
    table_memory* t = populated[i];
    const size_t r = t->ready.load(std::memory_order_relaxed);
    if (r >= t->bytes) continue;
    // The smallest ready share first: the tables grow together.
    if (!next || static_cast<unsigned __int128>(r) * next->bytes <
                     static_cast<unsigned __int128>(next->ready.load(std::memory_order_relaxed)) * t->bytes)
      next = t;
  }
  if (!next) return 0;
  const size_t from = next->ready.load(std::memory_order_relaxed);
  // Steps end on huge pages of the block.
  const size_t end =
      round_up(from + 1, POPULATE_STEP) < next->bytes ? round_up(from + 1, POPULATE_STEP) : next->bytes;
  if (populate_table_memory(next->base + from, end - from) < 0) {
    population_failed.store(1, std::memory_order_relaxed);
    return 0;
  }
  next->ready.store(end, std::memory_order_release);
  return 1;
}

int start_populating(int in_idle_time) {
  join_helper();
  if (populated_count == 0) return 0;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return -1;
  pthread_attr_setstacksize(&attr, size_t{64} << 10);
  // Signals are the engine's: the helper blocks them all.
  sigset_t all, kept;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &kept);
  stop_requested.store(0);
  // Any non-null argument asks for idle time.
  static int idle = 1;
  const int r = pthread_create(&helper, &attr, populate_in_background, in_idle_time ? &idle : nullptr);
  pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  pthread_attr_destroy(&attr);
  if (r != 0) return -1;
  helper_owner = getpid();
  return 0;
}

void stop_populating() {
  join_helper();
  populated_count = 0;
}

namespace {
size_t record_bytes(const written_groups* w) {
  return (size_t(w->words) + w->summary_words) * sizeof(uint64_t);
}
}  // namespace

int written_groups_alloc(written_groups* w, uint64_t entries) {
  const uint64_t groups = (entries + WRITTEN_GROUP - 1) / WRITTEN_GROUP;
  const uint64_t words = groups / 64 + 1;
  const uint64_t summary_words = words / 64 + 1;
  if (words > UINT32_MAX) return -1;
  // One block: the group bits, then their summary.
  uint64_t* bits =
      static_cast<uint64_t*>(alloc_table_memory(size_t(words + summary_words) * sizeof(uint64_t)));
  if (!bits) return -1;
  w->bits = bits;
  w->summary = bits + words;
  w->words = uint32_t(words);
  w->summary_words = uint32_t(summary_words);
  return 0;
}

void written_groups_free(written_groups* w) {
  free_table_memory(w->bits, record_bytes(w));
  w->bits = nullptr;
  w->summary = nullptr;
  w->words = 0;
  w->summary_words = 0;
}

uint32_t next_written_group(const written_groups* w, uint32_t g) {
  if (g == NO_WRITTEN_GROUP) return NO_WRITTEN_GROUP;
  uint32_t i = g / 64;
  if (i >= w->words) return NO_WRITTEN_GROUP;
  const uint64_t word = w->bits[i] & (~uint64_t{0} << (g % 64));
  if (word) return i * 64 + uint32_t(std::countr_zero(word));
  // The next word with a written group, found through the summary; a word
  // it names is never zero, since only forget_written clears either.
  const uint32_t next = i + 1;
  uint32_t s = next / 64;
  if (s >= w->summary_words) return NO_WRITTEN_GROUP;
  uint64_t named = w->summary[s] & (~uint64_t{0} << (next % 64));
  while (named == 0) {
    if (++s >= w->summary_words) return NO_WRITTEN_GROUP;
    named = w->summary[s];
  }
  const uint32_t k = s * 64 + uint32_t(std::countr_zero(named));
  return k * 64 + uint32_t(std::countr_zero(w->bits[k]));
}

void forget_written(written_groups* w) {
  for (uint32_t s = 0; s < w->summary_words; ++s) {
    if (w->summary[s] == 0) continue;
    for (uint64_t bits = w->summary[s]; bits; bits &= bits - 1)
      w->bits[size_t(s) * 64 + size_t(std::countr_zero(bits))] = 0;
    w->summary[s] = 0;
  }
}

void clear_written(void* table, size_t entry_bytes, uint32_t entries, written_groups* w) {
  uint8_t* bytes = static_cast<uint8_t*>(table);
  for (uint32_t g = next_written_group(w, 0); g != NO_WRITTEN_GROUP; g = next_written_group(w, g + 1)) {
    const uint32_t first = g * WRITTEN_GROUP;
    const uint32_t end = written_group_end(g, entries);
    if (first < end) std::memset(bytes + size_t(first) * entry_bytes, 0, size_t(end - first) * entry_bytes);
  }
  forget_written(w);
}
