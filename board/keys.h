// Zobrist keys of the piece placement, drawn from the engine's own lagged
// additive generator with a fixed seed, so every run (and every book file)
// sees the same keys.
#pragma once

#include <cstdint>

#include "board/position.h"

constexpr int ZOBRIST_COUNT = 768;  // colour * 384 + class * 64 + square

extern uint64_t zobrist_keys[ZOBRIST_COUNT];

// The 32-bit view of the same table: word 2i is the low half of key i.
inline uint32_t zobrist32(int n) {
  uint64_t k = zobrist_keys[n >> 1];
  return (n & 1) ? uint32_t(k >> 32) : uint32_t(k);
}
constexpr int zobrist_index(uint32_t colour, uint32_t cls, int sq) { return int(colour * 384 + cls * 64) + sq; }
constexpr int pawn_key_index(uint32_t colour, int sq) { return int(colour * 64) + sq; }

void prng_seed();
uint32_t prng_next32();
uint64_t prng_next64();
void init_zobrist_keys();

void compute_hk1(position* pos);
void compute_hk2(position* pos);
void compute_phk(position* pos);

// From-scratch values without storing them (used by the invariant check).
uint64_t scratch_hk1(const position* pos);
uint32_t scratch_hk2(const position* pos);
uint32_t scratch_phk(const position* pos);
