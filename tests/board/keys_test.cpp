/*
 * Pins the random generator, the hash keys drawn from it and the keys of whole positions to fixed
 * values, so a change in draw order or key layout shows up at once.
 */
#include "board/keys.h"

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

TEST(Keys, GeneratorFirstDraws) {
  prng_seed();
  EXPECT_EQ(prng_next32(), 0x039b11bfu);
  EXPECT_EQ(prng_next32(), 0x4890d6a4u);
  EXPECT_EQ(prng_next32(), 0x37539b8au);
  EXPECT_EQ(prng_next32(), 0xa7e3a104u);
}

TEST(Keys, PinnedKeys) {
  // Two draws make one key, the first draw in the low half and the second in the high half.
  EXPECT_EQ(zobrist_keys[0], 0x4890d6a4039b11bfull);
  EXPECT_EQ(zobrist_keys[1], 0xa7e3a10437539b8aull);
  EXPECT_EQ(zobrist_keys[384], 0xc8d05b38e4f5dd9eull);  // black pawn on a8
  EXPECT_EQ(zobrist_keys[767], 0x9475361b15b45cd5ull);
}

TEST(Keys, ThirtyTwoBitViewIsIndexedLikeTheKeys) {
  EXPECT_EQ(zobrist32(0), 0x039b11bfu);
  EXPECT_EQ(zobrist32(1), 0x4890d6a4u);
  // Index 767 is odd, so it names the high half of key 767 / 2 = 383.
  EXPECT_EQ(zobrist32(767), uint32_t(zobrist_keys[383] >> 32));
}

TEST(Keys, StartPosition) {
  position* pos = setup_fen(START_FEN);
  EXPECT_EQ(pos->hk1, 0x7d25d2d2b6540d81ull);
  EXPECT_EQ(pos->hk2, 0xff563207u);
  EXPECT_EQ(pos->phk, 0x77598452u);
}

TEST(Keys, PlacementOnly) {
  // Side to move, castling rights and en passant do not enter the keys.
  position* pos = setup_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  // The keys are copied out because the next set-up may overwrite the same record.
  uint64_t hk1 = pos->hk1;
  uint32_t hk2 = pos->hk2, phk = pos->phk;
  pos = setup_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w - - 0 1");
  EXPECT_EQ(pos->hk1, hk1);
  EXPECT_EQ(pos->hk2, hk2);
  EXPECT_EQ(pos->phk, phk);
}
