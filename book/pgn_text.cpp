#include "book/pgn_text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Character classes, one table lookup each.
enum : uint8_t { C_SPACE = 1, C_ALPHA = 2, C_DIGIT = 4, C_MOVE = 8, C_DELIM = 16 };
constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t k = 0;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') k |= C_SPACE | C_DELIM;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) k |= C_ALPHA | C_MOVE;
    if (c >= '0' && c <= '9') k |= C_DIGIT | C_MOVE;
    if (c == '=' || c == '+' || c == '#' || c == '-' || c == '!' || c == '?') k |= C_MOVE;
    if (c == '{' || c == '}' || c == '(' || c == ')' || c == ';' || c == '$' || c == '[' || c == ']') k |= C_DELIM;
    t[size_t(c)] = k;
  }
  return t;
}
constexpr std::array<uint8_t, 256> classes = make_classes();
inline bool has(char c, uint8_t k) { return (classes[uint8_t(c)] & k) != 0; }
inline bool is_space(char c) { return has(c, C_SPACE); }
inline bool is_alpha(char c) { return has(c, C_ALPHA); }
inline bool is_digit(char c) { return has(c, C_DIGIT); }
inline bool is_move_char(char c) { return has(c, C_MOVE); }
inline bool is_delimiter(char c) { return has(c, C_DELIM); }

struct scan {
  const char* text;
  const char* end;
  const char* p;
};

bool at_line_start(const scan* s, const char* q) { return q == s->text || q[-1] == '\n' || q[-1] == '\r'; }

// A line beginning like a tag pair ("[Name "): the start of a game. Clock
// annotations such as "[%clk 0:01:00]" do not look like this.
bool looks_like_tag(const scan* s, const char* q) {
  if (q >= s->end || *q != '[' || !at_line_start(s, q)) return false;
  ++q;
  if (q >= s->end || !is_alpha(*q)) return false;
  while (q < s->end && (is_alpha(*q) || is_digit(*q) || *q == '_')) ++q;
  while (q < s->end && (*q == ' ' || *q == '\t')) ++q;
  return q < s->end && *q == '"';
}

void skip_line(scan* s) {
  while (s->p < s->end && *s->p != '\n') ++s->p;
}

// White space, and "%" escape lines.
void skip_space(scan* s) {
  for (;;) {
    while (s->p < s->end && is_space(*s->p)) ++s->p;
    if (s->p < s->end && *s->p == '%' && at_line_start(s, s->p)) {
      skip_line(s);
      continue;
    }
    return;
  }
}

// s->p on '{'. A comment that runs into the next game's tags was never closed.
const char* skip_comment(scan* s) {
  for (const char* q = s->p + 1; q < s->end; ++q) {
    const char c = *q;
    if (c == '}') {
      s->p = q + 1;
      return nullptr;
    }
    if (c == '[' && looks_like_tag(s, q)) {
      s->p = q;
      return "comment not closed";
    }
  }
  s->p = s->end;
  return "text ends inside a comment";
}

// s->p on '('; nested variations and comments inside are passed over.
const char* skip_variation(scan* s) {
  int depth = 0;
  while (s->p < s->end) {
    char c = *s->p;
    if (c == '(') {
      ++depth;
      ++s->p;
    } else if (c == ')') {
      ++s->p;
      if (--depth == 0) return nullptr;
    } else if (c == '{') {
      if (const char* why = skip_comment(s)) return why;
    } else if (c == ';') {
      skip_line(s);
    } else if (c == '[' && looks_like_tag(s, s->p)) {
      return "variation not closed";
    } else {
      ++s->p;
    }
  }
  return "text ends inside a variation";
}

const char* read_tag(scan* s, pgn_game* g, bool* result_tag) {
  const char* open = s->p;
  const char* q = s->p + 1;
  while (q < s->end && (*q == ' ' || *q == '\t')) ++q;
  const char* name = q;
  while (q < s->end && (is_alpha(*q) || is_digit(*q) || *q == '_')) ++q;
  const size_t name_len = size_t(q - name);
  while (q < s->end && (*q == ' ' || *q == '\t')) ++q;
  if (q >= s->end) return s->p = q, "text ends inside a tag";
  if (name_len == 0 || *q != '"') return s->p = q, "malformed tag";
  const char* value = ++q;
  while (q < s->end && *q != '"') {
    if (*q == '\n' || *q == '\r') return s->p = q, "tag value not closed";
    q += (*q == '\\' && q + 1 < s->end) ? 2 : 1;
  }
  if (q >= s->end) return s->p = s->end, "text ends inside a tag";
  const size_t value_len = size_t(q - value);
  ++q;
  while (q < s->end && (*q == ' ' || *q == '\t')) ++q;
  if (q >= s->end) return s->p = q, "text ends inside a tag";
  if (*q != ']') return s->p = q, "malformed tag";
  s->p = q + 1;

  auto named = [&](const char* n) { return name_len == std::strlen(n) && std::memcmp(name, n, name_len) == 0; };
  if (named("Result")) {
    *result_tag = true;
    g->unfinished = value_len > 0 && value[0] == '*';
    g->result = 0;
    if (value_len >= 3 && std::memcmp(value, "1-0", 3) == 0) g->result = 1;
    if (value_len >= 3 && std::memcmp(value, "0-1", 3) == 0) g->result = -1;
    return nullptr;
  }
  if (named("FEN") || (named("SetUp") && !(value_len == 1 && value[0] == '0'))) g->setup = true;
  if (named("Event") && g->event == g->start) g->event = open;
  return nullptr;
}

// Reads a termination marker at s->p; 0 when there is none.
int read_marker(scan* s, int* result) {
  static const struct {
    const char* text;
    int result;
  } markers[] = {{"1-0", 1}, {"0-1", -1}, {"1/2-1/2", 0}};
  for (const auto& m : markers) {
    size_t n = std::strlen(m.text);
    if (size_t(s->end - s->p) >= n && std::memcmp(s->p, m.text, n) == 0 &&
        (s->p + n == s->end || is_delimiter(s->p[n]))) {
      s->p += n;
      *result = m.result;
      return 1;
    }
  }
  return 0;
}

// Whether the last non-blank line before q starts with '[' (q inside a
// tag section rather than at its first line).
bool follows_tag_line(const scan* s, const char* q) {
  const char* r = q;
  while (r > s->text && is_space(r[-1])) --r;
  if (r == s->text) return false;
  while (r > s->text && r[-1] != '\n' && r[-1] != '\r') --r;
  while (r < q && (*r == ' ' || *r == '\t')) ++r;
  return *r == '[';
}

// After damage: the first line of the next tag section, so that the rest
// of a damaged game, tags included, is not read as a game of its own.
const char* resync(const scan* s, const pgn_game* g, const char* from) {
  const char* q = from > g->start ? from : g->start + 1;
  for (; q < s->end; ++q)
    if (*q == '[' && at_line_start(s, q) && !follows_tag_line(s, q)) return q;
  return s->end;
}

}  // namespace

int pgn_next_game(const char* text, const char* end, const char** cursor, pgn_game* g) {
  scan s{text, end, *cursor};
  for (;;) {
    skip_space(&s);
    if (s.p >= s.end) {
      *cursor = s.end;
      return 1;
    }
    g->start = g->event = s.p;
    g->result = 0;
    g->unfinished = g->setup = false;
    g->fault = nullptr;
    g->moves.clear();
    bool has_tags = false, has_result_tag = false;

    auto faulty = [&](const char* why) {
      g->fault = why;
      *cursor = resync(&s, g, s.p);
      return 0;
    };

    while (s.p < s.end && *s.p == '[') {
      if (const char* why = read_tag(&s, g, &has_result_tag)) return faulty(why);
      has_tags = true;
      skip_space(&s);
    }

    int marker_result = 0;
    bool ended = false;
    while (!ended) {
      skip_space(&s);
      if (s.p >= s.end) {
        if (!has_tags && g->moves.empty()) {
          *cursor = s.end;
          return 1;
        }
        return faulty("text ends before the game's result");
      }
      const char c = *s.p;
      if (c == '{') {
        if (const char* why = skip_comment(&s)) return faulty(why);
      } else if (c == ';') {
        skip_line(&s);
      } else if (c == '(') {
        if (const char* why = skip_variation(&s)) return faulty(why);
      } else if (c == '[') {
        if (!has_tags && g->moves.empty()) break;  // only comments before the next tags
        return faulty("game has no result");
      } else if (c == '$') {
        const char* q = s.p + 1;
        while (q < s.end && is_digit(*q)) ++q;
        if (q == s.p + 1) return faulty("malformed annotation glyph");
        s.p = q;
      } else if (c == '!' || c == '?') {
        while (s.p < s.end && (*s.p == '!' || *s.p == '?')) ++s.p;
      } else if (c == '*') {
        ++s.p;
        marker_result = 2;
        ended = true;
      } else if (is_digit(c)) {
        if (s.p + 1 < s.end && (s.p[1] == '-' || s.p[1] == '/') && read_marker(&s, &marker_result)) {
          ended = true;
          continue;
        }
        const char* q = s.p;
        while (q < s.end && is_digit(*q)) ++q;
        if (q < s.end && *q == '.') {
          while (q < s.end && *q == '.') ++q;
        } else if (q < s.end && !is_delimiter(*q)) {
          s.p = q;
          return faulty("malformed move number");
        }
        s.p = q;
      } else if (is_alpha(c)) {
        const char* q = s.p;
        while (q < s.end && is_move_char(*q)) ++q;
        if (q < s.end && !is_delimiter(*q)) {
          s.p = q;
          return faulty("unexpected character in the movetext");
        }
        const size_t len = size_t(q - s.p);
        if (len >= PGN_TOKEN_SIZE) return faulty("move token too long");
        pgn_token t{};
        std::memcpy(t.text, s.p, len);
        g->moves.push_back(t);
        s.p = q;
      } else {
        return faulty("unexpected character in the movetext");
      }
    }
    if (!ended) continue;  // nothing but comments: look again at the tags

    if (!has_result_tag) {
      g->unfinished = marker_result == 2;
      g->result = marker_result == 2 ? 0 : marker_result;
    }
    *cursor = s.p;
    return 0;
  }
}
