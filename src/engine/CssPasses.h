// Tightening of CSS punctuation in style sheets and in the first style block of a page, by
// fixed replace-all sweeps around ":" ";" "{" "}"; the literals of the text are set aside
// before they run. The inline style attributes are StripCode::OptimizeInlineStyle.
#pragma once

#include "engine/TextCtx.h"

#include <string>

namespace Css {

// Tightens the block from the first "<style" (when it stands after the fifth character) up
// to the first "</style", its own tag included: ": " ";" "; " and the line ending b after
// "{" and ";" and before "{". Without a "</style" after the "<style" the page stays as it is.
//   "<html><style>p { x: y; }</style>" -> "<html><style>p { x:y;}</style>"
std::string OptimizeFirstStyleBlock(std::string page, const trimora::TextCtx& ctx);

// Tightens a whole style sheet: blanks after ":" and around ";" "{" "}" (one each per sweep),
// b after "{" and ";" and before "{"; `trimLineBreaks` also joins the lines (JoinLines).
//   "a { color : red ; }" -> "a{color :red;}"
std::string OptimizeStyleSheet(std::string text, const trimora::TextCtx& ctx, bool trimLineBreaks);

// Removes every CR and LF: a run of white space holding a line break goes next to
// punctuation that cannot join with a neighbour ("{" "}" ";" "," ">" on either side, ":" "("
// before it, ")" "!" after it) and becomes one blank elsewhere, so that "0\nauto" stays two
// values and ".a\n.b" two selectors. The text's literals are set aside beforehand.
//   "a {\n  margin: 0\n    auto;\n}\n" -> "a {margin: 0 auto;}"
void JoinLines(std::string& text);

}  // namespace Css
