// Books the coverage-guided fuzzer found, kept as they were written: two
// bytes of idx length (little-endian), idx, then dat. Each is opened for
// reading and for writing and asked the way play asks: every indexed
// position answers with its own record or is refused by name, every move
// offered from the start is legal and stored for the position, and nothing
// is written.
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "book_test_util.h"
#include "engine/engine.h"
#include "tests/support/watchdog.h"

namespace {

struct found_book {
  const char* file;
  int foreign_entries;  // index entries naming a record of another position
};

const found_book found_books[] = {
    {"book-idx-key-bit-flipped.bin", 1},        // one key bit flipped in an entry
    {"book-idx-names-other-record.bin", 6},     // entries pointed at records of other positions
};

struct raw_record {
  uint64_t key;
  uint32_t flags;
  std::set<std::string> moves;  // slot texts of the record itself
};

TEST(BookFuzzFound, RecordsOfAnotherPositionAreRefusedAndPlayStaysInTheBook) {
  watchdog dog(60, "fuzz-found books");
  book_rand_seeded = 1;
  std::srand(15);
  for (const found_book& c : found_books) {
    dog.set_task(c.file);
    const std::string input = book_dir::read_text(fixture_path("fuzz/") + c.file);
    ASSERT_GE(input.size(), 2u) << c.file;
    const auto* u = reinterpret_cast<const unsigned char*>(input.data());
    const size_t idx_len = std::min(size_t(u[0]) | size_t(u[1]) << 8, input.size() - 2);
    const std::string idx = input.substr(2, idx_len), dat = input.substr(2 + idx_len);

    // What the files hold, read without the book code.
    std::map<int32_t, raw_record> records;
    for (size_t at = 0; at + DAT_ENTRY_SIZE <= dat.size(); at += DAT_ENTRY_SIZE) {
      raw_record r{book_bytes::get64(u + 2 + idx_len + at), book_bytes::get32(u + 2 + idx_len + at + 8), {}};
      for (int s = 0; s < DAT_SLOTS; ++s) {
        const char* t = dat.data() + at + 36 + s * DAT_SLOT_SIZE;
        if (t[0] && t[0] != '!') r.moves.emplace(t, strnlen(t, DAT_SLOT_SIZE));
      }
      records[int32_t(at / DAT_ENTRY_SIZE)] = r;
    }
    struct entry {
      int32_t dat_no;
      uint32_t flags;
      uint64_t key;
    };
    std::vector<entry> entries;
    std::set<std::pair<uint64_t, uint32_t>> keys;
    for (size_t at = IDX_HEADER_SIZE; at + IDX_ENTRY_SIZE <= idx.size(); at += IDX_ENTRY_SIZE) {
      const entry e{int32_t(book_bytes::get32(u + 2 + at)), book_bytes::get32(u + 2 + at + 4),
                    book_bytes::get64(u + 2 + at + 8)};
      if (keys.insert({e.key, e.flags}).second) entries.push_back(e);  // a lookup finds the first
    }

    book_dir dir;
    for (int writable = 0; writable < 2; ++writable) {
      const std::string how = std::string(c.file) + (writable ? " (writable)" : " (read only)");
      book_dir::write_text(dir.file("idx"), idx);
      book_dir::write_text(dir.file("dat"), dat);
      std::remove(dir.file("err.1").c_str());
      book_read_only = !writable;
      ASSERT_EQ(init_opening(dir.path.c_str(), dir.path.c_str()), 0) << how;

      int foreign = 0;
      for (const entry& e : entries) {
        dat_entry d;
        const int n = find_record(&idx_file, &dat_file, &the_idx_header, e.key, e.flags, &d);
        const auto r = records.find(e.dat_no);
        ASSERT_TRUE(r != records.end()) << how;
        if (r->second.key == e.key && r->second.flags == e.flags) {
          EXPECT_EQ(n, e.dat_no) << how;
          EXPECT_EQ(d.key, e.key) << how;
          EXPECT_EQ(d.flags, e.flags) << how;
        } else {
          ++foreign;
          EXPECT_EQ(n, -1) << how << ": entry naming record " << e.dat_no;
          EXPECT_NE(dir.err_log().find("read_record_of() 01 - record " + std::to_string(e.dat_no) +
                                       " belongs to another position\n"),
                    std::string::npos)
              << how << "\n" << dir.err_log();
        }
      }
      EXPECT_EQ(foreign, c.foreign_entries) << how;

      // Play from the start: each offered move legal and one of those stored
      // in the record of the position reached, or out of book.
      new_game();
      book_pos at;
      book_init_pos(&at);
      for (int ply = 0; ply < 8 && book_state != BOOK_OUT; ++ply) {
        char text[BOOK_MOVE_TEXT] = "junk";
        if (opening_request(OPN_NEXT_MOVE, text) < 0) {
          EXPECT_STREQ(text, "") << how;
          break;
        }
        const move_word m = str2move(text);
        ASSERT_NE(m, 0u) << how << ": offered " << text;
        bool stored = false;
        for (const auto& [no, r] : records)
          stored |= r.key == at.key && r.flags == at.flags && r.moves.count(text);
        EXPECT_TRUE(stored) << how << ": offered " << text << " at ply " << ply;
        playmove(m, 0, 0);
        ASSERT_EQ(make_move(&at, text), 0) << how;
      }
      free_undo_list();
      close_opening();
      book_read_only = 0;
      EXPECT_EQ(book_dir::read_text(dir.file("idx")), idx) << how;
      EXPECT_EQ(book_dir::read_text(dir.file("dat")), dat) << how;
    }
  }
}

}  // namespace
