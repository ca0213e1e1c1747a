// Passed pawns: rank, escort, blockade, connected pairs, the rook ending
// with one pawn, the outside-passer and candidate bonuses, and the race of
// passers when no piece is left.
#include <array>
#include <bit>

#include "egtb/egtb.h"
#include "egtb/probe_eval.h"
#include "eval/side_view.h"
#include "eval/terms.h"
#include "search/frame.h"

using namespace side;

namespace {

// Scores passed pawns from the file sets in the position's pawn entry, so that entry must be
// filled before these functions run. eval_passer_sum gathers the terms: it takes the
// White-minus-Black sum of eval_passed_pawns, adds the outside-passer amounts and, once no pieces
// are left and both sides have a passer, the race. eval_pawn_race compares one leading passer a
// side, asking the endgame tables first and counting moves itself if they have no answer.
// eval_candidates is a separate term that reads the same entry.
constexpr int escort_bonus[8] = {0, 0, 0, 0, 12, 60, 100, 0};
constexpr int blockade_cost[8] = {0, 8, 17, 24, 33, 40, 49, 0};
constexpr int connected_bonus[8] = {0, 0, 0, 6, 12, 18, 24, 0};
// Indexed by the enemy's piece material divided by 200. It is read below 3800 only, which keeps
// the index at 18 or less.
constexpr int passer_scale[19] = {10, 10, 10, 9, 9, 9, 8, 8, 7, 7, 6, 6, 6, 5, 5, 5, 4, 4, 4};

// Indexed by the opponent's piece material: 96 against no pieces, 45 against a lone rook (900 /
// 200 = 4), and a flat 11 from index 20 up.
constexpr auto outside_passer_tab = [] {
  std::array<int, 128> t{};
  const int head[20] = {96, 49, 49, 49, 45, 42, 40, 40, 36, 35, 32, 32, 28, 27, 24, 24, 20, 19, 16, 16};
  for (int i = 0; i < 128; ++i) t[i] = i < 20 ? head[i] : 11;
  return t;
}();
constexpr auto outside_candidate_tab = [] {
  std::array<int, 128> t{};
  const int head[20] = {72, 37, 37, 37, 35, 32, 31, 31, 28, 28, 25, 25, 22, 22, 19, 19, 16, 16, 13, 13};
  for (int i = 0; i < 128; ++i) t[i] = i < 20 ? head[i] : i < 32 ? 11 : 9;
  return t;
}();
constexpr float race_factor[10] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.67f, 0.5f, 0.33f, 0.23f, 0.2f};

inline bitboard bit(int s) { return bitboard{1} << s; }

// Non-pawn material as a table index; legal material stays far below 128
// entries, the bound only guards a corrupt count.
inline int material_index(int pcs) {
  const int i = pcs / 200;
  return i < 0 ? 0 : i > 127 ? 127 : i;
}

int pcs_of(const position* pos, uint32_t c) { return c == WHT ? pos->all_w_pcs : pos->all_b_pcs; }

// Works in two passes: first each marked file by itself, through its foremost pawn, then
// neighbouring marked files as pairs, with -1 in `lead` for a file without a passer. A set bit in
// `files` must have a pawn of C on that file, since the set given to front is not tested for being
// empty.
template <uint32_t C>
int passers_of_side(const position* pos, uint8_t files) {
  constexpr uint32_t O = opp<C>;
  const int their_pcs = pcs_of(pos, O);
  const int scale = their_pcs < 3800 ? passer_scale[their_pcs / 200] : 0;
  const int king = int(pos->ksq[C]);
  int lead[8];
  int p = 0;
  for (int f = 0; f < 8; ++f) {
    lead[f] = -1;
    if (!(files & (1u << f))) continue;
    const int sq = front<C>(pos->brdP[C] & file_bb(f));
    lead[f] = sq;
    const int a = advanced<C>(sq);
    if (file_distance(king, sq) == 1 && rrow<C>(king) <= rrow<C>(sq)) p += escort_bonus[a];
    if (pos->brdBC[O] & bit(sq + fwd<C>)) {
      // A blocked pawn pays the cost and keeps half of the scaled bonus. At advance 5 against a
      // lone rook the scale is 9: a free pawn earns 45, a blocked one -40 + 22 = -18.
      p -= blockade_cost[a];
      if (their_pcs < 3800) p += a * scale / 2;
    } else if (their_pcs < 3800) {
      p += a * scale;
    }
  }
  for (int f = 0; f < 7; ++f) {
    if (lead[f] < 0 || lead[f + 1] < 0) continue;
    const int s1 = lead[f], s2 = lead[f + 1];
    const int a1 = advanced<C>(s1), a2 = advanced<C>(s2);
    p += connected_bonus[a1 > a2 ? a1 : a2];
    if (a1 < 5 || a2 < 5) continue;
    const bool free_ahead = !(pos->brdBC[O] & (bit(s1 + fwd<C>) | bit(s2 + fwd<C>)));
    // Strong enemy pieces, or an enemy man on either stop square, hold the pair's extra down to
    // 25.
    if (their_pcs >= 1800 || !free_ahead) {
      p += 25;
      continue;
    }
    const bitboard enemy_king = pos->brdK[O];
    bool runs;
    if constexpr (C == WHT) {
      // With White to move the enemy king must be outside the squares of both pawns. With Black to
      // move, being outside one of them is enough.
      if (pos->stm == WHT)
        runs = !(enemy_king & (pawn_square_w[s1] | pawn_square_w[s2]));
      else
        runs = !(enemy_king & pawn_square_w_ktm[s1]) || !(enemy_king & pawn_square_w_ktm[s2]);
    } else {
      // Black's pair is not the mirror of White's: the catch test is the
      // stricter one with White to move and the looser one with Black to move.
      if (pos->stm == WHT)
        runs = !(enemy_king & (pawn_square_b_ktm[s1] | pawn_square_b_ktm[s2]));
      else
        runs = !(enemy_king & pawn_square_b[s1]) || !(enemy_king & pawn_square_b[s2]);
    }
    // The 425 needs both conditions: at most 900 of enemy pieces and a pair that the king cannot
    // catch.
    p += their_pcs <= 900 && runs ? 425 : 125;
  }
  return p;
}

// Rook and one pawn against rook: drawn when the defender's king is in
// front or the attacker's king is behind its pawn or too far to the side.
bool rook_pawn_draw(const position* pos) {
  if (pos->all_w_pcs != 900 || pos->all_b_pcs != 900) return false;
  if (popcount(pos->brdW[WHT]) != 1 || popcount(pos->brdW[BLK]) != 1) return false;
  uint32_t strong;
  if (pos->all_w_pawns == 200 && pos->all_b_pawns == 0)
    strong = WHT;
  else if (pos->all_b_pawns == 200 && pos->all_w_pawns == 0)
    strong = BLK;
  else
    return false;
  const int pawn = lsb(pos->brdP[strong]);
  const int king = int(pos->ksq[strong]);
  const bitboard defender = pos->brdK[strong ^ 1];
  const bitboard front_zone = strong == WHT ? passed_pawn_mask_w[pawn] : passed_pawn_mask_b[pawn];
  if (defender & front_zone) return true;
  // Row numbers grow towards White's side, so the larger row is behind for White and the smaller
  // one for Black.
  const bool king_behind = strong == WHT ? row_of(king) > row_of(pawn) : row_of(king) < row_of(pawn);
  return king_behind || file_distance(king, pawn) > 1;
}

// `dist` counts the pawn's moves to promotion and `reach` measures how far the enemy king is from
// catching it. `check`, `escorted` and `sweep` look ahead to the promotion and settle races in
// which both sides need equally many moves.
struct race_record {
  int pawn = 0;
  int dist = 0;
  int reach = 0;
  bool unstoppable = false;
  bool check = false;
  bool escorted = false;
  bitboard sweep = 0;
};

// Ordering of the race records: the first is the side's leading passer.
bool leads(const race_record& a, const race_record& b) {
  if (a.unstoppable != b.unstoppable) return a.unstoppable;
  if (a.dist != b.dist) return a.dist < b.dist;
  if (a.check != b.check) return a.check;
  return a.reach > b.reach;
}

// Builds a record for the foremost pawn of each marked file and keeps the one that leads; on a
// full tie the file nearer the h-file stays. An empty set yields a blank record with pawn 0, so
// callers must pass at least one file.
template <uint32_t C>
race_record leading_passer(const position* pos, uint8_t files) {
  constexpr uint32_t O = opp<C>;
  const int enemy = int(pos->ksq[O]), own_king = int(pos->ksq[C]);
  const bool own_move = pos->stm == C;
  race_record best;
  bool have = false;
  for (int f = 7; f >= 0; --f) {
    if (!(files & (1u << f))) continue;
    race_record r;
    const int p = front<C>(pos->brdP[C] & file_bb(f));
    const int q = rel<C>(f);  // promotion square of the file
    r.pawn = p;
    // The double step saves a move: a pawn on its starting rank has six ranks to go but needs five
    // moves.
    r.dist = rrow<C>(p) - (rrow<C>(p) == 6 ? 1 : 0);
    const int behind_by = rrow<C>(enemy) - rrow<C>(p);
    const int fd = file_distance(enemy, q);
    // A king two or more ranks behind gets 8, which `dist`, at most 5, cannot reach, so such a
    // pawn is unstoppable whoever moves.
    r.reach = behind_by >= 2 ? 8 : behind_by == 1 ? fd + 1 : fd;
    // White pawn a5 and black king e5 give dist 3 and reach 4. With White to move 3 >= 4 fails and
    // the pawn runs; with Black to move 3 >= 3 holds and the king catches it.
    const bool stoppable = own_move ? r.dist >= r.reach : r.dist >= r.reach - 1;
    r.unstoppable = !stoppable;
    if (stoppable) {
      // The square `reach` ranks ahead lies past the last rank for a far
      // king or an advanced pawn: the promotion square stands for it then.
      const int ahead_row = rrow<C>(p) - r.reach;
      const int target = ahead_row <= 0 ? q : p + r.reach * fwd<C>;
      const int slack = own_move ? 1 : 0;
      // The pawn also gets through when its own king is no farther than the enemy king from all
      // three squares, with one step of grace on the move.
      if (distance(own_king, p) <= distance(enemy, p) + slack &&
          distance(own_king, target) <= distance(enemy, target) + slack &&
          distance(own_king, q) <= distance(enemy, q) + slack)
        r.unstoppable = true;
    }
    const bitboard queen_view = queen_attacks_of(pos, q);
    // The pawn will have left its square by then, so the view along the file from there is added
    // to the queen's view.
    const bitboard rook_view = file_attacks_of(pos, p);
    r.check = ((queen_view | rook_view) & pos->brdK[O]) != 0;
    r.escorted = (king_attacks[q] & pos->brdK[C]) != 0;
    r.sweep = queen_view | rook_view;
    if (!have || leads(r, best)) best = r;
    have = true;
  }
  return best;
}

}  // namespace

int eval_passed_pawns(position* pos) {
  const pht_entry& e = pos->pawn_entry;
  const int p = passers_of_side<WHT>(pos, e.passW) - passers_of_side<BLK>(pos, e.passB);
  return rook_pawn_draw(pos) ? 0 : p;
}

int eval_pawn_race(pht_entry* entry, position* pos) {
  int men = popcount(pos->brd);
  if (men > 9) men = 9;
  // The stake is 300 with up to five men, 150 with seven and 60 from nine on.
  const int v = int(300.0f * race_factor[men]);
  const race_record w = leading_passer<WHT>(pos, entry->passW);
  const race_record b = leading_passer<BLK>(pos, entry->passB);

  ++search_stats.egtb_eval_tries;
  int result = 0;
  // The probe gets the two leading pawns without any others, and its result is from the mover's
  // view, so it is turned to White's below.
  if (egtb_probe_eval(&result, pos->stm, pos->brdK[WHT], pos->brdK[BLK], bit(w.pawn), bit(b.pawn), pos)) {
    ++search_stats.egtb_eval_hits;
    if (result == 0) return 0;
    const bool white_wins = (result > 0) == (pos->stm == WHT);
    return white_wins ? v : -v;
  }

  ++search_stats.eval_static_promo;
  // Being shorter is not enough: the passer must be unstoppable and, off the move, two moves
  // ahead. With Black to move, 3 against 4 returns 0 and 3 against 5 returns v.
  if (w.dist < b.dist)
    return w.unstoppable && (pos->stm == WHT || w.dist <= b.dist - 2) ? v : 0;
  if (w.dist > b.dist)
    return b.unstoppable && (pos->stm == BLK || b.dist <= w.dist - 2) ? -v : 0;
  // At equal distance the side to move queens first. That wins if it gives check, or if it hits
  // the rival pawn while the rival king is not next to its own promotion square.
  if (pos->stm == WHT) {
    const bool wins = w.unstoppable && (w.check || ((w.sweep & bit(b.pawn)) && !b.escorted));
    return wins ? v : 0;
  }
  const bool wins = b.unstoppable && (b.check || ((b.sweep & bit(w.pawn)) && !w.escorted));
  return wins ? -v : 0;
}

int eval_passer_sum(position* pos) {
  const pht_entry& e = pos->pawn_entry;
  int p = eval_passed_pawns(pos);
  // One bishop each on different colours, White's on the dark squares: the
  // outside passer is worth half.
  const bool bishop_case = pos->all_w_pcs == 600 && pos->all_b_pcs == 600 && pos->brdG[WHT] && pos->brdG[BLK] &&
                           (pos->brdG[WHT] & DARK_SQUARES) && !(pos->brdG[BLK] & DARK_SQUARES);
  if (e.outpass & 1) {
    // The 24 is half of 49, the table's entry for 600 / 200 = 3.
    if (std::popcount(unsigned(e.passW)) == 1 && bishop_case)
      p += 24;
    else
      p += outside_passer_tab[material_index(pos->all_b_pcs)];
  }
  if (e.outpass & 2) {
    if (std::popcount(unsigned(e.passB)) == 1 && bishop_case)
      p -= 24;
    else
      p -= outside_passer_tab[material_index(pos->all_w_pcs)];
  }
  if (pos->all_w_pcs == 0 && pos->all_b_pcs == 0 && e.passW && e.passB) p += eval_pawn_race(&pos->pawn_entry, pos);
  return p;
}

int eval_candidates(position* pos) {
  const pht_entry& e = pos->pawn_entry;
  int s = 0;
  // A side whose outside passer was already credited in eval_passer_sum gets no candidate bonus as
  // well.
  if ((e.outpass & 4) && !(e.outpass & 1)) s += outside_candidate_tab[material_index(pos->all_b_pcs)];
  if ((e.outpass & 8) && !(e.outpass & 2)) s -= outside_candidate_tab[material_index(pos->all_w_pcs)];
  // This half bonus ignores the outpass bits, so it can come on top of the others: 96 / 2 = 48
  // against no pieces.
  if (file_set_gap[e.passW | e.candW] >= 2) s += outside_passer_tab[material_index(pos->all_b_pcs)] / 2;
  if (file_set_gap[e.passB | e.candB] >= 2) s -= outside_passer_tab[material_index(pos->all_w_pcs)] / 2;
  return s;
}
