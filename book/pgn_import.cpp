#include "book/pgn_import.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "book/index_sort.h"
#include "book/pgn_move.h"
#include "book/pgn_text.h"
#include "engine/logs.h"

int pgn_depth = 16;
int import_sort_threshold = 25000;

namespace {

constexpr size_t FRAGMENT_SIZE = 400;

struct coord_move {
  char text[PGN_TOKEN_SIZE];
};

void log_skipped(const char* text, const char* end, const pgn_game* g, const char* warning) {
  std::printf("Skipping\n");
  log_error(warning, 1);
  const char* from = g->event > text ? g->event - 1 : text;
  size_t n = size_t(end - from) < FRAGMENT_SIZE ? size_t(end - from) : FRAGMENT_SIZE;
  char fragment[FRAGMENT_SIZE + 1];
  std::memcpy(fragment, from, n);
  fragment[n] = 0;
  if (n > 0) fragment[0] = '\n';
  if (n == FRAGMENT_SIZE) fragment[FRAGMENT_SIZE - 1] = '\n';
  log_error("\n<<<<<<<<<<<<<<<< Game fragment >>>>>>>>>>>>>>>>\n", 0);
  log_error(fragment, 0);
  log_error("\n\n\n", 0);
}

// Replays every move. The coordinate texts and the positions up to the
// depth limit are kept for the storing pass, which sees the same positions.
// -1 with the side that failed.
int check_game(const pgn_game* g, size_t keep, std::vector<coord_move>* coords, std::vector<book_pos>* line,
               int* failed_side) {
  book_pos pos;
  book_init_pos(&pos);
  coords->resize(g->moves.size());
  line->clear();
  line->push_back(pos);
  for (size_t i = 0; i < g->moves.size(); ++i) {
    coord_move& c = (*coords)[i];
    std::memcpy(c.text, g->moves[i].text, PGN_TOKEN_SIZE);
    if (!parse_pgn_move(&pos, c.text) || make_move(&pos, c.text) < 0) {
      *failed_side = int(i & 1);
      return -1;
    }
    if (i < keep) line->push_back(pos);
  }
  return 0;
}

// After every pass: sort when the unsorted tail has grown too long, then
// back to the initial position's record.
int after_pass(idx_stream* idx, dat_stream* dat, idx_header* header, dat_entry* record, int32_t* record_no) {
  if (header->count - header->sorted > import_sort_threshold) {
    if (merge_do(idx, header) < 0) {
      log_error("parse_pgn_file() 04\n", 1);
      return -1;
    }
  }
  if (load_root(dat, record, record_no) < 0) {
    log_error("parse_pgn_file() 05\n", 1);
    return -1;
  }
  return 0;
}

// A large file's buffer on huge pages where offered: filling it page by
// page would cost more than reading it.
char* allocate_text(size_t bytes) {
  constexpr size_t HUGE = size_t(2) << 20;
  if (bytes < HUGE) return static_cast<char*>(std::malloc(bytes));
  const size_t rounded = (bytes + HUGE - 1) / HUGE * HUGE;
  void* p = std::aligned_alloc(HUGE, rounded);
  if (p) madvise(p, rounded, MADV_HUGEPAGE);
  return static_cast<char*>(p);
}

}  // namespace

int load_pgn_file(const char* path, char** text, size_t* size) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    log_error("load_pgn_file() 01\n", 1);
    return -1;
  }
  long n = -1;
  char* buf = nullptr;
  if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
  if (n > 0 && std::fseek(f, 0, SEEK_SET) == 0) buf = allocate_text(size_t(n) + 10);
  if (!buf || std::fread(buf, 1, size_t(n), f) != size_t(n)) {
    std::free(buf);
    std::fclose(f);
    log_error("load_pgn_file() 02\n", 1);
    return -1;
  }
  std::fclose(f);
  std::memset(buf + n, 0, 10);
  *text = buf;
  *size = size_t(n);
  return 0;
}

int parse_pgn_file(idx_stream* idx, dat_stream* dat, idx_header* header, dat_entry* record, int32_t* record_no,
                   book_pos* pos, const char* text, size_t size) {
  const char* const end = text + size;
  const char* cursor = text;
  pgn_game g;
  std::vector<coord_move> coords;
  std::vector<book_pos> line;
  int game_no = 0;
  while (pgn_next_game(text, end, &cursor, &g) == 0) {
    ++game_no;
    std::printf("\nParsing game %d:", game_no);
    if (g.fault) {
      char warning[160];
      std::snprintf(warning, sizeof warning, "warning : parse_pgn_file() skipping game 03 - %s\n", g.fault);
      log_skipped(text, end, &g, warning);
    } else if (g.unfinished) {
      std::printf("Skipping - no game result");
    } else if (g.setup) {
      // Its moves are not moves from the initial position.
      log_skipped(text, end, &g, "warning : parse_pgn_file() skipping game 04 - set-up position\n");
    } else {
      int side = 0;
      // pgn_depth full moves; the ply after them is never stored.
      const size_t keep = pgn_depth > 0 ? 2 * size_t(pgn_depth) : g.moves.size();
      if (check_game(&g, keep, &coords, &line, &side) < 0) {
        log_skipped(text, end, &g,
                    side == 0 ? "warning : parse_pgn_file() skipping game 01\n"
                              : "warning : parse_pgn_file() skipping game 02\n");
      } else {
        if (after_pass(idx, dat, header, record, record_no) < 0) return -1;
        std::printf("\nParsing game %d:", game_no);
        int full_moves = 0;
        for (size_t i = 0; i < coords.size(); ++i) {
          if (i > 0 && (i & 1) == 0) {  // the move number before White's move
            std::putchar('.');
            if (++full_moves == pgn_depth) break;
          }
          // Lookups are random reads of a large table: ask for one ahead.
          if (i + 3 < line.size()) idx_table_prefetch(&idx->table, line[i + 3].key, line[i + 3].flags);
          if (walk_to_child(idx, dat, header, &line[i], &line[i + 1], record, record_no, coords[i].text, g.result) < 0) {
            log_error((i & 1) ? "parse_pgn_file() 03\n" : "parse_pgn_file() 02\n", 1);
            return -1;
          }
        }
        *pos = line[std::min(coords.size(), line.size() - 1)];
      }
    }
    if (after_pass(idx, dat, header, record, record_no) < 0) return -1;
  }
  std::fflush(stdout);
  return 0;
}

int add_pgn_file(const char* path) {
  char* text = nullptr;
  size_t size = 0;
  if (load_pgn_file(path, &text, &size) < 0) {
    log_error("add_pgn_file() 01\n", 1);
    return -1;
  }
  book_pos pos;
  int rc = parse_pgn_file(&idx_file, &dat_file, &the_idx_header, &cur_dat_entry, &cur_dat_number, &pos, text, size);
  std::free(text);
  if (rc < 0) {
    log_error("add_pgn_file() 02\n", 1);
    return -1;
  }
  return 0;
}
