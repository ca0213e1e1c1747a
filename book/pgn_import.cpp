#include "book/pgn_import.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "book/book_failure.h"
#include "book/index_sort.h"
#include "book/pgn_move.h"
#include "book/pgn_text.h"
#include "engine/logs.h"

int pgn_depth = 16;
int import_sort_threshold = 25000;

namespace {

struct coord_move {
  char text[PGN_TOKEN_SIZE];
};

void log_skipped(pgn_source* src, const pgn_game* g, const char* warning) {
  std::printf("Skipping\n");
  log_error(warning, 1);
  const std::string fragment = pgn_fragment(src, g);
  log_error("\n<<<<<<<<<<<<<<<< Game fragment >>>>>>>>>>>>>>>>\n", 0);
  log_error(fragment.c_str(), 0);
  log_error("\n\n\n", 0);
}

// The checking pass, made while the game is read: every move is replayed;
// the coordinate texts and the positions up to the depth limit are kept for
// the storing pass, which sees the same positions. Games that will be
// skipped anyway are not replayed, and the tag of a move that cannot be
// made is logged only when that move is why the game is skipped.
struct game_check {
  size_t keep;
  std::vector<coord_move> coords;
  std::vector<book_pos> line;
  book_pos pos;
  bool failed;
  int failed_side;
  const char* why;
};

void start_check(game_check* c) {
  book_init_pos(&c->pos);
  c->coords.clear();
  c->line.assign(1, c->pos);
  c->failed = false;
  c->failed_side = 0;
  c->why = nullptr;
}

void check_move(pgn_game* g, const pgn_token& t) {
  auto* c = static_cast<game_check*>(g->sink);
  if (c->failed || g->setup || g->other_variant || g->unfinished) return;
  coord_move m;
  std::memcpy(m.text, t.text, PGN_TOKEN_SIZE);
  if (!parse_pgn_move(&c->pos, m.text, &c->why) || make_move(&c->pos, m.text) < 0) {
    c->failed = true;
    c->failed_side = int(g->moves & 1);
    return;
  }
  if (g->moves < c->keep) {
    c->coords.push_back(m);
    c->line.push_back(c->pos);
  }
}

// After every pass: sort when the unsorted tail has grown too long, then
// back to the initial position's record.
int after_pass(idx_stream* idx, dat_stream* dat, idx_header* header, dat_entry* record, int32_t* record_no) {
  if (header->count - header->sorted > import_sort_threshold) {
    if (merge_do(idx, header) < 0) {
      return book_step_failed("parse_pgn_file() 04\n");
    }
  }
  if (load_root(dat, record, record_no) < 0) {
    return book_step_failed("parse_pgn_file() 05\n");
  }
  return 0;
}

}  // namespace

int load_pgn_file(const char* path, pgn_source* src) {
  const char* why = "";
  if (pgn_open_file(src, path, &why) == 0) return 0;
  if (std::strcmp(why, "cannot open") == 0) return book_step_failed("load_pgn_file() 01\n");
  if (std::strcmp(why, "not a regular file") == 0) return book_damage_found("load_pgn_file() 03 - not a regular file\n");
  if (std::strcmp(why, "empty") == 0) return book_damage_found("load_pgn_file() 02\n");
  return book_step_failed("load_pgn_file() 02\n");
}

int parse_pgn_stream(idx_stream* idx, dat_stream* dat, idx_header* header, dat_entry* record,
                     int32_t* record_no, book_pos* pos, pgn_source* src) {
  pgn_game g;
  game_check check;
  // pgn_depth full moves; the ply after them is never stored.
  check.keep = pgn_depth > 0 ? 2 * size_t(pgn_depth) : SIZE_MAX;
  g.on_move = check_move;
  g.sink = &check;
  int game_no = 0;
  for (;;) {
    start_check(&check);
    const int next = pgn_next_game(src, &g);
    if (next == 1) break;
    if (next < 0) {
      return book_step_failed("parse_pgn_file() 06 - the PGN file cannot be read further\n");
    }
    ++game_no;
    std::printf("\nParsing game %d:", game_no);
    if (g.fault) {
      char warning[160];
      std::snprintf(warning, sizeof warning, "warning : parse_pgn_file() skipping game 03 - %s\n", g.fault);
      log_skipped(src, &g, warning);
    } else if (g.unfinished) {
      std::printf("Skipping - no game result");
    } else if (g.setup) {
      // Its moves are not moves from the initial position.
      log_skipped(src, &g, "warning : parse_pgn_file() skipping game 04 - set-up position\n");
    } else if (g.other_variant) {
      // Its moves may be legal chess, but its results are of another game.
      char warning[160];
      std::snprintf(warning, sizeof warning, "warning : parse_pgn_file() skipping game 05 - variant \"%s\"\n",
                    g.variant);
      log_skipped(src, &g, warning);
    } else if (check.failed) {
      if (check.why) log_error(check.why, 1);
      log_skipped(src, &g,
                  check.failed_side == 0 ? "warning : parse_pgn_file() skipping game 01\n"
                                         : "warning : parse_pgn_file() skipping game 02\n");
    } else {
      if (after_pass(idx, dat, header, record, record_no) < 0) return -1;
      std::printf("\nParsing game %d:", game_no);
      const std::vector<coord_move>& coords = check.coords;
      const std::vector<book_pos>& line = check.line;
      int full_moves = 0;
      for (size_t i = 0; i < g.moves; ++i) {
        if (i > 0 && (i & 1) == 0) {  // the move number before White's move
          std::putchar('.');
          if (++full_moves == pgn_depth) break;
        }
        // Lookups are random reads of a large table: ask for one ahead.
        if (i + 3 < line.size()) idx_table_prefetch(&idx->table, line[i + 3].key, line[i + 3].flags);
        if (walk_to_child(idx, dat, header, &line[i], &line[i + 1], record, record_no, coords[i].text,
                          g.result) < 0) {
          return book_step_failed((i & 1) ? "parse_pgn_file() 03\n" : "parse_pgn_file() 02\n");
        }
      }
      *pos = line.back();
    }
    if (after_pass(idx, dat, header, record, record_no) < 0) return -1;
  }
  std::fflush(stdout);
  return 0;
}

int parse_pgn_file(idx_stream* idx, dat_stream* dat, idx_header* header, dat_entry* record,
                   int32_t* record_no, book_pos* pos, const char* text, size_t size) {
  pgn_source src;
  pgn_open_text(&src, text, size);
  const int rc = parse_pgn_stream(idx, dat, header, record, record_no, pos, &src);
  pgn_close(&src);
  return rc;
}

int add_pgn_file(const char* path) {
  clear_book_failure();
  pgn_source src;
  if (load_pgn_file(path, &src) < 0) return book_step_failed("add_pgn_file() 01\n");
  book_pos pos;
  const int rc =
      parse_pgn_stream(&idx_file, &dat_file, &the_idx_header, &cur_dat_entry, &cur_dat_number, &pos, &src);
  pgn_close(&src);
  if (rc < 0) return book_step_failed("add_pgn_file() 02\n");
  return 0;
}
