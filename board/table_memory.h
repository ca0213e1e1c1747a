// Memory of the engine's big tables (transposition, pawn and evaluation
// tables): zeroed blocks on huge pages that the search indexes only as far
// as they are populated, and their population ahead of the search, step by
// step, never into the machine's last memory.
#pragma once

#include <cstddef>
#include <cstdint>

struct sysinfo;

// Zero-filled memory for a table of the given size in bytes, or null. A big
// block comes straight from the system, aligned to a huge page and asked to
// be backed by huge pages: its pages take no memory until populated or
// written.
void* alloc_table_memory(size_t bytes);
// Gives back a block of alloc_table_memory, with the size it was asked for.
void free_table_memory(void* p, size_t bytes);

// Makes [p, p + bytes) resident and writable without changing a byte of it:
// 0, or -1 when the system has no memory for it. The system's
// MADV_POPULATE_WRITE does it; where the system lacks it, each page gets a
// write that keeps its contents.
int populate_table_memory(void* p, size_t bytes);
// Set once the system has refused MADV_POPULATE_WRITE; tests set it to try
// the touch.
extern int populate_by_touch;

// A table's block and how much of it the search may index. A first write to
// a page costs the system far more than a search's work there (some 15 us a
// small page here, milliseconds a huge page new to the machine), so a table
// populated ahead is indexed only as far as it is populated; the rest is
// populated while the engine waits for input. A table that is not populated
// ahead is ready in full, as the system gives it.
struct table_memory {
  uint8_t* base;
  size_t bytes;
  size_t ready;  // bytes from base on that the search may index
};
// The entries of a table of `capacity` entries (and `spare` more past them,
// which must be ready too) that lie in its ready part; at least 1. A table
// takes a new count only while it is empty: no entry ever moves.
uint32_t ready_entries(const table_memory* m, size_t entry_bytes, uint32_t capacity, uint32_t spare);

// The system's memory in bytes, total and available (MemAvailable: free
// memory and what the system can take back without swapping).
struct memory_figures {
  uint64_t total;
  uint64_t available;
};
// 0, or -1 when the system tells neither.
int read_system_memory_figures(memory_figures* out);
// The figures of a /proc/meminfo text (MemTotal and MemAvailable): 0, or -1
// when it lacks either. A figure too big to hold reads as UINT64_MAX.
int parse_memory_figures(const char* meminfo_text, memory_figures* out);
// The figures of a /proc/meminfo text or, where it has none (null: it could
// not be read; older systems and some containers tell no MemAvailable), of
// the system's own counts (null: none). These give only free memory for the
// available, which is less: the reserve is kept all the same. 0, or -1.
int memory_figures_of(const char* meminfo_text, const struct sysinfo* si, memory_figures* out);
// Where population reads the figures: the system's, or a test's made-up ones.
extern int (*memory_figures_source)(memory_figures* out);
// What population always leaves to the rest of the machine: a tenth of its
// memory, and never less than 1 GB. Without swap, a machine that runs out
// kills the engine, or another program, mid-game.
uint64_t memory_reserve(uint64_t total);

// Population in steps of POPULATE_STEP bytes (a huge page). Beyond the
// heads, a step is made only while the memory available after it stays
// above the reserve by STEP_SLACK: a step costs the system a little more
// than its pages, and other programs take memory meanwhile.
constexpr size_t POPULATE_STEP = size_t{2} << 20;
constexpr size_t STEP_SLACK = 4 * POPULATE_STEP;
enum class population : uint8_t {
  more,          // a step was made and more is left
  done,          // every table is ready
  memory_short,  // no step: it would eat into the reserve; ask again later
  refused,       // the system refused a step: the tables stay as they are
};
// The first head_bytes of the tables, shared in proportion to their sizes,
// here and now (a small table is populated whole), so a start costs the
// same at every size; the rest is left to populate_next. The heads are the
// engine's working memory, taken as any program takes its own whatever the
// memory available says: without them it would search on tables of one
// entry. The tables must stay allocated while population goes on. `more`
// when steps are left, `done`, or `refused`.
population populate_heads(table_memory* const* tables, int count, size_t head_bytes);
// Populates the next step of the table with the smallest ready share and
// makes it ready, so the tables grow together.
population populate_next();
// A small block that every search writes from its first nodes on (a
// table's record of written groups), populated whole here and now as
// working memory, as the heads are: `done` or `refused`.
population populate_block(void* p, size_t bytes);
// 1 while a step may still come (none was refused and some table is not
// ready).
int population_left();
// The bytes of the tables being populated, and how many of them are ready.
void population_progress(size_t* ready, size_t* bytes);
// Forgets the tables: each stays as far as it is ready.
void stop_populating();
// Called at the start of every step that populates; tests hold a step there.
extern void (*populate_step_hook)();
