// The one position the engine works on, and the per-ply records that the
// make/unmake routines, the generators and the searches keep inside it.
//
// Squares: 0 = a8 ... 7 = h8, 8 = a7 ... 56 = a1, 63 = h1 (square = 8 * row +
// file, row 0 = rank 8). White's pawns move towards lower square numbers.
// Field order and widths are fixed: the split-search copy, the
// undo records and the position dump all rely on them.
#pragma once

#include <cstddef>
#include <cstdint>

using bitboard = uint64_t;

enum : uint32_t { WHT = 0, BLK = 1 };
enum : uint32_t { PAWN = 0, KNIGHT = 1, BISHOP = 2, ROOK = 3, QUEEN = 4, KING = 5 };

constexpr int row_of(int sq) { return sq >> 3; }
constexpr int file_of(int sq) { return sq & 7; }
constexpr int make_square(int row, int file) { return 8 * row + file; }

// Named squares used by castling, the set-up and the tests.
enum : int {
  SQ_A8 = 0, SQ_B8 = 1, SQ_C8 = 2, SQ_D8 = 3, SQ_E8 = 4, SQ_F8 = 5, SQ_G8 = 6, SQ_H8 = 7,
  SQ_A1 = 56, SQ_B1 = 57, SQ_C1 = 58, SQ_D1 = 59, SQ_E1 = 60, SQ_F1 = 61, SQ_G1 = 62, SQ_H1 = 63,
};

// pflg bits. Bit 0 is never set: the transposition table puts the side to
// move there in its tag. A side may castle while its king's bit and the
// rook's bit are clear (castling sets the king's bit too); the castled bits
// are what the evaluation counts as castled, which a set-up may also guess.
enum : uint32_t {
  F_Ke1 = 0x2,
  F_Ke8 = 0x4,
  F_Wa1 = 0x8,
  F_Wa8 = 0x10,
  F_Wh1 = 0x20,
  F_Wh8 = 0x40,
  W_00 = 0x80,
  B_00 = 0x100,
  W_000 = 0x200,
  B_000 = 0x400,
  F_double_push = 0x800,
  F_capture = 0x1000,
  F_null_move = 0x2000,
  F_opening = 0x4000,
  F_middle = 0x8000,
  F_ending = 0x10000,
  F_rep_draw = 0x100000,
  F_thin_material = 0x200000,
};
constexpr uint32_t PFLG_LAST_MOVE = F_double_push | F_capture | F_null_move;

// The 48 ply records bound every line of play. A make at ply p writes the
// save block of ply p and the repetition records of ply p + 1, so no move may
// be made while crntply is above MAX_MAKE_PLY.
constexpr int PLY_RECORDS = 48;
constexpr uint32_t MAX_MAKE_PLY = 46;

// Every list can take all pseudo-legal moves of one side in any position the
// set-up accepts (at most 8 pawns; pawns plus knights, bishops or rooks at
// most 10, pawns plus queens at most 9): 9 queens x 27 + 10 rooks x 14 +
// 10 bishops x 13 + 10 knights x 8 + king 8 + 2 castlings = 603 moves, and a
// pawn (12 moves at most) in place of a piece only lowers the sum.
constexpr int MAX_SIDE_MOVES = 603;
constexpr int CP1_CAPACITY = MAX_SIDE_MOVES;
constexpr int CP2_CAPACITY = MAX_SIDE_MOVES;
constexpr int NCP_CAPACITY = MAX_SIDE_MOVES;

constexpr int REP3_BUCKETS = 2048;
constexpr int REP3_SLOTS = 6;

struct ht_entry;  // transposition-table entry, search/transposition.h

// Pawn-hash entry: the evaluation keeps the one of the current pawn
// structure inside the position.
struct pht_entry {
  uint64_t pawnbrd;
  uint32_t key;
  int16_t pscore;
  uint8_t passW, passB;
  uint8_t candW, candB;
  uint8_t protpass;
  uint8_t shelWk, shelWq, shelBk, shelBq;
  uint8_t outpass;
};
static_assert(sizeof(pht_entry) == 24);

struct rep3_entry {
  uint32_t key;     // hk2 of the position; 0 marks an empty slot
  uint32_t counts;  // low half: path count; high half: search count
};
static_assert(sizeof(rep3_entry) == 8);
using rep3_table = rep3_entry[REP3_BUCKETS][REP3_SLOTS];

// Attack maps of the position at one ply, filled lazily once per node.
struct btbat_maps {
  int32_t ready;
  uint8_t cntS[2], cntG[2], cntW[2], cntH[2];
  uint8_t fldS[2][10], fldG[2][10], fldW[2][10], fldH[2][10];
  uint8_t fldK[2];
  bitboard atkBC[2];
  bitboard atkAllP[2];
  bitboard atkAllS[2], atkAllG[2], atkAllW[2], atkAllH[2];
  bitboard atklP[2], atkrP[2];
  bitboard movP1[2], movP2[2];
  bitboard atkS[2][10], atkG[2][10], atkW[2][10], atkH[2][10];
  bitboard atkK[2];
};

// Squares from which each piece class would attack one king.
struct trgtk_record {
  int32_t ready;
  bitboard brdchkP, brdchkS, brdchkG, brdchkW, brdchkAll;
};

// The move picker's per-ply state, shared with the search of that ply.
struct move_picker {
  int32_t captures_generated;
  int32_t quiet_generated;
  uint32_t hash_move;
  uint32_t killer_tried[3];
  uint32_t stage;
  uint32_t last_stage;
  int32_t quiet_sort_pending;
  uint8_t killer_phase;
  int8_t killer_cursor;
  uint32_t killers[3];
  int32_t quiet_stage_count;
  int32_t qs_checks;
  int32_t qs_sure_gain;  // strict captures flag of the quiescence generator
  int32_t alpha, beta;
  uint32_t node_type;
  int32_t remaining;
  int32_t futility;
  int32_t static_eval;  // 64000 = not computed
  int32_t evaluated;    // static_eval was computed for futility
  int32_t horizon;
  int32_t own_pawns_hanging;
  // threat analysis (threats_done: analyse_threats has run at this node)
  int32_t threats_done;
  int32_t thr_attacker_sq;
  int32_t thr_value;
  int32_t thr_sq;
  int32_t thr_class;
  int32_t thr_counter;
  bitboard thr_attackers;
  bitboard thr_lines;
  bitboard thr_squares;
  int32_t thr_cheapest;
};

// Picker and move lists: one contiguous unit, since game control copies the
// block of ply 1 whole to keep the root move lists.
struct move_list_block {
  move_picker pk;
  int32_t rdCP1, cntCP1, rdCP2, cntCP2, rdNCP, cntNCP;
  uint64_t CP1[CP1_CAPACITY];
  uint64_t CP2[CP2_CAPACITY];
  uint64_t NCP[NCP_CAPACITY];
};

struct ply_state {
  uint32_t move;  // move made from this ply; ply 0: the game's last move
  // search fields
  int32_t see_value;  // exchange value of the move made from this ply (White's view)
  uint8_t node_kind;  // 0 search_top, 1 search_mid, 2 Quiescence
  // check state
  uint32_t incheck;
  bitboard coverbrd;
  bitboard bindbrd;
  uint32_t ntr;
  int32_t exmod;
  // check-extension memory
  bitboard chk_from_squares;
  bitboard chk_king_squares;
  int32_t chk_last_class;
  struct ht_entry* ht_entry;  // entry of the last table probe at this ply
  int32_t mid_state;
  bitboard moved_squares[2][5];
  move_list_block lists;
  btbat_maps btbat;
  trgtk_record TrgtK;
  // save block of the move made from this ply
  uint64_t save_hk1;
  uint32_t save_hk2;
  uint32_t save_pflg;
  uint32_t save_phk;
  uint8_t save_ksq;
  uint16_t save_fifty;
  bitboard save_brd[4];
  bitboard save_boards[5];
  // repetition records of the insert made when this ply was reached
  uint32_t rep_bucket;
  uint32_t rep_slot;
  rep3_entry rep_before;
  rep3_entry rep_after;
};

struct position {
  uint64_t hk1;
  uint32_t hk2;
  uint32_t phk;
  int32_t material;
  uint32_t crntply;
  uint32_t stm;
  uint32_t pflg;
  pht_entry pawn_entry;
  uint32_t rootstm;
  uint32_t ksq[2];
  uint16_t fifty_count;
  int32_t root_move;
  bitboard brdK[2], brdH[2], brdW[2], brdG[2], brdS[2], brdP[2];
  bitboard brdBC[2];
  bitboard brd;
  bitboard brd45r;
  bitboard brd45l;
  bitboard brd90l;
  int32_t root_material;
  int32_t all_b_pcs;
  int32_t all_w_pcs;
  int32_t all_b_pawns;
  int32_t all_w_pawns;
  int32_t w_all_nb;
  int32_t b_all_nb;
  int32_t w_all_rq;
  int32_t b_all_rq;
  int32_t fifty_saved;
  uint32_t eval_ksq[2];
  int32_t king_danger[2];
  rep3_table rep3table;
  ply_state ply[PLY_RECORDS];
};

// Everything before the repetition table: keys, flags, boards and counters.
constexpr size_t POSITION_HEAD_BYTES = offsetof(position, rep3table);

// The piece boards of one colour in class order (pawn .. king), so code that
// walks classes can index them.
inline bitboard* piece_board(position* pos, uint32_t cls) {
  bitboard* const boards[6] = {pos->brdP, pos->brdS, pos->brdG, pos->brdW, pos->brdH, pos->brdK};
  return boards[cls];
}
inline const bitboard* piece_board(const position* pos, uint32_t cls) {
  return piece_board(const_cast<position*>(pos), cls);
}

extern position the_position;  // the one global position record
