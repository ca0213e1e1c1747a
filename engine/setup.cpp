#include "engine/setup.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "board/bits.h"
#include "board/derive.h"
#include "board/keys.h"
#include "board/move.h"
#include "engine/control.h"
#include "engine/edit_board.h"
#include "engine/game_history.h"
#include "engine/logs.h"
#include "engine/text.h"
#include "eval/phase.h"
#include "movegen/movegen.h"
#include "movegen/quiet.h"
#include "search/killers.h"
#include "search/transposition.h"

test_position test_positions[TEST_POSITION_SLOTS];
uint8_t test_position_flags_given[TEST_POSITION_SLOTS];
uint16_t test_position_fifty[TEST_POSITION_SLOTS];

namespace {

// Piece letter of the board strings -> (colour, class); class NO_CLASS for
// an empty square.
struct piece_code {
  uint32_t colour;
  uint8_t cls;
};
piece_code decode_board_letter(char ch) {
  switch (ch) {
    case 'P': return {WHT, PAWN};
    case 'S': return {WHT, KNIGHT};
    case 'G': return {WHT, BISHOP};
    case 'W': return {WHT, ROOK};
    case 'H': return {WHT, QUEEN};
    case 'K': return {WHT, KING};
    case 'p': return {BLK, PAWN};
    case 's': return {BLK, KNIGHT};
    case 'g': return {BLK, BISHOP};
    case 'w': return {BLK, ROOK};
    case 'h': return {BLK, QUEEN};
    case 'k': return {BLK, KING};
    default: return {WHT, NO_CLASS};
  }
}

// FEN letter -> board letter, or 0 for a letter FEN does not know.
char fen_to_board_letter(char ch) {
  static const char fen[] = "KQRBNPkqrbnp";
  static const char pol[] = "KHWGSPkhwgsp";
  const char* at = ch ? std::strchr(fen, ch) : nullptr;
  return at ? pol[at - fen] : 0;
}

// Longest FEN we read: placement (at most 71), side, castling, en passant
// and two counters fit easily; anything longer is not a FEN.
constexpr size_t FEN_MAX = 120;

int fail(const char** reason, const char* why) {
  if (reason) *reason = why;
  return -1;
}

// Reads a move counter after its spaces into *value: 0, also when the
// text ends first (*value then keeps its default); -1 when the counter is
// not 1 to COUNTER_DIGITS digits ended by a space or the end of the text.
constexpr int COUNTER_DIGITS = 4;
int read_counter(const char** text, int* value) {
  const char* p = *text;
  while (*p == ' ') ++p;
  if (!*p) {
    *text = p;
    return 0;
  }
  int v = 0, digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (++digits > COUNTER_DIGITS) return -1;
    v = v * 10 + (*p - '0');
  }
  if (digits == 0 || (*p && *p != ' ')) return -1;
  *value = v;
  *text = p;
  return 0;
}

}  // namespace

void load_board_string(const test_position* rec) {
  position* pos = &the_position;
  std::memset(pos, 0, sizeof *pos);
  for (int sq = 0; sq < 64; ++sq) {
    piece_code pc = decode_board_letter(rec->board[sq]);
    if (pc.cls == NO_CLASS) continue;
    piece_board(pos, pc.cls)[pc.colour] |= bitboard{1} << sq;
    if (pc.cls == KING) pos->ksq[pc.colour] = uint32_t(sq);
  }
  pos->pflg = rec->pflg;
  derive_occupancy(pos);
  compute_hk1(pos);
  compute_hk2(pos);
  compute_phk(pos);
  pos->crntply = 1;
  pos->stm = pos->rootstm = uint32_t(rec->side);
  pos->ply[0].incheck = rec->check;
  pos->ply[0].move = rec->prev_move;
  derive_material(pos);
}

int parse_fen(const char* text, int slot, const char** reason) {
  if (slot < 0 || slot >= TEST_POSITION_SLOTS) return fail(reason, "no such position slot");
  if (!text) return fail(reason, "empty FEN");
  size_t len = strnlen(text, FEN_MAX + 1);
  if (len > FEN_MAX) return fail(reason, "FEN too long");

  // Built aside: a refused FEN leaves the slot as it was.
  test_position rec;
  std::memset(&rec, 0, sizeof rec);
  rec.pflg = F_Ke1 | F_Ke8 | F_Wa1 | F_Wa8 | F_Wh1 | F_Wh8;

  const char* p = text;
  int row = 0, file = 0, kings[2] = {0, 0};
  for (; *p && *p != ' '; ++p) {
    char ch = *p;
    if (ch == '/') {
      if (file != 8) return fail(reason, "a rank does not have 8 files");
      if (++row > 7) return fail(reason, "more than 8 ranks");
      file = 0;
    } else if (ch >= '1' && ch <= '8') {
      file += ch - '0';
      if (file > 8) return fail(reason, "a rank has more than 8 files");
    } else {
      char b = fen_to_board_letter(ch);
      if (!b) return fail(reason, "unknown piece letter");
      if (file > 7) return fail(reason, "a rank has more than 8 files");
      if ((b == 'P' || b == 'p') && (row == 0 || row == 7)) return fail(reason, "pawn on the first or last rank");
      if (b == 'K') ++kings[WHT];
      if (b == 'k') ++kings[BLK];
      rec.board[make_square(row, file++)] = b;
    }
  }
  if (row != 7 || file != 8) return fail(reason, "the placement does not have 8 ranks of 8 files");
  if (kings[WHT] != 1 || kings[BLK] != 1) return fail(reason, "each side needs exactly one king");

  if (*p++ != ' ') return fail(reason, "missing side to move");
  if (*p == 'w') rec.side = WHT;
  else if (*p == 'b') rec.side = BLK;
  else return fail(reason, "side to move is not w or b");
  ++p;
  if (*p++ != ' ') return fail(reason, "missing castling field");

  auto at = [&](int sq) { return rec.board[sq]; };
  if (*p == '-') {
    ++p;
  } else {
    int n = 0;
    for (; *p && *p != ' '; ++p) {
      if (++n > 4) return fail(reason, "castling field too long");
      switch (*p) {
        case 'K':
          if (at(SQ_E1) != 'K' || at(SQ_H1) != 'W') return fail(reason, "castling K without king e1 and rook h1");
          rec.pflg &= ~(F_Ke1 | F_Wh1);
          break;
        case 'Q':
          if (at(SQ_E1) != 'K' || at(SQ_A1) != 'W') return fail(reason, "castling Q without king e1 and rook a1");
          rec.pflg &= ~(F_Ke1 | F_Wa1);
          break;
        case 'k':
          if (at(SQ_E8) != 'k' || at(SQ_H8) != 'w') return fail(reason, "castling k without king e8 and rook h8");
          rec.pflg &= ~(F_Ke8 | F_Wh8);
          break;
        case 'q':
          if (at(SQ_E8) != 'k' || at(SQ_A8) != 'w') return fail(reason, "castling q without king e8 and rook a8");
          rec.pflg &= ~(F_Ke8 | F_Wa8);
          break;
        default: return fail(reason, "unknown castling letter");
      }
    }
    if (n == 0) return fail(reason, "empty castling field");
  }
  if (*p++ != ' ') return fail(reason, "missing en-passant field");

  if (*p == '-') {
    ++p;
  } else {
    if (p[0] < 'a' || p[0] > 'h' || (p[1] != '3' && p[1] != '6')) return fail(reason, "bad en-passant square");
    int f = p[0] - 'a';
    // Rank 3: White just pushed from rank 2 to rank 4; rank 6: Black from 7 to 5.
    bool white_moved = p[1] == '3';
    int passed = make_square(white_moved ? 5 : 2, f);
    int from = make_square(white_moved ? 6 : 1, f);
    int to = make_square(white_moved ? 4 : 3, f);
    if (rec.side != int(white_moved ? BLK : WHT)) return fail(reason, "en-passant square of the side to move");
    if (at(to) != (white_moved ? 'P' : 'p') || at(passed) || at(from))
      return fail(reason, "no pawn could have just passed the en-passant square");
    rec.pflg |= F_double_push;
    rec.prev_move = make_move_word(P_MOVE, from, to, white_moved ? WHT : BLK, 0x20);
    p += 2;
  }
  if (*p && *p != ' ') return fail(reason, "bad en-passant square");

  // The counters may be missing (0 and 1); the front end counts the fifty
  // moves from the halfmove clock, so the engine must too. The move number
  // is checked only: the game's moves are counted from the set-up.
  int halfmoves = 0, move_number = 1;
  if (read_counter(&p, &halfmoves) < 0) return fail(reason, "bad halfmove clock");
  if (read_counter(&p, &move_number) < 0) return fail(reason, "bad move number");
  while (*p == ' ') ++p;
  if (*p) return fail(reason, "text after the move number");

  // The table is filled lazily; filling it later would overwrite this slot.
  if (!test_positions_ready) init_test_positions();
  test_positions[slot] = rec;
  test_position_flags_given[slot] = 1;
  test_position_fifty[slot] = uint16_t(halfmoves);
  return 0;
}

namespace {

bool has(bitboard b, int sq) { return (b >> sq) & 1; }

// One side's flags; Black's squares are White's mirrored rank for rank.
template <uint32_t C>
void derive_side_castling(position* pos) {
  constexpr int mirror = C == WHT ? 0 : 56;  // rank flip: sq ^ 56
  auto S = [](int white_sq) { return white_sq ^ mirror; };
  constexpr uint32_t king_moved = C == WHT ? F_Ke1 : F_Ke8;
  constexpr uint32_t rook_a = C == WHT ? F_Wa1 : F_Wa8;
  constexpr uint32_t rook_h = C == WHT ? F_Wh1 : F_Wh8;
  constexpr uint32_t castled_00 = C == WHT ? W_00 : B_00;
  constexpr uint32_t castled_000 = C == WHT ? W_000 : B_000;

  if (!has(pos->brdK[C], S(SQ_E1))) pos->pflg |= king_moved;
  if (!has(pos->brdW[C], S(SQ_A1))) pos->pflg |= rook_a;
  if (!has(pos->brdW[C], S(SQ_H1))) pos->pflg |= rook_h;

  int n = popcount(pos->brdS[C] | pos->brdG[C] | pos->brdW[C] | pos->brdH[C]);
  int k = int(pos->ksq[C]);
  if (n <= 2) {
    pos->pflg |= file_of(k) <= 3 ? castled_000 : castled_00;
    return;
  }
  if (!(pos->pflg & king_moved)) return;
  static const int king_side[] = {SQ_H1, SQ_G1, 55, 47, 54, 46};              // h1 g1 h2 h3 g2 g3
  static const int queen_side[] = {SQ_A1, SQ_B1, SQ_C1, 48, 49, 50, 40, 41};  // a1 b1 c1 a2 b2 c2 a3 b3
  if (pos->pflg & rook_h)
    for (int s : king_side)
      if (k == S(s)) {
        pos->pflg |= castled_00;
        return;
      }
  if (pos->pflg & rook_a)
    for (int s : queen_side)
      if (k == S(s)) {
        pos->pflg |= castled_000;
        return;
      }
}

}  // namespace

void derive_castling_flags() {
  derive_side_castling<WHT>(&the_position);
  derive_side_castling<BLK>(&the_position);
}

int load_test_position(int slot) {
  position* pos = &the_position;
  ++game_position_serial;
  std::memset(pos, 0, sizeof *pos);
  if (!test_positions_ready) init_test_positions();
  if (slot < 0 || slot >= TEST_POSITION_SLOTS) slot = 0;  // empty slot: refused below
  load_board_string(&test_positions[slot]);
  pos->fifty_count = test_position_fifty[slot];
  if (!setup_position_legal()) {
    // Moves of the position that was there before must not be accepted.
    std::memset(&root_lists, 0, sizeof root_lists);
    std::memset(&prev_root_lists, 0, sizeof prev_root_lists);
    return 0;
  }
  // A FEN states its castling rights: 0 there means all of them.
  if (pos->pflg == 0 && !test_position_flags_given[slot]) derive_castling_flags();
  ply_state& ps = pos->ply[1];
  ps.save_pflg = pos->pflg;
  ps.btbat.ready = 0;
  build_attack_maps(pos);
  refresh_phase_tables();
  compute_check_state(1, pos);
  move_list_block& lb = ps.lists;
  lb.rdCP1 = lb.cntCP1 = lb.rdCP2 = lb.cntCP2 = lb.rdNCP = lb.cntNCP = 0;
  if (!ps.incheck) {
    gen_captures(1, 399, pos);
    gen_quiet_full(pos);
    prune_illegal_moves(&lb);
  } else {
    gen_evasions(1, pos);
    lb.pk.captures_generated = 1;
  }
  root_lists = lb;
  return 1;
}

void setup_edited_board(const edit_board_record* e) {
  position* pos = &the_position;
  const uint32_t stm = pos->stm;
  std::memset(pos, 0, sizeof *pos);
  pos->stm = stm;
  for (uint32_t c = WHT; c <= BLK; ++c) {
    pos->brdK[c] = e->brdK[c];
    pos->brdH[c] = e->brdH[c];
    pos->brdW[c] = e->brdW[c];
    pos->brdG[c] = e->brdG[c];
    pos->brdS[c] = e->brdS[c];
    pos->brdP[c] = e->brdP[c];
    // A colour without a king is refused by the legality test.
    pos->ksq[c] = e->brdK[c] ? uint32_t(msb(e->brdK[c])) : 0;
  }
  derive_occupancy(pos);
  compute_hk1(pos);
  compute_hk2(pos);
  compute_phk(pos);
  pos->rootstm = pos->stm;
  pos->crntply = 1;
  pos->ply[0].move = 0;
  pos->pflg = 0;
  derive_material(pos);
}

int setup_position_legal() {
  position* pos = &the_position;
  constexpr bitboard edge_ranks = 0xff000000000000ffull;
  bitboard all = 0;
  int pieces = 0;
  for (uint32_t cls = PAWN; cls <= KING; ++cls)
    for (uint32_t c = WHT; c <= BLK; ++c) {
      const bitboard b = piece_board(pos, cls)[c];
      all |= b;
      pieces += popcount(b);
    }
  if (pieces != popcount(all)) return 0;  // two pieces on one square
  if ((pos->brdP[WHT] | pos->brdP[BLK]) & edge_ranks) return 0;
  for (uint32_t c = WHT; c <= BLK; ++c) {
    const int p = popcount(pos->brdP[c]);
    if (p > 8) return 0;
    if (popcount(pos->brdK[c]) != 1) return 0;
    if (popcount(pos->brdS[c]) + p > 10 || popcount(pos->brdG[c]) + p > 10 || popcount(pos->brdW[c]) + p > 10 ||
        popcount(pos->brdH[c]) + p > 9)
      return 0;
  }
  // Kings side by side: each attacks the other, which no game reaches.
  const int kw = lsb(pos->brdK[WHT]), kb = lsb(pos->brdK[BLK]);
  if (std::abs(row_of(kw) - row_of(kb)) <= 1 && std::abs(file_of(kw) - file_of(kb)) <= 1) return 0;

  trgtk_record& t = pos->ply[pos->crntply].TrgtK;
  t.ready = 0;
  pos->stm ^= 1;
  const int other_in_check = is_in_check(pos);
  pos->stm ^= 1;
  t.ready = 0;
  return other_in_check ? 0 : 1;
}

namespace {

void log_phase_lines(uint32_t flags, const char* opening, const char* middle, const char* ending) {
  if (flags & F_opening) log_flow(opening, 0);
  if (flags & F_middle) log_flow(middle, 0);
  if (flags & F_ending) log_flow(ending, 0);
}

// The set-up position as the game position. The move before it stays: a
// FEN's en-passant square is the double step that led to it.
void finish_set_up(const char* log_line) {
  position* pos = &the_position;
  game_plies = 0;
  std::memset(&prev_root_lists, 0, sizeof prev_root_lists);
  pos->rootstm = pos->stm;
  pos->crntply = 1;
  list_game_moves();
  refresh_phase_tables();
  log_phase_lines(pos->pflg, " == nowa faza : otwarcie\n", " == nowa faza : gra srodkowa\n",
                  " == nowa faza : koncowka\n");
  log_flow(log_line, 1);
  clear_ht();
  clear_kt();
  clear_pht();
  clear_history();
  clear_eht();
  clear_aged_ht();
}

}  // namespace

void initialize_edited_pos() {
  the_position.ply[0].move = 0;
  finish_set_up("initialize_edited_pos() : przeliczam tablice zaleznie od fazy gry\n");
}

int set_up_fen_game() {
  if (!load_test_position(FEN_SLOT)) return 0;
  finish_set_up("set_up_fen_game() : przeliczam tablice zaleznie od fazy gry\n");
  return 1;
}

void prune_illegal_moves(move_list_block* lb) {
  position* pos = &the_position;
  if (pos->ply[pos->crntply].incheck) return;  // evasions are legal already
  lb->pk.captures_generated = 1;
  lb->pk.quiet_generated = 1;
  struct {
    uint64_t* list;
    int32_t* count;
    void (*sort)(uint64_t*, int);
  } lists[3] = {{lb->CP1, &lb->cntCP1, list_sort_by_word},
                {lb->CP2, &lb->cntCP2, list_sort_by_word},
                {lb->NCP, &lb->cntNCP, list_sort_by_key}};
  for (auto& l : lists) {
    // Kept moves close up in their order; sorting zeroed entries to the end
    // instead could leave a zero ahead of a move with an equal key.
    int kept = 0;
    for (int i = 0; i < *l.count; ++i)
      if (is_legal_generated(entry_move(l.list[i]), pos)) l.list[kept++] = l.list[i];
    for (int i = kept; i < *l.count; ++i) l.list[i] = 0;
    *l.count = kept;
    l.sort(l.list, kept);
  }
}

namespace {

bool coord_matches(const char* mine, const char* text) {
  // The first four characters exactly; a promotion letter in either case.
  for (int i = 0; i < 4; ++i)
    if (mine[i] != text[i] || !text[i]) return false;
  if (mine[4] == 0) return text[4] == 0;
  return text[4] && std::tolower(static_cast<unsigned char>(text[4])) == mine[4] && text[5] == 0;
}

}  // namespace

move_word str2move(const char* text) {
  if (!text) return 0;
  const move_list_block& lb = ctl_pondering ? prev_root_lists : root_lists;
  const struct {
    const uint64_t* list;
    int32_t count;
  } lists[3] = {{lb.CP1, lb.cntCP1}, {lb.CP2, lb.cntCP2}, {lb.NCP, lb.cntNCP}};
  char mine[MOVE_TEXT_MAX];
  for (const auto& l : lists) {
    const int n = l.count < 0 ? 0 : l.count > MAX_SIDE_MOVES ? MAX_SIDE_MOVES : l.count;
    for (int i = 0; i < n; ++i) {
      const move_word m = entry_move(l.list[i]);
      if (m == 0) continue;
      move2coord(m, mine);
      if (coord_matches(mine, text)) return m & MOVE_IDENTITY_MASK;
    }
  }
  return 0;
}
