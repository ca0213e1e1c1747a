// Captures and promotions of a side not in check. Most captures are keyed
// from the classes alone; only a defended cheaper victim costs an exchange
// evaluation. The final sorts make the emission order irrelevant.
#include "board/bits.h"
#include "movegen/movegen.h"

namespace {

constexpr bitboard bit(int s) { return bitboard{1} << s; }
constexpr bitboard FILE_A = 0x0101010101010101ull, FILE_H = 0x8080808080808080ull;
constexpr uint32_t GOOD = MV_GOOD | MV_TACTICAL, BAD = MV_BAD | MV_TACTICAL;

// A view of one piece class of one side: fld[i] is a piece's square, atk[i] its attacks, and `all`
// lets the whole class be skipped with one test. The pointers lead into the ply's btbat, so a view
// is valid only while those maps stand.
struct class_lists {
  const uint8_t* fld;
  const bitboard* atk;
  bitboard all;
  int n;
};
class_lists lists_of(const btbat_maps& bt, uint32_t c, uint32_t k) {
  switch (k) {
    case KNIGHT: return {bt.fldS[c], bt.atkS[c], bt.atkAllS[c], bt.cntS[c]};
    case BISHOP: return {bt.fldG[c], bt.atkG[c], bt.atkAllG[c], bt.cntG[c]};
    case ROOK: return {bt.fldW[c], bt.atkW[c], bt.atkAllW[c], bt.cntW[c]};
    default: return {bt.fldH[c], bt.atkH[c], bt.atkAllH[c], bt.cntH[c]};
  }
}

// Victim classes above `dearer` are worth more than the attacker, those above
// `cheaper` up to `dearer` the same, the rest less.
void emit_piece_captures(uint32_t c, uint32_t k, int n, uint32_t dearer, uint32_t cheaper, int threshold,
                         const btbat_maps& bt, move_list_block& lb, uint32_t side_bit, position* pos) {
  const uint32_t o = c ^ 1;
  const bitboard E = pos->brdBC[o];
  const class_lists cl = lists_of(bt, c, k);
  if (!(cl.all & E)) return;
  const bitboard defended = bt.atkBC[o];
  // A capture on the square the previous move went to is a retake, which adds 2 to the key unless
  // the victim is dearer. Entry crntply - 1 is read, so the ply must be at least 1.
  const int last_to = move_to(pos->ply[pos->crntply - 1].move);
  for (int i = n - 1; i >= 0; --i) {
    const int f = cl.fld[i];
    bitboard targets = cl.atk[i] & E;
    while (targets) {
      const int t = pop_lsb(&targets);
      const bitboard tb = bit(t);
      const uint32_t v = victim_class_at(pos, o, tb);
      const bool def = (defended & tb) != 0, retake = t == last_to;
      const move_word base_word = capture_kind[k][v] | (uint32_t(f) << 6) | (uint32_t(t) << 12) | side_bit;
      uint32_t key;
      if (v > dearer) {
        // A dearer victim stays above 128 even when defended: knight takes rook gives 128 + 7 - 3
        // = 132, or 135 when nothing defends the rook.
        key = 128 + victim_key[v] - (def ? victim_key[k] : 0);
      } else if (v > cheaper) {
        const uint32_t base = retake ? 66 : 64;
        // Defended, an even trade stays at 64, or 66 as a retake, since knight and bishop share
        // the key value 3. Undefended, the 64 bit gives way to the 128 bit: rook takes rook gives
        // 128 + 7 = 135, as a retake 137.
        key = def ? base + victim_key[v] - victim_key[k] : ((base & ~0x40u) | 0x80u) + victim_key[v];
      } else {
        const uint32_t base = retake ? 2 : 0;
        if (!def) {
          // A free pawn gives 1 | 128 = 129, ahead of every defended equal victim.
          key = (base + victim_key[v]) | 0x80u;
        } else {
          // With a key of only 0 or 2, these sort behind the other piece captures in CP1, however
          // well the exchange goes.
          const move_word m = base_word | MV_TACTICAL | (base << 24);
          const int x = see(m, pos);
          // The exchange value counts from White's side, so the limit changes sign for Black: with
          // threshold 100 White passes at -100 or more, Black at 100 or less.
          const bool sound = c == WHT ? x >= -threshold : x <= threshold;
          if (sound) push_cp1(lb, m | MV_GOOD);
          else push_cp2(lb, m | MV_BAD);
          // Already filed with its verdict; falling through would list the move a second time.
          continue;
        }
      }
      push_cp1(lb, base_word | GOOD | (key << 24));
    }
  }
}

template <uint32_t C>
void gen_captures_for(int underpromotions, int threshold, position* pos) {
  constexpr uint32_t o = C ^ 1, side_bit = C << 18;
  constexpr bitboard last_rank = C == WHT ? 0x00000000000000FFull : 0xFF00000000000000ull;
  // Squares are numbered from White's promotion rank, so White moves towards lower numbers. The
  // offsets lead back from the target: a White pawn arriving on 20 came from 29 or 27 by capture,
  // from 28 by a push.
  constexpr int from_left = C == WHT ? 9 : -9, from_right = C == WHT ? 7 : -7, from_push = C == WHT ? 8 : -8;
  ply_state& ps = pos->ply[pos->crntply];
  const btbat_maps& bt = ps.btbat;
  move_list_block& lb = ps.lists;
  const bitboard E = pos->brdBC[o];
  const move_word prev = pos->ply[pos->crntply - 1].move;
  const int last_to = move_to(prev);
  auto word = [](uint32_t kind, int f, int t, uint32_t key, uint32_t flags) {
    return make_move_word(kind, f, t, C, key) | flags;
  };

  // The two directions stay apart because the target alone does not tell the origin; two pawns
  // attacking one square each get their own move.
  const bitboard dirs[2] = {bt.atklP[C], bt.atkrP[C]};
  const int offs[2] = {from_left, from_right};
  for (int d = 0; d < 2; ++d) {
    bitboard targets = dirs[d] & ~last_rank & E;
    while (targets) {
      const int t = pop_lsb(&targets);
      const uint32_t v = victim_class_at(pos, o, bit(t));
      // No victim is worth less than a pawn, so no exchange is run: a pawn gives 64 or 66, a
      // knight 131, a queen 143.
      const uint32_t key = v == PAWN ? (t == last_to ? 66 : 64) : 128 + victim_key[v];
      push_cp1(lb, word(capture_kind[PAWN][v], t + offs[d], t, key, GOOD));
    }
  }

  if (bt.atkAllP[C] & last_rank) {
    for (int d = 0; d < 2; ++d) {
      bitboard targets = dirs[d] & last_rank & E;
      while (targets) {
        const int t = pop_lsb(&targets), f = t + offs[d];
        const uint32_t v = victim_class_at(pos, o, bit(t));
        const uint8_t* kinds = promo_capture_kind[v];
        // Both gains add up: taking a rook and queening gives 128 + 7 + 15 = 150, still within the
        // key byte.
        push_cp1(lb, word(kinds[PROMO_QUEEN], f, t, 128 + victim_key[v] + victim_key[QUEEN], GOOD));
        if (underpromotions) {
          push_cp1(lb, word(kinds[PROMO_KNIGHT], f, t, 0, GOOD));
          push_cp2(lb, word(kinds[PROMO_ROOK], f, t, 0, BAD));
          push_cp2(lb, word(kinds[PROMO_BISHOP], f, t, 0, BAD));
        }
      }
    }
  }

  if (pos->pflg & F_double_push) {
    const int t = move_to(prev);
    const bitboard tb = bit(t);
    bitboard cands = (((tb >> 1) & ~FILE_H) | ((tb << 1) & ~FILE_A)) & pos->brdP[C];
    const bitboard king = pos->brdK[C], rq = pos->brdW[o] | pos->brdH[o];
    const bitboard a = rank_attacks_of(pos, t);
    while (cands) {
      const int p = pop_lsb(&cands);
      // Both pawns leave the rank: the king must not be left facing a rook
      // or queen along it.
      const bitboard b = rank_attacks_of(pos, p);
      // This has to be tested here: is_legal_generated looks at en passant only for diagonals and
      // pins, and with two pawns in between neither one is pinned.
      if (((a & rq) && (b & king)) || ((a & king) && (b & rq))) continue;
      push_cp1(lb, word(PXP_EP, p, t - from_push, 130, GOOD));
    }
  }

  bitboard pushes = bt.movP1[C] & last_rank;
  while (pushes) {
    const int t = pop_lsb(&pushes), f = t + from_push;
    push_cp1(lb, word(promo_kind[PROMO_QUEEN], f, t, 143, GOOD));
    if (underpromotions) {
      push_cp1(lb, word(promo_kind[PROMO_KNIGHT], f, t, 143, GOOD));
      // 143 with bits 6 and 7 cleared
      push_cp2(lb, word(promo_kind[PROMO_ROOK], f, t, 15, BAD));
      push_cp2(lb, word(promo_kind[PROMO_BISHOP], f, t, 15, BAD));
    }
  }

  // Classes run from pawn 0 to queen 4. The limits 2 and 0 make rook and queen dearer, knight and
  // bishop equal, the pawn cheaper; the queen's 4 and 3 leave no dearer victim.
  if (bt.cntS[C]) emit_piece_captures(C, KNIGHT, bt.cntS[C], 2, 0, threshold, bt, lb, side_bit, pos);
  if (bt.cntG[C]) emit_piece_captures(C, BISHOP, bt.cntG[C], 2, 0, threshold, bt, lb, side_bit, pos);
  if (bt.cntW[C]) emit_piece_captures(C, ROOK, bt.cntW[C], 3, 2, threshold, bt, lb, side_bit, pos);
  if (bt.cntH[C]) emit_piece_captures(C, QUEEN, bt.cntH[C], 4, 3, threshold, bt, lb, side_bit, pos);

  // The king takes only what nothing defends.
  bitboard targets = bt.atkK[C] & E & ~bt.atkBC[o];
  // Out of check no enemy slider looks through the king's square, so the attack map also holds for
  // the squares behind the king.
  const int k = bt.fldK[C];
  while (targets) {
    const int t = pop_lsb(&targets);
    push_cp1(lb, word(capture_kind[KING][victim_class_at(pos, o, bit(t))], k, t, 128, GOOD));
  }

  list_sort_by_word(lb.CP1, lb.cntCP1);
  list_sort_by_word(lb.CP2, lb.cntCP2);
}

}  // namespace

void gen_captures(int underpromotions, int threshold, position* pos) {
  if (pos->stm == WHT) gen_captures_for<WHT>(underpromotions, threshold, pos);
  else gen_captures_for<BLK>(underpromotions, threshold, pos);
}
