#include "board/table_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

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

// A write to each page of [from, to) that keeps its bytes: one write fault a
// page, where a read and a write would take two.
void touch_pages(uint8_t* from, uint8_t* to) {
  for (uint8_t* q = from; q < to; q = reinterpret_cast<uint8_t*>(round_up(uintptr_t(q) + 1, page_size())))
    __atomic_fetch_or(q, uint8_t{0}, __ATOMIC_RELAXED);
}
}  // namespace

int populate_by_touch = 0;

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
  if (!populate_by_touch && first < last) {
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
    populate_by_touch = 1;
  }
#endif
  touch_pages(from, to);
  return 0;
}

uint32_t ready_entries(const table_memory* m, size_t entry_bytes, uint32_t capacity, uint32_t spare) {
  const size_t fit = m->ready / entry_bytes;
  if (fit <= size_t(spare) + 1) return 1;
  return fit - spare < capacity ? uint32_t(fit - spare) : capacity;
}

namespace {
// count * unit bytes, or the most a figure holds where that is more: a
// figure too big to hold must read as plenty, not wrap to next to nothing.
uint64_t bytes_of(uint64_t count, uint64_t unit) {
  return unit != 0 && count > UINT64_MAX / unit ? UINT64_MAX : count * unit;
}

// The kB figure of a /proc/meminfo line such as "MemAvailable:  123 kB",
// or -1 when the text has no such line. One too big for the type reads as
// the most it holds.
int64_t meminfo_kb(const char* text, const char* name) {
  const size_t n = std::strlen(name);
  for (const char* line = text; *line;) {
    if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
      char* end = nullptr;
      const long long v = std::strtoll(line + n + 1, &end, 10);
      errno = 0;
      return end != line + n + 1 && v >= 0 ? int64_t(v) : -1;
    }
    const char* next = std::strchr(line, '\n');
    if (!next) break;
    line = next + 1;
  }
  return -1;
}
}  // namespace

int parse_memory_figures(const char* meminfo_text, memory_figures* out) {
  const int64_t total = meminfo_kb(meminfo_text, "MemTotal");
  const int64_t available = meminfo_kb(meminfo_text, "MemAvailable");
  if (total < 0 || available < 0) return -1;
  *out = {bytes_of(uint64_t(total), 1024), bytes_of(uint64_t(available), 1024)};
  return 0;
}

int memory_figures_of(const char* meminfo_text, const struct sysinfo* si, memory_figures* out) {
  if (meminfo_text && parse_memory_figures(meminfo_text, out) == 0) return 0;
  if (!si) return -1;
  // Free memory alone: less than what is available, so on the safe side.
  *out = {bytes_of(si->totalram, si->mem_unit), bytes_of(si->freeram, si->mem_unit)};
  return 0;
}

int read_system_memory_figures(memory_figures* out) {
  char text[8192];
  ssize_t got = -1;
  const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    got = read(fd, text, sizeof text - 1);
    close(fd);
  }
  if (got > 0) text[got] = '\0';
  struct sysinfo si;
  const bool counted = sysinfo(&si) == 0;
  errno = 0;
  return memory_figures_of(got > 0 ? text : nullptr, counted ? &si : nullptr, out);
}

int (*memory_figures_source)(memory_figures* out) = read_system_memory_figures;

uint64_t memory_reserve(uint64_t total) {
  constexpr uint64_t FLOOR = uint64_t{1} << 30;
  return total / 10 > FLOOR ? total / 10 : FLOOR;
}

void (*populate_step_hook)() = nullptr;

namespace {
// The tables populated ahead; the engine has three, and a table past the
// last is left as the system gives it.
constexpr int MAX_POPULATED = 4;
table_memory* populated[MAX_POPULATED];
int populated_count = 0;
int population_refused = 0;

// Room for a step of `bytes` above the reserve. Figures the system does not
// give count as no room: the tables then keep what they have.
int memory_allows(size_t bytes) {
  memory_figures m;
  if (memory_figures_source(&m) < 0) return 0;
  return m.available >= memory_reserve(m.total) + bytes + STEP_SLACK;
}

size_t step_end(const table_memory* t, size_t limit) {
  const size_t end = round_up(t->ready + 1, POPULATE_STEP);
  return end < limit ? end : limit;
}

// One step of table t, up to `limit` at most; the reserve governs it where
// `kept` says so.
enum class reserve : uint8_t { kept, ignored };
population step(table_memory* t, size_t limit, reserve r) {
  const size_t end = step_end(t, limit);
  if (r == reserve::kept && !memory_allows(end - t->ready)) return population::memory_short;
  if (populate_step_hook) populate_step_hook();
  if (populate_table_memory(t->base + t->ready, end - t->ready) < 0) {
    population_refused = 1;
    return population::refused;
  }
  t->ready = end;
  return population::more;
}

population what_is_left() {
  if (population_refused) return population::refused;
  return population_left() ? population::more : population::done;
}
}  // namespace

population populate_heads(table_memory* const* tables, int count, size_t head_bytes) {
  stop_populating();
  population_refused = 0;
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += tables[i]->bytes;
  for (int i = 0; i < count && i < MAX_POPULATED; ++i) {
    tables[i]->ready = 0;
    populated[populated_count++] = tables[i];
  }
  for (int i = 0; i < populated_count; ++i) {
    table_memory* t = populated[i];
    size_t head = t->bytes;
    if (total > head_bytes) {
      const size_t share = size_t(static_cast<unsigned __int128>(head_bytes) * t->bytes / total);
      head = round_up(share, POPULATE_STEP) < t->bytes ? round_up(share, POPULATE_STEP) : t->bytes;
    }
    while (t->ready < head) {
      const population r = step(t, head, reserve::ignored);
      if (r != population::more) return r;
    }
  }
  return what_is_left();
}

population populate_next() {
  if (population_refused) return population::refused;
  table_memory* next = nullptr;
  for (int i = 0; i < populated_count; ++i) {
    table_memory* t = populated[i];
    if (t->ready >= t->bytes) continue;
    // The smallest ready share first.
    if (!next || static_cast<unsigned __int128>(t->ready) * next->bytes <
                     static_cast<unsigned __int128>(next->ready) * t->bytes)
      next = t;
  }
  if (!next) return population::done;
  const population r = step(next, next->bytes, reserve::kept);
  return r == population::more ? what_is_left() : r;
}

population populate_block(void* p, size_t bytes) {
  table_memory t = {static_cast<uint8_t*>(p), bytes, 0};
  while (t.ready < t.bytes) {
    const population r = step(&t, t.bytes, reserve::ignored);
    if (r != population::more) return r;
  }
  return population::done;
}

int population_left() {
  if (population_refused) return 0;
  for (int i = 0; i < populated_count; ++i)
    if (populated[i]->ready < populated[i]->bytes) return 1;
  return 0;
}

void population_progress(size_t* ready, size_t* bytes) {
  *ready = *bytes = 0;
  for (int i = 0; i < populated_count; ++i) {
    *ready += populated[i]->ready;
    *bytes += populated[i]->bytes;
  }
}

void stop_populating() { populated_count = 0; }
