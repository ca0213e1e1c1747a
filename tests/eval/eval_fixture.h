// Setting up a position for an evaluation test the way game control sets up
// the game position: flags of ply 1 saved as the root's, the phase tables
// rebuilt, a cleared pawn hash, the lazy margin at its start value and no
// remaining search depth.
#pragma once

#include <cctype>
#include <cstring>
#include <string>

#include "eval/evaluate.h"
#include "eval/pawn_hash.h"
#include "eval/phase.h"
#include "eval/terms.h"
#include "search/frame.h"
#include "tests/support/fixtures.h"

namespace evtest {

constexpr int FULL_ALPHA = -32000, FULL_BETA = 32000;

inline void ensure_pawn_hash() {
  if (pht_entries < 4096) {
    ASSERT_EQ(pht_alloc(4096), 0);
  }
}

inline position* eval_setup(const char* fen) {
  ensure_pawn_hash();
  position* pos = setup_fen(fen);
  pos->ply[1].save_pflg = pos->pflg;
  recompute_phase_tables();
  pos->ply[1].save_pflg = pos->pflg;
  pht_clear();
  lps = LPS_START;
  pos->fifty_saved = 0;
  pos->ply[pos->crntply].lists.pk.remaining = 0;
  std::memset(&search_stats, 0, sizeof search_stats);
  return pos;
}

inline int full_eval(position* pos) { return evaluate(FULL_ALPHA, FULL_BETA, pos); }

inline int eval_fen(const char* fen) { return full_eval(eval_setup(fen)); }

// The colour-flipped mirror of a FEN: ranks reversed, colours and the side
// to move exchanged, castling letters and the en-passant rank mirrored.
inline std::string mirror_fen(const std::string& fen) {
  size_t sp = fen.find(' ');
  std::string board = fen.substr(0, sp), rest = sp == std::string::npos ? "" : fen.substr(sp + 1);
  std::string ranks[8];
  int r = 0;
  for (char c : board) {
    if (c == '/')
      ++r;
    else
      ranks[r] += char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
  }
  std::string out;
  for (int i = 7; i >= 0; --i) out += ranks[i] + (i ? "/" : "");
  std::string fields[6];
  int n = 0;
  size_t start = 0;
  while (n < 6 && start <= rest.size()) {
    size_t e = rest.find(' ', start);
    fields[n++] = rest.substr(start, e == std::string::npos ? std::string::npos : e - start);
    if (e == std::string::npos) break;
    start = e + 1;
  }
  std::string side = fields[0] == "b" ? "w" : "b";
  std::string castle;
  for (char c : fields[1]) castle += c == '-' ? '-' : char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
  // Keep the conventional order KQkq.
  std::string ordered;
  for (char c : std::string("KQkq"))
    if (castle.find(c) != std::string::npos) ordered += c;
  if (ordered.empty()) ordered = "-";
  std::string ep = fields[2].empty() ? "-" : fields[2];
  if (ep != "-") ep[1] = ep[1] == '3' ? '6' : '3';
  return out + " " + side + " " + ordered + " " + ep + " 0 1";
}

}  // namespace evtest
