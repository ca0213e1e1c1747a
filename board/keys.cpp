/*
 * Fills the Zobrist table from a seeded generator and computes a position's three keys from its
 * piece boards. init_zobrist_keys has to run before any key is computed, since the keys are XORs
 * of table words. The compute functions store what the scratch functions return, and the latter
 * leave the position unchanged.
 */
#include "board/keys.h"

#include "board/bits.h"

uint64_t zobrist_keys[ZOBRIST_COUNT];

namespace {

constexpr uint64_t prng_seed_table[55] = {
    1410651636, 3012776752, 3497475623, 2892145026, 1571949714, 3253082284, 3489895018, 387949491,
    2597396737, 1981903553, 3160251843, 129444464,  1851443344, 4156445905, 224604922,  1455067070,
    3953493484, 1460937157, 2528362617, 317430674,  3229354360, 117491133,  832845075,  1961600170,
    1321557429, 747750121,  545747446,  810476036,  503334515,  4088144633, 2824216555, 3738252341,
    3493754131, 3672533954, 29494241,   1180928407, 4213624418, 33062851,   3221315737, 1145213552,
    2957984897, 4078668503, 2262661702, 65478801,   2527208841, 1960622036, 315685891,  1196037864,
    804614524,  1421733266, 2017105031, 3882325900, 810735053,  384606609,  2393861397,
};

uint64_t prng_state[55];
int32_t prng_j, prng_k;
bool prng_first_draw = true;

template <class F>
void for_each_piece(const position* pos, F f) {
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t cls = PAWN; cls <= KING; ++cls) {
      // A copy of the board, so popping its squares leaves the position intact. The visiting order
      // does not matter to an XOR.
      bitboard b = piece_board(pos, cls)[c];
      while (b) f(c, cls, pop_lsb(&b));
    }
}

}  // namespace

void prng_seed() {
  for (int i = 0; i < 55; ++i) prng_state[i] = prng_seed_table[i];
  prng_j = 23;
  prng_k = 54;
}

uint32_t prng_next32() {
  // Seeding on the first draw makes the sequence the same whether or not
  // prng_seed ran before.
  if (prng_first_draw) {
    prng_first_draw = false;
    prng_seed();
  }
  // Both indices step down together, so the lag between them stays fixed modulo 55: the first draw
  // adds word 23 to word 54, the next word 22 to word 53.
  prng_state[prng_k] += prng_state[prng_j];
  uint32_t result = uint32_t(prng_state[prng_k]);
  if (--prng_j < 0) prng_j = 54;
  if (--prng_k < 0) prng_k = 54;
  return result;
}

uint64_t prng_next64() {
  uint64_t a = prng_next32();
  // Drawn in a separate statement to fix the order: the first draw is the low half.
  uint64_t b = prng_next32();
  return (b << 32) | a;
}

void init_zobrist_keys() {
  // Restarts the sequence, so a repeated call yields the same table even after other draws.
  prng_seed();
  for (int i = 0; i < ZOBRIST_COUNT; ++i) zobrist_keys[i] = prng_next64();
}

uint64_t scratch_hk1(const position* pos) {
  uint64_t k = 0;
  for_each_piece(pos, [&](uint32_t c, uint32_t cls, int sq) { k ^= zobrist_keys[zobrist_index(c, cls, sq)]; });
  return k;
}
uint32_t scratch_hk2(const position* pos) {
  uint32_t k = 0;
  // The index counts 32-bit words here, not whole keys: index 5 reads the high half of key 2,
  // whereas hk1 takes key 5 itself.
  for_each_piece(pos, [&](uint32_t c, uint32_t cls, int sq) { k ^= zobrist32(zobrist_index(c, cls, sq)); });
  return k;
}
uint32_t scratch_phk(const position* pos) {
  uint32_t k = 0;
  for (uint32_t c = 0; c < 2; ++c) {
    // Pawn indices run from 0 to 127, so this key draws on the first 64 table entries; without
    // pawns it is 0.
    bitboard b = pos->brdP[c];
    while (b) k ^= zobrist32(pawn_key_index(c, pop_lsb(&b)));
  }
  return k;
}

void compute_hk1(position* pos) { pos->hk1 = scratch_hk1(pos); }
void compute_hk2(position* pos) { pos->hk2 = scratch_hk2(pos); }
void compute_phk(position* pos) { pos->phk = scratch_phk(pos); }
