// The built-in test positions: "load N", the command scripts and the start
// position of a new game.
#include <cstring>

#include "engine/setup.h"

namespace {

// One row of the built-in table, which init_test_positions turns into a record. Slots ascend with
// gaps, for example none between 13 and 26, and a slot without a row stays all zero.
struct slot_source {
  // Used directly as the index into test_positions with no range check, so that array must reach
  // past the highest slot here, 65.
  int slot;
  const char* placement;  // FEN piece placement, English letters
  uint32_t side;
  // Unsigned because words such as 0xfff43578 have the top bit set, and brace initialisation would
  // reject them for a signed 32-bit field.
  uint32_t prev_move;
  uint32_t pflg;
};

// Slot 34 repeats slot 4. The previous-move words keep their ordering bits.
const slot_source sources[] = {
    {1, "8/rr3pk1/8/R7/5N1P/8/5K2/8", WHT, 0, 0},
    {2, "r4rk1/pp3pp1/7p/8/1q4b1/4PN2/2Q1BPPP/3RK2R", WHT, 0, 0},
    {3, "r7/1kp2Q2/1p1b4/pqnNp3/4P3/2R3PP/1P2bPK1/2R5", WHT, 0, 0x1fe},
    {4, "1nr5/2rbkppp/p3p3/Np6/2PRPP2/8/PKP1B1PP/3R4", BLK, 0, 0},
    {5, "3br3/5k1p/1p6/p1pP1p2/2P5/1R2B2P/P4PK1/8", WHT, 0xfff43578, 0x1fe},
    {6, "4r2k/3r3p/p2q1p2/np2p1pP/4P1Q1/1PPpB1P1/P2R1P1K/3R4", WHT, 0xfffcb2a3, 0x11fe},
    {7, "r3k2r/1b2qp1p/p5p1/2n3P1/1p2p1Q1/6NB/PPP4P/1K1R3R", BLK, 0xfff39ebb, 0x20a},
    {8, "1r2r1k1/p1P2ppp/7q/2n1p3/4B3/P1PQP1P1/1R3P1P/1R4K1", BLK, 0xfff8a445, 0x11fe},
    {9, "q4rk1/1p2p1pp/1rn1Pp2/1p6/3P1N2/2P1R3/6PP/1Q2R1K1", WHT, 0, 0x1fe},
    {10, "r2r2k1/pb3ppp/1p1bp3/7q/3n2nP/PP1B2P1/1B1N1P2/RQ2NRK1", BLK, 0, 0x1fe},
    {11, "r2r1k2/pb3ppB/1p1bp3/8/3n2nq/PP4P1/1B1N1P2/RQ2NRK1", WHT, 0, 0x1fe},
    {12, "1rr4k/6pp/6p1/2n1P3/1B1p4/P2q1P2/1PR2Q1P/1K4R1", BLK, 0, 0x1fe},
    {13, "1r2r1k1/ppqb3p/2p1p1pQ/P1PpN1P1/1RPPpP2/4P3/7P/1R4K1", WHT, 0, 0x1fe},
    {26, "r4rk1/pp3ppp/1q3n2/n1b3B1/6b1/2N1PN2/PPQ1BPPP/3RK2R", BLK, 0, 0},
    {27, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", WHT, 0, 0},
    {31, "r3kb1r/3n1pp1/p6p/2pPp2q/Pp2N3/3B2PP/1PQ2P2/R3K2R", WHT, 0, 0},
    {32, "1k1r3r/pp2qpp1/3b1n1p/3pNQ2/2pP1P2/2N1P3/PP4PP/1K1RR3", BLK, 0, 0},
    {33, "r6k/pp4p1/2p1b3/3pP3/7q/P2B3r/1PP2Q1P/2K1R1R1", WHT, 0, 0},
    {34, "1nr5/2rbkppp/p3p3/Np6/2PRPP2/8/PKP1B1PP/3R4", BLK, 0, 0},
    {35, "2r2rk1/1p1bq3/p3p2p/3pPpp1/1P1Q4/P7/2P2PPP/2R1RBK1", BLK, 0, 0},
    {36, "3r1bk1/p4ppp/Qp2p3/8/1P1B4/Pq2P1P1/2r2P1P/R3R1K1", BLK, 0, 0},
    {37, "r1b2r1k/pp2q1pp/2p2p2/2p1n2N/4P3/1PNP2QP/1PP2RP1/5RK1", WHT, 0, 0},
    {38, "r2qrnk1/pp3ppb/3b1n1p/1Pp1p3/2P1P2N/P5P1/1B1NQPBP/R4RK1", WHT, 0, 0},
    {39, "5nk1/Q4bpp/5p2/8/P1n1PN2/q4P2/6PP/1R4K1", WHT, 0, 0},
    {40, "r3k2r/3bbp1p/p1nppp2/5P2/1p1NP3/5NP1/PPPK3P/3R1B1R", BLK, 0, 0},
    {41, "bn6/1q4n1/1p1p1kp1/2pPp1pp/1PP1P1P1/3N1P1P/4B1K1/2Q2N2", WHT, 0, 0},
    {42, "3r2k1/pp2npp1/2rqp2p/8/3PQ3/1BR3P1/PP3P1P/3R2K1", BLK, 0, 0},
    {43, "1r2r1k1/4ppbp/B5p1/3P4/pp1qPB2/2n2Q1P/P4PP1/4RRK1", BLK, 0, 0},
    {44, "r2qkb1r/1b3ppp/p3pn2/1p6/1n1P4/1BN2N2/PP2QPPP/R1BR2K1", WHT, 0, 0},
    {45, "1r4k1/1q2bp2/3p2p1/2pP4/p1N4R/2P2QP1/1P3PK1/8", WHT, 0, 0},
    {46, "rn3rk1/pbppq1pp/1p2pb2/4N2Q/3PN3/3B4/PPP2PPP/R3K2R", WHT, 0, 0},
    {47, "4r1k1/3b1p2/5qp1/1BPpn2p/7n/r3P1N1/2Q1RPPP/1R3NK1", BLK, 0, 0},
    {48, "2k2b1r/1pq3p1/2p1pp2/p1n1PnNp/2P2B2/2N4P/PP2QPP1/3R2K1", WHT, 0, 0},
    {49, "2r2r2/3qbpkp/p3n1p1/2ppP3/6Q1/1P1B3R/PBP3PP/5R1K", WHT, 0, 0},
    {50, "2r1k2r/2pn1pp1/1p3n1p/p3PP2/4q2B/P1P5/2Q1N1PP/R4RK1", WHT, 0, 0},
    {51, "2rr2k1/1b3ppp/pb2p3/1p2P3/1P2BPnq/P1N3P1/1B2Q2P/R4R1K", BLK, 0, 0},
    {52, "2b1r1k1/r4ppp/p7/2pNP3/4Q3/q6P/2P2PP1/3RR1K1", WHT, 0, 0},
    {53, "6k1/5p2/3P2p1/7n/3QPP2/7q/r2N3P/6RK", BLK, 0, 0},
    {54, "rq2rbk1/6p1/p2p2Pp/1p1Rn3/4PB2/6Q1/PPP1B3/2K3R1", WHT, 0, 0},
    {55, "rnbq2k1/p1r2p1p/1p1p1Pp1/1BpPn1N1/P7/2P5/6PP/R1B1QRK1", WHT, 0, 0},
    {56, "r2qrb1k/1p1b2p1/p2ppn1p/8/3NP3/1BN5/PPP3QP/1K3RR1", WHT, 0, 0},
    {57, "8/1p3pp1/7p/5P1P/2k3P1/8/2K2P2/8", WHT, 0, 0},
    {58, "8/pp2r1k1/2p1p3/3pP2p/1P1P1P1P/P5KR/8/8", WHT, 0, 0},
    {59, "8/3p4/p1bk3p/Pp6/1Kp1PpPp/2P2P1P/2P5/5B2", BLK, 0, 0},
    {60, "5k2/7R/4P2p/5K2/p1r2P1p/8/8/8", BLK, 0, 0},
    {61, "6k1/6p1/7p/P1N5/1r6/7P/1b3PP1/3bR1K1", WHT, 0, 0},
    {62, "8/3b4/5k2/2pPnp2/1pP4N/pP1B2P1/P3K3/8", BLK, 0, 0},
    {63, "6k1/4pp1p/3p2p1/P1pPb3/R7/1r2P1PP/3B1P2/6K1", WHT, 0, 0},
    {64, "2k5/p7/Pp1p1b2/1P1P1p2/2P2P1p/3K3P/5B2/8", WHT, 0, 0},
    {65, "8/5Bp1/4P3/6pP/1b1k1P2/5K2/8/8", WHT, 0, 0},
};

// Placement text -> board string with the engine's letters. The sources are
// constants known to be well formed.
void fill_board(char* board, const char* placement) {
  // The two strings are parallel: a letter's index in the first selects the engine's letter in the
  // second, so both must change together. An 'r' is at index 8 in fen, and pol[8] is 'w'; the case
  // is kept.
  static const char fen[] = "KQRBNPkqrbnp";
  static const char pol[] = "KHWGSPkhwgsp";
  // Squares count from a8 along each rank and then down, the order in which FEN lists them, so a
  // '/' needs no correction. In "8/rr3pk1/..." the 8 moves sq to 8 and the first 'r' lands on a7.
  int sq = 0;
  for (const char* p = placement; *p && sq < 64; ++p) {
    if (*p == '/') continue;
    // Empty squares are skipped, not written: they keep the zero byte left by the memset in
    // init_test_positions. A digit may carry sq past 63, but the loop test then ends before
    // another write.
    if (*p >= '1' && *p <= '8') {
      sq += *p - '0';
      continue;
    }
    const char* at = std::strchr(fen, *p);
    board[sq++] = at ? pol[at - fen] : ' ';
  }
}

}  // namespace

int test_positions_ready = 0;

void init_test_positions() {
  // Clearing comes first because fill_board leaves empty squares alone and slots without a row are
  // not touched below. It also makes a repeated call drop whatever the slots held before.
  std::memset(test_positions, 0, sizeof test_positions);
  // No slot is marked as having its flags given, even where the table supplies a nonzero pflg,
  // such as 0x1fe for slot 3.
  std::memset(test_position_flags_given, 0, sizeof test_position_flags_given);
  for (const slot_source& s : sources) {
    test_position& rec = test_positions[s.slot];
    fill_board(rec.board, s.placement);
    rec.side = int32_t(s.side);
    rec.prev_move = s.prev_move;
    rec.check = 0;
    rec.pflg = s.pflg;
  }
  test_positions_ready = 1;
}
