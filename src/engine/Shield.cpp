#include "engine/Shield.h"

#include "engine/Blocks16.h"
#include "engine/JsScanner.h"
#include "engine/TextOps.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Shield {
namespace {

using txt::npos;

inline bool IsWs(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline bool IsNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':' || c == '.';
}

// The first position at or after `i` holding `a` (or `b` or `c`); n when none.
inline size_t NextOf(const char* d, size_t i, size_t n, char a, char b, char c) {
  return blocks16::FindAny(d, n, i, a, b, c);
}

inline size_t NextOf(const char* d, size_t i, size_t n, char a) { return NextOf(d, i, n, a, a, a); }

void Add(std::vector<Range>& out, size_t start, size_t end) {
  if (end > start) out.push_back({start, end});
}

}  // namespace

size_t KeepToEnd(std::string_view text, size_t from) {
  size_t end = text.size();
  if (end > from && text[end - 1] == '\n') --end;
  if (end > from && text[end - 1] == '\r') --end;
  return end;
}

namespace {

bool EqualsCi(std::string_view a, std::string_view lowerB) {
  if (a.size() != lowerB.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (txt::AsciiLower(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(lowerB[i]))
      return false;
  return true;
}

// The elements whose content the page scan treats apart.
enum class Element { Plain, Preformatted, Plaintext, Script, Style };

// Whether a script block of this type attribute holds a script (or JSON, which the script
// lexer reads alike). Templates, JSX and other text keep their white space whole.
bool IsScriptType(std::string_view type) {
  while (!type.empty() && IsWs(static_cast<unsigned char>(type.front()))) type.remove_prefix(1);
  while (!type.empty() && IsWs(static_cast<unsigned char>(type.back()))) type.remove_suffix(1);
  if (type.empty()) return true;
  for (std::string_view t :
       {"javascript", "ecmascript", "jscript", "module", "json", "importmap"}) {
    if (txt::Contains(type, t)) return !txt::Contains(type, "babel") && !txt::Contains(type, "jsx");
  }
  return false;
}

// Whether a style attribute's value sets white-space to a value that keeps white space.
bool KeepsWhiteSpace(std::string_view style) {
  for (size_t at = txt::Find(style, "white-space"); at != npos;
       at = txt::Find(style, "white-space", at + 1)) {
    size_t i = at + 11;
    while (i < style.size() && IsWs(static_cast<unsigned char>(style[i]))) ++i;
    if (i >= style.size() || style[i] != ':') continue;
    ++i;
    while (i < style.size() && IsWs(static_cast<unsigned char>(style[i]))) ++i;
    if (txt::MatchAt(style, i, "pre") || txt::MatchAt(style, i, "break-spaces")) return true;
  }
  return false;
}

// The strings of a style attribute's value (quoted by the other quote character).
void StyleStrings(std::string_view text, size_t from, size_t to, std::vector<Range>& out) {
  for (size_t i = from; i < to; ++i) {
    const char q = text[i];
    if (q != '\'' && q != '"') continue;
    const void* hit = std::memchr(text.data() + i + 1, q, to - i - 1);
    const size_t e =
        hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) + 1 : to;
    if (Holds(text.substr(i, e - i), Guard::Style, text.size() - i)) Add(out, i, e);
    i = e - 1;
  }
}

// Where the element whose start tag `name` ends at `from` ends: the start of its matching end
// tag, counting the elements of the same name inside it; the end of the text when there is
// none.
size_t MatchingEnd(std::string_view text, std::string_view name, size_t from, bool sjis) {
  std::string open(1, '<');
  open.append(name);
  std::string close("</");
  close.append(name);
  auto isWhole = [&](size_t at, size_t len) {
    return at + len >= text.size() || !IsNameByte(static_cast<unsigned char>(text[at + len]));
  };
  int depth = 0;
  size_t nextOpen = txt::Find(text, open, from, sjis);
  size_t nextClose = txt::Find(text, close, from, sjis);
  while (nextClose != npos) {
    if (nextOpen != npos && nextOpen < nextClose) {
      if (isWhole(nextOpen, open.size())) ++depth;
      nextOpen = txt::Find(text, open, nextOpen + open.size(), sjis);
      continue;
    }
    if (isWhole(nextClose, close.size())) {
      if (depth == 0) return nextClose;
      --depth;
    }
    nextClose = txt::Find(text, close, nextClose + close.size(), sjis);
  }
  return text.size();
}

}  // namespace

void CodeLiterals(std::string_view text, bool css, Guard guard, const trimora::TextCtx& ctx,
                  std::vector<Range>& out, size_t offset, bool whole) {
  jsscan::Options opt;
  opt.lang = css ? jsscan::Lang::Css : jsscan::Lang::Script;
  opt.sjis = ctx.sjis;
  opt.utf8 = ctx.encoding == 0;
  opt.literals = true;
  opt.guard = guard;
  const jsscan::Scan scan = jsscan::Comments(text, opt);
  for (const jsscan::Span& s : scan.spans) {
    if (s.kind == jsscan::SpanKind::Literal) Add(out, offset + s.start, offset + s.end);
  }
  if (scan.stop != npos)
    Add(out, offset + scan.stop, offset + (whole ? KeepToEnd(text, scan.stop) : text.size()));
}

namespace {

// What an exact reading of a start tag found.
struct StartTag {
  size_t end = 0;          // just after its ">"
  bool closed = false;     // false: the text ends inside the tag
  bool scriptType = true;  // a script element's type names a script or JSON
  bool keepsWhiteSpace = false;
};

// Reads the start tag whose name ends at `i` exactly, adding the stretches of its attribute
// values to `out`. Only quoted values matter: the tag is read from one quote or ">" to the
// next, and the name of a value's attribute is read back from its "=".
StartTag ReadStartTag(std::string_view text, size_t lt, size_t i, bool script,
                      std::vector<Range>& out) {
  const char* d = text.data();
  const size_t n = text.size();
  StartTag tag;
  while (i < n) {
    i = NextOf(d, i, n, '"', '\'', '>');
    if (i >= n) break;
    if (d[i] == '>') {
      tag.closed = true;
      ++i;
      break;
    }
    // A quote opens a value after "=" (blanks between allowed); elsewhere it belongs to a
    // name, as the browser reads it.
    const size_t j = i;
    size_t k = j;
    while (k > lt && IsWs(static_cast<unsigned char>(d[k - 1]))) --k;
    if (k == lt || d[k - 1] != '=') {
      ++i;
      continue;
    }
    const size_t e = NextOf(d, j + 1, n, d[j]);
    if (e >= n) {
      // An unclosed value runs to the end of the text.
      Add(out, j, KeepToEnd(text, j));
      tag.end = n;
      return tag;
    }
    const std::string_view value = text.substr(j + 1, e - j - 1);
    --k;
    while (k > lt && IsWs(static_cast<unsigned char>(d[k - 1]))) --k;
    const size_t nameEnd = k;
    while (k > lt && !IsWs(static_cast<unsigned char>(d[k - 1])) && d[k - 1] != '"' &&
           d[k - 1] != '\'')
      --k;
    const std::string_view attr = text.substr(k, nameEnd - k);
    if (attr.size() == 5 && EqualsCi(attr, "style")) {
      StyleStrings(text, j + 1, e, out);
      tag.keepsWhiteSpace = tag.keepsWhiteSpace || KeepsWhiteSpace(value);
    } else if (Holds(value, Guard::Attribute, n - j - 1)) {
      Add(out, j, e + 1);
    }
    if (script && EqualsCi(attr, "type")) tag.scriptType = IsScriptType(value);
    i = e + 1;
  }
  tag.end = i;
  // An unquoted type attribute of a script.
  if (script && tag.closed) {
    const std::string_view t = text.substr(lt, i - lt);
    const size_t at = txt::Find(t, "type=");
    if (at != npos && at + 5 < t.size() && t[at + 5] != '"' && t[at + 5] != '\'') {
      size_t e = at + 5;
      while (e < t.size() && !IsWs(static_cast<unsigned char>(t[e])) && t[e] != '>') ++e;
      tag.scriptType = IsScriptType(t.substr(at + 5, e - at - 5));
    }
  }
  return tag;
}

// Reads the markup item that starts with the "<" at `lt` exactly and adds its stretches: a
// comment, a declaration or end tag, a start tag with its attribute values, and the content
// of a preformatted, script or style element or of one whose style keeps white space. Returns
// where the text goes on after it; npos when the text ends inside it.
size_t ReadItem(std::string_view text, size_t lt, const trimora::TextCtx& ctx,
                std::vector<Range>& out) {
  const size_t n = text.size();
  const bool sjis = ctx.sjis;
  const char* d = text.data();
  const unsigned char c = lt + 1 < n ? static_cast<unsigned char>(d[lt + 1]) : 0;
  if (c == '!' && text.compare(lt, 4, "<!--") == 0) {
    const size_t e = text.find("-->", lt + 4);
    return e == npos ? npos : e + 3;
  }
  if (c == '!' || c == '?' || c == '/') {
    const size_t e = NextOf(d, lt + 2, n, '>');
    return e >= n ? npos : e + 1;
  }
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return lt + 1;
  // A start tag: its name first.
  size_t i = lt + 1;
  while (i < n && IsNameByte(static_cast<unsigned char>(d[i]))) ++i;
  const std::string_view name = text.substr(lt + 1, i - lt - 1);
  Element element = Element::Plain;
  switch (txt::AsciiLower(c)) {
    case 'p':
      if (EqualsCi(name, "pre"))
        element = Element::Preformatted;
      else if (EqualsCi(name, "plaintext"))
        element = Element::Plaintext;
      break;
    case 't':
      if (EqualsCi(name, "textarea")) element = Element::Preformatted;
      break;
    case 'l':
      if (EqualsCi(name, "listing")) element = Element::Preformatted;
      break;
    case 'x':
      if (EqualsCi(name, "xmp")) element = Element::Preformatted;
      break;
    case 's':
      if (EqualsCi(name, "script"))
        element = Element::Script;
      else if (EqualsCi(name, "style"))
        element = Element::Style;
      break;
    default: break;
  }
  const bool script = element == Element::Script;
  const StartTag tag = ReadStartTag(text, lt, i, script, out);
  if (!tag.closed) return npos;
  i = tag.end;
  if (element == Element::Preformatted) {
    std::string close("</");
    close.append(name);
    const size_t e = txt::Find(text, close, i, sjis);
    const size_t end = e == npos ? KeepToEnd(text, i) : e;
    Add(out, i, end);
    return e == npos ? npos : end;
  }
  if (element == Element::Plaintext) {
    Add(out, i, KeepToEnd(text, i));
    return npos;
  }
  if (script || element == Element::Style) {
    const size_t e = txt::Find(text, script ? "</script" : "</style", i, sjis);
    const size_t end = e == npos ? KeepToEnd(text, i) : e;
    if (script && !tag.scriptType) {
      Add(out, i, end);
    } else {
      CodeLiterals(text.substr(i, end - i), !script, script ? Guard::Attribute : Guard::Style, ctx,
                   out, i);
    }
    return e == npos ? npos : end;
  }
  if (tag.keepsWhiteSpace) {
    size_t end = MatchingEnd(text, name, i, sjis);
    if (end == n) {
      Add(out, i, KeepToEnd(text, i));
      return npos;
    }
    Add(out, i, end);
    return end;
  }
  return i;
}

// Reads the items from `pos` (in text, outside any tag) on exactly until one ends at or after
// `until`; returns where the text goes on, n when it ended.
size_t ReadExactly(std::string_view text, size_t pos, size_t until, const trimora::TextCtx& ctx,
                   std::vector<Range>& out) {
  const size_t n = text.size();
  while (pos < until) {
    const size_t lt = NextOf(text.data(), pos, n, '<');
    if (lt >= n) return n;
    pos = ReadItem(text, lt, ctx, out);
    if (pos == npos) return n;
  }
  return pos;
}

// Bit k set when byte k of the 64 at p is "<", a double quote or an apostrophe.
inline uint64_t Structure(const char* p) {
  using namespace blocks16;
  const Block lt = Splat('<'), dq = Splat('"'), sq = Splat('\'');
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    const Block v = Load(p + 16 * k);
    bits |= static_cast<uint64_t>(Bits(Or(Eq(v, lt), Or(Eq(v, dq), Eq(v, sq))))) << (16 * k);
  }
  return bits;
}

// Whether the attribute whose "=" stands at `eq` is a style attribute (read exactly: its
// strings and its white-space property matter).
bool IsStyleBefore(const char* d, size_t eq, size_t floor) {
  size_t j = eq;
  while (j > floor && IsWs(static_cast<unsigned char>(d[j - 1]))) --j;
  if (j < floor + 5) return false;
  for (int k = 0; k < 5; ++k)
    if ((d[j - 5 + k] | 0x20) != "style"[k]) return false;
  return j == floor + 5 || IsWs(static_cast<unsigned char>(d[j - 6])) || d[j - 6] == '"' ||
         d[j - 6] == '\'' || d[j - 6] == '<' || d[j - 6] == '/';
}

// Whether the "<" at p opens an item that the quick look leaves to the exact reading: a
// comment or an element whose content is read apart. Three letters decide; a longer name that
// shares them is read exactly too.
bool OpensSpecial(const char* p) {
  switch (p[1] | 0x20) {
    case '!':
    case 'p':
    case 't':
    case 'l':
    case 'x':
    case 's': break;
    default: return false;
  }
  uint32_t w;
  std::memcpy(&w, p + 1, 4);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  if ((w & 0xFFFFFF) == ('!' | '-' << 8 | '-' << 16)) return true;
  const uint32_t k = (w | 0x202020) & 0xFFFFFF;
  auto tri = [](char a, char b, char c) {
    return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16;
  };
  return k == tri('p', 'r', 'e') || k == tri('p', 'l', 'a') || k == tri('t', 'e', 'x') ||
         k == tri('l', 'i', 's') || k == tri('x', 'm', 'p') || k == tri('s', 'c', 'r') ||
         k == tri('s', 't', 'y');
}

}  // namespace

std::vector<Range> PageStretches(std::string_view text, const trimora::TextCtx& ctx, bool exact) {
  std::vector<Range> out;
  const size_t n = text.size();
  const char* d = text.data();
  if (exact) {
    ReadExactly(text, 0, n, ctx, out);
    return out;
  }
  // A quick look at the bytes that matter, 64 at a time: each "<" that may open an item read
  // apart (a comment, a preformatted, script or style element), and each quote that opens an
  // attribute value (after "="). A value that holds nothing to set aside is stepped over;
  // anything else is read exactly, from the "<" before it, so the look itself adds nothing.
  size_t pos = 0;
  size_t read = 0;  // the text before this was read exactly, or holds no tag read exactly
  // A place before `at` outside any tag from which the exact reading can start: just after the
  // last ">" before it. Since `read`, no value looked at holds a ">" and every comment and
  // element read apart was read exactly, so that ">" ends a tag or is text.
  auto outsideTags = [&](size_t at) {
    const size_t g = at == 0 ? npos : text.rfind('>', at - 1);
    return g == npos || g < read ? read : g + 1;
  };
  while (pos < n) {
    if (n - pos < 64 + 4) {  // OpensSpecial reads four bytes past a "<"
      ReadExactly(text, outsideTags(pos), n, ctx, out);
      break;
    }
    uint64_t m = Structure(d + pos);
    size_t next = pos + 64;
    while (m != 0) {
      const size_t at = pos + static_cast<size_t>(std::countr_zero(m));
      m &= m - 1;
      if (d[at] == '<') {
        if (!OpensSpecial(d + at)) continue;
        // A "<" inside a tag opens nothing: read from outside the tags.
        next = read = ReadExactly(text, outsideTags(at), at + 1, ctx, out);
        break;
      }
      size_t k = at;
      while (k > 0 && IsWs(static_cast<unsigned char>(d[k - 1]))) --k;
      if (k == 0 || d[k - 1] != '=') continue;
      // The closing quote is usually the next byte of the three.
      const size_t following = m != 0 ? pos + static_cast<size_t>(std::countr_zero(m)) : n;
      const size_t close =
          following < n && d[following] == d[at] ? following : NextOf(d, at + 1, n, d[at]);
      if (close < n && !IsStyleBefore(d, k - 1, read) &&
          !Holds(text.substr(at + 1, close - at - 1), Guard::Attribute, n - at - 1)) {
        if (close >= pos + 64) {
          next = close + 1;
          break;
        }
        m &= ~uint64_t{0} << (close - pos) << 1;
        continue;
      }
      next = ReadExactly(text, outsideTags(at), close < n ? close + 1 : n, ctx, out);
      read = next;
      break;
    }
    pos = next;
  }
  return out;
}

void Aside::UseSingleBytes(trimora::TextCtx& ctx) {
  numbered_ = false;
  open_ = close_ = static_cast<char>(jsscan::kStandIn);
  ctx.mark = jsscan::kStandIn;
}

bool Aside::Take(std::string& text, const std::vector<Range>& ranges, trimora::TextCtx& ctx) {
  bytes_.clear();
  ends_.clear();
  numbered_ = true;
  if (ranges.empty()) return true;
  static constexpr char kPairs[][2] = {{2, 3},   {4, 5},   {6, 14},  {15, 16},
                                       {17, 18}, {19, 20}, {21, 22}, {23, 24}};
  bool free = false;
  for (const auto& p : kPairs) {
    if (!std::memchr(text.data(), p[0], text.size()) &&
        !std::memchr(text.data(), p[1], text.size())) {
      open_ = p[0];
      close_ = p[1];
      free = true;
      break;
    }
  }
  if (!free) return false;
  ctx.mark = static_cast<unsigned char>(close_);
  std::string out;
  out.reserve(text.size() + 4 * ranges.size());
  size_t from = 0;
  for (const Range& r : ranges) {
    out.append(text, from, r.start - from);
    bytes_.append(text, r.start, r.end - r.start);
    char digits[24];
    size_t len = 0;
    for (size_t v = ends_.size(); len == 0 || v > 0; v /= 10)
      digits[len++] = static_cast<char>('0' + v % 10);
    ends_.push_back(bytes_.size());
    out.push_back(open_);
    while (len > 0) out.push_back(digits[--len]);
    out.push_back(close_);
    from = r.end;
  }
  out.append(text, from, text.size() - from);
  text.swap(out);
  return true;
}

void Aside::Restore(std::string& text) const {
  if (ends_.empty()) return;
  if (!numbered_) return RestoreInPlace(text);
  const char* d = text.data();
  const size_t n = text.size();
  std::string out;
  out.reserve(n + bytes_.size());
  size_t from = 0;
  for (const void* hit = std::memchr(d, open_, n); hit;
       hit = from < n ? std::memchr(d + from, open_, n - from) : nullptr) {
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - d);
    out.append(d + from, at - from);
    size_t index = 0;
    size_t j = at + 1;
    while (j < n && d[j] >= '0' && d[j] <= '9')
      index = index * 10 + static_cast<size_t>(d[j++] - '0');
    if (j >= n || d[j] != close_ || j == at + 1 || index >= ends_.size()) {
      out.push_back(d[at]);  // not a stand-in of ours
      from = at + 1;
      continue;
    }
    const size_t start = index == 0 ? 0 : ends_[index - 1];
    out.append(bytes_, start, ends_[index] - start);
    from = j + 1;
  }
  out.append(d + from, n - from);
  text.swap(out);
}

void Aside::RestoreInPlace(std::string& text) const {
  // The stand-ins, in order; then the text grows to its final size and is filled from the
  // back, each stretch moved once.
  std::vector<size_t> at;
  at.reserve(ends_.size());
  const char* d = text.data();
  const size_t n = text.size();
  for (const void* hit = std::memchr(d, close_, n); hit;) {
    const size_t k = static_cast<size_t>(static_cast<const char*>(hit) - d);
    at.push_back(k);
    hit = k + 1 < n ? std::memchr(d + k + 1, close_, n - k - 1) : nullptr;
  }
  if (at.size() != ends_.size()) throw LostStandIn();
  const size_t grown = n - at.size() + bytes_.size();
  text.resize(grown);
  char* t = text.data();
  size_t w = grown;  // bytes from w on are final
  size_t r = n;      // bytes before r are still to move
  for (size_t i = at.size(); i-- > 0;) {
    const size_t tail = r - (at[i] + 1);
    w -= tail;
    std::memmove(t + w, t + at[i] + 1, tail);
    const size_t start = i == 0 ? 0 : ends_[i - 1];
    const size_t len = ends_[i] - start;
    w -= len;
    std::memcpy(t + w, bytes_.data() + start, len);
    r = at[i];
  }
}

}  // namespace Shield
