// Test helpers of the move generators: node preparation, a stand-in for the
// quiet-move generator, the engine's legal moves, and an independent
// square-by-square reference generator to compare them with.
#pragma once

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "board/bits.h"
#include "engine/text.h"
#include "movegen/movegen.h"
#include "tests/support/fixtures.h"

namespace mgtest {

// Gives the move tests two answers to the same question, one from the engine's bitboard generators
// and one from a plain board search, so that both can be compared as sets of coordinate strings.
// The engine path fills the lists of the current ply, copies them out and filters them; the
// reference path only reads the position. The engine helpers work on pos->ply[pos->crntply], which
// has to be prepared before a generator runs. Squares count from a8 as 0 to h1 as 63, so White's
// pawns move towards lower numbers and row 0 is White's promotion rank.
inline ply_state& node(position* pos) { return pos->ply[pos->crntply]; }

// What a search does on entering a node before it generates.
inline void prepare_node(position* pos) {
  ply_state& ps = node(pos);
  // Marks the attack maps as stale, since this ply may still hold those of an earlier position.
  ps.btbat.ready = 0;
  compute_check_state(1, pos);
  build_attack_maps(pos);
  // The push helpers append at the list counters, so these must be zero before a generator runs;
  // leftovers would come back as moves of this position.
  std::memset(&ps.lists, 0, sizeof ps.lists);
}

inline position* setup_node(const char* fen) {
  position* pos = setup_fen(fen);
  prepare_node(pos);
  return pos;
}

inline std::string coord(move_word m) {
  char buf[MOVE_TEXT_MAX];
  return move2coord(m, buf);
}

// Quiet moves for the tests only (the real quiet generator is not part of
// these tests): piece moves to empty squares, pushes short of the last rank,
// safe king steps, and the castlings that the stored-move tests accept.
inline void test_quiet_moves(position* pos) {
  // Needs a prepared node: the attack maps, the check state and the list counters are all read
  // from the current ply. Moves are appended to NCP without a pin test, so the caller has to
  // filter them.
  ply_state& ps = node(pos);
  const btbat_maps& bt = ps.btbat;
  move_list_block& lb = ps.lists;
  const uint32_t s = pos->stm, o = s ^ 1;
  const bitboard last = s == WHT ? 0xFFull : 0xFF00000000000000ull;
  const int push = s == WHT ? 8 : -8;
  for (uint32_t k = KNIGHT; k <= QUEEN; ++k) {
    bitboard pieces = piece_board(pos, k)[s];
    while (pieces) {
      const int f = pop_lsb(&pieces);
      // Masking with the empty squares removes blocked targets and captures alike; captures come
      // from gen_captures, and listing them here too would produce them twice.
      bitboard t = (k == KNIGHT   ? knight_attacks[f]
                    : k == BISHOP ? bishop_attacks_of(pos, f)
                    : k == ROOK   ? rook_attacks_of(pos, f)
                                  : queen_attacks_of(pos, f)) &
                   ~pos->brd;
      while (t) {
        const int to = pop_lsb(&t);
        push_ncp(lb, make_move_word(quiet_kind[k], f, to, s), 0);
      }
    }
  }
  // The maps hold target squares, so the origin is found by stepping back. For White, target e4 is
  // 36 and the single push came from 36 + 8 = 44, which is e3; a double push to e4 came from 36 +
  // 16 = 52, which is e2. Targets on the last rank are promotions and are left out.
  bitboard p1 = bt.movP1[s] & ~last;
  while (p1) {
    const int t = pop_lsb(&p1);
    push_ncp(lb, make_move_word(P_MOVE, t + push, t, s), 0);
  }
  bitboard p2 = bt.movP2[s];
  while (p2) {
    const int t = pop_lsb(&p2);
    push_ncp(lb, make_move_word(P_MOVE, t + 2 * push, t, s), 0);
  }
  bitboard ks = bt.atkK[s] & ~pos->brd & ~bt.atkBC[o];
  while (ks) {
    const int t = pop_lsb(&ks);
    push_ncp(lb, make_move_word(K_MOVE, bt.fldK[s], t, s), 0);
  }
  // Castling out of check is not allowed. The word carries 0 for both squares, because the kind
  // and the side already determine the move.
  if (!ps.incheck) {
    for (uint32_t kind : {uint32_t(CASTLE_00), uint32_t(CASTLE_000)}) {
      const move_word m = make_move_word(kind, 0, 0, s);
      if (is_pseudo_legal(m, pos, pos) && is_legal_stored(m, pos)) push_ncp(lb, m, 0);
    }
  }
}

// The legal moves as the engine lists them for the game position:
// evasions as generated, other moves through the test of generated moves.
inline std::vector<move_word> engine_legal_moves(position* pos) {
  // Preparing again empties the lists, so repeated calls on one position do not add up, and brings
  // ps.incheck up to date before the branch below depends on it.
  prepare_node(pos);
  ply_state& ps = node(pos);
  move_list_block& lb = ps.lists;
  std::vector<move_word> out;
  if (ps.incheck) {
    gen_evasions(1, pos);
  } else {
    gen_captures(1, 0, pos);
    test_quiet_moves(pos);
  }
  for (int i = 0; i < lb.cntCP1; ++i) out.push_back(entry_move(lb.CP1[i]));
  for (int i = 0; i < lb.cntCP2; ++i) out.push_back(entry_move(lb.CP2[i]));
  for (int i = 0; i < lb.cntNCP; ++i) out.push_back(entry_move(lb.NCP[i]));
  // The game position takes its evasions unpruned.
  if (ps.incheck) return out;
  // Moves of pinned pieces may still be among the candidates and drop out here.
  std::vector<move_word> legal;
  for (move_word m : out)
    if (is_legal_generated(m, pos)) legal.push_back(m);
  return legal;
}

// A set forgets order and duplicates, so a move generated twice shows only in the size of the
// vector, not in a comparison of two sets.
inline std::set<std::string> coords(const std::vector<move_word>& ms) {
  std::set<std::string> s;
  for (move_word m : ms) s.insert(coord(m));
  return s;
}

// ---- reference: a plain mailbox generator with make-and-test legality ----

struct mailbox {
  // Colour is meaningful only where cls is not negative; an empty square still has some value in
  // col.
  int cls[64];  // -1 empty
  int col[64];
};

inline mailbox mailbox_of(const position* pos) {
  mailbox b;
  for (int s = 0; s < 64; ++s) {
    b.cls[s] = -1;
    b.col[s] = 0;
    for (uint32_t c = WHT; c <= BLK; ++c)
      for (uint32_t k = PAWN; k <= KING; ++k)
        if (piece_board(pos, k)[c] & (bitboard{1} << s)) {
          b.cls[s] = int(k);
          b.col[s] = int(c);
        }
  }
  return b;
}

inline bool on_board(int r, int f) { return r >= 0 && r < 8 && f >= 0 && f < 8; }

// Looks outward from sq for a piece of colour `by` that could reach it, instead of generating that
// side's moves. Pins on the attacker do not matter, because a pinned piece still guards squares
// against a king.
inline bool ref_attacked(const mailbox& b, int sq, int by) {
  const int r = row_of(sq), f = file_of(sq);
  auto is = [&](int rr, int ff, int k) {
    return on_board(rr, ff) && b.cls[rr * 8 + ff] == k && b.col[rr * 8 + ff] == by;
  };
  // A white pawn attacks towards lower rows, so it must stand one row higher in number: a white
  // pawn on e4 (row 4) attacks d5 and f5 (row 3).
  const int pr = by == int(WHT) ? r + 1 : r - 1;  // the row a pawn of `by` attacks from
  if (is(pr, f - 1, PAWN) || is(pr, f + 1, PAWN)) return true;
  static const int kn[8][2] = {{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}};
  for (auto& d : kn)
    if (is(r + d[0], f + d[1], KNIGHT)) return true;
  for (int dr = -1; dr <= 1; ++dr)
    for (int df = -1; df <= 1; ++df) {
      if (!dr && !df) continue;
      if (is(r + dr, f + df, KING)) return true;
      const bool diag = dr && df;
      for (int rr = r + dr, ff = f + df; on_board(rr, ff); rr += dr, ff += df) {
        const int t = rr * 8 + ff;
        // The first occupied square ends the ray whatever its colour, so a slider behind another
        // piece does not count as an attacker.
        if (b.cls[t] < 0) continue;
        if (b.col[t] == by && (b.cls[t] == int(QUEEN) || b.cls[t] == int(diag ? BISHOP : ROOK))) return true;
        break;
      }
    }
  return false;
}

struct ref_move {
  move_word word;  // built with the engine's kind tables
  bool legal;
};

// Every pseudo-legal move of the side to move, each marked legal or not by
// playing it on the mailbox and looking at the own king.
inline std::vector<ref_move> reference_moves(const position* pos) {
  const mailbox b = mailbox_of(pos);
  const int s = int(pos->stm), o = s ^ 1;
  std::vector<ref_move> out;
  // Plays the move on a copy, so b stays unchanged for the next candidate. Arguments of -1 mean no
  // promotion, no en passant victim and no rook move.
  auto legal_after = [&](int f, int t, int promo, int ep_victim, int rook_from, int rook_to) {
    mailbox a = b;
    // The mover's class has to be read before its origin is cleared two lines below.
    a.cls[t] = promo >= 0 ? promo : a.cls[f];
    a.col[t] = s;
    a.cls[f] = -1;
    // The captured pawn does not stand on the target square, so it needs its own removal. Only
    // then can a line through both vacated squares show up as an attack on the king.
    if (ep_victim >= 0) a.cls[ep_victim] = -1;
    if (rook_from >= 0) {
      a.cls[rook_to] = ROOK;
      a.col[rook_to] = s;
      a.cls[rook_from] = -1;
    }
    // The king is searched for after the move, because it may be the piece that moved. A board
    // without an own king counts as illegal.
    for (int q = 0; q < 64; ++q)
      if (a.cls[q] == KING && a.col[q] == s) return !ref_attacked(a, q, o);
    return false;
  };
  auto add = [&](int f, int t, int ep_victim = -1) {
    const int mover = b.cls[f];
    const bool cap = b.cls[t] >= 0;
    const int v = cap ? b.cls[t] : -1;
    const bool last = row_of(t) == (s == int(WHT) ? 0 : 7);
    // One pawn step or capture onto the last rank becomes four entries, one for each promotion
    // class.
    if (mover == PAWN && last) {
      for (uint32_t pi = PROMO_KNIGHT; pi <= PROMO_QUEEN; ++pi) {
        static const int promoted[4] = {KNIGHT, BISHOP, ROOK, QUEEN};
        const int pc = promoted[pi];
        const uint32_t kind = cap ? promo_capture_kind[v][pi] : promo_kind[pi];
        out.push_back({make_move_word(kind, f, t, uint32_t(s)), legal_after(f, t, pc, -1, -1, -1)});
      }
      return;
    }
    uint32_t kind = ep_victim >= 0 ? uint32_t(PXP_EP) : cap ? capture_kind[mover][v] : quiet_kind[mover];
    out.push_back({make_move_word(kind, f, t, uint32_t(s)), legal_after(f, t, -1, ep_victim, -1, -1)});
  };
  int ep_target = -1, ep_victim = -1;
  // The en passant victim is the pawn that made the previous move, so the flag requires an earlier
  // ply holding that move. After d7-d5 the victim is on 27 and White's target is 27 - 8 = 19,
  // which is d6. Without the flag the target stays -1 and matches no square.
  if (pos->pflg & F_double_push) {
    ep_victim = move_to(pos->ply[pos->crntply - 1].move);
    ep_target = s == int(WHT) ? ep_victim - 8 : ep_victim + 8;
  }
  for (int f = 0; f < 64; ++f) {
    if (b.cls[f] < 0 || b.col[f] != s) continue;
    const int r = row_of(f), fl = file_of(f), k = b.cls[f];
    // Accepts empty squares and enemy pieces other than the king, which is never captured. The
    // board test comes first, as the array index is valid only after it.
    auto target_ok = [&](int rr, int ff) {
      return on_board(rr, ff) && (b.cls[rr * 8 + ff] < 0 || (b.col[rr * 8 + ff] == o && b.cls[rr * 8 + ff] != KING));
    };
    if (k == PAWN) {
      const int dr = s == int(WHT) ? -1 : 1;
      if (on_board(r + dr, fl) && b.cls[(r + dr) * 8 + fl] < 0) {
        add(f, (r + dr) * 8 + fl);
        const int home = s == int(WHT) ? 6 : 1;
        // Reached only when the single step is free, so a pawn cannot jump over a piece. Row 6 is
        // White's second rank and row 1 is Black's seventh.
        if (r == home && b.cls[(r + 2 * dr) * 8 + fl] < 0) add(f, (r + 2 * dr) * 8 + fl);
      }
      for (int df : {-1, 1}) {
        if (!on_board(r + dr, fl + df)) continue;
        const int t = (r + dr) * 8 + fl + df;
        if (b.cls[t] >= 0 && b.col[t] == o && b.cls[t] != KING) add(f, t);
        if (t == ep_target) add(f, t, ep_victim);
      }
    } else if (k == KNIGHT || k == KING) {
      static const int kn[8][2] = {{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}};
      static const int kg[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
      for (auto& d : (k == KNIGHT ? kn : kg))
        if (target_ok(r + d[0], fl + d[1])) add(f, (r + d[0]) * 8 + fl + d[1]);
    } else {
      for (int dr = -1; dr <= 1; ++dr)
        for (int df = -1; df <= 1; ++df) {
          if (!dr && !df) continue;
          const bool diag = dr && df;
          if ((k == BISHOP && !diag) || (k == ROOK && diag)) continue;
          for (int rr = r + dr, ff = fl + df; on_board(rr, ff); rr += dr, ff += df) {
            const int t = rr * 8 + ff;
            if (b.cls[t] >= 0) {
              if (b.col[t] == o && b.cls[t] != KING) add(f, t);
              break;
            }
            add(f, t);
          }
        }
    }
  }
  // Castling by the rules, independent of the engine's flags tests.
  const int base = s == int(WHT) ? 56 : 0;
  // These flags mean that the king or rook has moved, so a clear bit leaves the right intact. The
  // piece test is still needed, since a rook can be captured without moving.
  const uint32_t kmoved = s == int(WHT) ? F_Ke1 : F_Ke8;
  const uint32_t hmoved = s == int(WHT) ? F_Wh1 : F_Wh8, amoved = s == int(WHT) ? F_Wa1 : F_Wa8;
  auto piece = [&](int q, int k) { return b.cls[q] == k && b.col[q] == s; };
  if (!(pos->pflg & kmoved) && piece(base + 4, KING) && !ref_attacked(b, base + 4, o)) {
    if (!(pos->pflg & hmoved) && piece(base + 7, ROOK) && b.cls[base + 5] < 0 && b.cls[base + 6] < 0 &&
        !ref_attacked(b, base + 5, o) && !ref_attacked(b, base + 6, o))
      out.push_back({make_move_word(CASTLE_00, 0, 0, uint32_t(s)), true});
    // The b-file square must be empty but may be attacked, because the king crosses only d and c.
    // That is why three squares are tested for pieces but only two for attacks.
    if (!(pos->pflg & amoved) && piece(base, ROOK) && b.cls[base + 1] < 0 && b.cls[base + 2] < 0 &&
        b.cls[base + 3] < 0 && !ref_attacked(b, base + 3, o) && !ref_attacked(b, base + 2, o))
      out.push_back({make_move_word(CASTLE_000, 0, 0, uint32_t(s)), true});
  }
  return out;
}

inline std::set<std::string> reference_legal(const position* pos) {
  std::set<std::string> s;
  for (const ref_move& r : reference_moves(pos))
    if (r.legal) s.insert(coord(r.word));
  return s;
}

// The move word of a pseudo-legal move given in coordinates, 0 if none.
inline move_word word_of(const position* pos, const std::string& text) {
  for (const ref_move& r : reference_moves(pos))
    if (coord(r.word) == text) return r.word;
  // Castling words are returned even when the position does not allow castling, so tests can also
  // offer the engine a castling it must reject.
  if (text == "O-O" || text == "O-O-O")
    return make_move_word(text == "O-O" ? CASTLE_00 : CASTLE_000, 0, 0, pos->stm);
  return 0;
}

}  // namespace mgtest
