// White space that renders: literals, preformatted content, attribute values and the blanks
// between inline elements come through the per-file sequence as they were.
#include "engine/Optimizer.h"
#include "engine/Shield.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using trimora::FileKind;

// One row of a table test: `what` names the row in the failure trace, `kind` picks how `in` is
// read, and `out` is the exact text expected back.
struct Case {
  const char* what;
  FileKind kind;
  std::string in;
  std::string out;
};

// Only the line-break trimming for HTML and CSS changes between the two tables; every other option
// keeps its default. The clock is pinned to a fixed moment so that any output depending on the
// time is the same on every run.
trimora::OptimizeEnv Env(bool lineBreaks) {
  trimora::OptimizeEnv env;  // the default options: tabs, double spaces, empty lines, comments
  env.opts.TrimLineBreaksHTML = lineBreaks;
  env.opts.TrimLineBreaksCSS = lineBreaks;
  env.now = QDateTime(QDate(2012, 3, 7), QTime(9, 5, 41));
  return env;
}

// Only the `text` of the result is compared, and the whole string must match. The scoped trace
// puts the row's `what` into any failure message, so a bad row can be found in the table.
void Expect(const Case& c, bool lineBreaks) {
  SCOPED_TRACE(c.what);
  EXPECT_EQ(trimora::OptimizeText(c.in, c.kind, false, Env(lineBreaks)).text, c.out);
}

// Shared page opening. With line breaks kept it comes back unchanged; with line breaks trimmed the
// breaks after `<html>` and `<body>` go and only the one after the doctype stays.
const std::string kHead = "<!DOCTYPE html>\n<html>\n<body>\n";

// Outside the protected stretches the default options collapse runs of blanks and drop empty
// lines. For example `">   <p   class"` becomes `"> <p class"`, and in the inline script `"\n\n\n
// f( 1,   2 );"` becomes `"\n f( 1, 2 );"`. Everything a browser or script would show keeps its
// exact bytes.
TEST(WhiteSpaceThatRenders, DefaultOptions) {
  const Case cases[] = {
      {"pre with tabs and blank lines", FileKind::Html,
       kHead + "<pre>\n\tint  x;\n\n\n   y\n</pre>\n\n<PRE class=\"c\">a\t b</PRE>\n",
       kHead + "<pre>\n\tint  x;\n\n\n   y\n</pre>\n<PRE class=\"c\">a\t b</PRE>\n"},
      {"textarea, listing, xmp", FileKind::Html,
       kHead + "<textarea name=t>Thu Oct  6\n\nx</textarea>\n<listing>a  b</listing><xmp>\t<b>  "
               "</b></xmp>\n",
       kHead + "<textarea name=t>Thu Oct  6\n\nx</textarea>\n<listing>a  b</listing><xmp>\t<b>  "
               "</b></xmp>\n"},
      {"plaintext to the end", FileKind::Html, kHead + "<plaintext>a  b\n\n  c\n",
       kHead + "<plaintext>a  b\n\n  c\n"},
      {"attribute values", FileKind::Html,
       kHead + "<input value=\"two  spaces\" title='a\tb' data-x=\"<b> <i>\">   <p   class=\"a "
               "b\">x</p>\n",
       kHead + "<input value=\"two  spaces\" title='a\tb' data-x=\"<b> <i>\"> <p class=\"a "
               "b\">x</p>\n"},
      {"blank between inline elements", FileKind::Html, kHead + "<b>Name:</b> <i>Ada</i>\n",
       kHead + "<b>Name:</b> <i>Ada</i>\n"},
      {"inline-block menu", FileKind::Html, kHead + "<ul><li>a</li> <li>b</li></ul>\n",
       kHead + "<ul><li>a</li> <li>b</li></ul>\n"},
      {"blanks inside a table and a select list go, around them they stay", FileKind::Html,
       kHead + "<table> <tr> <td>1</td> <td>2</td> </tr> </table> <table></table> <select> "
               "<option>a</option> </select> <select></select>\n",
       kHead + "<table><tr><td>1</td><td>2</td></tr></table> <table></table> "
               "<select><option>a</option></select> <select></select>\n"},
      {"a script or comment between two words keeps its blanks", FileKind::Html,
       kHead + "<b>word</b> <script>f()</script> <i>next</i> <meta itemprop=x> <span>1</span>\n",
       kHead + "<b>word</b> <script>f()</script> <i>next</i> <meta itemprop=x> <span>1</span>\n"},
      {"blanks between head tags and scripts go", FileKind::Html,
       "<html> <head> <meta charset=utf-8> <link rel=x> <title>T</title> </head> <body> "
       "<script></script> <script></script> </body> </html>\n",
       "<html><head><meta charset=utf-8><link "
       "rel=x><title>T</title></head><body><script></script><script></script></body></html>\n"},
      {"white-space: pre-wrap in a style attribute", FileKind::Html,
       kHead +
           "<div style=\"white-space: pre-wrap\">  a   <div>  b  </div>  </div>  <p>c   d</p>\n",
       kHead + "<div style=\"white-space:pre-wrap\">  a   <div>  b  </div>  </div> <p>c d</p>\n"},
      {"inline script literals", FileKind::Html,
       kHead +
           "<script>\nvar r = /  /g, s = \"  \", t = `a\n\n  b`;\n\n\n  f( 1,   2 );\n</script>\n",
       kHead + "<script>\nvar r = /  /g, s = \"  \", t = `a\n\n  b`;\n f( 1, 2 );\n</script>\n"},
      {"a script of another type keeps its text", FileKind::Html,
       kHead + "<script type=\"text/x-template\">\n  <p>  a  </p>\n\n</script>\n",
       kHead + "<script type=\"text/x-template\">\n  <p>  a  </p>\n\n</script>\n"},
      {"style block and attribute strings", FileKind::Html,
       kHead + "<style>\np::after { content: \"a  b: c\"; color: red; }\n</style>\n<p "
               "style=\"font-family: 'Open  Sans'; color : red\">x</p>\n",
       kHead + "<style>\np::after { content:\"a  b: c\";color:red;}\n</style>\n<p "
               "style=\"font-family:'Open  Sans';color:red\">x</p>\n"},
      {"script file", FileKind::Script,
       "var r = /  /;\nx.join(\"  \");\nJSON.stringify(o, null, \"    \");\nvar t = `\n  a\n\n  "
       "b`;\n\n\t\tif (a)  b();\n",
       "var r = /  /;\nx.join(\"  \");\nJSON.stringify(o, null, \"    \");\nvar t = `\n  a\n\n  "
       "b`;\n if (a) b();\n"},
      {"script with an unterminated string keeps the rest", FileKind::Script,
       "a  =  1;\nb = \"x  \n\n  c  =  2;\n", "a = 1;\nb = \"x  \n\n  c  =  2;\n"},
      {"script holding the stand-in byte", FileKind::Script,
       "a  =  \"  \";\nb = '\x01  x';\nc  =  '  ';\n",
       "a = \"  \";\nb = '\x01  x';\nc  =  '  ';\n"},
      {"a comment line ended by U+2028 goes whole", FileKind::Script,
       "// c \xE2\x80\xA8 s = '  ';\nt  =  '  ';\n", "t = '  ';\n"},
      {"an unterminated literal on a comment line ended by U+2028", FileKind::Script,
       "// c \xE2\x80\xA8 `t;\nu  =  1;\n", "u  =  1;\n"},
      {"stand-in byte inside a comment", FileKind::Script, "a  =  \"  \"; // \x01\nb  =  '  ';\n",
       "a = \"  \"; // \x01\nb = '  ';\n"},
      {"script with an include marker", FileKind::Script,
       "s  =  \"<!-- End  x -->  a\";\n// <!-- bxinclude y -->\nt = '  ';\n",
       "s = \"<!-- End  x -->  a\";\nt = '  ';\n"},
      {"style sheet", FileKind::Css,
       "a::after {\n  content: \"a  b: c\";\n  font-family: 'x  y';\n}\n",
       "a::after{content:\"a  b: c\";font-family:'x  y';}\n"},
      {"style sheet // line joined to the next by a comment", FileKind::Css,
       "a{}\n///*\n*/\" \nb  {}\n", "a{}\nb{}\n"},
      {"style sheet // line with a string", FileKind::Css,
       "a { color: red; }\n// b { content: \"  \" }\nc { content: \"  \" }\n",
       "a{color:red;}\nc{content:\"  \"}\n"},
  };
  // Every row here is run with line-break trimming off.
  for (const Case& c : cases) Expect(c, false);
}

// With line-break trimming on, the final newline goes too, and a break inside running text, a CSS
// value or a selector becomes one blank rather than nothing: `"0\n    auto"` gives `"0 auto"` and
// `".a\n.b"` gives `".a .b"`. Pre, textarea and script bodies keep their breaks.
TEST(WhiteSpaceThatRenders, LineBreakOptions) {
  const Case cases[] = {
      {"wrapped paragraph", FileKind::Html,
       kHead + "<p>a long\nsentence and\n  <a>a link</a>\n<a>another</a></p>\n</body>\n</html>\n",
       "<!DOCTYPE html>\n<html><body><p>a long sentence and <a>a link</a> "
       "<a>another</a></p></body></html>"},
      {"pre keeps its lines", FileKind::Html,
       kHead + "<pre>\n  a\n\n  b\n</pre>\n<textarea>x\n\ny</textarea>\n",
       "<!DOCTYPE html>\n<html><body><pre>\n  a\n\n  b\n</pre> <textarea>x\n\ny</textarea>"},
      {"script keeps its lines", FileKind::Html,
       kHead + "<script>\nvar a = 1 // x\nf()\n</script>\n",
       "<!DOCTYPE html>\n<html><body><script>\nvar a = 1 // x\nf()\n</script>"},
      {"style sheet values and selectors stay apart", FileKind::Css,
       "a {\n  margin: 0\n    auto;\n}\n.a\n.b, c {\n  transition: opacity .3s\n    ease;\n}\n",
       "a{margin:0 auto;}.a .b, c{transition:opacity .3s ease;}"},
  };
  // Every row here is run with line-break trimming on.
  for (const Case& c : cases) Expect(c, true);
}

TEST(WhiteSpaceThatRenders, SetAsideAndBack) {
  // Numbered stand-ins survive passes that drop some of them; the rest come back in place.
  trimora::TextCtx ctx;
  // The two quoted stretches are the half-open ranges [2, 8) for `'x  y'` and [11, 16) for
  // `'p\tq'`, quotes included.
  std::string text = "a 'x  y' b 'p\tq' c";
  Shield::Aside aside;
  // Take swaps each range for a single marker byte and reports success, so the double blank and
  // the tab are out of reach of later passes.
  ASSERT_TRUE(aside.Take(text, {{2, 8}, {11, 16}}, ctx));
  EXPECT_EQ(text.find("  "), std::string::npos);
  // The marked-up form is kept so a pass that loses one marker can be imitated on it below.
  const std::string taken = text;
  aside.Restore(text);
  EXPECT_EQ(text, "a 'x  y' b 'p\tq' c");
  // a pass that removed the first stand-in
  text = taken.substr(taken.find(" b"));
  // A marker that is gone is simply skipped; the one left is replaced by its own stretch, not by
  // the first one taken.
  aside.Restore(text);
  EXPECT_EQ(text, " b 'p\tq' c");
  // no control byte left for the stand-ins: nothing is set aside
  std::string full;
  // The string holds every byte from 1 to 31, so any marker Take could pick would clash with text
  // already there. Take must then report failure and leave the text byte for byte as it was.
  for (int c = 1; c < 32; ++c) full += static_cast<char>(c);
  std::string copy = full;
  EXPECT_FALSE(aside.Take(copy, {{0, 3}}, ctx));
  EXPECT_EQ(copy, full);
}

TEST(WhiteSpaceThatRenders, PageStretches) {
  trimora::TextCtx ctx;
  // Joins the text of each returned range in brackets, so one string shows both which stretches
  // were found and in what order.
  auto stretches = [&](const std::string& page) {
    std::string out;
    for (const auto& r : Shield::PageStretches(page, ctx))
      out += std::string("[") + page.substr(r.start, r.end - r.start) + "]";
    return out;
  };
  // An attribute value shows up only when it holds two blanks, a tab or a `>`. `"a b"`, with one
  // blank, is not returned.
  EXPECT_EQ(stretches("<p class=\"a b\" title=\"x  y\" alt='t\tu' data-v=\"1>0\">"),
            "[\"x  y\"]['t\tu'][\"1>0\"]");
  // A `<pre>` inside a comment opens nothing; only the real one after the comment does.
  EXPECT_EQ(stretches("<!-- <pre>  </pre> --><pre>a</pre>"), "[a]");
  // The closing tag is matched without regard to case, and an unclosed `<pre>` runs to the end of
  // the page.
  EXPECT_EQ(stretches("<textarea>x</TEXTAREA><pre>y"), "[x][y]");
  // The stretch ends at the `</span>` that closes the styled span, not at the first one, so nested
  // spans of the same name are counted.
  EXPECT_EQ(stretches("<span style=\"white-space:pre\">a<span>b</span>c</span>d"),
            "[a<span>b</span>c]");
  EXPECT_EQ(stretches("<p style=\"font: 'a b'\">"), "['a b']");
  // In a script only strings with two blanks or a `<` are returned; `'x y'` is left out.
  EXPECT_EQ(stretches("<script>var a = 'x  y', b = 'x y', c = '<';</script>"), "['x  y']['<']");
  // A script of a type other than JavaScript is protected as a whole body.
  EXPECT_EQ(stretches("<script type=text/template>a  b</script>"), "[a  b]");
  EXPECT_EQ(stretches("<style>a{content:'x y'}</style>"), "['x y']");
  // An attribute value without its closing quote runs to the end of the page.
  EXPECT_EQ(stretches("<a title=\"open"), "[\"open]");
}

}  // namespace

namespace {

// The fixed seed makes the 3000 pages the same on every run, so a failing page can be found again.
TEST(WhiteSpaceThatRenders, QuickLookFindsWhatTheExactReadingFinds) {
  // Pages put together from the pieces both readings care about, long enough for the quick
  // look's 64-byte steps, compared with the tag-by-tag reading.
  std::mt19937 rng(11);
  // clang-format off
  const std::vector<std::string> pieces = {
      "<p class=\"a b\">", "</p>", "<a href=\"x\" title=\"two  spaces\">", "<b>", " ", "  ", "\n", "\t",
      "text", "\"", "'", ">", "<", "<!-- c -->", "<!--", "-->", "<pre>", "</pre>", "<textarea>", "</TEXTAREA>",
      "<script>var s = 'a  b';</script>", "<script>", "</script>", "<style>a{content:'x y'}</style>",
      "<div style=\"white-space: pre\">", "</div>", "<span style=\"font: 'a b'\">", "=\"", "<img alt='x\ty'>",
      "<input value=\"a\nb\">", "<!DOCTYPE html>", "</b>", "<x-y z=\"1>0\">", "<plaintext>", "<xmp>", "e-s",
      "white-space", "<li>", std::string(70, 'x'), std::string(64, ' ')};
  // clang-format on
  const trimora::TextCtx ctx;
  for (int i = 0; i < 3000; ++i) {
    std::string page;
    // Each page is 1 to 60 pieces long. The 70-byte and 64-byte pieces push tags and quotes across
    // the quick look's step boundaries.
    const int count = 1 + static_cast<int>(rng() % 60);
    for (int k = 0; k < count; ++k) page += pieces[rng() % pieces.size()];
    const auto quick = Shield::PageStretches(page, ctx);
    // The third argument set to true asks for the tag-by-tag reading that the quick look is
    // checked against.
    const auto exact = Shield::PageStretches(page, ctx, true);
    // Prints the ranges as "start-end" pairs, so a mismatch shows both lists in full next to the
    // page that caused it.
    auto show = [&](const std::vector<Shield::Range>& rs) {
      std::string o;
      for (const auto& r : rs) o += std::to_string(r.start) + "-" + std::to_string(r.end) + " ";
      return o;
    };
    ASSERT_EQ(show(quick), show(exact)) << page;
    for (size_t k = 0; k < quick.size(); ++k) {
      ASSERT_EQ(quick[k].start, exact[k].start) << page;
      ASSERT_EQ(quick[k].end, exact[k].end) << page;
    }
  }
}

}  // namespace
