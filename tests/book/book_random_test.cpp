// Damaged book files: a small book built once, then cut, flipped, given other
// header fields, entries swapped and junk appended, each way opened for
// reading and for writing and searched the way play searches it. A damaged
// book is refused with a reason, or every answer it gives belongs to the
// position asked for and every move it offers is legal there; opening it
// writes nothing.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "book_test_util.h"
#include "engine/engine.h"
#include "tests/support/fixtures.h"
#include "tests/support/watchdog.h"

namespace {

// Besides the fixtures: four first moves from the start, so the start
// record has a continuation record, and a promotion.
const char* const extra_games =
    "[Event \"a\"]\n[Result \"0-1\"]\n\n1. c4 e5 2. Nc3 Nf6 0-1\n\n"
    "[Event \"b\"]\n[Result \"1-0\"]\n\n1. a3 h5 2. g4 hxg4 3. e3 g3 4. Be2 gxh2 5. Bf3 hxg1=Q 1-0\n\n"
    "[Event \"c\"]\n[Result \"1/2-1/2\"]\n\n1. e4 c5 2. Nf3 d6 1/2-1/2\n\n";

struct original_book {
  std::string idx, dat;
  std::vector<book_pos> positions;             // every position the book holds
  std::vector<std::vector<std::string>> lines;  // move lines from the start through the book
  std::map<std::pair<uint64_t, uint32_t>, std::set<std::string>> moves;  // the moves stored for each
};

void collect(idx_stream* idx, dat_stream* dat, const idx_header* h, const book_pos& p, std::vector<std::string>* line,
             std::set<std::pair<uint64_t, uint32_t>>* seen, original_book* out) {
  dat_entry d;
  const int n = find_record(idx, dat, h, p.key, p.flags, &d);
  const bool fresh = seen->insert({p.key, p.flags}).second;
  if (fresh) out->positions.push_back(p);
  const std::vector<std::string> moves = n >= 0 && n != BOOK_NOT_FOUND ? stored_moves(dat, n) : std::vector<std::string>{};
  out->moves[{p.key, p.flags}].insert(moves.begin(), moves.end());
  if (!fresh || moves.empty() || line->size() >= 40) {
    out->lines.push_back(*line);
    return;
  }
  for (const std::string& m : moves) {
    book_pos child = p;
    ASSERT_EQ(make_move(&child, m.c_str()), 0) << m;
    line->push_back(m);
    collect(idx, dat, h, child, line, seen, out);
    line->pop_back();
  }
}

const original_book& the_original() {
  static original_book b;
  if (!b.idx.empty()) return b;
  book_dir dir;
  std::string text = extra_games;
  for (const char* f : {"real_features.pgn", "basic.pgn", "edge_cases.pgn", "crlf.pgn"})
    text += book_dir::read_text(fixture_path(f)) + "\n";
  const std::string pgn = dir.file("games.pgn");
  book_dir::write_text(pgn, text);
  EXPECT_EQ(init_opening(dir.path.c_str(), dir.path.c_str()), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(add_pgn_file(pgn.c_str()), 0);
  testing::internal::GetCapturedStdout();
  close_opening();
  b.idx = book_dir::read_text(dir.file("idx"));
  b.dat = book_dir::read_text(dir.file("dat"));

  idx_stream idx;
  dat_stream dat;
  idx_header h{};
  dat_entry r{};
  int32_t rn = 0;
  book_read_only = 1;
  EXPECT_EQ(open_files(dir.path.c_str(), dir.path.c_str(), &idx, &dat, &h, &r, &rn), 0);
  std::set<std::pair<uint64_t, uint32_t>> seen;
  std::vector<std::string> line;
  collect(&idx, &dat, &h, book_after({}), &line, &seen, &b);
  close_files(&idx, &dat, &h);
  book_read_only = 0;
  return b;
}

void put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + size_t(i)] = char(v >> (8 * i));
}

struct damaged {
  std::string idx, dat, what;
};

damaged mutate(const original_book& o, std::mt19937& rng) {
  damaged d{o.idx, o.dat, ""};
  auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
  const size_t entries = (o.idx.size() - IDX_HEADER_SIZE) / IDX_ENTRY_SIZE;
  const size_t records = o.dat.size() / DAT_ENTRY_SIZE;
  switch (rng() % 10) {
    case 0: {
      const size_t cut = 1 + pick(d.idx.size() - 1);  // an empty idx is a new book, not damage
      d.idx.resize(cut);
      d.what = "idx cut at " + std::to_string(cut);
      break;
    }
    case 1: {
      const size_t cut = pick(d.dat.size());
      d.dat.resize(cut);
      d.what = "dat cut at " + std::to_string(cut);
      break;
    }
    case 2:
    case 3: {
      std::string* f = rng() % 2 ? &d.idx : &d.dat;
      const int flips = 1 + int(rng() % 4);
      d.what = f == &d.idx ? "idx bytes" : "dat bytes";
      for (int i = 0; i < flips; ++i) {
        const size_t at = pick(f->size());
        (*f)[at] = char((*f)[at] ^ (1 + rng() % 255));
        d.what += " " + std::to_string(at);
      }
      break;
    }
    case 4: {
      // A header field set to a value near its own or to an extreme.
      const int field = int(rng() % 4);
      const uint32_t own = book_bytes::get32(reinterpret_cast<const unsigned char*>(o.idx.data()) + 4 * field);
      const uint32_t values[] = {0, 1, 0xFFFFFFFF, own - 1, own + 1, uint32_t(entries), 0x7FFFFFFF, uint32_t(rng())};
      const uint32_t v = values[rng() % 8];
      put32(&d.idx, size_t(4 * field), v);
      d.what = "header field " + std::to_string(field) + " = " + std::to_string(int32_t(v));
      break;
    }
    case 5: {
      const size_t a = pick(entries), b = pick(entries);
      const std::string ea = d.idx.substr(IDX_HEADER_SIZE + a * IDX_ENTRY_SIZE, IDX_ENTRY_SIZE);
      d.idx.replace(IDX_HEADER_SIZE + a * IDX_ENTRY_SIZE, IDX_ENTRY_SIZE,
                    d.idx.substr(IDX_HEADER_SIZE + b * IDX_ENTRY_SIZE, IDX_ENTRY_SIZE));
      d.idx.replace(IDX_HEADER_SIZE + b * IDX_ENTRY_SIZE, IDX_ENTRY_SIZE, ea);
      d.what = "entries " + std::to_string(a) + " and " + std::to_string(b) + " swapped";
      break;
    }
    case 6: {
      std::string* f = rng() % 2 ? &d.idx : &d.dat;
      const size_t n = 1 + pick(2 * DAT_ENTRY_SIZE);
      for (size_t i = 0; i < n; ++i) f->push_back(char(rng()));
      d.what = std::string(f == &d.idx ? "idx" : "dat") + " + " + std::to_string(n) + " junk bytes";
      break;
    }
    case 7: {
      // An entry named another record: the index answers for a position with
      // a record of another.
      const size_t e = pick(entries);
      put32(&d.idx, IDX_HEADER_SIZE + e * IDX_ENTRY_SIZE, uint32_t(pick(records)));
      d.what = "entry " + std::to_string(e) + " names another record";
      break;
    }
    case 8: {
      // Move slots and links: bytes 36 to 53 of a record.
      const size_t r = pick(records);
      const size_t at = r * DAT_ENTRY_SIZE + 36 + pick(18);
      d.dat[at] = rng() % 3 ? char(d.dat[at] ^ (1 + rng() % 255)) : char(rng() % 2 ? '!' : 0);
      d.what = "record " + std::to_string(r) + " slot byte " + std::to_string(at % DAT_ENTRY_SIZE);
      break;
    }
    default: {
      // A link redirected to any record, the start record included.
      const size_t r = pick(records);
      const size_t at = r * DAT_ENTRY_SIZE + 48;
      d.dat[at] = '!';
      put32(&d.dat, at + 1, uint32_t(rng() % 4 ? pick(records + 2) : rng()));
      d.what = "record " + std::to_string(r) + " linked to another";
      break;
    }
  }
  return d;
}

void play_text(const char* t) {
  const move_word m = str2move(t);
  ASSERT_NE(m, 0u) << t;
  playmove(m, 0, 0);  // no phase tables to rebuild, no log lines
}

// Lookups of every position of the original book, then its lines played as
// in a game, every move the book offers on the way checked: legal, and
// while "dat" is intact one of the moves stored for the position.
// Four lines a case, a different four each time, keep a case short.
void search_book(const original_book& o, const std::string& what, bool dat_intact, size_t first_line) {
  for (const book_pos& p : o.positions) {
    dat_entry d;
    const int n = find_record(&idx_file, &dat_file, &the_idx_header, p.key, p.flags, &d);
    if (n >= 0 && n != BOOK_NOT_FOUND) {
      ASSERT_EQ(d.key, p.key) << what;
      ASSERT_EQ(d.flags, p.flags) << what;
    }
  }
  for (size_t l = 0; l < 4; ++l) {
    const std::vector<std::string>& line = o.lines[(first_line + l) % o.lines.size()];
    new_game();
    book_pos at = book_after({});
    for (const std::string& m : line) {
      for (int tries = 0; tries < 3 && book_state != BOOK_OUT; ++tries) {
        char text[BOOK_MOVE_TEXT] = "junk";
        if (opening_request(OPN_NEXT_MOVE, text) < 0) {
          ASSERT_STREQ(text, "") << what;
          break;
        }
        ASSERT_NE(str2move(text), 0u) << what << ": offered " << text;
        if (dat_intact) {
          const auto stored = o.moves.find({at.key, at.flags});
          ASSERT_TRUE(stored != o.moves.end() && stored->second.count(text)) << what << ": offered " << text;
        }
      }
      play_text(m.c_str());
      ASSERT_EQ(make_move(&at, m.c_str()), 0);
    }
  }
  free_undo_list();
}

TEST(BookRandom, DamagedBooksAreRefusedOrAnswerOnlyForThePositionAsked) {
  const original_book& o = the_original();
  ASSERT_GT(o.positions.size(), 100u);
  ASSERT_GT(o.lines.size(), 5u);
  book_dir dir;
  watchdog dog(120, "book mutations");
  std::mt19937 rng(15);
  book_rand_seeded = 1;
  std::srand(15);
  int refused = 0, read = 0;
  for (int i = 0; i < 200; ++i) {
    const damaged d = mutate(o, rng);
    dog.set_task("book mutation " + std::to_string(i) + ": " + d.what);
    book_dir::write_text(dir.file("idx"), d.idx);
    book_dir::write_text(dir.file("dat"), d.dat);
    std::remove(dir.file("err.1").c_str());

    int verdict[2];
    for (int writable = 0; writable < 2; ++writable) {
      book_read_only = !writable;
      testing::internal::CaptureStderr();  // the reasons of refusals, also in err.1
      verdict[writable] = init_opening(dir.path.c_str(), dir.path.c_str());
      testing::internal::GetCapturedStderr();
      if (verdict[writable] == 0) {
        search_book(o, d.what, d.dat == o.dat, size_t(4 * i));
        close_opening();
      } else {
        EXPECT_NE(dir.err_log().find("open_files() 0"), std::string::npos) << d.what;
      }
      // Nothing is written, refused or not: play writes no record.
      EXPECT_EQ(book_dir::read_text(dir.file("idx")), d.idx) << d.what << (writable ? " (writable)" : "");
      EXPECT_EQ(book_dir::read_text(dir.file("dat")), d.dat) << d.what << (writable ? " (writable)" : "");
      EXPECT_FALSE(std::filesystem::exists(dir.file("idx.new"))) << d.what;
    }
    book_read_only = 0;
    EXPECT_EQ(verdict[0], verdict[1]) << d.what;
    (verdict[0] == 0 ? read : refused) += 1;
    if (testing::Test::HasFatalFailure()) return;
  }
  // Both outcomes must have been seen, or the mutations test nothing.
  EXPECT_GT(refused, 30);
  EXPECT_GT(read, 30);
}

}  // namespace

namespace {

// Damage the mutations found: the book opens, but the records reached are
// another position's. Each lookup or walk refuses that record by name.
TEST(BookRandom, RecordsOfAnotherPositionAreRefused) {
  const original_book& o = the_original();
  const book_pos start = book_after({}), e4 = book_after({"e2e4"});
  const size_t records = o.dat.size() / DAT_ENTRY_SIZE;
  const struct {
    const char* what;
    bool link;  // else the index entry of 1. e4 is redirected
  } cases[] = {{"index entry names the record of another position", false},
               {"continuation link leads to a record of another position", true}};
  for (const auto& c : cases) {
    book_dir dir;
    std::string idx = o.idx, dat = o.dat;
    if (c.link) {
      // The start record's link, pointed at the last record (a deeper position).
      ASSERT_EQ(dat[48], '!');
      put32(&dat, 49, uint32_t(records - 1));
    } else {
      for (size_t at = IDX_HEADER_SIZE; at < idx.size(); at += IDX_ENTRY_SIZE) {
        if (book_bytes::get64(reinterpret_cast<const unsigned char*>(idx.data()) + at + 8) == e4.key)
          put32(&idx, at, uint32_t(records - 1));
      }
    }
    book_dir::write_text(dir.file("idx"), idx);
    book_dir::write_text(dir.file("dat"), dat);
    ASSERT_EQ(init_opening(dir.path.c_str(), dir.path.c_str()), 0) << c.what;
    dat_entry d;
    if (!c.link) {
      EXPECT_EQ(find_record(&idx_file, &dat_file, &the_idx_header, e4.key, e4.flags, &d), -1) << c.what;
    }
    new_game();
    char text[BOOK_MOVE_TEXT];
    EXPECT_EQ(opening_request(OPN_NEXT_MOVE, text), -1) << c.what;  // 1. e4 or the chain: the start is out of book
    EXPECT_EQ(book_state, BOOK_OUT) << c.what;
    EXPECT_NE(dir.err_log().find("read_record_of() 01 - record " + std::to_string(records - 1) +
                                 " belongs to another position\n"),
              std::string::npos)
        << c.what << "\n" << dir.err_log();
    // An import through the damaged position stops instead of counting its
    // games into another position's record.
    int32_t n = 0;
    EXPECT_EQ(load_root(&dat_file, &cur_dat_entry, &n), 0);
    const int rc = c.link ? walk_next_node(&idx_file, &dat_file, &the_idx_header, &start, &cur_dat_entry, &n, "b2b4", 1)
                          : walk_next_node(&idx_file, &dat_file, &the_idx_header, &start, &cur_dat_entry, &n, "e2e4", 1);
    EXPECT_EQ(rc, -1) << c.what;
    free_undo_list();
    book_read_only = 1;  // what the walk held back is not written
    close_opening();
    book_read_only = 0;
  }
}

}  // namespace
