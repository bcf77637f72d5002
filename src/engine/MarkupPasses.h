// Passes over markup: Brixel include comments, comments of the page body, page line breaks.
// Each takes the whole text of one file and gives back the new text; a text with nothing to
// change comes back as it went in.
#pragma once

#include "engine/TextCtx.h"

#include <string>
#include <string_view>

namespace Markup {

// Removes every comment that begins "<!-- End" (closing include markers, and any other such
// comment), then every one that begins "<!-- bxinclude", each through the first "-->" after
// it; any file kind. A marker with no "-->" after it ends its sweep.
//   "<!-- bxinclude a --><b>x</b><!-- End include -->" -> "<b>x</b>"
std::string RemoveBrixelComments(std::string text, const trimora::TextCtx& ctx);

// Removes the "<!-- ... -->" comments from the first "<body" on (when it stands after the
// fifth character), sparing comments closed by "//-->" and everything inside
// "<script" ... "</script" blocks. An unclosed comment, or a script with no "</script",
// ends the pass.
//   "<html><body><!-- a -->x<script><!-- b --></script>" -> "<html><body>x<script><!-- b
//   --></script>"
std::string RemoveBodyComments(std::string text, const trimora::TextCtx& ctx);

// From the first "<html" on (when it stands after the tenth character), every run of white
// space holding a line break goes where it stands between two tags whose surroundings never
// render (see SilentBetween) and becomes one blank elsewhere; each "<script" through its
// "</script" (to the end when there is none) keeps its line breaks, so that a "//" comment
// cannot swallow the lines after it.
//   "<!DOCTYPE html>\n<html>\n<p>a long\nline</p>\n<script>//x\nf()</script>" ->
//   "<!DOCTYPE html>\n<html><p>a long line</p><script>//x\nf()</script>"
std::string RemoveLineBreaks(std::string text, const trimora::TextCtx& ctx);

// Whether white space between `before` (ending with the ">" of a tag) and `after` (starting
// with the "<" of a tag) can never render: next to html, head, body or title; between two tags
// that are not drawn (meta, link, base, style, script, template, comments, declarations);
// between two table-structure tags or two of select, option and optgroup, inside the table or
// the list (not after "</table>" or "</select>", not before "<table" or "<select").
bool SilentBetween(std::string_view before, std::string_view after);

// Whether an HTML-kind text is an XML document (a feed, a package file): it opens with an XML
// declaration and holds no "<html" tag.
bool IsXmlDocument(std::string_view text, bool sjis);

}  // namespace Markup
