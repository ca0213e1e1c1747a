// The probing kit over the Gaviota library: registration, find table, file
// test, index and probe, and files it must not trust.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "egtb/egtb.h"
#include "egtb_test_support.h"
#include "tests/support/fixtures.h"

namespace {

struct counts_of {
  int c[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};
// "QR" for White, "P" for Black -> the ten counts.
counts_of material(const char* white, const char* black) {
  counts_of m;
  const char* order = "PNBRQ";
  for (int side = 0; side < 2; ++side)
    for (const char* p = side ? black : white; *p; ++p) m.c[5 * side + int(std::strchr(order, *p) - order)] += 1;
  return m;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write_file(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

void begin_capture() {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
}
// What the kit reported: on standard error, never on standard output,
// which belongs to the protocol.
std::string end_capture() {
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  return testing::internal::GetCapturedStderr();
}

int probe_fen(const char* fen, int ep = TB_NO_EP) {
  int moves = 0;
  int r = egtb_probe_moves(setup_fen(fen), ep, &moves);
  return r == TB_ANSWERED ? moves : r == TB_NOT_ANSWERED ? TB_NO_VALUE : -TB_NO_VALUE;
}

class Kit : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(tbkit_init(TEST_TABLES), 4); }
};

TEST_F(Kit, PathListSplitsAtAllThreeSeparators) {
  std::string list = std::string("/no/such/dir,") + TEST_TABLES + ";:/neither";
  EXPECT_EQ(tbkit_init(list.c_str()), 4);
  EXPECT_EQ(tbkit_init("/no/such/dir"), 0);
  EXPECT_EQ(tbkit_init(""), 0);
  EXPECT_EQ(tbkit_find_table(material("Q", "").c), 0);
}

TEST_F(Kit, FindTableByMaterialEitherWayRound) {
  int kqk = tbkit_find_table(material("Q", "").c);
  ASSERT_GT(kqk, 0);
  EXPECT_STREQ(tbkit_table_name(kqk), "kqk");
  EXPECT_EQ(tbkit_find_table(material("", "Q").c), -kqk);

  int kqkr = tbkit_find_table(material("Q", "R").c);
  ASSERT_GT(kqkr, 0);
  EXPECT_STREQ(tbkit_table_name(kqkr), "kqkr");
  EXPECT_EQ(tbkit_find_table(material("R", "Q").c), -kqkr);

  int kbnk = tbkit_find_table(material("NB", "").c);
  EXPECT_GT(kbnk, 0);
  EXPECT_STREQ(tbkit_table_name(kbnk), "kbnk");
  // Equal material on both sides is found as it stands.
  EXPECT_GT(tbkit_find_table(material("P", "P").c), 0);

  EXPECT_EQ(tbkit_find_table(material("", "").c), 0);            // bare kings
  EXPECT_EQ(tbkit_find_table(material("QR", "R").c), 0);         // no 5-men tables here
  EXPECT_EQ(tbkit_find_table(material("QQQQQQQQ", "").c), 0);
  counts_of bad = material("Q", "");
  bad.c[3] = -1;
  EXPECT_EQ(tbkit_find_table(bad.c), 0);
}

TEST_F(Kit, FileTest) {
  int kqk = tbkit_find_table(material("Q", "").c);
  EXPECT_TRUE(tbkit_file_present(kqk, WHT));
  EXPECT_TRUE(tbkit_file_present(kqk, BLK));
  EXPECT_FALSE(tbkit_file_present(0, WHT));
  EXPECT_FALSE(tbkit_file_present(TB_MAX_TABLES + 1, WHT));
  EXPECT_FALSE(tbkit_file_present(kqk, 2));
}

TEST_F(Kit, CacheBelow56BytesRefused) {
  static char buffer[4096];
  EXPECT_EQ(tbkit_set_cache(buffer, 55), 0);
  EXPECT_EQ(tbkit_set_cache(nullptr, 4096), 0);
  EXPECT_EQ(tbkit_set_cache(buffer, 56), 1);
  // The library works with the smallest cache too.
  EXPECT_EQ(probe_fen("k7/8/1K6/8/8/8/8/7R w - - 0 1"), 1);
  EXPECT_EQ(tbkit_set_cache(buffer, sizeof buffer), 1);
}

TEST_F(Kit, IndexConsumesTheListsAndMirrorsForExchangedColours) {
  // Black's queen against White's rook: the kqkr table with the
  // colours exchanged, Black's list first and the ranks mirrored.
  int32_t *white, *black;
  tb_counters counts;
  egtb_build_lists(&white, &black, counts, setup_fen("8/8/3k4/8/1q6/8/8/K6R b - - 0 1"));
  int table = tbkit_find_table(counts);
  ASSERT_LT(table, 0);
  uint64_t exchanged = tbkit_index_fn(-table, WHT)(-table, black, white, TB_NO_EP, 1);
  EXPECT_EQ(black[1], 0);  // handed out
  EXPECT_NE(black[0], 0);  // the king is read, not handed out
  EXPECT_EQ(white[1], 0);

  // The same position as White sees it: the same squares, flag clear.
  egtb_build_lists(&white, &black, counts, setup_fen("k6r/8/8/1Q6/8/3K4/8/8 w - - 0 1"));
  ASSERT_EQ(tbkit_find_table(counts), -table);
  uint64_t direct = IndCalcW(-table, white, black, TB_NO_EP, 0);
  EXPECT_EQ(exchanged & ~(uint64_t{1} << 43), direct);
  EXPECT_NE(exchanged, direct);
  EXPECT_EQ(L_TbtProbeTable(-table, WHT, exchanged), L_TbtProbeTable(-table, WHT, direct));
}

TEST_F(Kit, ProbeAnswersInTheKitsForm) {
  int krk = tbkit_find_table(material("R", "").c);
  auto index_of = [&](const char* fen) {
    int32_t *white, *black;
    tb_counters counts;
    egtb_build_lists(&white, &black, counts, setup_fen(fen));
    return IndCalcW(krk, white, black, TB_NO_EP, 0);
  };
  EXPECT_EQ(L_TbtProbeTable(krk, WHT, index_of("k7/8/1K6/8/8/8/8/7R w - - 0 1")), 32767 - 1);  // mates in 1
  EXPECT_EQ(L_TbtProbeTable(krk, BLK, index_of("k7/8/1K6/8/8/8/8/7R b - - 0 1")), 1 - 32767);  // mated in 1
  EXPECT_EQ(L_TbtProbeTable(krk, BLK, index_of("k7/8/K7/8/8/8/8/1R6 b - - 0 1")), 0);          // stalemate
  // Black to move already mated: no value, not "mated in 0".
  EXPECT_EQ(L_TbtProbeTable(krk, BLK, index_of("R6k/8/6K1/8/8/8/8/8 b - - 0 1")), TB_NO_VALUE);
  // Black in check with White to move: an impossible position.
  EXPECT_EQ(L_TbtProbeTable(krk, WHT, index_of("R6k/8/6K1/8/8/8/8/8 w - - 0 1")), TB_NO_VALUE);
  EXPECT_EQ(L_TbtProbeTable(0, WHT, 0), TB_NO_VALUE);
  EXPECT_EQ(L_TbtProbeTable(krk, 2, 0), TB_NO_VALUE);
  EXPECT_EQ(L_TbtProbeTable(krk, WHT, ~uint64_t{0}), TB_NO_VALUE);  // en-passant field out of range
}

TEST(KitFiles, BrokenFilesAreReportedAndNeverProbed) {
  temp_dir dir;
  dir.link_table("kqk.gtb.cp4");
  dir.link_table("krk.gtb.cp4");
  std::string kpk = read_file(std::string(TEST_TABLES) + "/kpk.gtb.cp4");
  ASSERT_GT(kpk.size(), 3000u);
  write_file(dir.file("kpk.gtb.cp4"), kpk.substr(0, 2000));  // truncated
  std::string kqkr = read_file(std::string(TEST_TABLES) + "/kqkr.gtb.cp4");
  std::mt19937 rng(7);
  for (size_t i = 0; i < 400; ++i) kqkr[i] = char(rng());  // header destroyed
  write_file(dir.file("kqkr.gtb.cp4"), kqkr);
  ASSERT_EQ(symlink("/no/such/file", dir.file("kbk.gtb.cp4").c_str()), 0);  // unreadable

  begin_capture();
  int men = tbkit_init(dir.path.c_str());
  std::string out = end_capture();
  EXPECT_EQ(men, 3);  // the broken 4-men table does not count
  EXPECT_NE(out.find("*** Read from " + dir.file("kpk.gtb.cp4") + " failed\n"), std::string::npos) << out;
  EXPECT_NE(out.find("*** Read from " + dir.file("kqkr.gtb.cp4") + " failed\n"), std::string::npos) << out;
  EXPECT_NE(out.find("*** Read from " + dir.file("kbk.gtb.cp4") + " failed\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("kqk.gtb"), std::string::npos) << out;

  int id = tbkit_find_table(material("P", "").c);
  ASSERT_GT(id, 0);
  EXPECT_FALSE(tbkit_file_present(id, WHT));
  // Probing it anyway answers no value instead of crashing in the library.
  EXPECT_EQ(probe_fen("4k3/8/4K3/4P3/8/8/8/8 w - - 0 1"), -TB_NO_VALUE);
  int32_t *white, *black;
  tb_counters counts;
  egtb_build_lists(&white, &black, counts, setup_fen("4k3/8/4K3/4P3/8/8/8/8 w - - 0 1"));
  EXPECT_EQ(L_TbtProbeTable(id, WHT, IndCalcW(id, white, black, TB_NO_EP, 0)), TB_NO_VALUE);
  // The sound tables still answer.
  EXPECT_EQ(probe_fen("k7/8/1K6/8/8/8/8/7R w - - 0 1"), 1);
}

TEST(KitFiles, FileFailingInsideTheLibraryAnswersNoValueFromThenOn) {
  // Sound block table, blocks of noise: only the library can tell.
  temp_dir dir;
  dir.link_table("krk.gtb.cp4");
  dir.link_table("kqkr.gtb.cp4");
  std::string kqk = read_file(std::string(TEST_TABLES) + "/kqk.gtb.cp4");
  uint32_t data_start = uint8_t(kqk[0x20]) | uint8_t(kqk[0x21]) << 8;
  std::mt19937 rng(11);
  for (size_t i = data_start; i < kqk.size(); ++i) kqk[i] = char(rng());
  write_file(dir.file("kqk.gtb.cp4"), kqk);

  begin_capture();
  EXPECT_EQ(tbkit_init(dir.path.c_str()), 4);
  EXPECT_EQ(end_capture(), "");
  int id = tbkit_find_table(material("Q", "").c);
  EXPECT_TRUE(tbkit_file_present(id, WHT));

  begin_capture();
  EXPECT_EQ(probe_fen("7k/8/6K1/8/8/8/8/1Q6 w - - 0 1"), TB_NO_VALUE);
  EXPECT_EQ(end_capture(), "*** Read from " + dir.file("kqk.gtb.cp4") + " failed\n");
  EXPECT_FALSE(tbkit_file_present(id, WHT));
  begin_capture();
  EXPECT_EQ(probe_fen("7k/8/6K1/8/8/8/8/1Q6 b - - 0 1"), -TB_NO_VALUE);  // not probed again
  EXPECT_EQ(end_capture(), "");
  EXPECT_EQ(probe_fen("k7/8/1K6/8/8/8/8/7R w - - 0 1"), 1);
}

TEST(KitFiles, EnPassantNeedsTheTableLeftAfterTheCapture) {
  temp_dir dir;
  dir.link_table("kpkp.gtb.cp4");
  ASSERT_EQ(tbkit_init(dir.path.c_str()), 4);
  const char* fen = "7k/8/8/3pP3/8/8/8/K7 w - d6 0 1";
  begin_capture();
  EXPECT_EQ(probe_fen(fen, egtb_ep_square(setup_fen(fen))), TB_NO_VALUE);  // kpk is missing
  EXPECT_EQ(end_capture(), "");
  EXPECT_EQ(probe_fen(fen), 0);  // the table itself is still good
}

TEST(KitFiles, SchemeMostFilesUse) {
  temp_dir dir;
  dir.link_table("kqk.gtb.cp4");
  dir.link_table("krk.gtb.cp4");
  write_file(dir.file("kqkq.gtb.cp1"), "not a table");
  write_file(dir.file("kqkr.gtb"), "");
  write_file(dir.file("notes.txt"), "");
  write_file(dir.file("kxk.gtb.cp4"), "");
  begin_capture();
  EXPECT_EQ(tbkit_init(dir.path.c_str()), 3);
  EXPECT_EQ(end_capture(), "");
  EXPECT_EQ(tbkit_find_table(material("Q", "Q").c), 0);
  EXPECT_GT(tbkit_find_table(material("R", "").c), 0);
}

}  // namespace

namespace {

TEST(KitFiles, BrokenFileInAnEarlierFolderIsNotProbed) {
  // The library opens the first file of a name on its path, so the broken
  // one stays in charge of its table, and must never reach the library.
  temp_dir broken, sound;
  write_file(broken.file("kqk.gtb.cp4"), std::string(100, 'x'));
  sound.link_table("kqk.gtb.cp4");
  sound.link_table("kqkq.gtb.cp4");
  std::string list = broken.path + ":" + sound.path;
  begin_capture();
  EXPECT_EQ(tbkit_init(list.c_str()), 4);
  EXPECT_EQ(end_capture(), "*** Read from " + broken.file("kqk.gtb.cp4") + " failed\n");
  int id = tbkit_find_table(material("Q", "").c);
  EXPECT_FALSE(tbkit_file_present(id, WHT));
  EXPECT_EQ(probe_fen("7k/8/6K1/8/8/8/8/1Q6 w - - 0 1"), -TB_NO_VALUE);
  EXPECT_EQ(probe_fen("7k/8/6K1/8/8/8/8/1Q6 w - - 0 1", 0), -TB_NO_VALUE);
  int kqkq = probe_fen("7k/8/6K1/8/8/8/q7/1Q6 w - - 0 1");  // the sound table still answers
  EXPECT_NE(kqkq, TB_NO_VALUE);
  EXPECT_NE(kqkq, -TB_NO_VALUE);
}

}  // namespace
