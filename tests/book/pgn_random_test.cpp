// Seeded random PGN texts: the fixtures cut, flipped, padded with junk,
// nested without end. Every import finishes; the book it leaves opens again
// and answers consistently: each index entry leads to the record of its own
// position, and every stored move is a legal move of its position, so that
// following the moves from the initial position reaches every entry.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/position.h"
#include "book_test_util.h"
#include "engine/text.h"
#include "engine/game_history.h"
#include "engine/setup.h"
#include "tests/support/watchdog.h"

namespace {

const char* const fixtures[] = {"basic.pgn",     "crlf.pgn",          "damaged.pgn",
                                "edge_cases.pgn", "real_features.pgn", "result_tag_not_last.pgn"};

std::string fixture_text(const char* name) { return book_dir::read_text(fixture_path(name)); }

// The book position as FEN, castling rights where king and rook never moved.
std::string book_fen(const book_pos& p) {
  static const char letters[] = "KQRBNPkqrbnp";
  std::string fen;
  for (int row = 0; row < 8; ++row) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const int sq = row * 8 + file;
      char c = 0;
      for (int i = 0; i < 12; ++i)
        if ((p.boards[i] >> sq) & 1) c = letters[i];
      if (!c) {
        ++empty;
        continue;
      }
      if (empty) fen += char('0' + empty);
      empty = 0;
      fen += c;
    }
    if (empty) fen += char('0' + empty);
    if (row < 7) fen += '/';
  }
  fen += book_stm(&p) ? " b " : " w ";
  auto on = [&](int board, int sq) { return (p.boards[board] >> sq) & 1; };
  std::string castling;
  if (!(p.flags & F_Ke1) && on(0, SQ_E1)) {
    if (!(p.flags & F_Wh1) && on(2, SQ_H1)) castling += 'K';
    if (!(p.flags & F_Wa1) && on(2, SQ_A1)) castling += 'Q';
  }
  if (!(p.flags & F_Ke8) && on(6, SQ_E8)) {
    if (!(p.flags & F_Wh8) && on(8, SQ_H8)) castling += 'k';
    if (!(p.flags & F_Wa8) && on(8, SQ_A8)) castling += 'q';
  }
  fen += castling.empty() ? "-" : castling;
  const int ep = book_ep_square(&p);
  if (ep) {
    const int passed = book_stm(&p) ? ep + 8 : ep - 8;  // Black to move: White's pawn passed below it
    fen += std::string(" ") + square_names[passed];
  } else {
    fen += " -";
  }
  return fen;
}

// Whether the engine finds the move among the legal moves of the position.
bool engine_finds(const book_pos& p, const std::string& move, std::string* why) {
  const std::string fen = book_fen(p);
  const char* reason = nullptr;
  if (parse_fen(fen.c_str(), FEN_SLOT, &reason) != 0) return *why = fen + ": " + reason, false;
  if (!load_test_position(FEN_SLOT)) return *why = fen + ": no game reaches it", false;
  if (!str2move(move.c_str())) return *why = fen + ": " + move + " is not legal", false;
  return true;
}

// Reopens the book and checks every answer it gives.
void verify_book(const book_dir& dir, const std::string& what) {
  idx_stream idx;
  dat_stream dat;
  idx_header header{};
  dat_entry record{};
  int32_t record_no = 0;
  ASSERT_EQ(open_files(dir.path.c_str(), dir.path.c_str(), &idx, &dat, &header, &record, &record_no), 0)
      << what << "\n" << dir.err_log();

  // Every index entry: found again, its record holds its own key.
  const std::string raw = book_dir::read_text(dir.file("idx"));
  ASSERT_GE(raw.size(), size_t(IDX_HEADER_SIZE)) << what;
  ASSERT_EQ(raw.size(), IDX_HEADER_SIZE + size_t(header.count) * IDX_ENTRY_SIZE) << what;
  std::set<std::pair<uint64_t, uint32_t>> entries;
  for (int32_t i = 0; i < header.count; ++i) {
    idx_entry e;
    decode_idx_entry(reinterpret_cast<const unsigned char*>(raw.data()) + IDX_HEADER_SIZE + i * IDX_ENTRY_SIZE, &e);
    EXPECT_TRUE(entries.insert({e.key, e.flags}).second) << what << ": entry " << i << " twice";
    const int32_t n = find_position(&idx, &header, e.key, e.flags);
    ASSERT_GE(n, 0) << what;
    ASSERT_NE(n, BOOK_NOT_FOUND) << what;
    dat_entry d{};
    ASSERT_EQ(read_dat_entry(&dat, uint32_t(n), &d), 0) << what;
    EXPECT_EQ(d.key, e.key) << what << ": entry " << i;
    EXPECT_EQ(d.flags, e.flags) << what << ": entry " << i;
  }

  // From the initial position along the stored moves: each move legal, each
  // position reached has its record.
  std::set<std::pair<uint64_t, uint32_t>> seen;
  std::vector<book_pos> todo;
  book_pos root;
  book_init_pos(&root);
  if (header.count > 0) todo.push_back(root);
  while (!todo.empty()) {
    const book_pos p = todo.back();
    todo.pop_back();
    if (!seen.insert({p.key, p.flags}).second) continue;
    const int32_t n = find_position(&idx, &header, p.key, p.flags);
    ASSERT_NE(n, BOOK_NOT_FOUND) << what << ": no record for " << book_fen(p);
    ASSERT_GE(n, 0) << what;
    for (const std::string& m : stored_moves(&dat, n)) {
      std::string why;
      EXPECT_TRUE(engine_finds(p, m, &why)) << what << ": " << why;
      if (!why.empty()) continue;
      book_pos child = p;
      ASSERT_EQ(make_move(&child, m.c_str()), 0) << what << ": " << m;
      todo.push_back(child);
    }
  }
  EXPECT_EQ(seen, entries) << what << ": positions reached and entries differ";
  close_files(&idx, &dat, &header);
}

// Parses each text in an allocation of exactly its size (a read past the
// end shows under the address sanitizer) into one book, then checks it.
void import_all(const std::vector<std::string>& texts, const std::string& what, watchdog* dog) {
  book_dir dir;
  ASSERT_EQ(init_opening(dir.path.c_str(), dir.path.c_str()), 0);
  testing::internal::CaptureStdout();
  for (size_t i = 0; i < texts.size(); ++i) {
    dog->set_task(what + " text " + std::to_string(i));
    std::vector<char> buf(texts[i].begin(), texts[i].end());
    book_pos pos;
    const char* t = buf.empty() ? "" : buf.data();
    const int rc =
        parse_pgn_file(&idx_file, &dat_file, &the_idx_header, &cur_dat_entry, &cur_dat_number, &pos, t, buf.size());
    if (rc != 0) {
      EXPECT_EQ(rc, -1) << what << " text " << i;
      EXPECT_NE(dir.err_log(), "") << what << " text " << i << ": failed without a message";
    }
  }
  testing::internal::GetCapturedStdout();
  close_opening();
  dog->set_task(what + " check");
  verify_book(dir, what);
}

std::string mutate(std::mt19937& rng, std::string s) {
  auto pick = [&](size_t n) { return n ? size_t(rng() % n) : size_t(0); };
  const int rounds = 1 + int(rng() % 4);
  for (int r = 0; r < rounds; ++r) {
    const size_t at = pick(s.size() + 1);
    switch (rng() % 12) {
      case 0:  // a byte replaced by any byte
        if (!s.empty()) s[pick(s.size())] = char(rng() % 256);
        break;
      case 1:  // random bytes inserted
        for (int n = 1 + int(rng() % 8); n > 0; --n) s.insert(s.begin() + long(at), char(rng() % 256));
        break;
      case 2:  // a stretch deleted
        if (at < s.size()) s.erase(at, 1 + rng() % 20);
        break;
      case 3: {  // an unbalanced delimiter
        static const char delims[] = "{}()[]\";$%*";
        s.insert(s.begin() + long(at), delims[rng() % (sizeof delims - 1)]);
        break;
      }
      case 4:  // deep nesting
        s.insert(at, std::string(1000 + rng() % 4000, "({["[rng() % 3]));
        break;
      case 5:  // a long token or line
        s.insert(at, std::string(100 + rng() % 5000, "Ne4 1.-x"[rng() % 8]));
        break;
      case 6:  // NUL bytes
        s.insert(at, std::string(1 + rng() % 3, '\0'));
        break;
      case 7:  // CR-only line ends
        std::replace(s.begin(), s.end(), '\n', '\r');
        break;
      case 8: case 9: {  // a piece letter, file or rank of a move changed
        static const char move_chars[] = "KQRBNabcdefgh12345678xO=";
        std::vector<size_t> chars;
        for (size_t i = 0; i < s.size(); ++i)
          if (std::strchr("KQRBNabcdefgh12345678x", s[i]) && s[i]) chars.push_back(i);
        if (!chars.empty()) s[chars[pick(chars.size())]] = move_chars[rng() % (sizeof move_chars - 1)];
        break;
      }
      case 10:  // cut
        s.resize(at);
        break;
      default:  // a stretch doubled
        if (at < s.size()) s.insert(at, s.substr(at, 1 + rng() % 80));
        break;
    }
  }
  return s;
}

std::string convert(const book_pos& p, const char* san) {
  book_pos q = p;
  char token[PGN_TOKEN_SIZE] = {};
  std::strncpy(token, san, sizeof token - 1);
  const char* r = parse_pgn_move(&q, token);
  return r ? r : "(none)";
}

// Moves of mutated texts that once reached the book; none names a move.
TEST(PgnRandom, ImpossibleMovesNameNoMove) {
  book_dir dir;  // the refusals are logged
  const struct {
    std::vector<const char*> line;
    const char* san;
  } cases[] = {
      {{"e2e4", "e7e5", "d1h5"}, "Kc6"},     // a king that jumps
      {{}, "exd8=Q"},                          // a pawn that is not there, of the other side
      {{"e2e4", "a7a6"}, "e3"},                // no pawn behind it: the king on e1 is not one
      {{}, "Nxd2"},                            // taking its own pawn
      {{}, "O-O"},                             // castling through its own pieces
      {{"e2e4", "e7e5"}, "e5"},                // pushed onto a pawn
      {{"e2e4", "d7d5"}, "exf5"},              // taking on an empty square
      {{"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "d7d6"}, "O-O-O"},  // the queen's side is full
      {{"e2e4", "f7f5", "d1h5"}, "Nf6"},       // leaving the king in check
      {{"e2e4", "e7e5", "d1h5"}, "f6"},        // opening the king to the queen
      {{"e2e4", "e7e5", "e1e2", "d7d6", "e2e1", "c8g4"}, "Ke2"},  // walking into the bishop
  };
  for (const auto& c : cases) {
    book_pos p;
    book_init_pos(&p);
    for (const char* m : c.line) ASSERT_EQ(make_move(&p, m), 0) << m;
    EXPECT_EQ(convert(p, c.san), "(none)") << c.san;
  }
  // The same moves where they are legal.
  book_pos p;
  book_init_pos(&p);
  for (const char* m : {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6"}) ASSERT_EQ(make_move(&p, m), 0);
  EXPECT_EQ(convert(p, "O-O"), "e1g1");
  EXPECT_EQ(convert(p, "Ke2"), "e1e2");
}

TEST(PgnRandom, EveryCutOfTheFixtures) {
  watchdog dog(120, "pgn cuts");
  for (const char* f : fixtures) {
    const std::string text = fixture_text(f);
    std::vector<std::string> cuts;
    const size_t step = text.size() > 600 ? 3 : 1;
    for (size_t cut = 0; cut <= text.size(); cut += step) cuts.push_back(text.substr(0, cut));
    import_all(cuts, std::string("cuts of ") + f, &dog);
  }
}

TEST(PgnRandom, MutationsOfTheFixtures) {
  watchdog dog(120, "pgn mutations");
  std::mt19937 rng(0x5eed0b01u);
  for (int book = 0; book < 20; ++book) {
    std::vector<std::string> texts;
    for (int i = 0; i < 20; ++i) {
      std::string text;
      for (int n = 1 + int(rng() % 3); n > 0; --n) text += fixture_text(fixtures[rng() % std::size(fixtures)]) + "\n";
      texts.push_back(mutate(rng, text));
    }
    import_all(texts, "mutation book " + std::to_string(book), &dog);
  }
}

TEST(PgnRandom, RandomBytes) {
  watchdog dog(60, "pgn random bytes");
  std::mt19937 rng(0x5eed0b02u);
  std::vector<std::string> texts;
  for (int i = 0; i < 100; ++i) {
    std::string s(rng() % 2000, '\0');
    for (char& c : s) c = char(rng() % 256);
    texts.push_back(s);
  }
  texts.push_back(std::string(100000, '('));
  texts.push_back("[Event \"x\"]\n[Result \"1-0\"]\n\n1. e4 " + std::string(100000, '(') + " 1-0\n");
  texts.push_back("[Event \"x\"]\n[Result \"1-0\"]\n\n1. e4 " + std::string(100000, '{') + " 1-0\n");
  texts.push_back("[Event \"" + std::string(100000, 'x') + "\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n");
  texts.push_back("[Event \"x\"]\n[Result \"1-0\"]\n\n1. " + std::string(100000, 'N') + " 1-0\n");
  texts.push_back(std::string(100000, '['));
  texts.push_back(std::string(100000, '"'));
  import_all(texts, "random bytes", &dog);
}

}  // namespace
