// Seeded random FEN texts: mutations of valid FENs and plain random bytes.
// A text is either refused with a reason and the slot left as it was, or
// accepted as a position the engine can play from: consistent fields, the
// side not to move not in check, a text form that reads back the same, and
// moves that make and unmake cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "board/derive.h"
#include "engine/setup.h"
#include "engine/text.h"
#include "engine/game_history.h"
#include "movegen/perft.h"
#include "tests/support/fixtures.h"
#include "tests/support/watchdog.h"

namespace {

const char* const valid_fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "rnbqkbnr/ppp1pppp/8/2Pp4/8/8/PP1PPPPP/RNBQKBNR w KQkq d6 0 3",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r3k2r/8/8/8/8/8/8/R3K2R b Kq - 0 1",
    "4k3/1P6/8/8/8/8/6p1/4K3 w - -",
    "8/8/8/3k4/8/8/8/4K2R w K -",
    "1k6/8/8/8/8/8/8/QQQQKQQQ b - - 0 1",
};

// A record the parser never writes, to see that a refusal leaves the slot.
test_position sentinel_record() {
  test_position r{};
  for (int i = 0; i < 64; ++i) r.board[i] = char('!' + i);
  r.side = 7;
  r.prev_move = 0xdeadbeef;
  r.check = 0x1234;
  r.pflg = 0x5555;
  return r;
}

bool same_record(const test_position& a, const test_position& b) {
  return std::memcmp(a.board, b.board, sizeof a.board) == 0 && a.side == b.side && a.prev_move == b.prev_move &&
         a.check == b.check && a.pflg == b.pflg;
}

std::vector<std::string> fields_of(const std::string& fen) {
  std::vector<std::string> out(1);
  for (char c : fen) {
    if (c == ' ') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

std::string join(const std::vector<std::string>& f) {
  std::string s;
  for (size_t i = 0; i < f.size(); ++i) s += (i ? " " : "") + f[i];
  return s;
}

std::string mutate(std::mt19937& rng, std::string s) {
  auto pick = [&](size_t n) { return n ? size_t(rng() % n) : size_t(0); };
  const int rounds = 1 + int(rng() % 3);
  for (int r = 0; r < rounds; ++r) {
    switch (rng() % 12) {
      case 0:  // a byte replaced by any byte but NUL
        if (!s.empty()) s[pick(s.size())] = char(1 + rng() % 255);
        break;
      case 1:  // a byte of the FEN alphabet inserted
      {
        static const char alpha[] = "KQRBNPkqrbnp12345678/ -wbacdefgh";
        s.insert(s.begin() + long(pick(s.size() + 1)), alpha[rng() % (sizeof alpha - 1)]);
        break;
      }
      case 2:  // a byte deleted
        if (!s.empty()) s.erase(pick(s.size()), 1);
        break;
      case 3: {  // two fields swapped
        auto f = fields_of(s);
        if (f.size() > 1) std::swap(f[pick(f.size())], f[pick(f.size())]);
        s = join(f);
        break;
      }
      case 4: {  // a digit changed
        std::vector<size_t> digits;
        for (size_t i = 0; i < s.size(); ++i)
          if (s[i] >= '0' && s[i] <= '9') digits.push_back(i);
        if (!digits.empty()) s[digits[pick(digits.size())]] = char('0' + rng() % 10);
        break;
      }
      case 5: {  // a rank duplicated or removed
        auto f = fields_of(s);
        std::vector<std::string> ranks(1);
        for (char c : f[0]) {
          if (c == '/') ranks.emplace_back();
          else ranks.back() += c;
        }
        const size_t i = pick(ranks.size());
        if (rng() & 1) ranks.insert(ranks.begin() + long(i), ranks[i]);
        else ranks.erase(ranks.begin() + long(i));
        std::string placement;
        for (size_t k = 0; k < ranks.size(); ++k) placement += (k ? "/" : "") + ranks[k];
        f[0] = placement;
        s = join(f);
        break;
      }
      case 6:  // cut
        s.resize(pick(s.size() + 1));
        break;
      case 7:  // a high byte
        s.insert(s.begin() + long(pick(s.size() + 1)), char(0x80 + rng() % 128));
        break;
      case 8:  // a long tail
        s += std::string(50 + rng() % 300, "8/ -"[rng() % 4]);
        break;
      case 9:  // two bytes exchanged
        if (s.size() > 1) std::swap(s[pick(s.size())], s[pick(s.size())]);
        break;
      case 10: {  // a piece letter replaced by another
        static const char pieces[] = "KQRBNPkqrbnp";
        std::vector<size_t> at;
        for (size_t i = 0; i < s.size() && s[i] != ' '; ++i)
          if (std::strchr(pieces, s[i])) at.push_back(i);
        if (!at.empty()) s[at[pick(at.size())]] = pieces[rng() % 12];
        break;
      }
      default: {  // the side, castling or en-passant field rewritten
        auto f = fields_of(s);
        static const char* const sides[] = {"w", "b"};
        static const char* const castling[] = {"-", "K", "Qk", "KQkq", "kq", "q"};
        const size_t which = 1 + pick(3);
        if (which < f.size()) {
          if (which == 1) f[1] = sides[rng() % 2];
          if (which == 2) f[2] = castling[rng() % 6];
          if (which == 3) f[3] = std::string(1, char('a' + rng() % 8)) + "36"[rng() % 2];
        }
        s = join(f);
        break;
      }
    }
  }
  return s;
}

std::string random_bytes(std::mt19937& rng) {
  std::string s(rng() % 140, '\0');
  for (char& c : s) c = char(1 + rng() % 255);
  return s;
}

bool root_lists_empty() { return root_lists.cntCP1 == 0 && root_lists.cntCP2 == 0 && root_lists.cntNCP == 0; }

// Checks one text; returns 1 when it was accepted as the game position.
int check_text(const std::string& text, int perft_depth) {
  const test_position sentinel = sentinel_record();
  test_positions[FEN_SLOT] = sentinel;
  const char* why = nullptr;
  const int rc = parse_fen(text.c_str(), FEN_SLOT, &why);
  if (rc != 0) {
    EXPECT_EQ(rc, -1) << text;
    EXPECT_TRUE(why && *why) << "refused without a reason: " << text;
    EXPECT_TRUE(same_record(test_positions[FEN_SLOT], sentinel)) << "slot changed by refused " << text;
    return 0;
  }
  const test_position accepted = test_positions[FEN_SLOT];
  load_board_string(&accepted);
  position* pos = &the_position;
  const char* bad = check_position_invariants(pos);
  EXPECT_EQ(bad, nullptr) << text << ": " << bad;
  if (bad) return 0;

  // The full text form reads back as the same record, the short one as the
  // same placement and side.
  char full[128];
  perft_fen(pos, full, sizeof full);
  char shortform[FEN_TEXT_MAX];
  pos2fen(shortform, pos);
  EXPECT_EQ(parse_fen(full, FEN_SLOT, &why), 0) << text << " -> " << full << ": " << why;
  EXPECT_TRUE(same_record(test_positions[FEN_SLOT], accepted)) << text << " -> " << full;
  EXPECT_EQ(parse_fen(shortform, FEN_SLOT, &why), 0) << text << " -> " << shortform << ": " << why;
  EXPECT_EQ(std::memcmp(test_positions[FEN_SLOT].board, accepted.board, 64), 0) << text << " -> " << shortform;
  EXPECT_EQ(test_positions[FEN_SLOT].side, accepted.side) << text << " -> " << shortform;

  // As the game position ("load"): a placement no game reaches is refused
  // with no moves to play; any other has moves that make and unmake cleanly.
  test_positions[FEN_SLOT] = accepted;
  if (!load_test_position(FEN_SLOT)) {
    EXPECT_TRUE(root_lists_empty()) << text;
    return 0;
  }
  const char* unplayable = perft_unplayable(&the_position);
  EXPECT_EQ(unplayable, nullptr) << text << ": " << unplayable;
  if (unplayable) return 0;
  load_board_string(&accepted);
  perft_fault fault{};
  perft(&the_position, perft_depth, PERFT_CHECK, &fault);
  EXPECT_EQ(fault.found, 0) << text << ": " << fault.stage << " of " << fault.move << " in " << fault.fen << ": "
                            << fault.what;
  return 1;
}

// Placements that parse but that no game reaches: never the game position.
TEST(FenRandom, PositionsNoGameReachesAreNotLoaded) {
  const char* cases[] = {
      // the side not to move is in check
      "4k3/8/8/8/8/8/4R3/4K3 w - - 0 1",
      "4k3/8/8/8/8/8/8/4K2r b - - 0 1",
      "rnbqkbnr/pppPpppp/8/8/8/8/PPPPPPpP/RNBQKBNR w KQkq - 0 1",
      // kings side by side
      "8/8/8/3kK3/8/8/8/8 w - - 0 1",
      // more pieces of a kind than promotions explain
      "NNNNNNNN/NNNNNNNN/8/8/8/8/8/k1K5 w - - 0 1",
      "QQQQQQQQ/QQQQQQQQ/8/8/8/8/8/k1K5 w - - 0 1",
      "1k6/8/8/8/8/8/PPPPPPPP/NNNK1NNN w - - 0 1",
  };
  for (const char* fen : cases) {
    ASSERT_EQ(load_test_position(START_SLOT), 1);
    EXPECT_EQ(check_text(fen, 1), 0) << fen;
    EXPECT_TRUE(root_lists_empty()) << fen;
  }
}

TEST(FenRandom, ValidFensAreAcceptedAndRoundTrip) {
  for (const char* fen : valid_fens) EXPECT_EQ(check_text(fen, 2), 1) << fen;
}

TEST(FenRandom, EveryCutOfEveryValidFen) {
  watchdog dog(60, "fen cuts");
  for (const char* fen : valid_fens) {
    const std::string s = fen;
    for (size_t cut = 0; cut <= s.size(); ++cut) {
      dog.set_task("fen cut " + s.substr(0, cut));
      check_text(s.substr(0, cut), 1);
    }
  }
}

TEST(FenRandom, MutationsOfValidFens) {
  watchdog dog(60, "fen mutations");
  std::mt19937 rng(0x5eed0f01u);
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = mutate(rng, valid_fens[rng() % std::size(valid_fens)]);
    dog.set_task("fen mutation " + std::to_string(i) + ": " + text);
    accepted += check_text(text, i % 8 == 0 ? 2 : 1);
  }
  // Some must get through, or the properties of accepted texts go untested.
  EXPECT_GT(accepted, 200);
}

TEST(FenRandom, RandomBytesAndLongTexts) {
  watchdog dog(60, "fen random bytes");
  std::mt19937 rng(0x5eed0f02u);
  for (int i = 0; i < 2000; ++i) {
    const std::string text = random_bytes(rng);
    dog.set_task("fen random " + std::to_string(i));
    EXPECT_EQ(check_text(text, 1), 0) << text;
  }
  for (size_t n : {119u, 120u, 121u, 200u, 5000u, 100000u}) {
    std::string text = std::string(valid_fens[0]) + " " + std::string(n, ' ');
    check_text(text, 1);
    check_text(std::string(n, '8'), 1);
    check_text(std::string(n, '\xff'), 1);
  }
}

}  // namespace
