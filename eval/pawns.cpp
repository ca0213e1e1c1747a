// Pawn structure: advance, isolated, backward, doubled and passed pawns,
// levers, mobility, candidates, king-shelter values and outside passers,
// gathered into one pawn-hash entry.
#include <bit>

#include "eval/pawn_hash.h"
#include "eval/side_view.h"
#include "eval/terms.h"

using namespace side;

namespace {

// Evaluates the pawn skeleton, with a few terms that depend on the root side, and files the result
// as one pawn-hash entry. eval_pawn_structure fills pos->pawn_entry in place, runs pawn_side for
// each colour, measures both wings for king shelter and stores the finished entry in the given
// slot. The spans must be ready before pawn_side, whose candidate and mobility tests count
// supporters in them. The templates see the board from their own side, with relative row 0 as the
// promotion rank, and the scores are joined as White minus Black.
constexpr int passer_bonus[8] = {0, 8, 17, 32, 65, 96, 161, 0};
// Charged for each pawn on the file, so two pawns cost 2 * 5 = 10 and three cost 3 * 15 = 45.
constexpr int doubled_cost[8] = {0, 0, 5, 15, 20, 25, 30, 0};
// Indexed by a side's number of isolated pawns and charged once. Two of them, one with no enemy
// pawn ahead, cost 18 + 5 = 23.
constexpr int isolated_cost[9] = {0, 10, 18, 36, 49, 56, 69, 84, 101};
constexpr int isolated_open_cost[9] = {0, 5, 10, 16, 21, 26, 31, 36, 41};
constexpr int shelter_no_pawn[8] = {0, 3, 7, 9, 9, 9, 9, 9};
constexpr int shelter_open[8] = {0, 8, 13, 16, 16, 16, 16, 16};
constexpr int shelter_moved[8] = {0, 1, 2, 3, 4, 5, 6, 7};

inline bitboard bit(int s) { return bitboard{1} << s; }

// The arrays are indexed by colour. `pawns` and `all` must be set before pawn_span is called,
// which computes `span` from them.
struct pawn_sides {
  bitboard pawns[2];
  bitboard all;
  bitboard span[2];
};

template <uint32_t C>
inline int attackers(const pawn_sides& p, int s) {
  return popcount(pawn_atk<C>(s) & p.pawns[opp<C>]);
}
template <uint32_t C>
inline int defenders(const pawn_sides& p, int s) {
  return popcount(pawn_def<C>(s) & p.pawns[C]);
}
// Unlike defenders, this counts squares of the span, so a pawn that could still walk to a
// supporting square counts as if it stood there.
template <uint32_t C>
inline int supporters(const pawn_sides& p, int s) {
  return popcount(pawn_def<C>(s) & p.span[C]);
}

// The squares the side's pawns stand on or can walk to unharmed; they are
// the possible supporters of the later tests.
template <uint32_t C>
bitboard pawn_span(const pawn_sides& p) {
  bitboard span = 0;
  // Pawns on the seventh are left out because their walk would start on row 0, miss the stop at
  // row 1 and run off the board.
  for (bitboard b = p.pawns[C] & ~rank_bb<C>(7); b;) {
    const int sq = pop_lsb(&b);
    span |= bit(sq);
    for (int s = sq + fwd<C>; rrow<C>(s) != 1 && !(p.all & bit(s)); s += fwd<C>) {
      // The walk ends where two enemy pawns attack and no own pawn defends. A single attacker does
      // not stop it.
      if (attackers<C>(p, s) - defenders<C>(p, s) == 2) break;
      span |= bit(s);
    }
  }
  return span;
}

// The rearmost own pawn behind sq's rank on the file of `beside` can walk up
// to sq's rank over empty, unattacked squares.
template <uint32_t C>
bool can_support(const pawn_sides& p, int sq, int file) {
  const bitboard helpers = p.pawns[C] & file_bb(file) & behind<C>(sq - file_of(sq) + file);
  if (!helpers) return false;
  // Squares are numbered from the eighth rank down, so White's rearmost pawn is the highest bit
  // and Black's the lowest.
  int s = C == WHT ? msb(helpers) : lsb(helpers);
  const int target = sq - file_of(sq) + file;
  for (;;) {
    // Tested before the arrival check, so the starting square and the target must be free of
    // attack as well.
    if (attackers<C>(p, s)) return false;
    if (s == target) return true;
    s += fwd<C>;
    if (p.all & bit(s)) return false;
  }
}

// The candidate walk: forward over empty squares to the first contested
// square, which the span must hold, with no enemy pawn beyond.
template <uint32_t C>
bool candidate_walk(const pawn_sides& p, int sq) {
  if (rrow<C>(sq) < 2 || (p.all & bit(sq + fwd<C>))) return false;
  int x = sq;
  while (rrow<C>(x) != 1) {
    const int y = x + fwd<C>;
    if (p.all & bit(y)) break;
    const int a = attackers<C>(p, y);
    // The first attacked square decides: the span must offer at least as many supporters as there
    // are attackers, and no enemy pawn may guard the way beyond. The loop stops at row 1, which
    // keeps the square after y on the board.
    if (a) return a <= supporters<C>(p, y) && !(passed_mask<C>(y + fwd<C>) & p.pawns[opp<C>]);
    x = y;
  }
  return !(passed_mask<C>(x + fwd<C>) & p.pawns[opp<C>]);
}

// A wing is balanced when both sides have as many pawns on it and no enemy
// pawn has slipped one to three ranks behind one of ours on its file.
template <uint32_t C>
bool wing_balanced(const pawn_sides& p, bitboard wing) {
  const bitboard own = p.pawns[C] & wing, their = p.pawns[opp<C>] & wing;
  if (popcount(own) != popcount(their)) return false;
  // For White a left shift by 8 moves a pawn one rank back. An enemy pawn found there has already
  // got past, so equal numbers no longer mean balance.
  const bitboard back1 = C == WHT ? own << 8 : own >> 8;
  const bitboard back2 = C == WHT ? own << 16 : own >> 16;
  const bitboard back3 = C == WHT ? own << 24 : own >> 24;
  return !((back1 | back2 | back3) & their);
}

// What the pass over one colour gathers. `score` is from that colour's own view, the isolated and
// mobile counts are priced later by eval_pawn_structure, and `passed` and `cand` hold one bit per
// file with the a-file as bit 0.
struct side_result {
  int score = 0;
  int isolated = 0, isolated_open = 0, mobile = 0;
  uint8_t passed = 0, cand = 0;
  bool protected_passer = false;
};

// Further candidate patterns for the b-, d-, e- and g-files. pawn_side asks for them once its
// ordinary candidate test does not apply and the pawn's own file holds no enemy pawn.
template <uint32_t C>
bool special_candidate(const pawn_sides& p, int sq) {
  constexpr uint32_t O = opp<C>;
  const bitboard own = p.pawns[C], their = p.pawns[O];
  const int f = file_of(sq);
  switch (f) {
    case 3:  // d-pawn with an e-pawn level or behind
      // The c-file ahead must also be free of enemy pawns, and the king's wing must not hold more
      // of them than of ours. The e-pawn's case mirrors this towards the queen's wing.
      return (own & file_bb(4) & same_or_behind<C>(sq)) && !(ahead<C>(sq - 1) & their) &&
             popcount(their & KING_WING) <= popcount(own & KING_WING) && candidate_walk<C>(p, sq);
    case 4:
      return (own & file_bb(3) & same_or_behind<C>(sq)) && !(ahead<C>(sq + 1) & their) &&
             popcount(their & QUEEN_WING) <= popcount(own & QUEEN_WING) && candidate_walk<C>(p, sq);
    case 1:
    case 6: {
      // b-pawn beside an a-pawn (g beside h) against at most one rook pawn
      const int inner = f == 1 ? 2 : 5, rook = f == 1 ? 0 : 7;
      if (ahead<C>(sq - f + inner) & their) return false;
      const bitboard own_rook = own & file_bb(rook), own_here = own & file_bb(f);
      if (!own_rook || popcount(their & file_bb(rook)) > 1) return false;
      const int lead = front<C>(own_rook | own_here);
      // The pawn must lead its rook-pawn neighbour or stand level with it, unless the enemy rook
      // pawn is still on its starting square.
      return file_of(lead) == f || rrow<C>(front<C>(own_rook)) == rrow<C>(front<C>(own_here)) ||
             (their & rel_bit<C>(rook == 0 ? sqn("a7") : sqn("h7")));
    }
    default:
      return false;
  }
}

template <uint32_t C>
side_result pawn_side(const pawn_sides& p) {
  constexpr uint32_t O = opp<C>;
  const bitboard own = p.pawns[C], their = p.pawns[O];
  side_result r;
  const bool wing_even[2] = {wing_balanced<C>(p, QUEEN_WING), wing_balanced<C>(p, KING_WING)};
  for (squares<C> it(own); it;) {
    const int sq = it.next();
    const int f = file_of(sq);
    const bitboard file = file_bb(f);
    const bool open_ahead = !(ahead<C>(sq) & their);
    const int atk = attackers<C>(p, sq);
    r.score += pawn_advance_tab[C][sq];

    const bool isolated = !(adjacent_files[sq] & own);
    if (isolated) {
      ++r.isolated;
      if (open_ahead) ++r.isolated_open;
    } else {
      if (pawn_duo_mask[sq] & own) r.score += 2;
      // Backward pawn: no enemy pawn ahead on its file, no more defenders than attackers, a stop
      // square that enemy pawns hold, and no neighbour able to walk up beside it.
      if (open_ahead && defenders<C>(p, sq) <= atk) {
        const int stop = sq + fwd<C>;
        const int a = attackers<C>(p, stop), d = defenders<C>(p, stop);
        if (a >= 1 && d <= a && !(f > 0 && can_support<C>(p, sq, f - 1)) &&
            !(f < 7 && can_support<C>(p, sq, f + 1))) {
          // The sum reaches 3 only with two attackers and no defender of the stop square, which
          // costs 15 instead of 10.
          r.score -= a - d + 1 == 3 ? 15 : 10;
          const int rank = 8 - rrow<C>(sq);
          // A backward pawn on the third rank of the c- to f-files pays 10 more, so a white one on
          // d3 costs 20 or 25.
          if (rank == 3 && f >= 2 && f <= 5) r.score -= 10;
        }
      }
    }

    const int n_file = popcount(own & file);
    if (n_file >= 2) r.score -= doubled_cost[n_file];

    const int adv = advanced<C>(sq);
    if (!(passed_mask<C>(sq) & their)) {
      const int bonus = passer_bonus[adv];
      r.score += bonus;
      // The front pawn of a doubled pair gives back half of the bonus: 65 becomes 65 - 32 = 33.
      if (behind<C>(sq) & own) r.score -= bonus / 2;
      if (C == WHT ? pawn_support_w[sq] & own : pawn_support_b[sq] & own) r.protected_passer = true;
      r.passed |= uint8_t(1u << f);
    } else {
      const bool wing_even_here = wing_even[f >= 4];
      // On a balanced wing the ordinary walk is not tried, since equal numbers there do not
      // promise a passer.
      if (open_ahead && !isolated && atk == 0 && !wing_even_here) {
        if (candidate_walk<C>(p, sq)) r.cand |= uint8_t(1u << f);
      } else if (!(their & file)) {
        if (special_candidate<C>(p, sq)) r.cand |= uint8_t(1u << f);
      }
      // Majority rule: stops for good once an a-file candidate is found.
      if (!(r.cand & 1)) {
        // The step d points towards the centre, so f + 3 * d stays on the board. An a-pawn
        // qualifies with own pawns on b and c, no enemy pawn on a, c or d, and at most two on b.
        const int d = f <= 3 ? 1 : -1;
        if ((own & file_bb(f + d)) && (own & file_bb(f + 2 * d)) && !(their & file_bb(f)) &&
            !(their & file_bb(f + 2 * d)) && !(their & file_bb(f + 3 * d)) &&
            popcount(their & file_bb(f + d)) < 3)
          r.cand |= uint8_t(1u << f);
      }
    }

    // Lever of a blocked pawn on the sixth rank, from a supporter behind it.
    if (rrow<C>(sq) == 2 && (their & bit(sq + fwd<C>))) {
      const int back = -fwd<C>;
      auto lever = [&](int dir) {
        const int t = sq + back + dir;
        if (!(own & bit(t)) || (ahead<C>(t) & their)) return false;
        const int beyond_file = f + 2 * dir;
        if (beyond_file >= 0 && beyond_file <= 7 && (ahead<C>(t + dir) & their)) return false;
        return true;
      };
      // The file tests come before the calls, because a step off the a- or h-file would land on
      // another rank.
      if ((f < 7 && lever(1)) || (f > 0 && lever(-1))) r.score += passer_bonus[adv] / 2;
    }

    // Mobility: can the pawn still make progress?
    const int limit = rrow<C>(sq) >= 4 ? sq + 3 * fwd<C> : -1;
    for (int s = sq;; s += fwd<C>) {
      if (s == limit || (limit < 0 && rrow<C>(s) == 0)) {
        ++r.mobile;
        break;
      }
      const int a = attackers<C>(p, s);
      // Two attackers without a possible supporter stop the pawn. With any smaller surplus an
      // attacked square counts as progress, since the pawn can be exchanged there.
      if (a - supporters<C>(p, s) >= 2) break;
      if (a) {
        ++r.mobile;
        break;
      }
      if (p.all & bit(s + fwd<C>)) break;
    }
  }
  return r;
}

// Shelter counts for the three files of one wing. `no_pawn` and `damage` are kept per colour,
// while `open` counts files without pawns of either side.
struct wing_shelter {
  int no_pawn[2] = {0, 0};
  int damage[2] = {0, 0};
  int open = 0;
};

// An unmoved pawn costs nothing. For White h3 gives 1, h4 gives 2, g3 gives 2 and g4 gives 3. The
// caller must have found a pawn on the file, as an empty one would be charged like an advanced
// pawn.
template <uint32_t C>
int file_damage(bitboard own, int f) {
  const bitboard second = rel_bit<C>(sqn("a2") + f), third = rel_bit<C>(sqn("a3") + f);
  if (own & second) return 0;
  int d = 1;
  if (!(own & third)) ++d;
  if (f == 1 || f == 6) ++d;
  return d;
}

template <uint32_t C>
void count_file(const pawn_sides& p, wing_shelter& w, int f) {
  if (!(p.pawns[C] & file_bb(f)))
    ++w.no_pawn[C];
  else
    w.damage[C] += file_damage<C>(p.pawns[C], f);
}

template <uint32_t C>
void third_rank_pair(const pawn_sides& p, wing_shelter& w, bool king_side) {
  const bitboard own = p.pawns[C];
  auto has = [&](const char (&n)[3]) { return (own & rel_bit<C>(sqn(n))) != 0; };
  const bool pair = king_side ? (has("f3") && has("g3")) || (has("g3") && has("h3"))
                              : (has("a3") && has("b3")) || (has("b3") && has("c3"));
  // Two neighbours on the third rank still cover each other, so one point of damage is taken back,
  // but never below 0.
  if (pair && w.damage[C] > 0) --w.damage[C];
}

wing_shelter wing_counts(const pawn_sides& p, bool king_side) {
  const int files[3] = {king_side ? 7 : 0, king_side ? 6 : 1, king_side ? 5 : 2};
  wing_shelter w;
  for (int i = 0; i < 2; ++i) {
    if (!(p.all & file_bb(files[i]))) ++w.open;
    count_file<WHT>(p, w, files[i]);
    count_file<BLK>(p, w, files[i]);
  }
  // The third file counts for a side only when the first two showed a weakness.
  const bool weak_w = w.no_pawn[WHT] || w.no_pawn[BLK] || w.damage[WHT];
  const bool weak_b = w.no_pawn[WHT] || w.no_pawn[BLK] || w.damage[BLK];
  if (!(p.all & file_bb(files[2]))) ++w.open;
  if (weak_w) count_file<WHT>(p, w, files[2]);
  if (weak_b) count_file<BLK>(p, w, files[2]);
  third_rank_pair<WHT>(p, w, king_side);
  third_rank_pair<BLK>(p, w, king_side);
  return w;
}

inline int clamp7(int v) { return v < 0 ? 0 : v > 7 ? 7 : v; }

// Higher means a more exposed king; the enemy's missing pawns count half. If White lacks just the
// g-pawn and the other shelter pawns are at home, White's king side is worth 3 and Black's 3 / 2 =
// 1.
int shelter_value(const wing_shelter& w, uint32_t c) {
  return shelter_no_pawn[w.no_pawn[c]] + shelter_open[w.open] + shelter_no_pawn[w.no_pawn[c ^ 1]] / 2 +
         shelter_moved[clamp7(w.damage[c])];
}

// Outside passers (or candidates) of one side against the other's files.
bool outside_files(uint8_t mine, uint8_t theirs, bool extra) {
  // `mine` must not be empty, or the bit positions would be meaningless; the callers test this
  // first.
  const int min_m = std::countr_zero(unsigned(mine)), max_m = 31 - std::countl_zero(unsigned(mine));
  bool right = true, left = true;
  if (theirs) {
    const int min_t = std::countr_zero(unsigned(theirs)), max_t = 31 - std::countl_zero(unsigned(theirs));
    right = max_m >= max_t + 2;
    left = min_m <= min_t - 2;
  }
  // Passers on a and h against one on d stand outside on both flanks and pass at once. A single
  // file, or a set outside on one flank, also needs `extra`.
  if (std::popcount(unsigned(mine)) >= 2) return (right && left) || (right != left && extra);
  return (right || left) && extra;
}

// The passers of one side stand away from the enemy's pawns on a wing with
// pawns on the other.
template <uint32_t C>
bool passer_far_side(const pawn_sides& p, uint8_t passed) {
  const int min_f = std::countr_zero(unsigned(passed)), max_f = 31 - std::countl_zero(unsigned(passed));
  const bitboard their = p.pawns[opp<C>];
  if (max_f >= 4 && (p.all & files_left[max_f - 1]) && !(their & files_right[max_f])) return true;
  if (min_f <= 3 && (p.all & files_right[min_f + 1]) && !(their & files_left[min_f])) return true;
  return false;
}

}  // namespace

int eval_pawn_structure(uint32_t slot, position* pos) {
  // A reference into the position, so the fields filled below are at once visible to the passer
  // terms.
  pht_entry& e = pos->pawn_entry;
  e = pht_entry{};
  e.pawnbrd = pos->brdP[WHT] | pos->brdP[BLK];
  e.key = pos->phk;

  pawn_sides p;
  p.pawns[WHT] = pos->brdP[WHT];
  p.pawns[BLK] = pos->brdP[BLK];
  p.all = e.pawnbrd;
  // Both spans have to exist before the first pawn_side call, because supporters reads them.
  p.span[WHT] = pawn_span<WHT>(p);
  p.span[BLK] = pawn_span<BLK>(p);

  int s = 0;
  if (popcount(pos->brdP[pos->rootstm]) == 8) s += pos->rootstm == WHT ? -14 : 14;

  const side_result w = pawn_side<WHT>(p);
  const side_result b = pawn_side<BLK>(p);
  s += w.score - b.score;
  e.passW = w.passed;
  e.passB = b.passed;
  e.candW = w.cand;
  e.candB = b.cand;
  // 1 means that White alone has a protected passer, 2 Black alone and 3 both. The outside tests
  // below rely on these values.
  e.protpass = uint8_t((w.protected_passer ? 1 : 0) | (b.protected_passer ? 2 : 0));

  s -= isolated_cost[w.isolated] + isolated_open_cost[w.isolated_open];
  s += isolated_cost[b.isolated] + isolated_open_cost[b.isolated_open];
  if (popcount(p.pawns[WHT]) > 4 && popcount(p.pawns[BLK]) > 4) {
    // Checked only when both sides have more than four pawns. At 100 percent, one mobile pawn
    // costs 12 * 2 = 24.
    if (w.mobile < 3) s -= blocked_pawns_pct * 12 * (3 - w.mobile) / 100;
    if (b.mobile < 3) s += blocked_pawns_pct * 12 * (3 - b.mobile) / 100;
  }
  // Shifting Black's pawns by 8 puts them on the squares in front of them, so each hit is a
  // head-on pair. The root side is charged for these, whichever colour it has.
  const int rammed = popcount((p.pawns[BLK] << 8) & p.pawns[WHT]);
  s += pos->rootstm == WHT ? -blocked_pawns_tab[rammed] : blocked_pawns_tab[rammed];

  const wing_shelter queen_side = wing_counts(p, false), king_side = wing_counts(p, true);
  int wk = shelter_value(king_side, WHT), wq = shelter_value(queen_side, WHT);
  int bk = shelter_value(king_side, BLK), bq = shelter_value(queen_side, BLK);
  // The wedge d5/e6/f5 (d4/e3/f4) in front of the root side's king.
  constexpr bitboard wedge_b = bitboard{1} << sqn("d5") | bitboard{1} << sqn("e6") | bitboard{1} << sqn("f5");
  constexpr bitboard wedge_w = bitboard{1} << sqn("d4") | bitboard{1} << sqn("e3") | bitboard{1} << sqn("f4");
  if (pos->rootstm == WHT && (p.pawns[BLK] & wedge_b) == wedge_b) wk += 5;
  if (pos->rootstm == BLK && (p.pawns[WHT] & wedge_w) == wedge_w) bk += 5;
  e.shelWk = uint8_t(wk);
  e.shelWq = uint8_t(wq);
  e.shelBk = uint8_t(bk);
  e.shelBq = uint8_t(bq);

  uint8_t out = 0;
  // `extra` is withheld when the opponent alone has a protected passer.
  if (e.passW && outside_files(e.passW, e.passB, e.protpass != 2 && passer_far_side<WHT>(p, e.passW)))
    out |= 1;
  if (e.passB && outside_files(e.passB, e.passW, e.protpass != 1 && passer_far_side<BLK>(p, e.passB)))
    out |= 2;
  // Candidates are measured against the enemy's candidates and passers together, and a protected
  // enemy passer withholds `extra` even if we have one too.
  if (e.candW && outside_files(e.candW, uint8_t(e.candB | e.passB), !(e.protpass & 2))) out |= 4;
  if (e.candB && outside_files(e.candB, uint8_t(e.candW | e.passW), !(e.protpass & 1))) out |= 8;
  // With no outside bit set, a protected passer that just one side owns takes the place of the
  // outside passer.
  if (out == 0 && e.protpass == 1) out = 1;
  if (out == 0 && e.protpass == 2) out = 2;
  e.outpass = out;

  e.pscore = int16_t(s * pawn_structure_pct / 100);
  // Stored last, because the slot receives a copy and later changes to `e` would not reach the
  // table.
  pht_store(slot, e);
  return e.pscore;
}
