// Start-up: the command line, the hash tables, the run modes, the main
// loop and the orderly exit.
#pragma once

#include <cstddef>
#include <cstdint>

// A book directory must leave room for "/idx" and the NUL in 1024 bytes.
constexpr size_t BOOK_DIR_MAX = 1024 - sizeof("/idx");

// Settings of the command line.
extern int import_requested;  // -a
extern char* pgn_file;
extern char idx_dir[BOOK_DIR_MAX + 1];  // -fi
extern char dat_dir[BOOK_DIR_MAX + 1];  // -fd
extern int sort_requested;              // -s
extern int banner_requested;            // -h and every switch error
extern int exit_requested;
extern int switch_error;  // a switch was refused: the exit status is not 0
extern int ht_requested;  // -ht
extern int clear_after_move_enabled;  // -ncl clears it
extern int egtb_cache_mb;             // -egtb
extern int par_enabled;               // -par
extern char* par_name;
extern int par_number;
extern int resign_allowed;  // TARVISH_WONT_RESIGN clears it

// Table sizes in entries for -ht n, computed in 64 bits.
struct table_sizes {
  uint64_t ht_entries, pht_entries, eht_entries, aged_entries;
};
extern table_sizes requested_tables;
// 0, or -1 when n < 1 or the tables would not fit their 32-bit counts.
int table_sizes_for_ht(int64_t n, table_sizes* out);
// The tables' memory in megabytes (rounded up), and the machine's (0 when
// unknown). The tables are zero pages until the search writes them, so a
// size beyond the machine's memory would start and then be killed mid-game:
// it is refused at the start instead.
uint64_t table_megabytes(const table_sizes& t);
uint64_t physical_memory_mb();

void parse_switches(int argc, char** argv);
// 0, or -1 (with its message) when a table cannot be allocated.
int alloc_hashtables();
void print_banner();
void init_stdio_signals();
[[noreturn]] void quit_program(int status);
void sleep_ms(int ms);

// Hooks through which further search processes would be started.
void startup_hook();
void exit_hook(int status);
int parallel_init_hook();
int start_helpers_hook(int count);

int tarvish_main(int argc, char** argv);
