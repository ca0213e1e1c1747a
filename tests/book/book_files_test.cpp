/*
 * Checks the two book files down to their bytes: what a new book writes, how records and
 * continuation records hold moves and counts, and which kinds of damage make an opening refuse the
 * book. open_book opens both files of a directory and keeps a cursor, the current record and its
 * number, which walk moves from a position's record to that of its successor. A test therefore
 * calls load_root before it starts another line from the initial position. Inner braces end the
 * life of an open_book, so that the files are closed before their bytes are compared.
 */
#include <cstring>
#include <filesystem>
#include <string>

#include "book_test_util.h"

namespace {

// Each byte goes through uint8_t first, since a plain char of 0x80 or more may be negative and
// would spread ones over the higher bits. The bytes FE FF FF FF give 0xFFFFFFFE. The string must
// hold four bytes from at on.
uint32_t le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
uint64_t le64(const std::string& s, size_t at) { return uint64_t(le32(s, at)) | uint64_t(le32(s, at + 4)) << 32; }

// Declare it after its book_dir, so that the book is closed before the directory object is
// destroyed. The streams and the record mean something only while rc is 0.
struct open_book {
  idx_stream idx;
  dat_stream dat;
  idx_header header{};
  dat_entry record{};
  int32_t record_no = -1;
  int rc;
  explicit open_book(const book_dir& d) {
    rc = open_files(d.path.c_str(), d.path.c_str(), &idx, &dat, &header, &record, &record_no);
  }
  ~open_book() { close(); }
  void close() {
    // After a refused opening close_files is not called, so a test of a refusal sees the files as
    // open_files left them.
    if (rc == 0 && idx.file) close_files(&idx, &dat, &header);
  }
  // One game move from the position p, from the record of p.
  int walk(const book_pos& p, const char* move, int result) {
    // The record and its number are changed in place to those of the position after the move,
    // while p stays as it is: the caller must follow with make_move on p before the next walk.
    return walk_next_node(&idx, &dat, &header, &p, &record, &record_no, move, result);
  }
  int32_t find(const book_pos& p) { return find_position(&idx, &header, p.key, p.flags); }
  dat_entry read(int32_t n) {
    dat_entry d{};
    EXPECT_EQ(read_dat_entry(&dat, uint32_t(n), &d), 0);
    return d;
  }
};

TEST(BookFiles, ANewBookHoldsTheInitialPositionWithLittleEndianLayouts) {
  book_dir dir;
  book_pos start = book_after({});
  {
    open_book b(dir);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.record_no, 0);
    EXPECT_EQ(b.header.count, 1);
    // Until closing, the new index lives in the work copy and "idx" stays
    // empty: a run killed now leaves a book to start again.
    EXPECT_EQ(book_dir::read_text(dir.file("idx")).size(), 0u);
    std::string work = book_dir::read_text(dir.file("idx.new"));
    ASSERT_EQ(work.size(), 32u);
    EXPECT_EQ(le32(work, 0), 0u);  // the header's count is written at closing
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("idx.new")));
  std::string idx = book_dir::read_text(dir.file("idx"));
  std::string dat = book_dir::read_text(dir.file("dat"));
  // A header of 16 bytes and one entry of 16: record number, flags and the 8-byte key.
  ASSERT_EQ(idx.size(), 32u);
  EXPECT_EQ(le32(idx, 0), 1u);
  EXPECT_EQ(le32(idx, 4), 16u);
  EXPECT_EQ(le32(idx, 8), 0u);
  EXPECT_EQ(le32(idx, 12), 0u);
  EXPECT_EQ(le32(idx, 16), 0u);  // record 0
  EXPECT_EQ(le32(idx, 20), 0u);  // flags
  EXPECT_EQ(le64(idx, 24), start.key);
  // The key takes 8 bytes; the other 48 are zero, as the initial position has no flags, results or
  // moves yet.
  ASSERT_EQ(dat.size(), 56u);
  EXPECT_EQ(le64(dat, 0), start.key);
  EXPECT_EQ(dat.substr(8), std::string(48, '\0'));
}

TEST(BookFiles, RecordBytesFollowTheLayout) {
  dat_entry d{};
  d.key = 0x0102030405060708ull;
  d.flags = 0x11223344;
  d.white_wins = 5;
  d.black_wins = -2;
  d.draws = 7;
  std::strcpy(d.moves[0], "e2e4");
  std::strcpy(d.moves[1], "e7e8Q");
  set_dat_link(&d, 0x0A0B0C0D);
  unsigned char b[DAT_ENTRY_SIZE];
  encode_dat_entry(&d, b);
  // The first 24 bytes: the key from its low byte up, the flags, then three signed counts, where
  // -2 becomes FE FF FF FF.
  const unsigned char expect_head[] = {8, 7, 6, 5, 4, 3, 2, 1, 0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b, expect_head, sizeof expect_head), 0);
  // Three slots of six bytes start at 36: e2e4 at 36, e7e8Q at 42, and at 48 the mark '!' with the
  // four bytes of the link, low byte first. Three zero bytes fill the record up to 56.
  EXPECT_EQ(std::memcmp(b + 36, "e2e4\0\0e7e8Q\0!\x0D\x0C\x0B\x0A\0\0\0", 20), 0);
  dat_entry back;
  decode_dat_entry(b, &back);
  EXPECT_EQ(dat_link(&back), 0x0A0B0C0D);
  // back starts uninitialised, so comparing the whole structs passes only if decoding sets every
  // byte.
  EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
}

// Records without an index are a damaged book (an index lost), not a new
// one: refused, and the records are kept. Two empty files are a new book.
TEST(BookFiles, AnEmptyIndexBesideRecordsIsRefusedNotOverwritten) {
  book_dir dir;
  book_dir::write_text(dir.file("idx"), "");
  // Two whole records of 56 bytes, so the length of dat alone gives no cause for a refusal.
  const std::string old_dat = std::string(56, 'x') + std::string(56, 'y');
  book_dir::write_text(dir.file("dat"), old_dat);
  {
    open_book b(dir);
    EXPECT_EQ(b.rc, -1);
  }
  EXPECT_NE(dir.err_log().find("book refused: idx is empty but dat holds 112 bytes"), std::string::npos) << dir.err_log();
  EXPECT_EQ(book_dir::read_text(dir.file("dat")), old_dat);
  EXPECT_EQ(book_dir::read_text(dir.file("idx")), "");

  book_dir::write_text(dir.file("dat"), "");
  {
    open_book b(dir);
    EXPECT_EQ(b.rc, 0);
  }
  EXPECT_EQ(le64(book_dir::read_text(dir.file("dat")), 0), book_after({}).key);
}

TEST(BookFiles, StoresMovesCountsAndContinuationRecords) {
  book_dir dir;
  const book_pos start = book_after({});
  open_book b(dir);
  ASSERT_EQ(b.rc, 0);
  // Beside a link a record has room for two moves, so the third one, c2c4, must go into a
  // continuation record.
  const char* firsts[] = {"e2e4", "d2d4", "c2c4", "g1f3", "b2b3"};
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(load_root(&b.dat, &b.record, &b.record_no), 0);
    ASSERT_EQ(b.walk(start, firsts[i], i % 2 ? -1 : 1), 0) << firsts[i];
  }
  EXPECT_EQ(stored_moves(&b.dat, 0), (std::vector<std::string>{"e2e4", "d2d4", "c2c4", "g1f3", "b2b3"}));
  dat_entry root = b.read(0);
  // A '!' in the last slot means that the moves go on in the linked record, which repeats the key
  // of the first.
  ASSERT_EQ(root.moves[2][0], '!');
  dat_entry cont = b.read(dat_link(&root));
  EXPECT_EQ(cont.key, start.key);
  EXPECT_STREQ(cont.moves[0], "c2c4");

  // The same move again: no new slot, one more game in the child.
  ASSERT_EQ(load_root(&b.dat, &b.record, &b.record_no), 0);
  ASSERT_EQ(b.walk(start, "e2e4", 0), 0);
  EXPECT_EQ(stored_moves(&b.dat, 0).size(), 5u);
  // A result is counted in the record reached, not in the one left. e2e4 came with result 1 in the
  // loop and 0 just now, so its record has one white win and one draw.
  const int32_t e4 = b.find(book_after({"e2e4"}));
  EXPECT_EQ(e4, b.record_no);
  dat_entry child = b.read(e4);
  EXPECT_EQ(child.white_wins, 1);
  EXPECT_EQ(child.draws, 1);
  EXPECT_EQ(child.black_wins, 0);
  EXPECT_EQ(b.read(0).white_wins, 0);  // the root counts only returns to it

  // A transposition keeps the child's record and adds the move to the parent.
  book_pos p = start;
  ASSERT_EQ(load_root(&b.dat, &b.record, &b.record_no), 0);
  for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8"}) {
    ASSERT_EQ(b.walk(p, m, -1), 0);
    make_move(&p, m);
  }
  const book_pos after_nf6 = book_after({"g1f3", "g8f6"});
  ASSERT_EQ(load_root(&b.dat, &b.record, &b.record_no), 0);
  book_pos q = start;
  // The first four moves lead back to the initial position, the last two to the position after
  // g8f6. Together with the loop above, record 0 and the record after g8f6 each get two black
  // wins.
  for (const char* m : {"b1c3", "b8c6", "c3b1", "c6b8", "g1f3", "g8f6"}) {
    ASSERT_EQ(b.walk(q, m, -1), 0);
    make_move(&q, m);
  }
  const int32_t nf6 = b.find(after_nf6);
  EXPECT_EQ(b.record_no, nf6);
  EXPECT_EQ(b.read(nf6).black_wins, 2);
  // Each game came back to the initial position once (flags differ: none).
  EXPECT_EQ(b.read(0).black_wins, 2);
}

TEST(BookFiles, AnIndexWithCountOneAndSortedZeroFindsEntryZero) {
  book_dir dir;
  { open_book b(dir); }
  open_book b(dir);
  ASSERT_EQ(b.rc, 0);
  EXPECT_EQ(b.header.count, 1);
  EXPECT_EQ(b.header.sorted, 0);
  // The sorted count is 0, so entry 0 lies outside the sorted front and must still be found. Its
  // record number 0 is a valid answer, distinct from BOOK_NOT_FOUND.
  EXPECT_EQ(b.find(book_after({})), 0);
  EXPECT_EQ(b.find(book_after({"e2e4"})), BOOK_NOT_FOUND);
}

// A book of a few records, then damaged in one way each: refused, with the
// files left exactly as they were.
TEST(BookFiles, DamagedBooksAreRefusedAndLeftUntouched) {
  book_dir good;
  {
    open_book b(good);
    book_pos p = book_after({});
    for (const char* m : {"e2e4", "e7e5", "g1f3"}) {
      ASSERT_EQ(b.walk(p, m, 1), 0);
      make_move(&p, m);
    }
  }
  const std::string idx0 = book_dir::read_text(good.file("idx"));
  const std::string dat0 = book_dir::read_text(good.file("dat"));
  // The initial position and three moves make four entries, for records 0 to 3.
  ASSERT_EQ(idx0.size(), 16u + 4 * 16);
  // The string is taken by value, so each case gets a changed copy and idx0 stays intact for the
  // next one.
  auto set32 = [](std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
    return s;
  };
  std::string swapped = idx0;  // entries 1 and 2 exchanged under a sorted count of 4
  // Entry n starts at 16 + 16n: entry 1 at 32, entry 2 at 48. Both pieces are copied from idx0, so
  // the first replacement does not spoil the second.
  swapped.replace(32, 16, idx0.substr(48, 16));
  swapped.replace(48, 16, idx0.substr(32, 16));
  // Each message names the check that must catch the damage. With 80 bytes of idx, (80 - 16) / 16
  // = 4 entries contradict a count of 5; with 56 bytes cut from dat, records 0 to 2 remain while
  // an entry still names record 3.
  const struct {
    const char* what;
    std::string idx, dat, message;
  } cases[] = {
      {"count too high", set32(idx0, 0, 5), dat0, "header counts 5 entries, the file holds 4"},
      {"truncated entry", idx0.substr(0, idx0.size() - 3), dat0, "idx ends inside an entry"},
      {"truncated header", idx0.substr(0, 10), dat0, "shorter than its header"},
      {"truncated record", idx0, dat0.substr(0, dat0.size() - 1), "dat ends inside a record"},
      {"record beyond dat", idx0, dat0.substr(0, dat0.size() - 56), "names record 3, dat holds 3"},
      {"interrupted sort", set32(idx0, 12, 0xFFFFFFFF), dat0, "index sort was interrupted"},
      {"sorted beyond count", set32(idx0, 12, 9), dat0, "more sorted entries"},
      {"bad first", set32(idx0, 4, 32), dat0, "header is damaged"},
      {"front out of order", set32(swapped, 12, 4), dat0, "out of key order"},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so that a message found in the log cannot come from an
    // earlier one.
    book_dir dir;
    book_dir::write_text(dir.file("idx"), c.idx);
    book_dir::write_text(dir.file("dat"), c.dat);
    {
      open_book b(dir);
      EXPECT_EQ(b.rc, -1) << c.what;
    }
    EXPECT_NE(dir.err_log().find("open_files() 05 - book refused: "), std::string::npos) << c.what;
    EXPECT_NE(dir.err_log().find(c.message), std::string::npos) << c.what << "\n" << dir.err_log();
    EXPECT_EQ(book_dir::read_text(dir.file("idx")), c.idx) << c.what;
    EXPECT_EQ(book_dir::read_text(dir.file("dat")), c.dat) << c.what;
  }
}

TEST(BookFiles, ABookWhoseInitialPositionIsNotRecordZeroIsRefused) {
  book_dir dir;
  {
    open_book b(dir);
    book_pos p = book_after({});
    ASSERT_EQ(b.walk(p, "e2e4", 1), 0);
  }
  // The entry's record number is its first field, low byte first, at byte 16 right after the
  // header. Record 1 exists thanks to the walk, so the number is within dat and only the check of
  // the initial position can refuse it.
  std::string idx = book_dir::read_text(dir.file("idx"));
  // Point the initial position's entry at record 1.
  idx[16] = 1;
  book_dir::write_text(dir.file("idx"), idx);
  open_book b(dir);
  EXPECT_EQ(b.rc, -1);
  EXPECT_NE(dir.err_log().find("open_files() 03\n"), std::string::npos);
}

TEST(BookFiles, ReadsBeyondTheLastRecordFail) {
  book_dir dir;
  open_book b(dir);
  dat_entry d;
  // A new book holds record 0 alone, so 1 is the first number past the end.
  EXPECT_EQ(read_dat_entry(&b.dat, 1, &d), -1);
  EXPECT_NE(dir.err_log().find("read_dat_entry() 01\n"), std::string::npos);
}

TEST(BookFiles, OverlongDirectoryNamesAreRefused) {
  book_dir dir;
  std::string longdir(1100, 'a');
  idx_stream idx;
  dat_stream dat;
  idx_header h;
  dat_entry r;
  int32_t n;
  // After the refusal only the return value and the log are looked at; the streams and records
  // passed in are neither read nor closed.
  EXPECT_EQ(open_files(longdir.c_str(), dir.path.c_str(), &idx, &dat, &h, &r, &n), -1);
  EXPECT_NE(dir.err_log().find("open_files() 04"), std::string::npos);
}

TEST(BookFiles, ContinuationLinksThatLeadBackwardsAreRefused) {
  book_dir dir;
  open_book b(dir);
  dat_entry d = b.read(0);
  std::strcpy(d.moves[0], "e2e4");
  std::strcpy(d.moves[1], "d2d4");
  set_dat_link(&d, 0);  // a loop onto itself
  ASSERT_EQ(write_dat_entry(&b.dat, 0, &d), 0);
  dat_entry prev;
  // The search starts in record 0, whose two moves are not c2c4, so it has to follow the link. The
  // link names the same record, and the search must fail instead of going round for ever.
  int32_t prev_no, n = 0;
  int slot;
  EXPECT_EQ(find_move_in_position(&b.dat, "c2c4", &d, &n, &prev, &prev_no, &slot), -1);
}

}  // namespace
