/*
 * Checks how parse_pgn_move turns a move in PGN notation into from-to coordinates, with no PGN
 * file or stored book involved. Positions come from book_after, which replays moves, or from
 * board, which places pieces directly. Each goes through convert, so success and refusal both
 * compare as strings, and the refusal cases also read the tag from the log.
 */
#include <cstring>
#include <string>

#include "book_test_util.h"
#include "tests/support/fixtures.h"

namespace {

// Flags hold only the side to move, so kings and rooks count as never moved; the castling cases
// rely on that. The key is computed last, once the pieces stand.
book_pos board(std::initializer_list<std::pair<const char*, int>> white, std::initializer_list<std::pair<const char*, int>> black,
               bool black_to_move = false) {
  book_pos p{};
  for (auto [s, cls] : white) book_put_piece(&p, sq(s), cls, 0);
  for (auto [s, cls] : black) book_put_piece(&p, sq(s), cls, 1);
  p.flags = black_to_move ? F_stm : 0;
  book_compute_key(&p);
  return p;
}

// The position is taken by value, so one constant position serves many cases. Copying at most one
// byte less than the zeroed token keeps it terminated.
std::string convert(book_pos p, const char* san) {
  char token[PGN_TOKEN_SIZE] = {};
  std::strncpy(token, san, sizeof token - 1);
  const char* r = parse_pgn_move(&p, token);
  return r ? r : "(none)";
}

// Piece classes for book_put_piece; they run in a different order from the boards array, where the
// king comes first.
constexpr int P = 0, N = 1, B = 2, R = 3, Q = 4, K = 5;

// Queens on h4, e4 and h1 all reach e1: h4 shares its file with h1 and its rank with e4, so Qh4e1
// needs both, while Q1xe1 needs only the rank.
TEST(PgnMove, ConvertsTheNotationOfEveryMoveForm) {
  const book_pos start = book_after({});
  const book_pos knights = book_after({"d2d4", "g8f6", "c2c4", "d7d6", "b1c3"});
  const book_pos ep = book_after({"e2e4", "a7a6", "e4e5", "d7d5"});
  const book_pos rooks = board({{"a1", K}, {"e1", R}, {"e3", R}}, {{"h8", K}});
  const book_pos promo = board({{"a1", K}, {"e7", P}}, {{"h6", K}, {"d8", R}});
  const book_pos castle = board({{"e1", K}, {"a1", R}, {"h1", R}}, {{"e8", K}, {"a8", R}});
  const book_pos castle_b = board({{"e1", K}}, {{"e8", K}, {"a8", R}, {"h8", R}}, true);
  const book_pos queens = board({{"a1", K}, {"h4", Q}, {"e4", Q}, {"h1", Q}}, {{"a8", K}});
  const struct {
    const book_pos* pos;
    const char* san;
    const char* coord;
  } cases[] = {
      {&start, "e4", "e2e4"},       {&start, "e3", "e2e3"},         {&start, "Nf3", "g1f3"},
      {&start, "Nc3+", "b1c3"},     {&start, "Nf3!?", "g1f3"},      {&knights, "Nbd7", "b8d7"},
      {&knights, "Nfd7", "f6d7"},   {&knights, "Nbxd7", "b8d7"},    {&rooks, "R1e2", "e1e2"},
      {&rooks, "R3e2", "e3e2"},     {&rooks, "R3xe2", "e3e2"},      {&ep, "exd6", "e5d6"},
      {&promo, "e8=Q+", "e7e8Q"},   {&promo, "exd8=N", "e7d8N"},    {&promo, "e8=q", "e7e8q"},
      {&castle, "O-O-O#", "e1c1"},  {&castle, "O-O", "e1g1"},       {&castle_b, "O-O-O", "e8c8"},
      {&castle_b, "O-O+", "e8g8"},  {&queens, "Qh4e1", "h4e1"},     {&queens, "Q1xe1", "h1e1"},
      {&start, "Kd2", "(none)"},  // its own pawn stands there
  };
  for (const auto& c : cases) EXPECT_EQ(convert(*c.pos, c.san), c.coord) << c.san;
}

// The bishop on e1 pins the c3 knight to the king on a5. With it gone both knights may go to e4,
// and c3 is chosen.
TEST(PgnMove, PrefersTheKnightThatIsNotPinned) {
  book_pos p = board({{"a5", K}, {"c3", N}, {"g3", N}}, {{"h8", K}, {"e1", B}});
  EXPECT_EQ(convert(p, "Ne4"), "g3e4");
  book_clear_square(&p, sq("e1"));
  EXPECT_EQ(convert(p, "Ne4"), "c3e4");
}

TEST(PgnMove, TokensThatNameNoFromSquareFailWithTheirTag) {
  const book_pos start = book_after({});
  const book_pos promo = board({{"a1", K}, {"e7", P}}, {{"h6", K}});
  const struct {
    const book_pos* pos;
    const char* san;
    const char* tag;
  } cases[] = {
      {&start, "Nf6", "BIND 01d"}, {&start, "Nbd5", "BIND 01e"}, {&start, "Nxe5", "BIND 01a"},
      {&start, "axh3", "BIND 01c"}, {&promo, "e8", "BIND 01f"},  {&promo, "e1=Q", "BIND 01g"},
      {&promo, "axh8=Q", "BIND 01h"}, {&start, "Pe4", "BIND 01f"}, {&start, "Z0", "BIND 01f"},
      {&start, "Bb", "BIND 01d"},
  };
  for (const auto& c : cases) {
    // A fresh folder per case keeps an earlier case's tag from satisfying the search.
    book_dir dir;
    EXPECT_EQ(convert(*c.pos, c.san), "(none)") << c.san;
    EXPECT_NE(dir.err_log().find(std::string("parse_pgn_move() ") + c.tag + "\n"), std::string::npos)
        << c.san << "\n" << dir.err_log();
  }
}

}  // namespace
