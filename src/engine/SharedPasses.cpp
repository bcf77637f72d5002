#include "engine/SharedPasses.h"

#include "engine/Blocks16.h"
#include "engine/TextOps.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace Shared {
namespace {

using blocks16::EqBits;

constexpr std::string_view kBxInclude = "<!-- bxinclude";
constexpr std::string_view kEndInclude = "<!-- End include";
constexpr size_t kLongestMarker = 16;

// Bit k set when p[k] is a tab (when `tabs`) or p[k] and p[k + 1] are both blanks (a blank being
// a space, or a tab when `tabs`), for k = 0..15; reads p[0..16].
inline uint32_t RunStarts16(const char* p, bool tabs) {
  if (!tabs) return EqBits(p, ' ') & EqBits(p + 1, ' ');
  const uint32_t t0 = EqBits(p, '\t'), t1 = EqBits(p + 1, '\t');
  return t0 | ((EqBits(p, ' ') | t0) & (EqBits(p + 1, ' ') | t1));
}

// Position of the first byte at or after `from` that is a tab (when `tabs`) or the first of two
// adjacent blanks (a blank being a space, or a tab when `tabs`); npos when none. Called with a
// `from` that does not follow a blank, so the position found starts a run of blanks.
size_t FindBlankRunStart(const char* d, size_t n, size_t from, bool tabs) {
  size_t i = from;
  while (i + 17 <= n) {
    const uint32_t hits = RunStarts16(d + i, tabs);
    if (hits) return i + std::countr_zero(hits);
    i += 16;
  }
  auto blank = [&](char c) { return c == ' ' || (tabs && c == '\t'); };
  for (; i < n; ++i) {
    if (tabs && d[i] == '\t') return i;
    if (blank(d[i]) && i + 1 < n && blank(d[i + 1])) return i;
  }
  return txt::npos;
}

// The first CR not followed by LF or LF not preceded by CR; npos when every break is CR LF.
size_t FindLoneBreak(const char* d, size_t n) {
  if (n == 0) return txt::npos;
  if (d[0] == '\n' || (d[0] == '\r' && (n < 2 || d[1] != '\n'))) return 0;
  size_t i = 1;
  // Block k covers the bytes i .. i + 15, looking one byte back and one ahead.
  while (i + 17 <= n) {
    const uint32_t lf = EqBits(d + i, '\n'), cr = EqBits(d + i, '\r');
    const uint32_t lone = (lf & ~EqBits(d + i - 1, '\r')) | (cr & ~EqBits(d + i + 1, '\n'));
    if (lone & 0xFFFFu) return i + std::countr_zero(lone);
    i += 16;
  }
  for (; i < n; ++i) {
    if (d[i] == '\n' && d[i - 1] != '\r') return i;
    if (d[i - 1] == '\r' && d[i] != '\n') return i - 1;
  }
  return d[n - 1] == '\r' ? n - 1 : txt::npos;
}

// The first byte at or after `from` that is no blank; n when none.
size_t FindRunEnd(const char* d, size_t n, size_t from, bool tabs) {
  size_t i = from;
  while (i + 16 <= n) {
    const uint32_t blank = EqBits(d + i, ' ') | (tabs ? EqBits(d + i, '\t') : 0);
    const uint32_t other = ~blank & 0xFFFFu;
    if (other) return i + std::countr_zero(other);
    i += 16;
  }
  while (i < n && (d[i] == ' ' || (tabs && d[i] == '\t'))) ++i;
  return i;
}

// The length a run of `n` blanks ends with after the tab pass (three blanks -> one, one sweep)
// and the ten halving sweeps of the double-space pass.
size_t RunLength(size_t n, bool tabs, bool doubles) {
  if (tabs) n = n / 3 + n % 3;
  if (doubles) n = (n + 1023) / 1024;
  return n;
}

// The tab pass alone: every maximal run of blanks and tabs rewritten in place, run by run (see
// ReplaceTabs). The bytes between runs are moved down sixteen at a time while the next run is
// looked for.
void TabRuns(std::string& text) {
  constexpr bool tabs = true;
  char* d = text.data();
  const size_t n = text.size();
  size_t r = FindBlankRunStart(d, n, 0, tabs);
  if (r == txt::npos) return;
  size_t w = r;  // bytes before `w` are final; bytes from `r` on are still to read; w <= r
  for (;;) {
    // d[r] starts a run of blanks.
    const size_t e = FindRunEnd(d, n, r, tabs);
    const size_t keep = RunLength(e - r, tabs, false);
    for (size_t k = 0; k < keep; ++k) d[w + k] = ' ';
    w += keep;
    r = e;
    // Move the stretch up to the next run down to `w`.
    bool found = false;
    while (r + 17 <= n) {
      const uint32_t hits = RunStarts16(d + r, tabs);
      const size_t k = hits ? static_cast<size_t>(std::countr_zero(hits)) : 16;
      if (w != r) {
        // A whole block may be stored only where it overwrites nothing still to be read.
        if (w + 16 <= r + k) {
          char block[16];
          std::memcpy(block, d + r, 16);
          std::memcpy(d + w, block, 16);
        } else {
          std::memmove(d + w, d + r, k);
        }
      }
      w += k;
      r += k;
      if (hits) {
        found = true;
        break;
      }
    }
    if (found) continue;
    const size_t next = FindBlankRunStart(d, n, r, tabs);
    const size_t stretch = (next == txt::npos ? n : next) - r;
    if (w != r) std::memmove(d + w, d + r, stretch);
    w += stretch;
    r += stretch;
    if (next == txt::npos) break;
  }
  text.resize(w);
}

// What the block loop below shares with its whole-block runs and its last bytes: the output
// position and whether a run of blanks reaches the next block.
struct BlankRunState {
  char* d;
  size_t n;
  bool tabs;
  size_t w;                // bytes before w are final
  uint32_t carry = 0;      // 1 when the byte before the next block is a blank
  uint32_t prevBlank = 0;  // the blanks of the block before, when that block was read whole

  // The blocks from `at` on are blanks to some end: the run began at `at`, or with the
  // trailing blanks of the block before (carry). Writes what the run ends as and returns
  // where it ends.
  size_t LongRun(size_t at, size_t start) {
    const size_t e = FindRunEnd(d, n, at, tabs);
    const size_t keep = RunLength(e - start, tabs, true) - (carry ? 1 : 0);
    for (size_t k = 0; k < keep; ++k) d[w + k] = ' ';
    w += keep;
    carry = 0;
    return e;
  }
  size_t LongRun(size_t at) { return LongRun(at, carry ? RunStartBefore(at) : at); }

  // With carry: where the run reaching `at` began, in the block before it.
  size_t RunStartBefore(size_t at) const {
    return at - static_cast<size_t>(std::countl_one(prevBlank << 16));
  }

  // The bytes from r on, one by one.
  void Tail(size_t r) {
    size_t runStart = carry ? RunStartBefore(r) : 0;
    while (r < n) {
      const char c = d[r];
      const bool blank = c == ' ' || (tabs && c == '\t');
      if (!blank) {
        d[w++] = c;
        carry = 0;
        ++r;
      } else if (carry) {
        // The run goes on to the end or to a byte that is no blank; its first blank is written.
        r = LongRun(r, runStart);
      } else {
        runStart = r;
        carry = 1;
        d[w++] = ' ';
        ++r;
      }
    }
  }
};

// The double-space pass (with or without the tab pass before it), where every run of up to
// 3072 blanks (1024 without the tab pass) ends as one blank: the first byte of each run stays
// (a tab becoming a blank) and the others go. That is a rule on each byte and its left
// neighbour, so the text is compacted block by block, each block's kept bytes packed together
// (blocks16::Compact). A run that covers a whole block may be longer than that and is measured
// and written as a whole (RunLength).
//
// In place: bytes before `w` are final, bytes from `r` on are unread, w <= r. A block is loaded
// before anything is stored, and a packed block stored at w reaches at most r + 16, the block
// just loaded; bytes it writes past the block's kept ones are overwritten by the next.
template <typename Mode>
void BlankRunsToOne(std::string& text, bool tabs) {
  using namespace blocks16;
  char* d = text.data();
  const size_t n = text.size();
  const Block space = Splat(' '), tab = Splat('\t'), tabToSpace = Splat('\t' ^ ' ');
  const Block none = Splat(0);
  // Skip the stretch before the first byte to change.
  size_t r = FindBlankRunStart(d, n, 0, tabs);
  if (r == txt::npos) return;
  BlankRunState st{d, n, tabs, r};
  while (r + 16 <= n) {
    const Block v = Load(d + r);
    const Block isTab = tabs ? Eq(v, tab) : none;
    const uint32_t blank = Bits(Or(Eq(v, space), isTab));
    if (blank == 0xFFFF) {
      r = st.LongRun(r);
      continue;
    }
    const uint32_t keep = ~(blank & ((blank << 1) | st.carry)) & 0xFFFF;
    st.w += Compact<Mode>(d + st.w, Xor(v, And(isTab, tabToSpace)), keep);
    st.carry = blank >> 15;
    st.prevBlank = blank;
    r += 16;
  }
  st.Tail(r);
  text.resize(st.w);
}

void BlankRuns(std::string& text, bool tabs, bool doubles) {
  if (doubles) {
    blocks16::Dispatch([&](auto mode) { BlankRunsToOne<decltype(mode)>(text, tabs); });
  } else if (tabs) {
    TabRuns(text);
  }
}

// Next occurrence of the exact bytes `pat` at or after `from`. Candidates come from a rare pair
// of neighbouring bytes: the first two, except after a leading CR LF, which ends every line of
// such a file ("\r\n\r\n" is looked for by its "\n\r", "\r\n//" by its "\n/").
size_t FindBytes(const char* d, size_t n, std::string_view pat, size_t from) {
  const size_t m = pat.size();
  if (m == 0 || from >= n || n - from < m) return txt::npos;
  if (m == 1) {
    const void* p = std::memchr(d + from, pat[0], n - from);
    return p ? static_cast<size_t>(static_cast<const char*>(p) - d) : txt::npos;
  }
  const size_t k = m > 2 && pat[0] == '\r' && pat[1] == '\n' ? 1 : 0;
  for (size_t at = blocks16::FindPair(d, n, from + k, pat[k], pat[k + 1]); at != txt::npos;
       at = blocks16::FindPair(d, n, at + 1, pat[k], pat[k + 1])) {
    const size_t start = at - k;
    if (start + m > n) return txt::npos;
    if (std::memcmp(d + start, pat.data(), m) == 0) return start;
  }
  return txt::npos;
}

// One left-to-right sweep replacing every non-overlapping `pat` by its first `keep` bytes,
// in place.
void SweepShorten(std::string& text, std::string_view pat, size_t keep) {
  char* d = text.data();
  const size_t n = text.size();
  size_t hit = FindBytes(d, n, pat, 0);
  if (hit == txt::npos) return;
  size_t w = hit, r = hit;
  while (hit != txt::npos) {
    // `pat` starts with its kept bytes, so they are already in place once copied.
    if (w != r) std::memmove(d + w, d + r, hit - r);
    w += hit - r;
    std::memcpy(d + w, pat.data(), keep);
    w += keep;
    r = hit + pat.size();
    hit = FindBytes(d, n, pat, r);
  }
  if (w != r) std::memmove(d + w, d + r, n - r);
  w += n - r;
  text.resize(w);
}

bool OnlyBlanks(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Earliest include marker in `s` starting at or after `from`.
size_t FindMarker(std::string_view s, size_t from, size_t* len) {
  const size_t a = txt::Find(s, kBxInclude, from);
  const size_t b = txt::Find(s, kEndInclude, from);
  if (a == txt::npos && b == txt::npos) return txt::npos;
  *len = a <= b ? kBxInclude.size() : kEndInclude.size();
  return std::min(a, b);
}

// Cuts the include-marker comments out of one line: the earliest marker first, from its start
// through the first "-->" after it (or to the line's end), and again until none is left.
// Removing a comment can join the text on both sides into a new marker, which is then found as
// well; such a marker starts at most kLongestMarker - 1 bytes before the cut, so only that much
// of the kept text needs searching again, and the line is handled in one pass.
std::string CutMarkers(std::string_view line) {
  std::string res;  // the kept text so far; the line's current text is res + line[pos...]
  size_t pos = 0;
  size_t nextA = txt::Find(line, kBxInclude), nextB = txt::Find(line, kEndInclude);
  for (;;) {
    // A marker that straddles the cut.
    size_t start = txt::npos, len = 0;  // `start` in the current text's coordinates
    const size_t k = std::min(res.size(), kLongestMarker - 1);
    if (k > 0 && pos < line.size()) {
      std::string joint = res.substr(res.size() - k);
      joint.append(line.substr(pos, kLongestMarker));
      const size_t j = FindMarker(joint, 0, &len);
      if (j != txt::npos && j < k) start = res.size() - k + j;
    }
    if (start == txt::npos) {
      if (nextA != txt::npos && nextA < pos) nextA = txt::Find(line, kBxInclude, pos);
      if (nextB != txt::npos && nextB < pos) nextB = txt::Find(line, kEndInclude, pos);
      if (nextA == txt::npos && nextB == txt::npos) break;
      const size_t at = std::min(nextA, nextB);
      len = nextA <= nextB ? kBxInclude.size() : kEndInclude.size();
      start = res.size() + (at - pos);
    }
    // The marker ends inside the rest of the line; so does its "-->".
    const size_t markerEnd = pos + (start + len - res.size());
    const size_t close = txt::FindExact(line, "-->", markerEnd);
    const size_t cutEnd = close == txt::npos ? line.size() : close + 3;
    if (start >= res.size()) {
      res.append(line.substr(pos, start - res.size()));
    } else {
      res.resize(start);
    }
    pos = cutEnd;
  }
  res.append(line.substr(pos));
  return res;
}

}  // namespace

std::string GetLineEnding(std::string_view text) {
  const char* d = text.data();
  const size_t n = text.size();
  const void* lf = std::memchr(d, '\n', n);
  const size_t limit = lf ? static_cast<const char*>(lf) - d : n;
  const void* cr = std::memchr(d, '\r', limit);
  if (cr) {
    const size_t i = static_cast<const char*>(cr) - d;
    return (i + 1 < n && d[i + 1] == '\n') ? "\r\n" : "\r";
  }
  return "\n";
}

void NormalizeLineEndings(std::string& text, std::string_view b) {
  const char* d = text.data();
  const size_t n = text.size();
  // First decide, scanning only, whether any break differs from `b`.
  bool change = false;
  if (b == "\n") {
    change = std::memchr(d, '\r', n) != nullptr;
  } else if (b == "\r") {
    change = std::memchr(d, '\n', n) != nullptr;
  } else if (b == "\r\n") {
    change = FindLoneBreak(d, n) != txt::npos;
  } else {
    return;
  }
  if (!change) return;
  if (b.size() == 1) {
    // A one-byte ending never makes the text longer: it is rewritten in place, from one byte
    // of the other kind to the next. For LF: a CR before an LF goes, a lone CR becomes LF.
    // For CR: an LF after a CR goes, a lone LF becomes CR. text[0, w) is the result, the
    // bytes from the next one to read on are as they were.
    char* t = text.data();
    const char other = b[0] == '\n' ? '\r' : '\n';
    auto next = [&](size_t from) {
      const void* hit = from < n ? std::memchr(t + from, other, n - from) : nullptr;
      return hit ? static_cast<size_t>(static_cast<const char*>(hit) - t) : n;
    };
    size_t r = next(0);
    size_t w = r;
    char before = r > 0 ? t[r - 1] : '\0';  // the original byte before t[r]
    while (r < n) {
      // t[r] is the other byte.
      const bool pair = other == '\r' ? (r + 1 < n && t[r + 1] == '\n') : before == '\r';
      if (!pair) t[w++] = b[0];
      const size_t e = next(r + 1);
      // The move may overwrite t[e - 1]: it is noted first.
      before = e - 1 > r ? t[e - 1] : other;
      if (w != r + 1) std::memmove(t + w, t + r + 1, e - r - 1);
      w += e - r - 1;
      r = e;
    }
    text.resize(w);
    return;
  }
  std::string out;
  out.reserve(b.size() == 2 ? n + n / 8 : n);
  size_t i = 0;
  while (i < n) {
    const size_t j = blocks16::FindAny(d, n, i, '\r', '\n', '\n');
    out.append(d + i, j - i);
    if (j == n) break;
    out.append(b);
    i = j + ((d[j] == '\r' && j + 1 < n && d[j + 1] == '\n') ? 2 : 1);
  }
  text.swap(out);
}

void FilterLines(std::string& text, const trimora::TextCtx& ctx, bool script) {
  using namespace blocks16;
  const std::string_view b = ctx.b;
  if (b.empty()) return;
  // The text is compacted in place: text[0, w) is the result so far, text[r, n) is unread and
  // as it was (w <= r), and r is always the start of a line. Most lines stay as they are, so
  // the filter jumps from one line that needs attention to the next and moves the stretches
  // between them down whole: the lines that go whole (empty lines, script comment lines) are
  // found sixteen line starts at a time as a line ending followed by a line ending or by "//",
  // the lines with an include marker by searching for the markers. A line with markers never
  // grows when they are cut out.
  char* d = text.data();
  const size_t n = text.size();
  const size_t bl = b.size();
  auto isB = [&](size_t at) {
    if (at + bl > n || d[at] != b[0]) return false;
    return bl == 1 ||
           (bl == 2 ? d[at + 1] == b[1] : std::memcmp(d + at + 1, b.data() + 1, bl - 1) == 0);
  };
  auto isComment = [&](size_t at) {
    return script && at + 2 <= n && d[at] == '/' && d[at + 1] == '/';
  };
  // The line ending at or after `at`; n when none.
  auto lineEnd = [&](size_t at) {
    for (;;) {
      const void* e = at < n ? std::memchr(d + at, b[0], n - at) : nullptr;
      if (!e) return n;
      at = static_cast<size_t>(static_cast<const char*>(e) - d);
      if (isB(at)) return at;
      ++at;
    }
  };
  // From a line start on, the start of the first line that does not go whole (n when none).
  auto skipLines = [&](size_t at) {
    for (;;) {
      if (isB(at)) {
        at += bl;
      } else if (isComment(at)) {
        const size_t e = lineEnd(at + 2);
        if (e == n) return n;
        at = e + bl;
      } else {
        return at;
      }
    }
  };
  // The first line ending at or after `from` that a line going whole follows; npos when none.
  const Block b0 = Splat(b[0]), b1 = Splat(bl == 2 ? b[1] : b[0]), slash = Splat('/');
  auto nextCut = [&](size_t from) {
    size_t i = from;
    for (; bl <= 2 && i + 16 + bl + 1 <= n; i += 16) {
      Block ending = Eq(Load(d + i), b0);
      Block after = Eq(Load(d + i + bl), b0);
      if (bl == 2) {
        ending = And(ending, Eq(Load(d + i + 1), b1));
        after = And(after, Eq(Load(d + i + 3), b1));
      }
      if (script)
        after = Or(after, And(Eq(Load(d + i + bl), slash), Eq(Load(d + i + bl + 1), slash)));
      const uint32_t bits = Bits(And(ending, after));
      if (bits != 0) return i + static_cast<size_t>(std::countr_zero(bits));
    }
    for (; i < n; ++i) {
      if (isB(i) && (isB(i + bl) || isComment(i + bl))) return i;
    }
    return txt::npos;
  };
  // Where the line holding the byte at `at` starts (`from` being a line start before it).
  auto lineOf = [&](size_t at, size_t from) {
    size_t i = at;
    while (i > from && !(i >= from + bl && std::memcmp(d + i - bl, b.data(), bl) == 0)) --i;
    return i;
  };

  // Both markers begin with "<!-- ": one search tells most texts have neither.
  const bool markers = txt::Contains(text, "<!-- ");
  size_t nextA = markers ? txt::Find(text, kBxInclude) : txt::npos;
  size_t nextB = markers ? txt::Find(text, kEndInclude) : txt::npos;
  size_t markerAt = txt::npos, markerLine = txt::npos;

  const bool endsWithB = n >= bl && isB(n - bl);
  size_t r = skipLines(0);
  size_t w = 0;
  bool changed = r != 0;
  bool appendB = false;  // the last line, kept with its markers cut out, had no line ending
  size_t cut = nextCut(r);
  auto moveTo = [&](size_t to) {
    if (w != r) std::memmove(d + w, d + r, to - r);
    w += to - r;
    r = to;
  };
  for (;;) {
    if (nextA != txt::npos && nextA < r) nextA = txt::Find(text, kBxInclude, r);
    if (nextB != txt::npos && nextB < r) nextB = txt::Find(text, kEndInclude, r);
    const size_t m = std::min(nextA, nextB);
    if (m != markerAt) {
      markerAt = m;
      markerLine = m == txt::npos ? m : lineOf(m, r);
    }
    // The lines that go whole before the next line with a marker.
    for (;;) {
      if (cut != txt::npos && cut < r) cut = nextCut(r);
      if (cut == txt::npos || (markerLine != txt::npos && cut + bl > markerLine)) break;
      moveTo(cut + bl);
      r = skipLines(r);
      changed = true;
    }
    if (markerLine == txt::npos) break;
    if (markerLine < r) continue;  // a comment line that went whole: look for the next marker
    // A line with include markers: cut out; it goes when nothing but blanks remain.
    moveTo(markerLine);
    const size_t end = lineEnd(markerLine);
    const std::string line = CutMarkers(std::string_view(d + markerLine, end - markerLine));
    if (!OnlyBlanks(line)) {
      std::memcpy(d + w, line.data(), line.size());
      w += line.size();
      if (end < n) {
        std::memcpy(d + w, b.data(), bl);
        w += bl;
      } else {
        appendB = true;
      }
    }
    r = end < n ? skipLines(end + bl) : n;
    changed = true;
  }
  // The rest, and a line ending for a last line without one.
  const bool addB = appendB || (r < n && !endsWithB);
  moveTo(n);
  if (!changed && !addB) return;
  text.resize(w);
  if (addB) text.append(b);
}

void CollapseBlanks(std::string& text, bool tabs, bool doubles) {
  if (tabs || doubles) BlankRuns(text, tabs, doubles);
}

void ReplaceTabs(std::string& text) { BlankRuns(text, true, false); }

void CollapseBlankRuns(std::string& text) { BlankRuns(text, false, true); }

void CollapseEmptyLines(std::string& text, std::string_view b) {
  if (b.empty()) return;
  std::string bb(b);
  bb.append(b);
  SweepShorten(text, bb, b.size());
}

void JoinTags(std::string& text, SilentTest silent) {
  // One sweep leaves no "> <" behind: the blank of any "> <" in the result is an original
  // blank whose neighbours are the original bytes (a replaced "><" keeps both ends), so the
  // sweep would have matched it. The further nine sweeps find nothing.
  char* d = text.data();
  const size_t n = text.size();
  size_t hit = FindBytes(d, n, "> <", 0);
  if (hit == txt::npos) return;
  size_t w = 0, r = 0;
  while (hit != txt::npos) {
    // Everything up to the ">" is final once moved; the test reads the tag before the blank
    // in the result and the tag after it in the unread rest.
    if (w != r) std::memmove(d + w, d + r, hit + 1 - r);
    w += hit + 1 - r;
    r = hit + 1;
    if (!silent || silent(std::string_view(d, w), std::string_view(d + hit + 2, n - hit - 2)))
      r = hit + 2;
    hit = FindBytes(d, n, "> <", hit + 2);
  }
  if (w != r) std::memmove(d + w, d + r, n - r);
  text.resize(w + (n - r));
}

void RemoveLeadingLineEnding(std::string& text, std::string_view b) {
  if (b.size() == 1 && !text.empty() && text[0] == b[0]) text.erase(0, 1);
}

}  // namespace Shared
