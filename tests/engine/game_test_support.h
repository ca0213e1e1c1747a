// Helpers of the game-record tests: a private log directory, the game
// position set up from FEN as "load" does it, and the root list's moves.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "book/book.h"
#include "board/repetition.h"
#include "engine/control.h"
#include "movegen/move_lists.h"
#include "tests/support/fixtures.h"

struct log_dir_guard {
  std::string path, saved;
  log_dir_guard() {
    char tmpl[] = "/tmp/tarvish-game-XXXXXX";
    const char* d = mkdtemp(tmpl);
    EXPECT_NE(d, nullptr);
    path = d ? d : "/tmp";
    saved = get_log_dir();
    set_log_dir(path.c_str());
  }
  ~log_dir_guard() {
    set_log_dir(saved.c_str());
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// The FEN as the game position, the way "load FEN:" and the start of a game
// count it; returns load_test_position's answer.
inline int load_fen_game(const char* fen) {
  const char* why = nullptr;
  EXPECT_EQ(parse_fen(fen, FEN_SLOT, &why), 0) << fen << ": " << (why ? why : "");
  const int ok = load_test_position(FEN_SLOT);
  if (ok) rep3_insert(&the_position);
  game_plies = 0;
  free_undo_list();
  return ok;
}

inline std::string read_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> root_move_texts(const move_list_block& lb) {
  std::vector<std::string> out;
  char buf[MOVE_TEXT_MAX];
  for (int i = 0; i < lb.cntCP1; ++i) out.emplace_back(move2coord(entry_move(lb.CP1[i]), buf));
  for (int i = 0; i < lb.cntCP2; ++i) out.emplace_back(move2coord(entry_move(lb.CP2[i]), buf));
  for (int i = 0; i < lb.cntNCP; ++i) out.emplace_back(move2coord(entry_move(lb.NCP[i]), buf));
  return out;
}

inline int root_move_count(const move_list_block& lb) { return lb.cntCP1 + lb.cntCP2 + lb.cntNCP; }

// Plays a move given as coordinate text from the game position.
inline void play(const char* text) {
  const move_word m = str2move(text);
  ASSERT_NE(m, 0u) << text;
  playmove(m, 1, 1);
}
