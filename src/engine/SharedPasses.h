// The passes every file kind shares: line endings, the line filter, tabs, runs of blanks,
// empty lines, tag joins and a leading line ending.
//
// They look only at bytes below 0x40 (blanks, tabs, CR, LF, "<", ">", "!", "-", "/") and at
// ASCII letters of the include markers. No byte below 0x40 is ever the second byte of a
// Shift_JIS character, so they need not know the text's encoding. Each returns without
// touching the text when it has nothing to do.
#pragma once

#include "engine/TextCtx.h"

#include <cstring>
#include <string>
#include <string_view>

namespace Shared {

// The line ending of a text: decided by its first line break; LF when it has none.
//   "a\r\nb\nc" -> "\r\n"      "a\rb" -> "\r"      "abc" -> "\n"
std::string GetLineEnding(std::string_view text);

// Every line break (CR LF, a lone CR, a lone LF) becomes `b`.   ("a\r\nb\nc", "\n") -> "a\nb\nc"
void NormalizeLineEndings(std::string& text, std::string_view b);

// The line filter under "Remove Empty Lines". The text (with `b` breaks only) is cut into
// lines at `b`; empty lines go; in a script a line starting with "//" goes. From a line holding
// a Brixel include marker ("<!-- bxinclude", "<!-- End include") the marker comments are cut
// out, each through the first "-->" after it on the line (or to the line's end), and the line
// goes only when nothing but blanks and tabs remain. Every kept line ends with `b`, the last
// one included.   ("a\n\nb <!-- End include --> c", "\n") -> "a\nb  c\n"
void FilterLines(std::string& text, const trimora::TextCtx& ctx, bool script);

// "Remove TAB": every tab becomes a blank, then one sweep of "   " -> " ".
//   "\t\t\t\t" -> "  "
void ReplaceTabs(std::string& text);

// "Remove Double Space": ten sweeps of "  " -> " ". A run of n blanks ends as ceil(n / 1024)
// blanks.   "a     b" -> "a b"
void CollapseBlankRuns(std::string& text);

// The two passes above in one, as they stand next to each other in the sequence: each maximal
// run of blanks is rewritten once.   ("a \t  b", true, true) -> "a b"
void CollapseBlanks(std::string& text, bool tabs, bool doubles);

// One sweep of `b b` -> `b`.   ("a\n\n\nb", "\n") -> "a\n\nb"
void CollapseEmptyLines(std::string& text, std::string_view b);

// Whether the blank between `before` (ending with ">") and `after` (starting with "<") may go.
using SilentTest = bool (*)(std::string_view before, std::string_view after);

// Ten sweeps of "> <" -> "><", each blank kept where `silent` says no.
//   "<a> <b> <c>" -> "<a><b><c>";  "<a>  <b>" stays
void JoinTags(std::string& text, SilentTest silent = nullptr);

// Joins the lines of d[r, to) into d[w, ...), in place (w <= r; both move on): each run of
// white space holding a line break (with the blanks and tabs before it, down to `floor`) goes
// where drop(before, after) says so, `before` being the result so far and `after` the text
// from the run's end to `size`, and becomes one blank elsewhere.
template <typename Drop>
void JoinLineRuns(char* d, size_t size, size_t& w, size_t& r, size_t to, size_t floor, Drop drop) {
  while (r < to) {
    size_t k = r;
    while (k < to && d[k] != '\n' && d[k] != '\r') ++k;
    if (w != r) std::memmove(d + w, d + r, k - r);
    w += k - r;
    r = k;
    if (k == to) break;
    while (w > floor && (d[w - 1] == ' ' || d[w - 1] == '\t')) --w;
    while (r < to && (d[r] == ' ' || d[r] == '\t' || d[r] == '\n' || d[r] == '\r')) ++r;
    if (!drop(std::string_view(d, w), std::string_view(d + r, size - r))) d[w++] = ' ';
  }
}

// A text starting with a one-byte line ending `b` loses that first byte.
void RemoveLeadingLineEnding(std::string& text, std::string_view b);

}  // namespace Shared
