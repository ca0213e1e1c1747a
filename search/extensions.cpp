// Extensions of a node's children, and the moved-piece squares of the path.
#include "search/extensions.h"

#include <bit>
#include <cmath>

#include "board/move.h"
#include "board/tables.h"
#include "search/frame.h"

// Decides how much deeper a node's children are searched, in 1/128 ply. compute_extensions tries
// its rules in a fixed order: a node in check is settled at once, then come a passed-pawn push, a
// capture following a capture and a quiet threat. The rules look back at the moves, exchange
// values and node types in pos->ply, so the records of the plies above must still describe the
// current path. What a line has already been given travels in path_flags and ext_flags, and the
// rules use it to scale or refuse later grants. update_moved_piece_squares separately carries
// piece squares down the same path.
int32_t quiet_threat_base = 160;

int trunc_nudged(double x) {
  if (x >= 0) return int(std::floor(x + 0.0000005));
  return int(std::ceil(x - 0.0000005));
}

namespace {
constexpr bitboard bit(int sq) { return bitboard(1) << sq; }

struct ext_context {
  position* pos;
  uint32_t p;    // crntply
  int32_t d;     // iteration_depth
  int32_t b;     // budget
  uint32_t stm;
};

// Exchange value of the move made from ply n, seen from the side that made it.
inline int32_t mover_see(const ext_context& c, uint32_t n) {
  // see_value counts in White's favour. An odd distance from the current ply means that the
  // opponent of the side to move made the move.
  const int32_t v = c.pos->ply[n].see_value;
  const uint32_t side = ((c.p - n) & 1) ? 1 - c.stm : c.stm;
  return side == WHT ? v : -v;
}
inline uint32_t move_at(const ext_context& c, uint32_t n) { return c.pos->ply[n].move; }
inline bool tactical_at(const ext_context& c, uint32_t n) { return (move_at(c, n) & MV_TACTICAL) != 0; }
inline uint32_t node_type_at(const ext_context& c, uint32_t n) { return c.pos->ply[n].lists.pk.node_type; }
inline bitboard threatened_at(const ext_context& c, uint32_t n) { return c.pos->ply[n].lists.pk.thr_squares; }

// Base of the check extension, shaped by the distance from the horizon.
int32_t check_base_b(const ext_context& c) {
  const int32_t p = int32_t(c.p), d = c.d;
  int32_t B = 128;
  if (p <= d - 5) {
    const double x = d - 5;
    const double c0 = (x * (0.19 - 0.69) + (d - 1) * 0.69) / (0.69 - 0.19);
    // At p == d - 5 the fraction is 0.19 and B is 128; nearer the root B is smaller, for example
    // 116 at ply 1 of depth 10. The nudge keeps a rounding error from turning 128 into 127.
    B = trunc_nudged((1.2 - ((x + c0) * 0.19 / (p + c0) + 0.01)) * 128);
  }
  // Counts the whole plies already granted as distance travelled. The formula below reduces to B *
  // (4.8 / (y - d + 8) + 0.4), which is B itself at y == d, so the damping starts without a jump:
  // 128 becomes 119 at d + 1 and 102 at d + 4.
  const int32_t y = p + c.b / PLY_UNIT;
  if (y > d) {
    const double x = d + 4;
    const double t = (x * (0.2 - 0.4) + 2.4) / (0.4 - 0.2);
    B = trunc_nudged(B * ((x + t) * 0.4 / (y + t) + 0.4));
  }
  return B;
}

// Falls in steps from 128 at depth 10 to 84 at depth 17, where the fixed value takes over; depth
// 14 gives 128 - 25 = 103.
int32_t check_base_c(int32_t d) {
  if (d < 10) return 128;
  if (d <= 17) return 128 - (5 * d - 50) * 128 / 100;
  return 84;
}

// Sizes the extension by how many checks the line has already been extended for, then records this
// check in the ply so that the same side's next check can be compared with it.
int32_t check_extension(const ext_context& c, uint32_t path_flags, uint32_t* ext_flags) {
  position* pos = c.pos;
  const uint32_t p = c.p;
  const uint32_t last = move_at(c, p - 1);
  const int32_t cls = kind_mover[move_kind_of(last)];
  const int T = move_to(last);
  const bitboard K = pos->brdK[c.stm];

  const int32_t v1 = (p >= 2 && p <= 10) ? mover_see(c, p - 1) : 0;
  const int32_t v3 = (p >= 4 && p <= 12) ? mover_see(c, p - 3) : 0;
  const int32_t B = check_base_b(c);
  const int32_t C = check_base_c(c.d);

  *ext_flags |= PF_CHECKED_1;
  // The three PF_CHECK bits fill up in order, so 0, 2 and 6 mean none, one and two earlier steps
  // on this line; other values take the last branch.
  const uint32_t q = path_flags & 0xe;
  bool repeated = false;
  if (p >= 2) {
    const ply_state& g = pos->ply[p - 2];
    // The same kind of piece checks from a square, and against a king square, already recorded two
    // plies up, when this side was last to move.
    repeated = g.chk_last_class == cls && (g.chk_from_squares & bit(T)) && (g.chk_king_squares & K);
  }
  // The history moves up one bit per ply, so this bit says that the side to move was also in check
  // two plies ago.
  const bool three = (*ext_flags & PF_CHECKED_3) != 0;

  int32_t E;
  if (p <= 10) {
    if (q == 0) {
      *ext_flags |= PF_CHECK_A;
      // With B at 128 a first check gives 160, or 192 when the checking move's exchange value is
      // zero.
      E = (5 * B) / 4 + (v1 == 0 ? B / 4 : 0);
    } else if (q == 2) {
      *ext_flags |= PF_CHECK_B;
      E = B + (v1 == 0 ? B / 4 : 0);
    } else if (q == 6) {
      *ext_flags |= PF_CHECK_C;
      E = (3 * C) / 4;
      if (three) {
        if (v3 >= 0 && v1 >= 0 && repeated) E *= 2;
      } else if (v3 >= 0 && (last & MV_TACTICAL) && v1 == 0) {
        E += C / 4;
      }
    } else {
      *ext_flags |= PF_CHECK_C;
      E = C / 2 + ((three && v3 >= 0 && v1 >= 0 && repeated) ? C : 0);
    }
  } else {
    // Deeper than ply 10 the exchange values are replaced by one question: does the checked side's
    // attack map cover the checker's square? If so, the extension is smaller.
    const bool A = (pos->ply[p].btbat.atkBC[c.stm] & bit(T)) != 0;
    if (q == 0) {
      *ext_flags |= PF_CHECK_A;
      E = A ? B : (5 * B) / 4;
    } else if (q == 2) {
      *ext_flags |= PF_CHECK_B;
      E = (3 * B) / 4 + (A ? 0 : B / 4);
    } else if (q == 6) {
      E = C / 2;
      if (!A) {
        E += C / 4;
        if (three && repeated) E += (3 * C) / 4;
      }
    } else {
      E = C / 2 + ((three && !A && repeated) ? C : 0);
    }
  }

  ply_state& ps = pos->ply[p];
  ps.chk_last_class = cls;
  // Despite the field's name this adds the square the checking piece arrived on, which is what the
  // test for a repeated check looks up.
  ps.chk_from_squares |= bit(T);
  ps.chk_king_squares |= K;
  return E;
}

// Passed-pawn push; returns E (0: the later rules may still apply).
int32_t passer_extension(const ext_context& c, uint32_t* path_flags, uint32_t* ext_flags, const move_picker* pk) {
  position* pos = c.pos;
  const uint32_t last = move_at(c, c.p - 1);
  const uint32_t kind = move_kind_of(last);
  if (kind_mover[kind] != PAWN || kind_promotes[kind]) return 0;
  const int t = move_to(last);
  const uint32_t own = 1 - c.stm;  // the side that just moved
  // The pawn must still stand on its target square, and no enemy pawn may be in its passed-pawn
  // mask.
  if (!(pos->brdP[own] & bit(t))) return 0;
  const bitboard mask = own == WHT ? passed_pawn_mask_w[t] : passed_pawn_mask_b[t];
  if (mask & pos->brdP[c.stm]) return 0;
  // White advances towards lower square numbers. r is 0 up to the fourth rank, then 1, 2 and 3 on
  // the fifth, sixth and seventh, counted from the pawn's own side.
  const int32_t r = own == WHT ? (t <= 31) + (t <= 23) + (t <= 15) + (t <= 7)
                               : (t >= 32) + (t >= 40) + (t >= 48) + (t >= 56);
  if (r == 4) return 0;

  // The two passer bits act as a counter of stages, 0 to 3; at 3 no branch applies. Each stage
  // clears the old bits in path_flags, because the child gets both flag words ORed together: stage
  // 1 left in place beside stage 2 would read as 3.
  const uint32_t k = (*path_flags & 0xc00) >> 10;
  const int32_t D = c.d - 1 + c.b / PLY_UNIT;
  const bitboard front = own == WHT ? ray_n[t] : ray_s[t];
  const bool blocked = (front & pos->brdP[own]) != 0;
  const bool v_ok = mover_see(c, c.p - 1) >= 0;
  const bool thin = (pos->pflg & F_thin_material) != 0;
  const int32_t rem = pk->remaining;
  const uint32_t p = c.p;
  const bool a_file = file_of(t) == 0;
  const bool stm_in_front = (front & pos->brdBC[c.stm]) != 0;

  int32_t E = 0;
  if (k == 0) {
    if (!(rem > (thin ? 2 : 4)) || blocked || !v_ok) return 0;
    // A push to the fifth rank or less gives nothing here but still uses up the first stage.
    if (r >= 2 && uint32_t(int32_t(p) + 4 - r) >= uint32_t(D)) E = 64;
    *ext_flags |= PF_PASSER_A;
    *path_flags &= ~(0x70u | 0xc00u);
  } else if (k == 1) {
    if (!thin || rem <= 1 || blocked) return 0;
    if (a_file && v_ok) {
      // A pawn on the sixth rank gets 112, plus 32 if no enemy piece stands ahead of it; far from
      // the horizon the sum is halved.
      E = (r + 5) * 16 + (stm_in_front ? 0 : r * 16);
      if (uint32_t(int32_t(p) + 4 - r) < uint32_t(D)) E /= 2;
    }
    *ext_flags |= PF_PASSER_B;
    *path_flags &= ~0xc00u;
  } else if (k == 2) {
    if (!thin || rem <= 1 || blocked) return 0;
    if (a_file && v_ok && r >= 3) {
      const bool near = uint32_t(p + 1) >= uint32_t(D);
      E = near ? (stm_in_front ? 128 : 176) : (stm_in_front ? 64 : 88);
    }
    *ext_flags |= PF_PASSER_A | PF_PASSER_B;
    *path_flags &= ~0xc00u;
  }
  return E;
}

// Rates a tactical move that answers another. Several paths return 0 yet set flags, so a refused
// capture can still use up part of the line's allowance.
int32_t capture_extension(const ext_context& c, uint32_t path_flags, uint32_t* ext_flags) {
  const position* pos = c.pos;
  const uint32_t p = c.p;
  const int32_t d = c.d;
  int32_t R;
  if (d <= 10) R = 128;
  else if (d <= 16) R = 128 - (d - 11) * 512 / 100;
  else R = 103;

  int32_t F = 128;
  {
    const int32_t x = d + 4;
    const int32_t y = int32_t(p) + c.b / PLY_UNIT;
    if (y > x - 5) {
      const double t = (x * -0.25 + 2.5) * 4;
      // Equals 128 * (2.5 / (y - d + 6) + 0.5): 117 at y == d and 96 at d + 4.
      F = trunc_nudged(((x + t) * 0.25 / (y + t) + 0.5) * 128);
    }
  }
  if (!tactical_at(c, p - 2)) return 0;
  const int32_t v1 = mover_see(c, p - 1);
  const int32_t v2 = mover_see(c, p - 2);
  const int32_t delta = pos->root_material - pos->material;
  const bool exchange = (path_flags & PF_EXCHANGE) != 0;
  const uint32_t recaps = path_flags & (PF_RECAP_A | PF_RECAP_B);

  // Recaptures on one square go through stages: the first two give R, or 224 instead of 128 when
  // the previous mover was in check near the root; later ones need a winning exchange and material
  // close to the root's.
  if (move_to(move_at(c, p - 1)) == move_to(move_at(c, p - 2))) {
    const bool checked = pos->ply[p - 1].incheck != 0;
    switch (recaps) {
      case 0:
        *ext_flags |= PF_CAPTURE_1 | PF_RECAP_A;
        return (checked && p <= 6) ? R + R * 6 / 8 : R;
      case PF_RECAP_A:
        *ext_flags |= PF_CAPTURE_1 | PF_RECAP_B;
        return (checked && p <= 8) ? R + R * 6 / 8 : R;
      case PF_RECAP_B:
        return 0;
      default:
        if (!exchange) {
          *ext_flags |= PF_CAPTURE_1 | PF_EXCHANGE;
          return (v1 > 0 && delta >= -600 && delta <= 600) ? F * 6 / 8 : 0;
        }
        if (v1 > 0 && delta >= -400 && delta <= 400) {
          *ext_flags |= PF_CAPTURE_1;
          return F / 2;
        }
        return 0;
    }
  }

  // Away from the recapture square one such capture is considered per line, since each path below
  // sets PF_EXCHANGE.
  if (exchange) return 0;
  if (recaps == 0) {
    if (v1 > 0 && v1 >= v2 - 600 && delta >= -800 && delta <= 800) {
      *ext_flags |= PF_CAPTURE_1 | PF_RECAP_A | PF_EXCHANGE;
      return R;
    }
  } else if (v1 > 0 && v1 >= v2 - 400 && delta >= -400 && delta <= 400) {
    *ext_flags |= PF_CAPTURE_1 | PF_RECAP_B | PF_EXCHANGE;
    return recaps == PF_RECAP_A ? R : F * 6 / 8;
  }
  *ext_flags |= PF_CAPTURE_1 | PF_EXCHANGE;
  return 0;
}

int32_t threat_extension(const ext_context& c, uint32_t path_flags, uint32_t* ext_flags, const move_picker* pk) {
  const position* pos = c.pos;
  const uint32_t p = c.p;
  const bool last_tactical = tactical_at(c, p - 1);
  const bool gate = (node_type_at(c, p - 2) == NT_PV && (last_tactical || threatened_at(c, p - 2) == 0)) ||
                    (node_type_at(c, p - 4) == NT_PV && last_tactical);
  if (!gate) return 0;

  if (p <= 6 && !(path_flags & PF_QUIET_THREAT)) {
    // Any exchange in the last four moves that won more than a pawn for its mover means the line
    // is not quiet. The caller's p >= 5 keeps p - 4 above zero.
    for (uint32_t n = p - 4; n < p; ++n)
      if (mover_see(c, n) > 200) return 0;
    const int32_t imbalance = pos->material - pos->root_material;
    if (imbalance > 200 || imbalance < -200) return 0;
    if (std::popcount(pk->thr_squares) < 2) return 0;
    if (mover_see(c, p - 1) < 0) return 0;
    *ext_flags |= PF_QUIET_THREAT;
    // Lands the budget on the first whole ply above budget + base.
    const int32_t q = quiet_threat_base;
    const int32_t raised = c.b + q > 0 ? c.b + q : 0;
    // With base 160, a budget of 0 gives 256 and a budget of 50 gives 206, both ending at 256. A
    // sum already on a whole ply gains another full one.
    return q + PLY_UNIT - (raised & 127);
  }

  if ((pk->remaining == -1 || pk->remaining == 0) && threatened_at(c, p - 2) == 0) {
    *ext_flags |= PF_LAST_PLY_EXT;
    const int32_t raised = c.b > 0 ? c.b : 0;
    return PLY_UNIT - (raised & 127);
  }
  return 0;
}
}  // namespace

void compute_extensions(uint32_t* path_flags, int32_t budget, uint32_t* ext_flags, int32_t* ext, move_picker* pk,
                        position* pos) {
  const ext_context c{pos, pos->crntply, int32_t(iteration_depth), budget, pos->stm};
  const uint32_t p = c.p;

  // Doubling moves each history bit one ply further back. The mask drops what would spill from the
  // capture bits into the check bits, and the old bits must leave path_flags or the child would
  // see them unshifted.
  const uint32_t pf2 = *path_flags * 2;
  *ext_flags |= (pf2 & (PF_CAPTURE_2 | PF_CAPTURE_3)) | (pf2 & (PF_CHECKED_2 | PF_CHECKED_3));
  *path_flags &= ~PF_HISTORY;

  // Judges the root move once its reply is known, with the root side to move again. This comes
  // before the check test, whose return would skip it.
  if (p == 3) {
    const int32_t s1 = pos->ply[1].see_value;
    const int32_t s2 = pos->ply[2].see_value;
    const bool root_check = pos->ply[2].incheck != 0;
    const bool root_tactical = tactical_at(c, 1);
    bool sac, down;
    if (c.stm == WHT) {
      sac = s1 < 0 && (root_check || (root_tactical && (pos->material < pos->root_material || s2 <= -s1)));
      down = pos->root_material - pos->material > 299;
    } else {
      sac = s1 > 0 && (root_check || (root_tactical && (pos->material > pos->root_material || s1 >= -s2)));
      down = pos->material - pos->root_material > 299;
    }
    if (sac) {
      *path_flags |= PF_SACRIFICE;
      *ext_flags |= PF_SACRIFICE;
      if (down) {
        *path_flags |= PF_SAC_DOWN;
        *ext_flags |= PF_SAC_DOWN;
      }
    }
  }

  if (pos->ply[p].incheck) {
    if (p >= 1) *ext += check_extension(c, *path_flags, ext_flags);
    return;
  }
  // The rules below read the move from ply p - 2, which must not lie above the root move.
  if (p < 3) return;

  const uint32_t last = move_at(c, p - 1);
  if (kind_mover[move_kind_of(last)] == PAWN) {
    // A result of 0 lets the later rules run, with any passer stage already recorded.
    const int32_t E = passer_extension(c, path_flags, ext_flags, pk);
    if (E > 0) {
      *ext += E;
      return;
    }
  }
  if (last & MV_TACTICAL) {
    *ext += capture_extension(c, *path_flags, ext_flags);
    return;
  }
  if (p >= 5 && !(*path_flags & PF_LAST_PLY_EXT)) *ext += threat_extension(c, *path_flags, ext_flags, pk);
}

void update_moved_piece_squares(position* pos) {
  const uint32_t p = pos->crntply;
  ply_state& ps = pos->ply[p];
  if (p <= 1) {
    for (auto& side : ps.moved_squares)
      for (auto& b : side) b = 0;
    return;
  }
  const ply_state& parent = pos->ply[p - 1];
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 5; ++k) ps.moved_squares[s][k] = parent.moved_squares[s][k];
  const uint32_t m = parent.move;
  const uint32_t cls = kind_mover[move_kind_of(m)];
  // Pawn and king moves leave the boards as inherited. The mover is the side not on move now.
  if (cls >= KNIGHT && cls <= QUEEN) {
    const uint32_t side = 1 - pos->stm;
    ps.moved_squares[side][cls] |= bit(move_from(m)) | bit(move_to(m));
  }
}
