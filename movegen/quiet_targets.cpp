// The quiet-move target tables and their pristine copy.
#include "movegen/quiet_targets.h"

#include <array>

namespace {

// Bit i = square i (a8 = bit 0).
constexpr uint64_t target_masks[QUIET_TARGET_TABLES] = {
    0x0000181C1C000000, 0x0000001C1C180000,  // pawn, opening
    0x00001C3C1C1F1F1F, 0x000038383838F8F8,  // White pawn, middle game, king e-h / a-d
    0x1F1F1F3C1C1C0000, 0xF8F8F83838380000,  // Black pawn, middle game, king e-h / a-d
    0x0000FFFFFFFFFFFF, 0xFFFFFFFFFFFF0000,  // pawn, ending
    0x0018660000000000, 0x0000000000661800,  // knight, opening
    0x00183C7E7E3C0000, 0x00003C7E7E3C1800,  // knight, middle game and ending
    0x005A18A542000000, 0x00000042A5185A00,  // bishop, opening
    0x005A187E7E180000, 0x0018187E7E184200,  // bishop, middle game and ending
    0x3C00000000000000, 0x000000000000003C,  // rook, opening
    0x1E000000003CFF00, 0x00FF3C000000001E,  // rook, middle game
    0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF,  // rook, ending
    0x0804020900000000,                      // White queen, opening
    0x00003C3CFFBC0000, 0x0000BCFF3C3C0000,  // queen, middle game and ending
    0,                                       // Black queen, opening
};

constexpr quiet_target_table_set expand() {
  quiet_target_table_set t{};
  for (int i = 0; i < QUIET_TARGET_TABLES; ++i)
    for (int s = 0; s < 64; ++s) t[i][s] = uint8_t((target_masks[i] >> s) & 1);
  return t;
}
quiet_target_table_set pristine;

}  // namespace

// Initialised data; the pristine copy is taken once the start-up tables stand.
quiet_target_table_set quiet_target_squares = expand();

void save_quiet_target_squares() { pristine = quiet_target_squares; }
void restore_quiet_target_squares() { quiet_target_squares = pristine; }
uint8_t pristine_quiet_target(int table_no, int sq) { return pristine[table_no][sq]; }

int quiet_piece_table(uint32_t cls, uint32_t c, int phase) {
  switch (cls) {
    case KNIGHT: return (phase == 0 ? QT_KNIGHT_W_OPENING : QT_KNIGHT_W_LATER) + int(c);
    case BISHOP: return (phase == 0 ? QT_BISHOP_W_OPENING : QT_BISHOP_W_LATER) + int(c);
    case ROOK: return QT_ROOK_W_OPENING + 2 * phase + int(c);
    default:
      if (phase == 0) return c == WHT ? QT_QUEEN_W_OPENING : QT_QUEEN_B_OPENING;
      return QT_QUEEN_W_LATER + int(c);
  }
}

int quiet_pawn_table(uint32_t c, int phase, int own_king_sq) {
  if (phase == 0) return QT_PAWN_W_OPENING + int(c);
  if (phase == 2) return QT_PAWN_W_ENDING + int(c);
  const bool king_e_to_h = file_of(own_king_sq) > 3;
  if (c == WHT) return king_e_to_h ? QT_PAWN_W_MIDDLE_KING_EH : QT_PAWN_W_MIDDLE_KING_AD;
  return king_e_to_h ? QT_PAWN_B_MIDDLE_KING_EH : QT_PAWN_B_MIDDLE_KING_AD;
}
