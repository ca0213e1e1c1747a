/*
 * Checks the transposition table's probe, store, release, aging, clearing and sizing on a table of
 * 64 entries. A probe looks at up to four slots from hk2 modulo the table size, may claim one by
 * setting its in-use flag, and returns result bits. Those bits then go to ht_store, which fills
 * the entry and drops the claim, or to ht_release, which gives it up. A claim left standing
 * changes what the next probe returns, so tests that probe repeatedly release or rewrite the entry
 * in between. The table, the iteration depth and the statistics are globals, which the fixture
 * sets up before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "board/move.h"
#include "eval/pawn_hash.h"
#include "search/frame.h"
#include "search/transposition.h"
#include "tests/support/fixtures.h"

namespace {

constexpr uint32_t TABLE = 64;
const uint32_t E4 = make_move_word(P_MOVE, sq("e2"), sq("e4"), WHT);

class Transposition : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ht_alloc(TABLE), 0);
    pos = setup_fen(START_FEN);
    saved_depth = iteration_depth;
    // Many expected results depend on this depth of 10: from ply 9 on the stored depth no longer
    // counts, and ply 11 lies beyond the iteration.
    iteration_depth = 10;
    neg_prevscore = 0;
    reset_search_stats();
    at_ply(3);
  }
  void TearDown() override {
    iteration_depth = saved_depth;
    neg_prevscore = 0;
  }
  void at_ply(uint32_t ply) {
    pos->crntply = ply;
    // With no moves remaining the probe is free to narrow the window. Above 2 it would withdraw
    // the narrowing, so a test that wants that sets the count itself afterwards.
    pos->ply[ply].lists.pk.remaining = 0;
  }
  uint32_t first() const { return pos->hk2 % ht_entries; }
  ht_entry* slot(uint32_t i) const { return &ht[(first() + i) % ht_entries]; }
  // Another position's entry: stored at a ply, with flags. Written by hand,
  // it is noted as a probe would note it.
  void occupy(uint32_t i, uint32_t ply, uint16_t flags) {
    // Clearing and aging walk only the groups noted as written. Without the note, this entry would
    // survive the clear_ht between two cases and be missed by age_ht.
    note_written(&ht_written, (first() + i) % ht_entries);
    ht_entry* e = slot(i);
    // The XOR value is not zero and differs from slot to slot, so no planted key equals the
    // position's own. The tag is the true one, which leaves the key alone to tell the entries
    // apart.
    ht_set_key(e, pos->hk1 ^ (0x1000ull + i));
    ht_set_tag(e, ht_position_tag(pos));
    ht_set_score(e, 10);
    ht_set_flags(e, flags);
    // The ply sits in the top five bits of the move field, above the 24 bits of the move, so it
    // can be 31 at most.
    ht_set_move_field(e, ply << 27);
  }
  // The position's own entry written by a finished node.
  ht_entry* stored(uint32_t ply, int32_t score, int32_t budget, uint32_t node_type, int32_t alpha, int32_t beta) {
    // Probe and store both take the ply from the position, so it is switched for the two calls and
    // put back. A test that wants to probe at the stored ply must still call at_ply.
    const uint32_t keep = pos->crntply;
    pos->crntply = ply;
    uint32_t r;
    ht_entry* e = ht_probe(node_type, &r, budget, pos);
    EXPECT_TRUE(r & HT_R_STORE);
    ht_store(r, e, score, E4, node_type, alpha, beta, budget, pos);
    pos->crntply = keep;
    return e;
  }
  position* pos = nullptr;
  uint32_t saved_depth = 0;
};

}  // namespace

TEST_F(Transposition, EmptyTableClaimsFirstSlotAndStoresLowerBound) {
  uint32_t r = 0;
  ht_entry* e = ht_probe(NT_SCOUT, &r, 0, pos);
  EXPECT_EQ(e, slot(0));
  EXPECT_EQ(pos->ply[3].ht_entry, e);
  EXPECT_EQ(r, HT_R_STORE | HT_R_CLAIMED);
  EXPECT_EQ(ht_flags(e), HT_INUSE);
  EXPECT_EQ(search_stats.ht_probes, 1u);

  // The 0x77 in the top byte must not reach the entry: the store keeps the low 24 bits of the move
  // and puts ply 3 above them. Score 0 reaches beta 0, hence a lower bound.
  ht_store(r, e, 0, E4 | MV_GOOD | (0x77u << 24), NT_SCOUT, -2, 0, 0, pos);
  EXPECT_EQ(ht_key(e), pos->hk1);
  EXPECT_EQ(ht_score(e), 0);
  EXPECT_EQ(ht_flags(e), HT_LOWER | NT_SCOUT);  // claim dropped, depth 0
  EXPECT_EQ(ht_move(e), (E4 | MV_GOOD) & 0xffffff);
  EXPECT_EQ(ht_ply(e), 3u);
  EXPECT_EQ(ht_depth(e), 0);
}

TEST_F(Transposition, BoundKindsFollowTheIncomingWindow) {
  struct Case {
    int32_t score;
    uint16_t bound;
  } cases[] = {{-10, HT_UPPER}, {-5, HT_UPPER}, {0, HT_EXACT}, {5, HT_LOWER}, {9, HT_LOWER}};
  for (const Case& c : cases) {
    clear_ht();
    ht_entry* e = stored(3, c.score, 0, NT_PV, -5, 5);
    EXPECT_EQ(ht_flags(e) & (HT_UPPER | HT_LOWER | HT_EXACT), c.bound) << c.score;
    EXPECT_EQ(ht_flags(e) & HT_NODE_TYPE, NT_PV);
  }
}

TEST_F(Transposition, StoredDepthSaturatesAndTruncates) {
  struct Case {
    // A budget counts 128 to a ply. The depth is cut towards zero and held within -16 to 15: 641
    // gives 5, -100 gives 0, -144 gives -1, and 20 plies saturate at 15.
    int32_t budget, depth;
  } cases[] = {{20 * 128, 15}, {15 * 128 + 127, 15}, {5 * 128 + 1, 5}, {-100, 0},
               {-144, -1},     {-5 * 128, -5},       {-16 * 128, -16}, {-40 * 128, -16}};
  for (const Case& c : cases) {
    clear_ht();
    ht_entry* e = stored(3, 0, c.budget, NT_SCOUT, -2, 0);
    EXPECT_EQ(ht_depth(e), c.depth) << c.budget;
  }
}

TEST_F(Transposition, MatchCutsOrNarrowsByStoredDepth) {
  // Stored at ply 3 with 4 plies; probed again at ply 3 by a scout node.
  stored(3, 40, 4 * 128, NT_SCOUT, -2, 0);
  struct Case {
    int32_t budget;
    uint32_t result;
  } cases[] = {
      {4 * 128, HT_R_MATCH | HT_R_STORE | HT_R_CLAIMED | HT_R_CUT},
      {3 * 128 + 100, HT_R_MATCH | HT_R_STORE | HT_R_CLAIMED | HT_R_CUT},
      {5 * 128, HT_R_MATCH | HT_R_STORE | HT_R_CLAIMED | HT_R_NARROW},
  };
  for (const Case& c : cases) {
    uint32_t r = 0;
    ht_entry* e = ht_probe(NT_SCOUT, &r, c.budget, pos);
    EXPECT_EQ(r, c.result) << c.budget;
    EXPECT_EQ(ht_move(e), E4);
    // The bits from the probe are not passed on here: a release with the store bit set zeroes a
    // fresh claim, and the next case would find no match.
    ht_release(HT_R_CLAIMED, e);  // drop the claim, keep the entry
  }
}

TEST_F(Transposition, NegativeBudgetsWithin143CompareAsZero) {
  // Stored with depth -1; a probe with budget -143 asks for 0, -144 for -1.
  stored(3, 0, -144, NT_SCOUT, -2, 0);
  uint32_t r = 0;
  // Plain division would turn -143 into -1 and allow a cut. It compares as 0 instead, which is
  // more than the stored -1, so the probe narrows. One less, -144, asks for -1 and cuts.
  ht_entry* e = ht_probe(NT_SCOUT, &r, -143, pos);
  EXPECT_TRUE(r & HT_R_NARROW);
  EXPECT_FALSE(r & HT_R_CUT);
  ht_release(HT_R_CLAIMED, e);
  ht_probe(NT_SCOUT, &r, -144, pos);
  EXPECT_TRUE(r & HT_R_CUT);
}

TEST_F(Transposition, DeepPliesUseTheBoundWhateverItsDepth) {
  // Past iteration_depth - 2 the stored depth is not compared.
  stored(9, 0, -10 * 128, NT_SCOUT, -2, 0);
  // Ply 9 is past 10 - 2 = 8, so a stored depth of -10 still cuts a probe that asks for 10.
  at_ply(9);
  uint32_t r = 0;
  ht_probe(NT_SCOUT, &r, 10 * 128, pos);
  EXPECT_TRUE(r & HT_R_CUT);
}

TEST_F(Transposition, PvProbeOfNonPvEntryAtSamePlyOnlyNarrows) {
  // J = 84: decision 47 marks the line end; before the last ply the cut
  // becomes a narrowing.
  stored(3, 0, 4 * 128, NT_SCOUT, -2, 0);
  uint32_t r = 0;
  ht_entry* e = ht_probe(NT_PV, &r, 0, pos);
  EXPECT_EQ(r, HT_R_MATCH | HT_R_STORE | HT_R_CLAIMED | HT_R_NARROW | HT_R_MARK);
  ht_release(HT_R_CLAIMED, e);

  // The same bound is stored again at ply 11, beyond the iteration depth of 10. Score and depth
  // are unchanged, so the ply alone lets the cut stand beside the narrowing.
  clear_ht();
  stored(11, 0, 4 * 128, NT_SCOUT, -2, 0);
  at_ply(11);
  ht_probe(NT_PV, &r, 0, pos);
  EXPECT_EQ(r, HT_R_MATCH | HT_R_STORE | HT_R_CLAIMED | HT_R_CUT | HT_R_NARROW | HT_R_MARK);
}

TEST_F(Transposition, NarrowingWithdrawnFarFromHorizonOrAfterBigScores) {
  stored(3, 40, 4 * 128, NT_SCOUT, -2, 0);
  uint32_t r = 0;
  // Asking for 5 plies against the 4 stored rules out a cut and leaves the narrowing to be tested.
  // Three moves remaining withdraw it and two do not. The count then stays at 2, so the later
  // changes come from the previous score alone: -1301 withdraws it, 1300 does not.
  pos->ply[3].lists.pk.remaining = 3;
  ht_release(HT_R_CLAIMED, ht_probe(NT_SCOUT, &r, 5 * 128, pos));
  EXPECT_FALSE(r & HT_R_NARROW);
  pos->ply[3].lists.pk.remaining = 2;
  ht_release(HT_R_CLAIMED, ht_probe(NT_SCOUT, &r, 5 * 128, pos));
  EXPECT_TRUE(r & HT_R_NARROW);
  neg_prevscore = -1301;
  ht_release(HT_R_CLAIMED, ht_probe(NT_SCOUT, &r, 5 * 128, pos));
  EXPECT_FALSE(r & HT_R_NARROW);
  neg_prevscore = 1300;
  ht_probe(NT_SCOUT, &r, 5 * 128, pos);
  EXPECT_TRUE(r & HT_R_NARROW);
}

TEST_F(Transposition, EntryInUseReturnsExactlyMatchAndIsUntouched) {
  uint32_t r = 0;
  ht_entry* e = ht_probe(NT_SCOUT, &r, 0, pos);
  uint8_t before[HT_ENTRY_BYTES];
  std::memcpy(before, e->bytes, HT_ENTRY_BYTES);
  // Another ply and another node type make no difference while the first claim stands. The result
  // has neither the store nor the claim bit, so the second node has nothing to store or release.
  at_ply(5);
  ht_entry* again = ht_probe(NT_PV, &r, 0, pos);
  EXPECT_EQ(again, e);
  EXPECT_EQ(r, HT_R_MATCH);
  EXPECT_EQ(std::memcmp(before, e->bytes, HT_ENTRY_BYTES), 0);
}

TEST_F(Transposition, NoCutWithoutPawns) {
  // Depth 4 against a budget of 0 would cut in the start position. Here the match is still
  // reported, but without pawns on the board the cut is withheld.
  pos = setup_fen("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
  at_ply(3);
  stored(3, 0, 4 * 128, NT_SCOUT, -2, 0);
  uint32_t r = 0;
  ht_probe(NT_SCOUT, &r, 0, pos);
  EXPECT_TRUE(r & HT_R_MATCH);
  EXPECT_FALSE(r & HT_R_CUT);
}

TEST_F(Transposition, FourForeignSlotsReplaceTheFourthByTheRules) {
  // Unaged foreign entries stored by scout nodes; the probe at `ply`.
  struct Case {
    uint32_t stored_ply, ply;
    uint32_t result;
  } cases[] = {
      {5, 3, HT_R_CLAIMED | HT_R_STORE},  // stored deeper: decision 2
      {2, 3, HT_R_CLAIMED},               // stored shallower, ply 2 <= h = 5
      {6, 7, HT_R_CLAIMED | HT_R_STORE},  // stored ply 6 > 5
      {6, 11, HT_R_CLAIMED},              // beyond the iteration depth h + 1 = 6
      {7, 11, HT_R_CLAIMED | HT_R_STORE},
  };
  for (const Case& c : cases) {
    clear_ht();
    reset_search_stats();
    at_ply(c.ply);
    // Four unaged foreign entries leave no empty or preferred slot, so the choice falls on the
    // fourth. The store bit then depends on the stored ply and the probing ply. Each of the first
    // three slots passed over counts one collision, which is why the statistics are reset for each
    // case.
    for (uint32_t i = 0; i < 4; ++i) occupy(i, c.stored_ply, HT_LOWER | NT_SCOUT);
    uint32_t r = 0;
    ht_entry* e = ht_probe(NT_SCOUT, &r, 0, pos);
    EXPECT_EQ(e, slot(3));
    EXPECT_EQ(pos->ply[c.ply].ht_entry, e);
    EXPECT_EQ(r, c.result) << c.stored_ply << " at " << c.ply;
    EXPECT_TRUE(ht_flags(e) & HT_INUSE);
    EXPECT_FALSE(ht_flags(slot(0)) & HT_INUSE);
    EXPECT_EQ(search_stats.ht_col0, 1u);
    EXPECT_EQ(search_stats.ht_col1, 1u);
    EXPECT_EQ(search_stats.ht_col2, 1u);
  }
}

TEST_F(Transposition, OldestFreeEntryIsPreferred) {
  for (uint32_t i = 0; i < 4; ++i) occupy(i, 5, HT_LOWER | NT_SCOUT);
  occupy(1, 5, HT_LOWER | NT_SCOUT | HT_AGES);
  occupy(2, 5, HT_LOWER | NT_SCOUT | HT_AGES);
  uint32_t r = 0;
  ht_entry* e = ht_probe(NT_SCOUT, &r, 0, pos);
  EXPECT_EQ(e, slot(1));  // the first of the first three
  EXPECT_TRUE(r & HT_R_STORE);

  // The probe above claimed slot 1, so it is planted again. Now slots 1, 2 and 3 are all fully
  // aged, and the fourth wins over the earlier two.
  occupy(1, 5, HT_LOWER | NT_SCOUT | HT_AGES);
  occupy(3, 5, HT_LOWER | NT_SCOUT | HT_AGES);
  EXPECT_EQ(ht_probe(NT_SCOUT, &r, 0, pos), slot(3));  // the fourth first

  // An oldest entry claimed by another node is no longer free.
  occupy(1, 5, HT_LOWER | NT_SCOUT | HT_AGES | HT_INUSE);
  occupy(2, 5, HT_LOWER | NT_SCOUT);
  occupy(3, 5, HT_LOWER | NT_SCOUT | HT_INUSE);
  e = ht_probe(NT_SCOUT, &r, 0, pos);
  EXPECT_EQ(e, slot(3));
  EXPECT_EQ(r, 0u);  // in use: neither cut nor store
}

TEST_F(Transposition, AgingAccumulatesAndCounts) {
  ht_entry* e = stored(3, 0, 0, NT_SCOUT, -2, 0);
  // Aging also drops a claim that was never finished. Without that, the slot would look in use to
  // every later probe.
  occupy(1, 4, HT_UPPER | HT_INUSE);  // a claim left over from the iteration
  const uint16_t kept = ht_flags(e);
  age_ht();
  EXPECT_EQ(ht_flags(e), kept | HT_AGE1);
  EXPECT_EQ(ht_flags(slot(1)), HT_UPPER | HT_AGE1);
  // Entries are counted by the age they had before the call, so the same two move from current to
  // old, older and oldest over four calls. The fourth call finds all three age bits set and adds
  // none.
  EXPECT_EQ(search_stats.ht_current, 2u);
  EXPECT_EQ(search_stats.ht_empty, TABLE - 2);
  age_ht();
  EXPECT_EQ(search_stats.ht_old, 2u);
  age_ht();
  EXPECT_EQ(ht_flags(e) & HT_AGES, 0x70);
  EXPECT_EQ(search_stats.ht_older, 2u);
  age_ht();
  EXPECT_EQ(ht_flags(e) & HT_AGES, 0x70);
  EXPECT_EQ(search_stats.ht_oldest, 2u);

  // Three times aged: the preferred victim, replaced whatever its ply.
  at_ply(2);
  // Slot 0 holds the position's own entry and must be overwritten too, or the probe would match
  // there and not look for a victim. Slot 1 keeps its three age bits.
  for (uint32_t i = 0; i < 4; ++i)
    if (i != 1) occupy(i, 9, HT_LOWER | NT_SCOUT);
  uint32_t r = 0;
  EXPECT_EQ(ht_probe(NT_SCOUT, &r, 0, pos), slot(1));
  EXPECT_EQ(r, HT_R_CLAIMED | HT_R_STORE);
}

TEST_F(Transposition, AgingCountsUsedPawnHashEntries) {
  // age_ht counts the pawn table's usage in the same pass, so a small pawn table is needed here.
  // Keys 7 and 1 count, the third entry does not, which gives 2.
  ASSERT_EQ(pht_alloc(16), 0);
  pht_entry e{};
  e.key = 7;
  pht_store(3, e);
  e.key = 1;
  pht_store(9, e);
  e.key = 0;
  e.pawnbrd = 5;  // a key of 0 counts as unused
  pht_store(10, e);
  age_ht();
  EXPECT_EQ(search_stats.pht_usage, 2u);
  pht_clear();
}

TEST_F(Transposition, AgedMatchGivesItsMoveButNoBound) {
  ht_entry* e = stored(3, 0, 4 * 128, NT_SCOUT, -2, 0);
  // Depth 4 would be enough to cut at a budget of 0. One aging is sufficient to leave out both cut
  // and narrowing, while the move can still be used and the entry stored anew.
  age_ht();
  uint32_t r = 0;
  EXPECT_EQ(ht_probe(NT_SCOUT, &r, 0, pos), e);
  EXPECT_EQ(r, HT_R_MATCH | HT_R_STORE | HT_R_CLAIMED);
}

TEST_F(Transposition, ReleaseZeroesAClaimForStoringElseDropsTheClaim) {
  uint32_t r = 0;
  ht_entry* e = ht_probe(NT_SCOUT, &r, 0, pos);
  ht_release(r, e);
  for (uint8_t b : e->bytes) EXPECT_EQ(b, 0);

  occupy(0, 3, HT_EXACT | NT_SCOUT | HT_INUSE);
  ht_release(HT_R_CLAIMED, slot(0));
  EXPECT_EQ(ht_flags(slot(0)), HT_EXACT | NT_SCOUT);
  // Without the store bit the call leaves the entry alone, so the score is still the 10 that
  // occupy wrote and not 99.
  ht_store(HT_R_CLAIMED, slot(0), 99, E4, NT_PV, -2, 0, 0, pos);  // not allowed to store
  EXPECT_EQ(ht_score(slot(0)), 10);
}

TEST_F(Transposition, StoreKeepsNullAndNoBestBitsAndPlyClamp) {
  at_ply(40);
  uint32_t r = 0;
  ht_entry* e = ht_probe(NT_NULL, &r, 0, pos);
  // The two extra result bits are turned into flags of the entry. Ply 40 does not fit in five bits
  // and is held at 31, and -7 lies below alpha -2, hence an upper bound.
  ht_store(r | HT_R_NULL_FAILED | HT_R_NO_BEST, e, -7, 0, NT_NULL, -2, 0, -3 * 128, pos);
  EXPECT_EQ(ht_flags(e) & (HT_NULL_FAILED | HT_NO_BEST | HT_NODE_TYPE | HT_UPPER),
            HT_NULL_FAILED | HT_NO_BEST | NT_NULL | HT_UPPER);
  EXPECT_EQ(ht_ply(e), 31u);
  EXPECT_EQ(ht_depth(e), -3);
  EXPECT_EQ(ht_score(e), -7);
  // The next probe hands the no-best mark back.
  at_ply(31);
  ht_probe(NT_SCOUT, &r, 0, pos);
  EXPECT_TRUE(r & HT_R_NO_BEST);
}

TEST_F(Transposition, TagSeparatesSideToMoveAndCastlingRights) {
  stored(3, 0, 0, NT_SCOUT, -2, 0);
  // Flipping the side by hand leaves both hash keys unchanged, so the probe starts at the same
  // slot with the same key and the tag alone prevents a match. It moves on to slot 1, and
  // releasing that claim zeroes it before the castling right is tried.
  pos->stm ^= 1;  // same placement, other side to move
  uint32_t r = 0;
  ht_entry* e = ht_probe(NT_SCOUT, &r, 0, pos);
  EXPECT_FALSE(r & HT_R_MATCH);
  EXPECT_EQ(e, slot(1));
  pos->stm ^= 1;
  ht_release(r, e);
  pos->pflg ^= W_00;
  ht_probe(NT_SCOUT, &r, 0, pos);
  EXPECT_FALSE(r & HT_R_MATCH);
}

TEST_F(Transposition, SizesFromMegabytes) {
  struct Case {
    int64_t mb;
    // Zero and negative sizes give no entries, and 1 and 4 megabytes share the smallest table.
    // Above that, each megabyte adds about 42,526 entries: from 4 to 9 it is 212,628 more.
    uint64_t entries;
  } cases[] = {{0, 0}, {-3, 0}, {1, 43549}, {4, 43549}, {9, 256177}, {24, 894061}, {325, 13694261}, {512, 21646545}};
  for (const Case& c : cases) EXPECT_EQ(ht_entries_for_megabytes(c.mb), c.entries) << c.mb;

  EXPECT_EQ(ht_alloc(0), -1);
  EXPECT_EQ(ht_alloc(std::numeric_limits<uint32_t>::max()), -1);
  EXPECT_EQ(ht_alloc_megabytes(std::numeric_limits<int64_t>::max()), -1);
  EXPECT_EQ(ht_alloc_megabytes(0), -1);
  EXPECT_EQ(ht_entries, TABLE);  // refused sizes leave the table alone
  ASSERT_EQ(ht_alloc_megabytes(1), 0);
  EXPECT_EQ(ht_entries, 43549u);
  // The spare entries behind the table are there and zeroed.
  for (uint8_t b : ht[43549 + HT_SPARE_ENTRIES - 1].bytes) EXPECT_EQ(b, 0);
}

TEST_F(Transposition, AgedTableMarkAndClear) {
  aged_ht[14] = 0xff;
  aged_ht[15] = 0x12;
  aged_ht[12] = 0x03;
  aged_ht[13] = 0x44;
  // The word at offset 14 gets 2 in its low two bits: 0x12ff becomes 0x12fe and 0 becomes 2. The
  // word at offset 12 gets 0x83 as its upper byte and keeps its lowest bit: 0x4403 becomes 0x8301.
  // Entry 1023, the last of the 16-byte entries, shows that the walk reaches the end.
  mark_aged_ht_old();
  uint16_t a, b;
  std::memcpy(&a, aged_ht + 14, 2);
  std::memcpy(&b, aged_ht + 12, 2);
  EXPECT_EQ(a, 0x12fe);
  EXPECT_EQ(b, 0x8301);
  std::memcpy(&a, aged_ht + 16 * 1023 + 14, 2);
  std::memcpy(&b, aged_ht + 16 * 1023 + 12, 2);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 0x8300);
  clear_aged_ht();
  for (uint8_t x : aged_ht) EXPECT_EQ(x, 0);
}

// The four slots run on past the last entry to the first ones, also in
// tables smaller than four entries, and the divisor follows a new size.
TEST_F(Transposition, SlotsWrapPastTheEndOfTheTable) {
  struct Case {
    uint32_t entries, hk2;
  } cases[] = {{5, 4}, {5, 9}, {3, 2}, {64, 63}, {64, 0xffffffffu}};
  for (const Case& c : cases) {
    ASSERT_EQ(ht_alloc(c.entries), 0);
    pos->hk2 = c.hk2;
    ASSERT_EQ(ht_first_slot(pos->hk2), c.hk2 % c.entries);
    const uint32_t s = c.hk2 % c.entries;
    // Foreign entries in the first three slots after s, wrapping.
    for (uint32_t i = 0; i < 3 && i < c.entries; ++i) {
      note_written(&ht_written, (s + i) % c.entries);
      ht_entry* e = &ht[(s + i) % c.entries];
      ht_set_key(e, pos->hk1 ^ (0x1000ull + i));
      ht_set_tag(e, ht_position_tag(pos));
      ht_set_flags(e, HT_LOWER | NT_SCOUT);
      ht_set_move_field(e, 5u << 27);
    }
    uint32_t r = 0;
    ht_entry* got = ht_probe(NT_SCOUT, &r, 0, pos);
    if (c.entries > 3) {
      // The three slots before this one hold foreign entries and this one is empty, so the probe
      // claims it for storing. For 64 entries and a start at 63 it is slot 2.
      EXPECT_EQ(got, &ht[(s + 3) % c.entries]) << c.entries << " " << c.hk2;
      EXPECT_EQ(r, HT_R_STORE | HT_R_CLAIMED);
    } else {
      // Three entries, all foreign: the fourth slot is the first again.
      EXPECT_EQ(got, &ht[s]) << c.entries << " " << c.hk2;
    }
    EXPECT_EQ(pos->ply[3].ht_entry, got);
  }
  ASSERT_EQ(ht_alloc(TABLE), 0);
}
