// Which bytes make a literal worth setting aside before the white-space passes run: those
// that some pass of the file's kind could change in it.
#pragma once

#include "engine/Blocks16.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Shield {

enum class Guard : unsigned char {
  Script,     // script files: tabs, line breaks, "<", two blanks in a row
  Style,      // style sheets and style in pages: any blank, tab, line break, "<" or ">"
  Attribute,  // attribute values and scripts in pages: tabs, line breaks, "<", ">", two
              // blanks in a row, "=\"" (a style attribute spelled inside)
};

// The guards that name byte c on its own: bit 0 Script, bit 1 Style, bit 2 Attribute.
inline unsigned GuardBits(unsigned char c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\r':
    case '<': return 7;
    case '>': return 6;
    case ' ': return 2;
    default: return 0;
  }
}

// Whether `s` holds a byte (or pair) that `guard` names. `readable` bytes from s.data() on may
// be read (at least s.size()): a short text is then looked at in one block.
inline bool Holds(std::string_view s, Guard guard, size_t readable) {
  const unsigned char bit = guard == Guard::Script ? 1 : guard == Guard::Style ? 2 : 4;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  const bool pairs = guard != Guard::Style;
  size_t i = 0;
  {
    using namespace blocks16;
    const Block tab = Splat('\t'), lf = Splat('\n'), cr = Splat('\r'), lt = Splat('<'),
                gt = Splat('>');
    const Block blank = Splat(' '), eq = Splat('='), quote = Splat('"');
    // Bit k of the result for byte i + k; the pairs look one byte ahead.
    auto block = [&](const char* q) {
      const Block v = Load(q), next = Load(q + 1);
      Block m = Or(Or(Eq(v, tab), Eq(v, lf)), Or(Eq(v, cr), Eq(v, lt)));
      if (guard != Guard::Script) m = Or(m, Eq(v, gt));
      if (guard == Guard::Style) {
        m = Or(m, Eq(v, blank));
      } else {
        m = Or(m, And(Eq(v, blank), Eq(next, blank)));
        if (guard == Guard::Attribute) m = Or(m, And(Eq(v, eq), Eq(next, quote)));
      }
      return Bits(m);
    };
    // A short text in one block when the bytes after it may be read; a pair that reaches past
    // the end is cut off by the mask of its first byte's bit below n - 1.
    if (n < 16 && readable >= 17) {
      const uint32_t bits = block(s.data());
      const uint32_t single = bits & ((1u << n) - 1);
      if (single == 0) return false;
      // A hit at the last byte counts only when it is a byte on its own, not the first of a pair.
      if ((single & ((1u << (n - 1)) - 1)) != 0) return true;
      return (GuardBits(p[n - 1]) & bit) != 0;
    }
    for (; i + 17 <= n; i += 16) {
      if (block(s.data() + i) != 0) return true;
    }
  }
  for (; i < n; ++i) {
    if (GuardBits(p[i]) & bit) return true;
    if (pairs && i + 1 < n) {
      if (p[i] == ' ' && p[i + 1] == ' ') return true;
      if (guard == Guard::Attribute && p[i] == '=' && p[i + 1] == '"') return true;
    }
  }
  return false;
}

}  // namespace Shield
