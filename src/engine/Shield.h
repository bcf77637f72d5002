// The stretches of a text whose white space means something: the literals of scripts and style
// sheets, the content of preformatted elements, attribute values. They are set aside before
// the white-space passes run and put back, byte for byte, before the text is written.
//
// A stretch set aside leaves a stand-in in the text: an opening byte, its number in decimal
// and a closing byte, both bytes control characters that the text does not hold. No pass
// changes such bytes or digits, none reads them as blank, line break or tag, and the script
// lexer reads a stand-in as a literal. A pass that removes a stand-in (a whole line with an
// include marker, say) removes the stretch with it, as it would have removed the stretch.
#pragma once

#include "engine/Guard.h"
#include "engine/TextCtx.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Shield {

struct Range {
  size_t start;
  size_t end;
};

// The literals of a script (`css` false) or a style sheet that hold a byte `guard` names, and
// from a literal or comment the lexer cannot finish on, the rest of the text (without a final
// line ending when `whole`: the text is a whole file). Positions are offset by `offset` and
// added to `out` in text order.
//   ("a = 'x  y' + 'z';", false, Script) -> [4, 10)
void CodeLiterals(std::string_view text, bool css, Guard guard, const trimora::TextCtx& ctx,
                  std::vector<Range>& out, size_t offset = 0, bool whole = false);

// Where a stretch from `from` to the end of the text ends when it is set aside: before the
// text's final line ending, which the line filter looks for.
size_t KeepToEnd(std::string_view text, size_t from);

// The stretches of a page that no white-space pass may change, in text order:
//  - the content of pre, textarea, listing and xmp elements (to the matching end tag, or to
//    the end of the text), and everything after a plaintext tag;
//  - the content of an element whose own style attribute sets white-space to pre, pre-wrap,
//    pre-line or break-spaces (to its matching end tag);
//  - quoted attribute values that hold a tab, line break, "<", ">" or two blanks in a row,
//    quotes included; of a style attribute only the strings inside the value;
//  - the literals of script blocks and style blocks; the whole content of a script block
//    whose type is not a script or JSON.
// Comments, declarations and end tags are stepped over. `exact` reads every tag one by one
// instead of looking at most of them 64 bytes at a time (the same stretches, more slowly).
std::vector<Range> PageStretches(std::string_view text, const trimora::TextCtx& ctx,
                                 bool exact = false);

// A single-byte stand-in that did not come back exactly once.
struct LostStandIn : std::runtime_error {
  LostStandIn() : std::runtime_error("a literal set aside did not come back once") {}
};

// The stretches taken out of one text.
//
// Two forms of stand-in: numbered ones (Take), for texts in which a pass may remove a stand-in,
// and single bytes (Keep), put back in their order, where no pass removes anything but blanks
// and line breaks.
class Aside {
 public:
  // Single-byte stand-ins are jsscan::kStandIn, at which the lexer stops: the caller sets
  // aside everything from a stop on, so the text keeps no such byte of its own.
  void UseSingleBytes(trimora::TextCtx& ctx);

  // Replaces each of `ranges` (sorted, disjoint) by a numbered stand-in, whose bytes are
  // chosen among control bytes that the text does not hold (and the lexer reads); false, with
  // the text untouched, when it holds them all.
  bool Take(std::string& text, const std::vector<Range>& ranges, trimora::TextCtx& ctx);

  // Sets `bytes` aside for a single-byte stand-in, Mark(), that the caller puts in its place.
  void Keep(std::string_view bytes) {
    bytes_.append(bytes);
    ends_.push_back(bytes_.size());
  }
  char Mark() const { return close_; }

  // Puts every stretch back in place of its stand-in. Throws when a single-byte stand-in went
  // missing (the text would come out wrong).
  void Restore(std::string& text) const;

  bool Empty() const { return ends_.empty(); }

 private:
  void RestoreInPlace(std::string& text) const;

  std::string bytes_;         // the stretches one after the other
  std::vector<size_t> ends_;  // where each ends in bytes_
  char open_ = 0;
  char close_ = 0;
  bool numbered_ = false;
};

}  // namespace Shield
