#include "book/pgn_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

size_t pgn_window = size_t(1) << 20;

namespace {

// Character classes, one table lookup each.
enum : uint8_t { C_SPACE = 1, C_ALPHA = 2, C_DIGIT = 4, C_MOVE = 8, C_DELIM = 16, C_EOL = 32 };
constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t k = 0;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') k |= C_SPACE | C_DELIM;
    if (c == '\n' || c == '\r') k |= C_EOL;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) k |= C_ALPHA | C_MOVE;
    if (c >= '0' && c <= '9') k |= C_DIGIT | C_MOVE;
    if (c == '=' || c == '+' || c == '#' || c == '-' || c == '!' || c == '?') k |= C_MOVE;
    if (c == '{' || c == '}' || c == '(' || c == ')' || c == ';' || c == '$' || c == '[' || c == ']')
      k |= C_DELIM;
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
inline bool is_eol(char c) { return has(c, C_EOL); }
inline bool is_name_char(char c) { return is_alpha(c) || is_digit(c) || c == '_'; }

// How far the scan may look ahead of its position: a tag's name, a result
// marker. A name longer than this is not taken for a tag.
constexpr size_t LOOKAHEAD = 256;

// ---- the window -----------------------------------------------------------

// Bytes leaving the window: what the scan may still ask about them is kept.
void forget(pgn_source* r, size_t n) {
  const char* d = r->buf;
  // The characters of a fragment that may still be shown.
  for (pgn_source::capture& c : r->captures) {
    if (c.from < 0) continue;
    const long long want_end = c.from + (long long)PGN_FRAGMENT;
    const long long have = c.from + (long long)c.bytes.size();
    if (have < want_end && have < r->base + (long long)n && have >= r->base) {
      const long long to = std::min(want_end, r->base + (long long)n);
      c.bytes.append(d + (have - r->base), size_t(to - have));
    }
  }
  // The line state: per line only its first characters are looked at.
  for (size_t i = 0; i < n;) {
    if (is_eol(d[i])) {
      if (r->open_nonblank) r->last_first = r->open_first;
      r->open_first = 0;
      r->open_nonblank = false;
      ++i;
      continue;
    }
    for (; i < n && !is_eol(d[i]) && !(r->open_first && r->open_nonblank); ++i) {
      if (!r->open_first && d[i] != ' ' && d[i] != '\t') r->open_first = d[i];
      if (!is_space(d[i])) r->open_nonblank = true;
    }
    while (i < n && !is_eol(d[i])) ++i;
  }
  if (n > 0) r->bol = is_eol(d[n - 1]);
  r->base += (long long)n;
}

// At least `need` bytes from the scan position, when the text has them.
bool fill(pgn_source* r, size_t need) {
  if (r->len - r->pos >= need) return true;
  if (r->fd < 0 || r->failed) return false;
  char* w = r->storage.data();
  forget(r, r->pos);
  std::memmove(w, w + r->pos, r->len - r->pos);
  r->len -= r->pos;
  r->pos = 0;
  while (r->len < r->storage.size()) {
    const ssize_t got = read(r->fd, w + r->len, r->storage.size() - r->len);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      r->failed = true;
      break;
    }
    r->len += size_t(got);
  }
  r->buf = w;
  return r->len - r->pos >= need;
}

// The scan: its position as a pointer into the window, re-taken after
// every refill.
struct scan {
  pgn_source* src;
  const char* p;
  const char* end;
};

inline bool refill(scan* s, size_t need) {
  if (size_t(s->end - s->p) >= need) return true;
  s->src->pos = size_t(s->p - s->src->buf);
  const bool ok = fill(s->src, need);
  s->p = s->src->buf + s->src->pos;
  s->end = s->src->buf + s->src->len;
  return ok;
}
inline bool avail(scan* s) { return s->p < s->end || refill(s, 1); }
inline long long offset(const scan* s) { return s->src->base + (s->p - s->src->buf); }

bool at_line_start(const scan* s, const char* q) { return q == s->src->buf ? s->src->bol : is_eol(q[-1]); }

// A line beginning like a tag pair ("[Name "): the start of a game. Clock
// annotations such as "[%clk 0:01:00]" do not look like this.
bool looks_like_tag(scan* s) {
  if (!avail(s) || *s->p != '[' || !at_line_start(s, s->p)) return false;
  refill(s, LOOKAHEAD);
  const char* q = s->p + 1;
  if (q >= s->end || !is_alpha(*q)) return false;
  while (q < s->end && is_name_char(*q)) ++q;
  while (q < s->end && (*q == ' ' || *q == '\t')) ++q;
  return q < s->end && *q == '"';
}

void skip_line(scan* s) {
  while (avail(s) && *s->p != '\n') ++s->p;
}

// White space, and "%" escape lines.
void skip_space(scan* s) {
  for (;;) {
    while (avail(s) && is_space(*s->p)) ++s->p;
    if (avail(s) && *s->p == '%' && at_line_start(s, s->p)) {
      skip_line(s);
      continue;
    }
    return;
  }
}

// s->p on '{'. A comment that runs into the next game's tags was never closed.
const char* skip_comment(scan* s) {
  for (++s->p; avail(s); ++s->p) {
    const char c = *s->p;
    if (c == '}') {
      ++s->p;
      return nullptr;
    }
    if (c == '[' && looks_like_tag(s)) return "comment not closed";
  }
  return "text ends inside a comment";
}

// s->p on '('; nested variations and comments inside are passed over.
const char* skip_variation(scan* s) {
  int depth = 0;
  while (avail(s)) {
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
    } else if (c == '[' && looks_like_tag(s)) {
      return "variation not closed";
    } else {
      ++s->p;
    }
  }
  return "text ends inside a variation";
}

bool equal_nocase(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// Only these names of standard chess let a game with a Variant tag in.
bool standard_variant(const char* v, size_t n) {
  for (const char* name : {"", "standard", "chess", "normal"})
    if (equal_nocase(v, n, name)) return true;
  return false;
}

void skip_blanks(scan* s) {
  while (avail(s) && (*s->p == ' ' || *s->p == '\t')) ++s->p;
}

// s->p on '['. Names and values are read as they stream past; only their
// first characters are kept, which is all that is compared.
const char* read_tag(scan* s, pgn_game* g, bool* result_tag) {
  constexpr size_t KEEP = 32;
  const long long open = offset(s);
  if (g->event == g->start) {
    // An "[Event" tag: its characters are kept from here on, before the
    // scan moves past them.
    refill(s, LOOKAHEAD);
    const char* q = s->p + 1;
    while (q < s->end && (*q == ' ' || *q == '\t')) ++q;
    if (s->end - q > 5 && std::memcmp(q, "Event", 5) == 0 && !is_name_char(q[5])) {
      s->src->captures[1].from = open;
      s->src->captures[1].bytes.clear();
    }
  }
  ++s->p;
  skip_blanks(s);
  char name[KEEP];
  size_t name_len = 0;
  for (; avail(s) && is_name_char(*s->p); ++s->p, ++name_len)
    if (name_len < KEEP) name[name_len] = *s->p;
  skip_blanks(s);
  if (!avail(s)) return "text ends inside a tag";
  if (name_len == 0 || *s->p != '"') return "malformed tag";
  ++s->p;
  char value[KEEP];
  size_t value_len = 0;
  auto keep = [&](char c) {
    if (value_len < KEEP) value[value_len] = c;
    ++value_len;
  };
  while (avail(s) && *s->p != '"') {
    if (is_eol(*s->p)) return "tag value not closed";
    if (*s->p == '\\' && refill(s, 2)) keep(*s->p++);
    keep(*s->p++);
  }
  if (!avail(s)) return "text ends inside a tag";
  ++s->p;
  skip_blanks(s);
  if (!avail(s)) return "text ends inside a tag";
  if (*s->p != ']') return "malformed tag";
  ++s->p;

  auto named = [&](const char* n) {
    return name_len == std::strlen(n) && std::memcmp(name, n, name_len) == 0;
  };
  const size_t kept = std::min(value_len, KEEP);
  if (named("Result")) {
    *result_tag = true;
    g->unfinished = value_len > 0 && value[0] == '*';
    g->result = 0;
    if (kept >= 3 && std::memcmp(value, "1-0", 3) == 0) g->result = 1;
    if (kept >= 3 && std::memcmp(value, "0-1", 3) == 0) g->result = -1;
    return nullptr;
  }
  if (named("FEN") || (named("SetUp") && !(value_len == 1 && value[0] == '0'))) g->setup = true;
  if (named("Variant") && (value_len > KEEP || !standard_variant(value, value_len))) {
    g->other_variant = true;
    std::memcpy(g->variant, value, kept);
    g->variant[kept] = 0;
  }
  if (named("Event") && g->event == g->start && s->src->captures[1].from == open) g->event = open;
  return nullptr;
}

// Reads a termination marker at s->p; 0 when there is none.
int read_marker(scan* s, int* result) {
  static const struct {
    const char* text;
    int result;
  } markers[] = {{"1-0", 1}, {"0-1", -1}, {"1/2-1/2", 0}};
  refill(s, 8);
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

// Whether the last non-blank line before q (at a line start) begins with
// '[': q then stands inside a tag section rather than at its first line.
bool follows_tag_line(const scan* s, const char* q) {
  const pgn_source* r = s->src;
  const char* t = q;
  while (t > r->buf && is_space(t[-1])) --t;
  if (t == r->buf) return (r->open_nonblank ? r->open_first : r->last_first) == '[';
  while (t > r->buf && !is_eol(t[-1])) --t;
  if (t == r->buf && !r->bol && r->open_first) return r->open_first == '[';
  while (t < q && (*t == ' ' || *t == '\t')) ++t;
  return *t == '[';
}

// After damage: the first line of the next tag section, so that the rest
// of a damaged game, tags included, is not read as a game of its own.
void resync(scan* s, const pgn_game* g) {
  if (offset(s) <= g->start && avail(s)) ++s->p;
  for (; avail(s); ++s->p)
    if (*s->p == '[' && at_line_start(s, s->p) && !follows_tag_line(s, s->p)) return;
}

}  // namespace

void pgn_open_text(pgn_source* s, const char* text, size_t size) {
  pgn_close(s);
  s->buf = text;
  s->len = size;
  if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    s->buf += 3;
    s->len -= 3;
    s->base = s->text_start = 3;
  }
}

int pgn_open_file(pgn_source* s, const char* path, const char** why) {
  pgn_close(s);
  s->fd = open(path, O_RDONLY | O_CLOEXEC);
  if (s->fd < 0) {
    *why = "cannot open";
    return -1;
  }
  struct stat st;
  if (fstat(s->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    pgn_close(s);
    return -1;
  }
  posix_fadvise(s->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // The window holds at least a look ahead and a fragment.
  s->storage.resize(std::max<size_t>(pgn_window, 2 * PGN_FRAGMENT));
  s->buf = s->storage.data();
  fill(s, 3);
  if (s->failed || s->len == 0) {
    *why = s->failed ? "cannot read" : "empty";
    pgn_close(s);
    return -1;
  }
  if (s->len >= 3 && std::memcmp(s->buf, "\xEF\xBB\xBF", 3) == 0) {
    // The mark is not text: dropped without a trace in the line state.
    std::memmove(s->storage.data(), s->storage.data() + 3, s->len - 3);
    s->len -= 3;
    s->base = s->text_start = 3;
  }
  return 0;
}

void pgn_close(pgn_source* s) {
  if (s->fd >= 0) close(s->fd);
  *s = pgn_source{};
}

int pgn_next_game(pgn_source* src, pgn_game* g) {
  scan s{src, src->buf + src->pos, src->buf + src->len};
  auto done = [&](int rc) {
    src->pos = size_t(s.p - src->buf);
    return src->failed ? -1 : rc;
  };
  for (;;) {
    skip_space(&s);
    if (!avail(&s)) return done(1);
    g->start = g->event = offset(&s);
    src->captures[0].from = g->start;
    src->captures[0].bytes.clear();
    src->captures[1].from = -1;
    g->result = 0;
    g->unfinished = g->setup = g->other_variant = false;
    g->variant[0] = 0;
    g->fault = nullptr;
    g->moves = 0;
    bool has_tags = false, has_result_tag = false;

    auto faulty = [&](const char* why) {
      g->fault = why;
      resync(&s, g);
      return done(0);
    };

    while (avail(&s) && *s.p == '[') {
      if (const char* why = read_tag(&s, g, &has_result_tag)) return faulty(why);
      has_tags = true;
      skip_space(&s);
    }

    int marker_result = 0;
    bool ended = false;
    while (!ended) {
      skip_space(&s);
      if (!avail(&s)) {
        if (!has_tags && g->moves == 0) return done(1);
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
        if (!has_tags && g->moves == 0) break;  // only comments before the next tags
        return faulty("game has no result");
      } else if (c == '$') {
        ++s.p;
        size_t digits = 0;
        for (; avail(&s) && is_digit(*s.p); ++s.p) ++digits;
        if (digits == 0) return faulty("malformed annotation glyph");
      } else if (c == '!' || c == '?') {
        while (avail(&s) && (*s.p == '!' || *s.p == '?')) ++s.p;
      } else if (c == '*') {
        ++s.p;
        marker_result = 2;
        ended = true;
      } else if (is_digit(c)) {
        if (refill(&s, 2) && (s.p[1] == '-' || s.p[1] == '/') && read_marker(&s, &marker_result)) {
          ended = true;
          continue;
        }
        while (avail(&s) && is_digit(*s.p)) ++s.p;
        if (avail(&s) && *s.p == '.') {
          while (avail(&s) && *s.p == '.') ++s.p;
        } else if (avail(&s) && !is_delimiter(*s.p)) {
          return faulty("malformed move number");
        }
      } else if (is_alpha(c)) {
        pgn_token t{};
        size_t len = 0;
        for (; avail(&s) && is_move_char(*s.p); ++s.p, ++len)
          if (len < PGN_TOKEN_SIZE - 1) t.text[len] = *s.p;
        if (avail(&s) && !is_delimiter(*s.p)) return faulty("unexpected character in the movetext");
        if (len >= PGN_TOKEN_SIZE) return faulty("move token too long");
        if (g->on_move) g->on_move(g, t);
        ++g->moves;
      } else {
        return faulty("unexpected character in the movetext");
      }
    }
    if (!ended) continue;  // nothing but comments: look again at the tags

    if (!has_result_tag) {
      g->unfinished = marker_result == 2;
      g->result = marker_result == 2 ? 0 : marker_result;
    }
    return done(0);
  }
}

std::string pgn_fragment(pgn_source* src, const pgn_game* g) {
  const pgn_source::capture& c = src->captures[g->event != g->start ? 1 : 0];
  const long long want_to = c.from + (long long)PGN_FRAGMENT;
  const long long here = src->base + (long long)src->pos;
  if (want_to > here) fill(src, size_t(want_to - here));
  std::string chars = c.bytes;
  const long long have_to = c.from + (long long)chars.size();
  if (have_to < want_to) {
    const long long a = std::max(have_to, src->base), b = std::min(want_to, src->base + (long long)src->len);
    if (b > a) chars.append(src->buf + (a - src->base), size_t(b - a));
  }
  // From the character before "[Event" (from "[Event" itself at the very
  // start of the text), whose place a newline takes; the last one shown
  // is a newline too.
  std::string out;
  if (g->event > src->text_start)
    out = "\n" + chars.substr(0, PGN_FRAGMENT - 1);
  else if (!chars.empty())
    out = "\n" + chars.substr(1, PGN_FRAGMENT - 1);
  if (out.size() == PGN_FRAGMENT) out[PGN_FRAGMENT - 1] = '\n';
  return out;
}
