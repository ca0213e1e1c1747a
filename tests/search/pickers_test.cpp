/*
 * Drives the mid, top and quiescence move pickers and the root-time list directly, with no search
 * around them. A test sets up a board with search_setup, readies the node with prepare_node,
 * adjusts the picker fields it cares about, then drains the picker and compares the moves and
 * their stages with the expected order. prepare_node wipes the picker and its table entry pointer,
 * so those adjustments have to follow it. The tests share globals: search_stats, history, the stop
 * flag and root_time_list, whose two blocks swap roles by root_time_parity, one being read while
 * the other is filled.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "movegen/legality.h"
#include "movegen/move_lists.h"
#include "movegen/quiet.h"
#include "tests/search/search_fixture.h"

using namespace srchtest;

namespace {

// A move together with the stage it came from. The stage is copied straight after the call,
// because the next call overwrites last_stage.
struct handed {
  move_word m;
  uint32_t stage;
};

// Calls the mid picker until it returns zero. One target record serves the whole drain, as it
// would within a single node. The bound of 400 ends the loop if the picker never reports the end,
// so such a failure shows up in the size checks instead of as a hang.
std::vector<handed> drain_mid(position* pos, uint32_t probe) {
  std::vector<handed> out;
  trgtk_record tk{};
  move_list_block& lb = pos->ply[pos->crntply].lists;
  for (int i = 0; i < 400; ++i) {
    const move_word m = next_move_mid(&lb, probe, &tk, pos);
    if (!m) break;
    out.push_back({m, lb.pk.last_stage});
  }
  return out;
}

// The same loop for the top picker, which takes no target record from its caller.
std::vector<handed> drain_top(position* pos, uint32_t probe) {
  std::vector<handed> out;
  move_list_block& lb = pos->ply[pos->crntply].lists;
  for (int i = 0; i < 400; ++i) {
    const move_word m = next_move_top(&lb, probe, pos);
    if (!m) break;
    out.push_back({m, lb.pk.last_stage});
  }
  return out;
}

// Quiescence moves are kept without a stage. The caller says whether the side is in check; the
// picker is not left to find out.
std::vector<move_word> drain_qs(position* pos, int in_check) {
  std::vector<move_word> out;
  trgtk_record tk{};
  move_list_block& lb = pos->ply[pos->crntply].lists;
  for (int i = 0; i < 200; ++i) {
    const move_word m = next_move_quiescence(&lb, &tk, in_check, pos);
    if (!m) break;
    out.push_back(m);
  }
  return out;
}

// A table entry holding the position with a move, as the probe would
// report a match.
struct fake_entry {
  // The node stores a bare pointer to this entry, so the object must stay in scope until the drain
  // is over. Only the low 24 bits of the move go in, leaving out whatever the word holds above
  // them.
  ht_entry e{};
  fake_entry(move_word m, uint16_t flags, int16_t score) {
    ht_set_move_field(&e, m & 0xffffff);
    ht_set_flags(&e, flags);
    ht_set_score(&e, score);
  }
};

// A result of 1 proves both that the move was handed out and that no later stage repeated it.
int count_same(const std::vector<handed>& v, move_word m) {
  int n = 0;
  for (const handed& h : v) n += same_move(h.m, m);
  return n;
}

// Every move handed out must leave the mover's king safe.
void expect_all_legal(position* pos, const std::vector<handed>& v) {
  // Plays each move, asks whether the mover stands in check, and takes the move back. A null move
  // is skipped. The ready flag is cleared first so that target maps left at that ply are not taken
  // for the new position, and the side to move is flipped back before the unmake, which expects
  // the state the make left.
  for (const handed& h : v) {
    const uint32_t k = move_kind_of(h.m);
    if (k == NULL_MOVE) continue;
    make_table[k](h.m, pos);
    pos->stm ^= 1;  // look from the mover's side
    pos->ply[pos->crntply].TrgtK.ready = 0;
    EXPECT_EQ(is_in_check(pos), 0) << std::hex << h.m;
    pos->stm ^= 1;
    unmake_table[k](h.m, pos);
  }
}

// White: Bb2 can take the e5 knight (an even exchange), Rc1 can take the
// c5 pawn defended by d6 (a losing capture, deferred).
constexpr const char* ORDER_FEN = "4k3/8/3p4/2p1n3/8/8/1B6/2R1K3 w - - 0 1";

// Walks one node through its stages. The three killer slots cover three situations: a playable
// quiet move, a repeat of the hash move that must not come twice, and a move that is blocked on
// this board.
TEST(MidPicker, HashCapturesKillersQuietDeferredInThatOrder) {
  position* pos = search_setup(ORDER_FEN, 4);
  prepare_node(pos, NT_SCOUT);
  move_picker& pk = pos->ply[1].lists.pk;
  const move_word hash = mv(pos, "c1", "c3");
  const move_word killer = mv(pos, "e1", "d1");
  const move_word blocked = mv(pos, "c1", "c7");  // the c5 pawn is in the way
  pk.killers[0] = killer;
  pk.killers[1] = hash;
  pk.killers[2] = blocked;
  pk.killer_cursor = 2;
  fake_entry fe(hash, HT_LOWER, 0);
  pos->ply[1].ht_entry = &fe.e;

  const std::vector<handed> got = drain_mid(pos, HT_R_MATCH);
  ASSERT_GE(got.size(), 5u);
  EXPECT_TRUE(same_move(got[0].m, hash));
  EXPECT_EQ(got[0].stage, PICK_HASH);
  EXPECT_TRUE(same_move(got[1].m, mv(pos, "b2", "e5")));
  EXPECT_EQ(got[1].stage, PICK_QCAPTURES);
  EXPECT_TRUE(same_move(got[2].m, killer));
  EXPECT_EQ(got[2].stage, PICK_KILLERS);
  EXPECT_TRUE(same_move(got.back().m, mv(pos, "c1", "c5")));
  EXPECT_EQ(got.back().stage, PICK_DEFERRED);
  // Seventeen moves less two captures, the hash move and the killer leave 13 quiet ones, at
  // indices 3 to 15; the losing capture sits at 16.
  for (size_t i = 3; i + 1 < got.size(); ++i) EXPECT_EQ(got[i].stage, PICK_QUIET) << i;

  // Quiet moves come best key first, each move once, the blocked killer never.
  for (size_t i = 4; i + 1 < got.size(); ++i) EXPECT_LE(move_ordkey(got[i].m), move_ordkey(got[i - 1].m)) << i;
  for (const handed& h : got) EXPECT_EQ(count_same(got, h.m), 1) << std::hex << h.m;
  EXPECT_EQ(count_same(got, blocked), 0);
  // 5 king moves, 6 quiet rook moves, 4 bishop moves, 2 captures.
  EXPECT_EQ(got.size(), 5u + 6u + 4u + 2u);
  EXPECT_TRUE(same_move(pk.hash_move, hash));
  EXPECT_TRUE(same_move(pk.killer_tried[2], killer));
  EXPECT_EQ(search_stats.ht_moves, 1u);

  // A finished picker must keep answering zero. The null target record shows that it no longer
  // needs one by then.
  EXPECT_EQ(next_move_mid(&pos->ply[1].lists, HT_R_MATCH, nullptr, pos), 0u);
  EXPECT_EQ(pk.last_stage, PICK_DONE);
  EXPECT_EQ(pk.stage, PICK_DONE_NEXT);
}

// The quiet stage must hand out exactly the order that one bubble pass per
// pick over the unread part gives: best key first, then the higher history
// score, and the generator's order between full ties.
TEST(MidPicker, QuietMovesComeInTheOrderOfOneBubblePassPerPick) {
  // Two pairs get equal history, a3 with h3 and Bg5 with Be3, so that full ties can arise and the
  // generator's order has to settle them.
  const char* fen = "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQK2R w KQkq - 1 5";
  struct hist {
    const char *from, *to;
    uint32_t value;
  } const hs[] = {{"a2", "a3", 40}, {"h2", "h3", 40}, {"d1", "e2", 900}, {"c1", "g5", 7},
                  {"c1", "e3", 7},  {"e1", "f1", 3},  {"h1", "g1", 500}};
  // Kept as a lambda because search_setup clears the history table, so the scores must be written
  // again after each of the two set-ups.
  auto set_history = [&] {
    for (const hist& h : hs) history[WHT][0][sq(h.to) * 64 + sq(h.from)] = h.value * 2;
  };

  position* pos = search_setup(fen, 6);
  set_history();
  prepare_node(pos, NT_SCOUT);
  trgtk_record tk{};
  // The reference list comes straight from gen_quiet, which needs the target record of the enemy
  // king's square filled in beforehand.
  fill_trgtk(int(pos->ksq[BLK]), &tk, BLK, pos);
  move_list_block& lb = pos->ply[1].lists;
  lb.rdNCP = lb.cntNCP = 0;
  gen_quiet(&tk, pos);
  std::vector<uint64_t> list(lb.NCP, lb.NCP + lb.cntNCP);
  ASSERT_GT(list.size(), 20u);
  std::vector<move_word> want;
  bool pending = true;
  // Each pass brings the best unread entry to position rd. Once a pass returns zero the rest is
  // already in order and further passes are skipped. Legality is tested only after an entry is
  // read, so an illegal move still takes part in the sorting.
  for (size_t rd = 0; rd < list.size(); ++rd) {
    if (pending) pending = list_bubble_pass(list.data() + rd, int(list.size() - rd)) != 0;
    const move_word m = entry_move(list[rd]);
    if (is_legal_generated(m, pos)) want.push_back(m);
  }

  // A fresh set-up keeps the reference run from influencing the picker. No killers or hash move
  // are set, so the quiet stage has to deliver the entire list itself.
  pos = search_setup(fen, 6);
  set_history();
  prepare_node(pos, NT_SCOUT);
  std::vector<move_word> got;
  for (const handed& h : drain_mid(pos, 0))
    if (h.stage == PICK_QUIET) got.push_back(h.m);
  // Whole move words are compared here, not just the moves they name.
  EXPECT_EQ(got, want);
}

// The c5 pawn blocks Rc7. The attempt is counted as a try but not as a hash move, and the node
// still yields its full 17 moves, starting with the captures.
TEST(MidPicker, AnIllegalHashMoveIsNotHandedOut) {
  position* pos = search_setup(ORDER_FEN, 4);
  prepare_node(pos, NT_SCOUT);
  fake_entry fe(mv(pos, "c1", "c7"), HT_LOWER, 0);
  pos->ply[1].ht_entry = &fe.e;
  const std::vector<handed> got = drain_mid(pos, HT_R_MATCH);
  EXPECT_EQ(got.size(), 17u);
  EXPECT_EQ(got[0].stage, PICK_QCAPTURES);
  EXPECT_EQ(search_stats.ht_move_tries, 1u);
  EXPECT_EQ(search_stats.ht_moves, 0u);
}

// The position has four answers to the check: Ne4, Kd1, Kf1 and Kf2. A hash move that is none of
// them must be refused; one that is must come first and not again among the evasions.
TEST(MidPicker, InCheckTheHashEvasionThenTheOtherEvasions) {
  // The e8 rook checks; a2 rook move is no answer, Kf2 is.
  position* pos = search_setup("4r1k1/8/8/8/8/8/3N4/R3K3 w - - 0 1", 4);
  prepare_node(pos, NT_SCOUT);
  ASSERT_NE(pos->ply[1].incheck, 0u);
  fake_entry wrong(mv(pos, "a1", "a2"), HT_LOWER, 0);
  pos->ply[1].ht_entry = &wrong.e;
  std::vector<handed> got = drain_mid(pos, HT_R_MATCH);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(count_same(got, mv(pos, "a1", "a2")), 0);
  for (const handed& h : got) EXPECT_EQ(h.stage, PICK_EVASIONS);
  expect_all_legal(pos, got);
  const size_t evasions = got.size();

  // Preparing the node again rewinds the picker and drops the old entry, so the second entry is
  // attached afterwards. The equal count shows that the hash evasion was moved to the front, not
  // added.
  prepare_node(pos, NT_SCOUT);
  const move_word kf2 = mv(pos, "e1", "f2");
  fake_entry right(kf2, HT_LOWER, 0);
  pos->ply[1].ht_entry = &right.e;
  got = drain_mid(pos, HT_R_MATCH);
  ASSERT_EQ(got.size(), evasions);
  EXPECT_TRUE(same_move(got[0].m, kf2));
  EXPECT_EQ(got[0].stage, PICK_HASH);
  EXPECT_EQ(count_same(got, kf2), 1);
}

// A lone king without a move must not be given a null move either, or the caller would miss the
// stalemate.
TEST(MidPicker, NoLegalMoveGivesZeroOnTheFirstCall) {
  position* pos = search_setup("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 6);  // stalemate
  prepare_node(pos, NT_SCOUT);
  trgtk_record tk{};
  EXPECT_EQ(next_move_mid(&pos->ply[1].lists, 0, &tk, pos), 0u);
  EXPECT_EQ(pos->ply[1].lists.pk.last_stage, PICK_DONE);
}

// One row of the null-move table: the node's situation, what the table entry claims, and whether
// passing is expected to be offered.
struct null_case {
  const char* name;
  const char* fen;
  uint32_t node_type;
  int32_t beta;
  bool after_null;
  uint16_t entry_flags;  // 0: no match
  int16_t entry_score;
  bool offered;
};

TEST(MidPicker, NullMoveDecision) {
  const char* start = START_FEN;
  // This position and the next differ only in a rook or a knight on the a-file, so the piece value
  // alone separates the two results.
  const char* rooks = "r3k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1";   // non-pawn material 1800
  const char* knights = "n3k3/pppp4/8/8/8/8/PPPP4/N3K3 w - - 0 1";  // 1200: too little
  // Alpha is beta minus 2. With beta 1000 the static score is too low, yet a lower bound of 1100
  // gets the null move offered. With beta -50, alpha is -52 and an upper bound of -200 refuses it,
  // unless both age flags are set and the entry loses its say.
  const null_case cases[] = {
      {"scout node, static score near beta", start, NT_SCOUT, -50, false, 0, 0, true},
      {"principal-variation node", start, NT_PV, -50, false, 0, 0, false},
      {"right after a null move", start, NT_SCOUT, -50, true, 0, 0, false},
      {"static score far below beta", start, NT_SCOUT, 1000, false, 0, 0, false},
      {"1800 of pieces is enough", rooks, NT_SCOUT, -50, false, 0, 0, true},
      {"1200 of pieces is not", knights, NT_SCOUT, -50, false, 0, 0, false},
      {"entry: null move failed here", start, NT_SCOUT, -50, false, HT_LOWER | HT_NULL_FAILED, 0, false},
      {"entry: lower bound well above beta", start, NT_SCOUT, 1000, false, HT_LOWER, 1100, true},
      {"entry: upper bound at or below alpha", start, NT_SCOUT, -50, false, HT_UPPER, -200, false},
      {"entry aged twice: threat test decides", start, NT_SCOUT, -50, false, HT_UPPER | HT_AGE1 | HT_AGE2, -200,
       true},
  };
  for (const null_case& c : cases) {
    position* pos = search_setup(c.fen, 6);
    if (c.after_null) pos->pflg |= F_null_move;
    prepare_node(pos, c.node_type);
    move_picker& pk = pos->ply[1].lists.pk;
    // The window and the remaining depth replace the defaults that prepare_node has just written.
    pk.remaining = 2;
    pk.beta = c.beta;
    pk.alpha = c.beta - 2;
    // The entry carries no move, so no hash move can come out ahead of the null move.
    fake_entry fe(0, c.entry_flags, c.entry_score);
    pos->ply[1].ht_entry = &fe.e;
    trgtk_record tk{};
    const move_word m = next_move_mid(&pos->ply[1].lists, c.entry_flags ? HT_R_MATCH : 0, &tk, pos);
    EXPECT_EQ(move_kind_of(m) == NULL_MOVE, c.offered) << c.name;
    EXPECT_EQ(pk.last_stage == PICK_NULL, c.offered) << c.name;
    if (c.offered) {
      EXPECT_EQ(move_side(m), pos->stm) << c.name;
      EXPECT_EQ(search_stats.null_tries, 1u) << c.name;
    }
  }
}

TEST(TopPicker, NullMoveNeedsMorePiecesAndAThirdPly) {
  const char* rooks = "r3k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1";
  for (const char* fen : {START_FEN, rooks}) {
    position* pos = search_setup(fen, 7);
    // The ply is set before prepare_node, which readies the records of whatever ply is current.
    pos->crntply = 3;
    prepare_node(pos, NT_SCOUT);
    move_picker& pk = pos->ply[3].lists.pk;
    pk.beta = -250;  // 300 below the static score is still enough here
    const move_word m = next_move_top(&pos->ply[3].lists, 0, pos);
    EXPECT_EQ(move_kind_of(m) == NULL_MOVE, fen == START_FEN) << fen;
  }
  // The same start position and beta as in the loop, but at ply 1: here the ply alone rules the
  // null move out.
  position* pos = search_setup(START_FEN, 7);
  prepare_node(pos, NT_SCOUT);
  pos->ply[1].lists.pk.beta = -250;
  EXPECT_NE(move_kind_of(next_move_top(&pos->ply[1].lists, 0, pos)), uint32_t(NULL_MOVE));
}

TEST(TopPicker, StopsAtOnceOnAStopRequest) {
  position* pos = search_setup(START_FEN, 7);
  prepare_node(pos, NT_PV);
  // Raised after the set-up, which clears it, and lowered again below so that later tests do not
  // inherit a stop.
  ctl_stopnow = 1;
  EXPECT_EQ(next_move_top(&pos->ply[1].lists, 0, pos), 0u);
  ctl_stopnow = 0;
}

TEST(TopPicker, EveryFourthQuietMoveGivesWayToADeferredOne) {
  // Two losing rook captures (c5 and g5, each guarded by a pawn) wait in CP2.
  position* pos = search_setup("4k3/8/3p1p2/2p3p1/8/8/8/2R1K1R1 w - - 0 1", 4);
  prepare_node(pos, NT_SCOUT);
  const std::vector<handed> got = drain_top(pos, 0);
  std::vector<uint32_t> stages;
  for (const handed& h : got) stages.push_back(h.stage);
  ASSERT_GE(stages.size(), 10u);
  // No captures sound enough for CP1: quiet moves first, a deferred one
  // after every four quiet-stage moves, while any are left.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(stages[i], PICK_QUIET) << i;
  // The deferred move takes up a turn itself, so three quiet moves separate it from the next one:
  // 0 to 3 quiet, 4 deferred, 5 to 7 quiet, 8 deferred.
  EXPECT_EQ(stages[4], PICK_DEFERRED);
  for (int i = 5; i < 8; ++i) EXPECT_EQ(stages[i], PICK_QUIET) << i;
  EXPECT_EQ(stages[8], PICK_DEFERRED);
  for (size_t i = 9; i < stages.size(); ++i) EXPECT_EQ(stages[i], PICK_QUIET) << i;
  for (const handed& h : got) EXPECT_EQ(count_same(got, h.m), 1) << std::hex << h.m;
}

// With parity 1, taking reads block 0 and adding writes block 1. Both are globals, so they are
// wiped before and after each test.
class RootTime : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(root_time_list, 0, sizeof root_time_list);
    root_time_parity = 1;  // the previous iteration filled block 0
  }
  void TearDown() override {
    std::memset(root_time_list, 0, sizeof root_time_list);
    root_time_parity = 0;
  }
  // Files a move as the previous iteration would have: n counts the entries, remaining those not
  // yet taken.
  static void prev_add(move_word m, uint64_t cycles) {
    root_time_block& b = root_time_list[0];
    b.move[b.n] = m;
    b.cycles[b.n] = cycles;
    ++b.n;
    ++b.remaining;
  }
};

TEST_F(RootTime, TakesTheCostliestFirstAndEachOnce) {
  prev_add(11, 500);
  prev_add(22, 900);
  prev_add(33, 900);  // a tie keeps the earlier entry first
  prev_add(44, 0);    // never chosen
  EXPECT_EQ(root_time_take_max(), 22u);
  EXPECT_EQ(root_time_take_max(), 33u);
  EXPECT_EQ(root_time_take_max(), 11u);
  // Four entries less three taken; the one without cycles is still counted until the next call
  // finds nothing to choose.
  EXPECT_EQ(root_time_list[0].remaining, 1);
  // Nothing with cycles left: 0 at once, and the phase is over.
  EXPECT_EQ(root_time_take_max(), 0u);
  EXPECT_EQ(root_time_list[0].remaining, 0);
}

// The stage in last_stage decides whether a move is recorded. The moves are numbered from 1, so
// the last slot holding ROOT_TIME_MOVES proves that the ten extra ones were dropped and overwrote
// nothing.
TEST_F(RootTime, AppendStopsAtTheBlockSizeAndSkipsCaptures) {
  move_list_block lb{};
  lb.pk.last_stage = PICK_QCAPTURES;
  root_time_add(7, 100, &lb);
  EXPECT_EQ(root_time_list[1].n, 0);
  lb.pk.last_stage = PICK_QUIET;
  for (int i = 0; i < ROOT_TIME_MOVES + 10; ++i) root_time_add(uint32_t(i + 1), 100, &lb);
  EXPECT_EQ(root_time_list[1].n, ROOT_TIME_MOVES);
  EXPECT_EQ(root_time_list[1].remaining, ROOT_TIME_MOVES);
  EXPECT_EQ(root_time_list[1].move[ROOT_TIME_MOVES - 1], uint32_t(ROOT_TIME_MOVES));
  EXPECT_EQ(root_time_list[0].n, 0);  // the previous block is left alone
}

// Remembered moves follow the good capture in order of cost, 700, 500, 300, and report the quiet
// stage even when one is a capture. The total of 17 shows that each was removed from its usual
// place.
TEST_F(RootTime, RootPutsTheRememberedMovesFirstFromDepthEight) {
  position* pos = search_setup(ORDER_FEN, 8);
  log_dir logs;
  const move_word a = mv(pos, "b2", "a1"), b = mv(pos, "c1", "c5"), c = mv(pos, "e1", "f1");
  prev_add(a, 300);
  prev_add(b, 700);  // a deferred capture: taken out of CP2 as well
  prev_add(c, 500);
  prepare_node(pos, NT_PV);
  const std::vector<handed> got = drain_top(pos, 0);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0].stage, PICK_QCAPTURES);  // Bxe5 first
  EXPECT_TRUE(same_move(got[1].m, b));
  EXPECT_TRUE(same_move(got[2].m, c));
  EXPECT_TRUE(same_move(got[3].m, a));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(got[i].stage, PICK_QUIET);
  for (const handed& h : got) EXPECT_EQ(count_same(got, h.m), 1) << std::hex << h.m;
  EXPECT_EQ(got.size(), 17u);
  EXPECT_EQ(root_time_list[0].taken, 3);

  // Below depth 8 the remembered moves play no part.
  prev_add(b, 700);
  // The entry just added is still waiting in block 0, so only the lower depth can keep it out of
  // second place.
  iteration_depth = 7;
  prepare_node(pos, NT_PV);
  const std::vector<handed> plain = drain_top(pos, 0);
  EXPECT_FALSE(same_move(plain[1].m, b));
}

TEST(QuiescencePicker, LosingCapturesOfCheaperPiecesAreDropped) {
  // Rxd5 gives a rook for a knight (the e6 pawn guards it).
  position* pos = search_setup("4k3/8/4p3/3n4/8/8/8/3R2K1 w - - 0 1", 4);
  prepare_node(pos, NT_SCOUT);
  EXPECT_TRUE(drain_qs(pos, 0).empty());
  // A dropped capture counts as tried too, so both counters stand at 1 although nothing was handed
  // out.
  EXPECT_EQ(search_stats.fut_qsce_moves, 1u);
  EXPECT_EQ(search_stats.qsce_move_tries, 1u);
}

TEST(QuiescencePicker, StrictCapturesAskForTwoPawnsUnlessTheyCheck) {
  // Rxd5 Bxd5 Bxd5 wins 300; kept alone, dropped once g2xh3 wins a bishop.
  const char* plain = "4k3/5b2/8/3n4/8/1B6/6P1/3R2K1 w - - 0 1";
  const char* strict = "4k3/5b2/8/3n4/8/1B5b/6P1/3R2K1 w - - 0 1";
  position* pos = search_setup(plain, 4);
  prepare_node(pos, NT_SCOUT);
  const move_word rxd5 = mv(pos, "d1", "d5");
  std::vector<move_word> got = drain_qs(pos, 0);
  EXPECT_EQ(pos->ply[1].lists.pk.qs_sure_gain, 0);
  int n = 0;
  for (move_word m : got) n += same_move(m, rxd5);
  EXPECT_EQ(n, 1);

  // The new set-up also resets the statistics, so the single drop counted below belongs to this
  // position.
  pos = search_setup(strict, 4);
  prepare_node(pos, NT_SCOUT);
  got = drain_qs(pos, 0);
  EXPECT_EQ(pos->ply[1].lists.pk.qs_sure_gain, 1);
  // What remains is gxh3 and Bxd5.
  ASSERT_EQ(got.size(), 2u);
  for (move_word m : got) EXPECT_FALSE(same_move(m, rxd5));
  EXPECT_EQ(search_stats.fut_qsce_moves, 1u);
}

TEST(QuiescencePicker, CapturesComeBestFirstWithoutADrop) {
  // Generated as exd5 (key 4), Nxc6 (key 7), Rxa8 (key 6); nothing is
  // dropped, and they still come out best first.
  position* pos = search_setup("q3k3/8/2r5/3pN3/4P3/8/8/R3K3 w - - 0 1", 4);
  prepare_node(pos, NT_SCOUT);
  const std::vector<move_word> got = drain_qs(pos, 0);
  // The knight taking a rook (7) precedes the rook taking a queen (6), so the key decides and not
  // the victim alone.
  const move_word expected[3] = {mv(pos, "e5", "c6"), mv(pos, "a1", "a8"), mv(pos, "e4", "d5")};
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(same_move(got[i], expected[i])) << i;
  EXPECT_EQ(search_stats.fut_qsce_moves, 0u);
}

// After Rxe2 the e-file is open up to the king on e8, so the capturing rook itself gives the
// check.
TEST(QuiescencePicker, MarksCapturesThatGiveDirectCheck) {
  position* pos = search_setup("4k3/8/8/8/8/8/4p3/4R1K1 w - - 0 1", 4);
  prepare_node(pos, NT_SCOUT);
  const std::vector<move_word> got = drain_qs(pos, 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(same_move(got[0], mv(pos, "e1", "e2")));
  EXPECT_NE(got[0] & MV_CHECK, 0u);
}

TEST(QuiescencePicker, InCheckEveryEvasion) {
  position* pos = search_setup("4r1k1/8/8/8/8/8/3N4/R3K3 w - - 0 1", 4);
  prepare_node(pos, NT_SCOUT);
  // White has no capture here, so a non-empty result means that quiet evasions are handed out in
  // quiescence as well.
  const std::vector<move_word> got = drain_qs(pos, 1);
  std::vector<handed> h;
  for (move_word m : got) h.push_back({m, 0});
  EXPECT_FALSE(h.empty());
  expect_all_legal(pos, h);
}

}  // namespace
