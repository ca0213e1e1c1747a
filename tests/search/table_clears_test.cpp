// Clearing and aging, between moves and at a new game, an edited or a
// loaded position: on a table far bigger than a short search fills, they
// visit only what the search wrote, and leave exactly what a walk of the
// whole table would.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/commands.h"
#include "engine/input.h"
#include "engine/speed_index.h"
#include "tests/search/analysis_fixture.h"

namespace {

constexpr uint32_t BIG_TABLE = 1u << 21;  // entries; a short search writes a few thousand
constexpr uint32_t BIG_PAWN_TABLE = 1u << 18;

uint32_t written_group_count(const written_groups* w) {
  uint32_t n = 0;
  for (uint32_t g = next_written_group(w, 0); g != NO_WRITTEN_GROUP; g = next_written_group(w, g + 1)) ++n;
  return n;
}

bool in_written_group(const written_groups* w, uint32_t entry) {
  return next_written_group(w, entry / WRITTEN_GROUP) == entry / WRITTEN_GROUP;
}

bool all_zero(const void* table, size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(table);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i]) return false;
  return true;
}

// Entries (of entry_bytes each) that hold a non-zero byte.
std::vector<uint32_t> nonzero_entries(const void* table, size_t entry_bytes, uint32_t entries) {
  std::vector<uint32_t> found;
  const unsigned char* p = static_cast<const unsigned char*>(table);
  for (uint32_t i = 0; i < entries; ++i)
    if (!all_zero(p + size_t(i) * entry_bytes, entry_bytes)) found.push_back(i);
  return found;
}

// The first entry from `from` on whose group holds nothing written.
uint32_t unwritten_entry(const written_groups* w, uint32_t from) {
  uint32_t g = from / WRITTEN_GROUP;
  while (next_written_group(w, g) == g) ++g;
  return g * WRITTEN_GROUP;
}

// A line as the front end sends it, carried out when it makes a command.
void send_line(const char* line) {
  std::snprintf(command_line, sizeof command_line, "%s", line);
  std::memset(pending_cmd.args, 0, sizeof pending_cmd.args);
  if (parse_command()) execute_command();
}

size_t page_bytes() { return size_t(sysconf(_SC_PAGESIZE)); }

// Pages of a block that are in memory.
size_t resident_pages(const void* block, size_t bytes) {
  const size_t page = page_bytes();
  std::vector<unsigned char> in((bytes + page - 1) / page);
  if (mincore(const_cast<void*>(block), bytes, in.data()) != 0) {
    ADD_FAILURE() << "mincore: " << std::strerror(errno);
    return SIZE_MAX;
  }
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

void small_tables_again() {
  ASSERT_EQ(ht_alloc(1u << 16), 0);
  ASSERT_EQ(pht_alloc(4096), 0);
  ASSERT_EQ(eht_alloc(1), 0);
}

TEST(TableClears, BetweenMovesTheyCostWhatTheSearchWrote) {
  anatest::analysis_mode mode;
  ASSERT_TRUE(anatest::load_fen("r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8"));
  ASSERT_EQ(ht_alloc(BIG_TABLE), 0);
  ASSERT_EQ(pht_alloc(BIG_PAWN_TABLE), 0);
  search_progress sp;
  search_progress_start(&sp);
  for (uint32_t j = FIRST_ITERATION_DEPTH; j <= 5; ++j) {
    iteration_result r{};
    run_iteration(j, &sp, &r, &the_position);
  }

  // Everything the search wrote lies in a written group, and the groups are
  // a small part of the table.
  uint32_t used = 0, outside = 0;
  for (uint32_t i = 0; i < ht_entries; ++i) {
    if (ht_flags(&ht[i]) == 0) continue;
    ++used;
    outside += !in_written_group(&ht_written, i);
  }
  ASSERT_GT(used, 0u);
  EXPECT_EQ(outside, 0u);
  EXPECT_LE(written_group_count(&ht_written), used);
  EXPECT_LT(written_group_count(&ht_written), BIG_TABLE / WRITTEN_GROUP / 10);
  uint32_t pawn_used = 0, pawn_outside = 0;
  for (uint32_t i = 0; i < pht_entries; ++i) {
    if (pht[i].key == 0 && pht[i].pawnbrd == 0) continue;
    pawn_used += pht[i].key != 0;
    pawn_outside += !in_written_group(&pht_written, i);
  }
  EXPECT_EQ(pawn_outside, 0u);

  // Aging counts and ages as the rule says for every entry of the table.
  std::vector<uint16_t> before(ht_entries);
  for (uint32_t i = 0; i < ht_entries; ++i) before[i] = ht_flags(&ht[i]);
  reset_search_stats();
  age_ht();
  uint32_t empty = 0, current = 0, old = 0, older = 0, oldest = 0;
  for (uint32_t i = 0; i < ht_entries; ++i) {
    const uint16_t f = before[i];
    uint16_t want = uint16_t(f & ~HT_INUSE);
    if (f == 0) {
      ++empty;
    } else if (f & HT_AGE3) {
      ++oldest;
    } else if (f & HT_AGE2) {
      ++older;
      want |= HT_AGE3;
    } else if (f & HT_AGE1) {
      ++old;
      want |= HT_AGE2;
    } else {
      ++current;
      want |= HT_AGE1;
    }
    ASSERT_EQ(ht_flags(&ht[i]), want) << i;
  }
  EXPECT_EQ(search_stats.ht_empty, empty);
  EXPECT_EQ(search_stats.ht_current, current);
  EXPECT_EQ(search_stats.ht_old, old);
  EXPECT_EQ(search_stats.ht_older, older);
  EXPECT_EQ(search_stats.ht_oldest, oldest);
  EXPECT_EQ(search_stats.pht_usage, pawn_used);

  // The clears after a move leave both tables as zero as a full clear does.
  clear_ht_on_move();
  EXPECT_TRUE(all_zero(ht, size_t(ht_entries + HT_SPARE_ENTRIES) * HT_ENTRY_BYTES));
  EXPECT_EQ(next_written_group(&ht_written, 0), NO_WRITTEN_GROUP);
  clear_pht_on_move();
  EXPECT_TRUE(all_zero(pht, size_t(pht_entries) * sizeof(pht_entry)));
  EXPECT_EQ(next_written_group(&pht_written, 0), NO_WRITTEN_GROUP);

  ASSERT_EQ(ht_alloc(1u << 16), 0);
  ASSERT_EQ(pht_alloc(4096), 0);
}

// A new game, the end of edit mode and "load" empty the three tables: after
// a search (and a store into a big evaluation table) each leaves every
// entry zero but one planted where nothing was written, which shows that
// the clear never went there.
TEST(TableClears, NewGameEditAndLoadEmptyOnlyWhatWasWritten) {
  struct row {
    const char* what;
    int xboard;  // "load" is a command of the console alone
    std::vector<const char*> lines;
  };
  const row rows[] = {
      {"new", 1, {"new"}},
      {"end of edit", 1, {"force", "edit", "#", "Ke1", "Pe2", "Rh1", "c", "Ke8", "Pd7", "."}},
      {"load", 0, {"force", "load 27"}},
  };
  constexpr uint32_t BIG_EVAL_TABLE = 1u << 16;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    anatest::analysis_mode mode;
    ASSERT_TRUE(anatest::load_fen("r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8"));
    ASSERT_EQ(ht_alloc(BIG_TABLE), 0);
    ASSERT_EQ(pht_alloc(BIG_PAWN_TABLE), 0);
    ASSERT_EQ(eht_alloc(BIG_EVAL_TABLE), 0);
    search_progress sp;
    search_progress_start(&sp);
    for (uint32_t j = FIRST_ITERATION_DEPTH; j <= 5; ++j) {
      iteration_result it{};
      run_iteration(j, &sp, &it, &the_position);
    }
    eht_entry* e = nullptr;
    eht_probe(&the_position, &e);
    eht_store(e, the_position.hk1, 12, eht_tag(&the_position));
    ASSERT_GT(nonzero_entries(ht, HT_ENTRY_BYTES, ht_entries).size(), 100u);
    ASSERT_GT(nonzero_entries(pht, sizeof(pht_entry), pht_entries).size(), 10u);

    // Planted by hand, unnoted: no clear that walks only the written
    // groups reaches them.
    const uint32_t ht_plant = unwritten_entry(&ht_written, BIG_TABLE / 2);
    const uint32_t pht_plant = unwritten_entry(&pht_written, BIG_PAWN_TABLE / 2);
    const uint32_t eht_plant =
        unwritten_entry(&eht_written, (uint32_t(e - eht) + BIG_EVAL_TABLE / 2) % BIG_EVAL_TABLE);
    ht_set_key(&ht[ht_plant], 0x5eed);
    pht[pht_plant].key = 0x5eed;
    eht[eht_plant].score = 99;

    ctl_xboard = r.xboard;
    for (const char* line : r.lines) send_line(line);
    EXPECT_EQ(ctl_edit, 0);

    EXPECT_EQ(nonzero_entries(ht, HT_ENTRY_BYTES, ht_entries + HT_SPARE_ENTRIES),
              std::vector<uint32_t>{ht_plant});
    EXPECT_EQ(nonzero_entries(pht, sizeof(pht_entry), pht_entries), std::vector<uint32_t>{pht_plant});
    EXPECT_EQ(nonzero_entries(eht, sizeof(eht_entry), eht_entries), std::vector<uint32_t>{eht_plant});
    EXPECT_EQ(next_written_group(&ht_written, 0), NO_WRITTEN_GROUP);
    EXPECT_EQ(next_written_group(&pht_written, 0), NO_WRITTEN_GROUP);
    EXPECT_EQ(next_written_group(&eht_written, 0), NO_WRITTEN_GROUP);
    pending_cmd.pending = 0;
    ctl_force = 0;
  }
  small_tables_again();
  new_game();
}

// The start's work on the tables (their heads populated, the new game and
// the first evaluations that the speed measurement leaves behind) brings
// in the same bounded head at every table size, and the search indexes no
// more than that head; a new game after a search brings in nothing more:
// neither costs what grows with the tables.
TEST(TableClears, AStartAndANewGameCostTheSameAtEverySize) {
  anatest::analysis_mode mode;
  constexpr size_t HEAD = size_t{16} << 20;
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const auto ht_bytes = [] { return size_t(ht_capacity + HT_SPARE_ENTRIES) * HT_ENTRY_BYTES; };
  const auto pht_bytes = [] { return size_t(pht_capacity) * sizeof(pht_entry); };
  const auto resident = [&] { return resident_pages(ht, ht_bytes()) + resident_pages(pht, pht_bytes()); };
  std::vector<size_t> at_start;
  for (uint32_t entries : {1u << 23, 1u << 24}) {  // 150 MB and 300 MB of entries
    SCOPED_TRACE(entries);
    ASSERT_TRUE(anatest::load_fen("r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8"));
    ASSERT_EQ(ht_alloc(entries), 0);
    ASSERT_EQ(pht_alloc(entries / 2), 0);
    populate_tables_ahead(HEAD);
    settle_after_speed_measurement();
    at_start.push_back(resident());
    EXPECT_LE(at_start.back(), HEAD / page + 2 * POPULATE_STEP / page);
    EXPECT_LT(ht_entries, ht_capacity);
    EXPECT_LE(size_t(ht_entries + HT_SPARE_ENTRIES) * HT_ENTRY_BYTES, ht_memory.ready);
    EXPECT_LE(size_t(pht_entries) * sizeof(pht_entry), pht_memory.ready);

    search_progress sp;
    search_progress_start(&sp);
    iteration_result it{};
    run_iteration(FIRST_ITERATION_DEPTH, &sp, &it, &the_position);
    const size_t after_search = resident();
    new_game();
    EXPECT_EQ(resident(), after_search);
  }
  EXPECT_EQ(at_start[0], at_start[1]);
  small_tables_again();
  new_game();
}

// The start brings the record of written groups into memory whole: a
// search writes it from its first nodes on, and at the biggest sizes its
// first writes would cost that search milliseconds.
TEST(TableClears, TheStartBringsTheWrittenRecordIntoMemory) {
  anatest::analysis_mode mode;
  ASSERT_EQ(ht_alloc(1u << 26), 0);  // a record of 1 MB, mapped on its own
  const size_t bytes = (size_t(ht_written.words) + ht_written.summary_words) * sizeof(uint64_t);
  ASSERT_EQ(populate_tables_ahead(size_t{4} << 20), population::more);
  EXPECT_EQ(resident_pages(ht_written.bits, bytes), (bytes + page_bytes() - 1) / page_bytes());
  stop_populating();
  small_tables_again();
  new_game();
}

// Entries that hold a non-zero byte, past the given one.
size_t nonzero_past(const void* table, size_t entry_bytes, uint32_t from, uint32_t to) {
  const std::vector<uint32_t> all = nonzero_entries(table, entry_bytes, to);
  return size_t(std::count_if(all.begin(), all.end(), [from](uint32_t i) { return i >= from; }));
}

// A search on tables whose population is under way: it writes only the
// populated parts and finds the move a search of the tables populated in
// full finds, and the steps after it change no byte it wrote. A clear then
// leaves every table zero, and the next search indexes the whole of them.
TEST(TableClears, ASearchWhilePopulationGoesOn) {
  // Nxg5 wins the queen.
  static const char* const FEN = "r1b1kbnr/pppp1ppp/2n5/4p1q1/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 4";
  constexpr uint32_t DEPTH = 6;
  const auto search = [] {
    search_progress sp;
    search_progress_start(&sp);
    for (uint32_t j = FIRST_ITERATION_DEPTH; j <= DEPTH; ++j) {
      iteration_result it{};
      run_iteration(j, &sp, &it, &the_position);
    }
    return saved_pv_table[1][1];
  };
  const auto snapshot = [] {
    std::vector<uint8_t> bytes(ht[0].bytes, ht[ht_entries + HT_SPARE_ENTRIES].bytes);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pht);
    bytes.insert(bytes.end(), p, p + size_t(pht_entries) * sizeof(pht_entry));
    return bytes;
  };
  const auto all_ready = [] {
    return ht_memory.ready == ht_memory.bytes && pht_memory.ready == pht_memory.bytes;
  };
  anatest::analysis_mode mode;
  ASSERT_TRUE(anatest::load_fen(FEN));
  ASSERT_EQ(ht_alloc(BIG_TABLE * 2), 0);
  ASSERT_EQ(pht_alloc(BIG_PAWN_TABLE * 4), 0);
  ASSERT_EQ(populate_tables_ahead(size_t{4} << 20), population::more);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(populate_next(), population::more);
  clear_ht();
  pht_clear();
  ASSERT_LT(ht_entries, ht_capacity / 4);
  ASSERT_LT(pht_entries, pht_capacity / 4);
  const uint32_t under_way = search();
  EXPECT_EQ(anatest::coord(under_way), "f3g5");
  EXPECT_EQ(nonzero_past(ht, HT_ENTRY_BYTES, ht_entries, ht_capacity + HT_SPARE_ENTRIES), 0u);
  EXPECT_EQ(nonzero_past(pht, sizeof(pht_entry), pht_entries, pht_capacity), 0u);
  const std::vector<uint8_t> written = snapshot();
  ASSERT_FALSE(all_zero(written.data(), written.size()));

  while (populate_next() == population::more) {
  }
  stop_populating();
  ASSERT_TRUE(all_ready());
  EXPECT_EQ(resident_pages(ht, ht_memory.bytes), (ht_memory.bytes + page_bytes() - 1) / page_bytes());
  EXPECT_TRUE(snapshot() == written);
  EXPECT_EQ(nonzero_past(ht, HT_ENTRY_BYTES, ht_entries, ht_capacity + HT_SPARE_ENTRIES), 0u);

  clear_ht();
  pht_clear();
  EXPECT_TRUE(all_zero(ht, ht_memory.bytes));
  EXPECT_TRUE(all_zero(pht, pht_memory.bytes));
  EXPECT_EQ(ht_entries, ht_capacity);
  EXPECT_EQ(pht_entries, pht_capacity);
  EXPECT_EQ(search(), under_way);
  small_tables_again();
  new_game();
}

}  // namespace
