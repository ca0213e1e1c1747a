// Legal games for book imports: a small move generator of its own writes
// PGN games with clock comments, glyphs, nested variations and "N..."
// continuations mixed in, sharing their first moves the way tournament
// games do. The same seed gives the same file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace game_gen {

// Plays random legal chess games and writes them as PGN. generate fills the shared preference
// table, then calls write_game once per game; the table must be filled first, because write_game
// ranks its moves by it. In each ply pseudo_moves lists candidates, legal filters them, san spells
// the chosen one and make plays it, in that order, since san needs the board before the move.
// Boards are small values, so trial moves are made on copies and never undone. Piece codes are
// positive here and take a minus sign on the board for Black.
enum : int { EMPTY = 0, PAWN = 1, KNIGHT, BISHOP, ROOK, QUEEN, KING };

struct gen_board {
  int8_t sq[64];  // + white, - black; square 0 = a8
  int side;       // 0 white, 1 black
  int ep;         // square behind a two-step pawn, or -1
  bool castle[4];  // K Q k q
};

// promo holds the unsigned piece code, or 0 for no promotion; make adds the mover's sign. For
// castling, from and to are the king's squares and make moves the rook.
struct gen_move {
  uint8_t from, to;
  int8_t promo;
  uint8_t kind;  // 0 normal, 1 en passant, 2 castling
};

// Rows count from Black's side: square 52 is row 6, column 4, which is e2.
inline int row(int s) { return s >> 3; }
inline int col(int s) { return s & 7; }
inline bool on(int r, int c) { return r >= 0 && r < 8 && c >= 0 && c < 8; }

inline constexpr int KNIGHT_D[8][2] = {{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}};
// The order matters: the first four steps are straight and the last four diagonal. attacked and
// pseudo_moves pick rook and bishop directions by index.
inline constexpr int KING_D[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// Tells whether side by attacks square s by looking outward from s for each kind of piece. What
// stands on s itself is ignored, so empty squares can be tested for castling.
inline bool attacked(const gen_board& b, int s, int by) {
  const int sign = by == 0 ? 1 : -1;
  const int r = row(s), c = col(s);
  const int pr = by == 0 ? r + 1 : r - 1;  // a white pawn attacking s stands one row further down
  for (int dc : {-1, 1})
    if (on(pr, c + dc) && b.sq[pr * 8 + c + dc] == sign * PAWN) return true;
  for (auto& d : KNIGHT_D)
    if (on(r + d[0], c + d[1]) && b.sq[(r + d[0]) * 8 + c + d[1]] == sign * KNIGHT) return true;
  for (auto& d : KING_D)
    if (on(r + d[0], c + d[1]) && b.sq[(r + d[0]) * 8 + c + d[1]] == sign * KING) return true;
  for (int i = 0; i < 8; ++i) {
    const bool diag = i >= 4;
    int rr = r + KING_D[i][0], cc = c + KING_D[i][1];
    while (on(rr, cc)) {
      int p = b.sq[rr * 8 + cc];
      if (p) {
        // The first piece met on a ray decides: a queen or the slider fitting this direction
        // attacks, anything else blocks what is behind it.
        if (p == sign * QUEEN || p == sign * (diag ? BISHOP : ROOK)) return true;
        break;
      }
      rr += KING_D[i][0];
      cc += KING_D[i][1];
    }
  }
  return false;
}

// Games begun by init_start and continued with legal moves keep both kings, so the callers here
// use the result without testing for -1.
inline int king_square(const gen_board& b, int side) {
  for (int s = 0; s < 64; ++s)
    if (b.sq[s] == (side == 0 ? KING : -KING)) return s;
  return -1;
}

// Lists the moves of the side to move without checking whether they leave its own king attacked;
// callers must pass each one through legal. Multiplying by sign makes own pieces positive and
// enemy pieces negative for either colour.
inline void pseudo_moves(const gen_board& b, std::vector<gen_move>* out) {
  out->clear();
  const int sign = b.side == 0 ? 1 : -1;
  for (int s = 0; s < 64; ++s) {
    const int p = b.sq[s] * sign;
    if (p <= 0) continue;
    const int r = row(s), c = col(s);
    auto add = [&](int t, int8_t promo = 0, uint8_t kind = 0) { out->push_back({uint8_t(s), uint8_t(t), promo, kind}); };
    auto target_ok = [&](int t) { return b.sq[t] * sign <= 0; };
    if (p == PAWN) {
      const int dir = b.side == 0 ? -1 : 1, last = b.side == 0 ? 0 : 7, start = b.side == 0 ? 6 : 1;
      auto add_pawn = [&](int t) {
        if (row(t) == last) {
          // Only queen and knight promotions are generated.
          add(t, QUEEN);
          add(t, KNIGHT);
        } else {
          add(t);
        }
      };
      // No bounds test is needed: a pawn reaching its last row is replaced at once, so one more
      // step always stays on the board.
      const int one = (r + dir) * 8 + c;
      if (!b.sq[one]) {
        add_pawn(one);
        if (r == start && !b.sq[one + dir * 8]) add(one + dir * 8);
      }
      for (int dc : {-1, 1}) {
        if (!on(r + dir, c + dc)) continue;
        const int t = (r + dir) * 8 + c + dc;
        if (b.sq[t] * sign < 0) add_pawn(t);
        else if (t == b.ep) add(t, 0, 1);
      }
    } else if (p == KNIGHT || p == KING) {
      for (auto& d : (p == KNIGHT ? KNIGHT_D : KING_D))
        if (on(r + d[0], c + d[1]) && target_ok((r + d[0]) * 8 + c + d[1])) add((r + d[0]) * 8 + c + d[1]);
      if (p == KING) {
        const int home = b.side == 0 ? 60 : 4, o = 1 - b.side;
        const bool* rights = b.castle + 2 * b.side;
        // The rook is not looked for, because make drops the right as soon as anything leaves or
        // lands on its home square. The king's start, transit and end squares must not be
        // attacked. On the queen's side the square next to the rook must be empty but may be
        // attacked.
        if (s == home && rights[0] && !b.sq[home + 1] && !b.sq[home + 2] && !attacked(b, home, o) &&
            !attacked(b, home + 1, o) && !attacked(b, home + 2, o))
          add(home + 2, 0, 2);
        if (s == home && rights[1] && !b.sq[home - 1] && !b.sq[home - 2] && !b.sq[home - 3] && !attacked(b, home, o) &&
            !attacked(b, home - 1, o) && !attacked(b, home - 2, o))
          add(home - 2, 0, 2);
      }
    } else {
      for (int i = (p == ROOK ? 0 : p == BISHOP ? 4 : 0); i < (p == ROOK ? 4 : 8); ++i) {
        int rr = r + KING_D[i][0], cc = c + KING_D[i][1];
        while (on(rr, cc)) {
          const int t = rr * 8 + cc;
          if (b.sq[t] * sign > 0) break;
          add(t);
          if (b.sq[t]) break;
          rr += KING_D[i][0];
          cc += KING_D[i][1];
        }
      }
    }
  }
}

// Plays a move without checking it, so it must come from pseudo_moves for this same board. The
// side to move flips at the end; everything before that relies on side still being the mover.
inline void make(gen_board* b, const gen_move& m) {
  const int p = b->sq[m.from];
  const int sign = b->side == 0 ? 1 : -1;
  b->sq[m.to] = m.promo ? int8_t(sign * m.promo) : int8_t(p);
  b->sq[m.from] = 0;
  // The captured pawn is one row behind the target: White going from e5 (28) to d6 (19) removes
  // the pawn on d5 (27).
  if (m.kind == 1) b->sq[m.to - (b->side == 0 ? -8 : 8)] = 0;
  if (m.kind == 2) {
    const bool king_side = m.to > m.from;
    const int rook_from = king_side ? m.from + 3 : m.from - 4, rook_to = king_side ? m.from + 1 : m.from - 1;
    b->sq[rook_to] = b->sq[rook_from];
    b->sq[rook_from] = 0;
  }
  // The halfway square of a two-step is their average: e2 (52) to e4 (36) gives e3 (44). Any other
  // move clears it.
  b->ep = (p * sign == PAWN && (m.to - m.from == 16 || m.from - m.to == 16)) ? (m.from + m.to) / 2 : -1;
  // Testing the target as well as the origin also drops the right when a rook is captured at home.
  for (int s : {int(m.from), int(m.to)}) {
    if (s == 60) b->castle[0] = b->castle[1] = false;
    if (s == 4) b->castle[2] = b->castle[3] = false;
    if (s == 63) b->castle[0] = false;
    if (s == 56) b->castle[1] = false;
    if (s == 7) b->castle[2] = false;
    if (s == 0) b->castle[3] = false;
  }
  b->side ^= 1;
}

inline bool legal(const gen_board& b, const gen_move& m) {
  gen_board c = b;
  make(&c, m);
  // After make, c.side is the opponent, while b.side still names the mover whose king must not be
  // attacked.
  return !attacked(c, king_square(c, b.side), c.side);
}

// Spells a move for the board before it is played. pseudo must be the list for that same board, as
// the search for ambiguous pieces runs over it.
inline std::string san(const gen_board& b, const gen_move& m, const std::vector<gen_move>& pseudo) {
  static const char* files = "abcdefgh";
  const int p = std::abs(b.sq[m.from]);
  std::string s;
  if (m.kind == 2) {
    s = m.to > m.from ? "O-O" : "O-O-O";
  } else {
    const bool capture = b.sq[m.to] != 0 || m.kind == 1;
    if (p == PAWN) {
      if (capture) s += files[col(m.from)];
    } else {
      s += " PNBRQK"[p];
      bool same_file = false, same_rank = false, other = false;
      for (const gen_move& o : pseudo) {
        // Only a legal move of another piece of the same type to the same square is a rival; a
        // pinned one needs no distinction.
        if (o.to != m.to || o.from == m.from || std::abs(b.sq[o.from]) != p || !legal(b, o)) continue;
        other = true;
        same_file |= col(o.from) == col(m.from);
        same_rank |= row(o.from) == row(m.from);
      }
      // The file is preferred, then the rank, then both. Knights on b1 and f3 that can reach d2
      // give Nbd2; rooks on a1 and a5 going to a3 share the file and give R1a3.
      if (other && !same_file) s += files[col(m.from)];
      else if (other && !same_rank) s += char('8' - row(m.from));
      else if (other) s += std::string{files[col(m.from)], char('8' - row(m.from))};
    }
    if (capture) s += 'x';
    s += files[col(m.to)];
    s += char('8' - row(m.to));
    if (m.promo) s += std::string("=") + " PNBRQK"[m.promo];
  }
  gen_board c = b;
  make(&c, m);
  if (attacked(c, king_square(c, c.side), b.side)) s += '+';
  return s;
}

// Xorshift generator. The state must start non-zero, since zero would yield zero for ever.
struct rng64 {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// A fixed preference per (piece, from, to) shared by all games, so that the
// games share their openings; the pick falls geometrically down the order.
inline uint32_t preference[7][64][64];

inline void init_start(gen_board* b) {
  const int8_t back[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
  std::memset(b, 0, sizeof *b);
  for (int c = 0; c < 8; ++c) {
    b->sq[c] = int8_t(-back[c]);
    b->sq[8 + c] = -PAWN;
    b->sq[48 + c] = PAWN;
    b->sq[56 + c] = back[c];
  }
  b->ep = -1;
  for (bool& r : b->castle) r = true;
}

inline void write_game(FILE* out, int number, rng64* rng) {
  static const char* results[] = {"1-0", "0-1", "1/2-1/2"};
  const char* result = results[rng->next() % 3];
  std::fprintf(out,
               "[Event \"Bench Open %d.%d\"]\n[Site \"Somewhere\"]\n[Date \"2024.%02d.%02d\"]\n[Round \"%d.%d\"]\n"
               "[White \"Player %d\"]\n[Black \"Player %d\"]\n[Result \"%s\"]\n[WhiteElo \"%d\"]\n"
               "[BlackElo \"%d\"]\n[TimeControl \"180+2\"]\n\n",
               number / 1000, number % 7, int(rng->next() % 12) + 1, int(rng->next() % 28) + 1, number % 9 + 1,
               number % 5, int(rng->next() % 900), int(rng->next() % 900), result, 1500 + int(rng->next() % 1200),
               1500 + int(rng->next() % 1200));
  gen_board b;
  init_start(&b);
  std::vector<gen_move> pseudo;
  std::string text;
  size_t line_start = 0;
  // Appends a word, breaking the line first if needed. The sum leaves out the joining space, so a
  // line reaches 80 characters at most: 75 plus a word of 4 passes as 79 and becomes 80.
  auto put = [&](const std::string& w) {
    if (text.size() - line_start + w.size() > 79) {
      text += '\n';
      line_start = text.size();
    } else if (text.size() > line_start) {
      text += ' ';
    }
    text += w;
  };
  const int plies = 30 + int(rng->next() % 90);
  // Set when a comment or variation has interrupted the moves, so that a Black move after it gets
  // its "N..." number. White's moves are always numbered.
  bool need_number = true;
  for (int ply = 0; ply < plies; ++ply) {
    pseudo_moves(b, &pseudo);
    std::sort(pseudo.begin(), pseudo.end(), [&](const gen_move& x, const gen_move& y) {
      return preference[std::abs(b.sq[x.from])][x.from][x.to] > preference[std::abs(b.sq[y.from])][y.from][y.to];
    });
    // Early moves follow the common order closely; later ones spread out.
    size_t pick = 0;
    // The chance of moving on to the next candidate is one in three for the first eight plies,
    // then one in two. The top move is thus picked about 2/3 of the time at first and 1/2 later.
    const uint64_t spread = ply < 8 ? 3 : 2;
    while (pick + 1 < pseudo.size() && rng->next() % spread == 0) ++pick;
    size_t chosen = pseudo.size();
    // Starts at the pick and wraps round the whole list, so a legal move is found if there is one;
    // chosen keeps the list size otherwise.
    for (size_t k = 0; k < pseudo.size(); ++k) {
      size_t i = (pick + k) % pseudo.size();
      if (legal(b, pseudo[i])) {
        chosen = i;
        break;
      }
    }
    if (chosen == pseudo.size()) break;  // mate or stalemate
    const int move_no = ply / 2 + 1;
    if (b.side == 0) put(std::to_string(move_no) + ".");
    else if (need_number) put(std::to_string(move_no) + "...");
    need_number = false;
    put(san(b, pseudo[chosen], pseudo));
    const uint64_t extra = rng->next() % 100;
    if (extra < 25) {
      char clk[40];
      std::snprintf(clk, sizeof clk, "{[%%clk 0:%02d:%02d]}", int(rng->next() % 3), int(rng->next() % 60));
      put(clk);
      need_number = true;
    } else if (extra < 30) {
      put("$" + std::to_string(1 + rng->next() % 6));
    } else if (extra < 36) {
      // A variation of other legal moves from the same position.
      std::vector<std::string> alts;
      // The board has not been changed yet, so the alternatives start from the same position as
      // the move just written.
      for (size_t i = 0; i < pseudo.size() && alts.size() < 2; ++i)
        if (i != chosen && legal(b, pseudo[i])) alts.push_back(san(b, pseudo[i], pseudo));
      if (!alts.empty()) {
        const std::string num = std::to_string(move_no) + (b.side == 0 ? "." : "...");
        // Two alternatives nest, as in "(5. Nf3 {a line} (5. d4))"; a single one has no inner
        // brackets.
        std::string v = "(" + num + " " + alts[0] + " {a line}";
        if (alts.size() > 1) v += " (" + num + " " + alts[1] + ")";
        put(v + ")");
        need_number = true;
      }
    }
    make(&b, pseudo[chosen]);
  }
  put(result);
  std::fprintf(out, "%s\n\n", text.c_str());
}

// Returns 0 on success. The games go to a ".part" file that is renamed only after a successful
// close, so an interrupted run does not leave a partial file under the final name, where it would
// be taken for a finished one.
inline int generate(const std::string& path, int games) {
  rng64 pref{0x9E3779B97F4A7C15ull};
  for (auto& a : preference)
    for (auto& r : a)
      for (uint32_t& v : r) v = uint32_t(pref.next());
  const std::string tmp = path + ".part";
  FILE* out = std::fopen(tmp.c_str(), "wb");
  if (!out) return -1;
  // The games have their own generator with a fixed start, and the total is not used in writing
  // them, so a smaller file holds the first games of a larger one.
  rng64 rng{0x2545F4914F6CDD1Dull};
  for (int g = 1; g <= games; ++g) write_game(out, g, &rng);
  if (std::fclose(out) != 0) return -1;
  return std::rename(tmp.c_str(), path.c_str());
}

}  // namespace game_gen
