// The shared passes and the per-file sequence driver.
//
// The fast passes are checked against the literal sweeps they replace, on hand-picked and on
// generated texts; the driver is checked step by step with options and inputs that keep the
// kind-specific passes out of the way.
#include "engine/Optimizer.h"
#include "engine/SharedPasses.h"
#include "engine/TextOps.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using trimora::FileKind;

// Escapes line ends and tabs so failure output shows which breaks a text holds; other bytes pass
// through as they are.
std::string Show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += static_cast<char>(c);
  }
  return out;
}

// ---- The literal forms ----------------------------------------------------------------------

std::string LiteralNormalize(const std::string& s, const std::string& b) {
  // A CR LF pair counts as one break and a lone CR or LF as one break each, and every break
  // becomes b. So "\n\r" is two breaks, giving "\r\n\r\n" for a CR LF ending.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The pair is tested first, so CR LF is not turned into two breaks.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      out += b;
      ++i;
    } else if (s[i] == '\r' || s[i] == '\n') {
      out += b;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Tabs become blanks, then one sweep turns "   " into " ". Four tabs give four blanks; the first
// three collapse to one and the fourth stays, leaving two.
std::string LiteralTabs(std::string s) {
  txt::ReplaceAll(s, "\t", " ");
  txt::ReplaceAll(s, "   ", " ");
  return s;
}

std::string LiteralDoubleSpaces(std::string s) {
  // Each sweep halves every run, rounding up, so ten sweeps leave ceil(n / 1024) blanks: 1025
  // gives 2.
  for (int i = 0; i < 10; ++i) txt::ReplaceAll(s, "  ", " ");
  return s;
}

std::string LiteralJoinTags(std::string s) {
  // Ten sweeps of "> <" to "><". In "> > < <" only the middle pair forms the pattern, so one join
  // happens.
  for (int i = 0; i < 10; ++i) txt::ReplaceAll(s, "> <", "><");
  return s;
}

std::string LiteralEmptyLines(std::string s, const std::string& b) {
  // A single sweep: four breaks in a row become two, as the pairs are replaced without rescanning.
  txt::ReplaceAll(s, b + b, b);
  return s;
}

// The line filter as its rules read, one line at a time, re-searching a line from its start
// after every marker removed.
std::string LiteralFilter(std::string s, const std::string& b, bool script) {
  // One sweep of doubled breaks comes first, then a split at b. The piece after the final break
  // becomes a line too, possibly empty.
  txt::ReplaceAll(s, b + b, b);
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(b, start);
    if (at == std::string::npos) {
      lines.push_back(s.substr(start));
      break;
    }
    lines.push_back(s.substr(start, at - start));
    start = at + b.size();
  }
  std::string out;
  for (std::string line : lines) {
    // A script line starting with "//" in its first column is emptied and so dropped below; an
    // indented one is kept.
    if (script && line.compare(0, 2, "//") == 0) line.clear();
    bool hadMarker = false;
    for (;;) {
      // The earlier of the two markers is cut first. txt::Find matches them in any case, as the
      // "END INCLUDE" case below shows.
      const size_t a = txt::Find(line, "<!-- bxinclude"), e = txt::Find(line, "<!-- End include");
      const size_t m = std::min(a, e);
      if (m == txt::npos) break;
      hadMarker = true;
      const size_t close = line.find("-->", m);
      // A marker is cut through its first "-->", or to the line's end if none follows. The search
      // then restarts at the line's start, so a marker joined by a cut is caught too.
      line.erase(m, close == std::string::npos ? std::string::npos : close + 3 - m);
    }
    if (line.empty()) continue;
    // A line of only blanks and tabs is kept, unless a marker was cut from it.
    if (hadMarker && line.find_first_not_of(" \t") == std::string::npos) continue;
    // Every kept line is followed by b, so a nonempty result always ends with a break.
    out += line + b;
  }
  return out;
}

std::string RandomText(std::mt19937& rng, const std::vector<std::string>& pieces, size_t count) {
  // Joins count pieces picked at random; the fixed seeds give the same generated texts on every
  // run.
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::string s;
  for (size_t i = 0; i < count; ++i) s += pieces[pick(rng)];
  return s;
}

// ---- Line endings ---------------------------------------------------------------------------

TEST(LineEndings, TheFirstBreakDecides) {
  // The first break in the text decides, with CR LF counted as one. A text without any break gets
  // LF, and "ab\n\r" stays LF because LF comes first.
  const struct {
    std::string in, b;
  } cases[] = {
      {"a\nb\r\nc", "\n"}, {"a\r\nb\nc", "\r\n"}, {"a\rb\r\nc", "\r"}, {"abc", "\n"},
      {"", "\n"},          {"x\r", "\r"},         {"\r\n", "\r\n"},    {"ab\n\r", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.in));
    EXPECT_EQ(Shared::GetLineEnding(c.in), c.b);
  }
}

TEST(LineEndings, EveryBreakBecomesTheFilesOwn) {
  const struct {
    std::string in, b, out;
  } cases[] = {
      {"a\r\nb\r\n", "\r\n", "a\r\nb\r\n"},  // one convention throughout: unchanged
      {"a\nb\r\nc\rd", "\n", "a\nb\nc\nd"},  // mixed, LF first
      {"a\r\nb\nc\r", "\r\n", "a\r\nb\r\nc\r\n"},
      {"a\rb\r\n\n", "\r", "a\rb\r\r"},
      {"\n\r", "\r\n", "\r\n\r\n"},  // LF then lone CR, no pair
      {"\r\r\n", "\n", "\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.in));
    std::string s = c.in;
    Shared::NormalizeLineEndings(s, c.b);
    EXPECT_EQ(Show(s), Show(c.out));
  }
  // Random texts of up to 59 pieces are each normalized to all three endings and compared with the
  // reference.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    const std::string in =
        RandomText(rng, {"a", "\r", "\n", "\r\n", "b", "\r\n\r\n", "bcdefgh"}, i % 60);
    for (const std::string b : {"\n", "\r", "\r\n"}) {
      std::string s = in;
      Shared::NormalizeLineEndings(s, b);
      ASSERT_EQ(Show(s), Show(LiteralNormalize(in, b))) << Show(in);
    }
  }
}

// ---- Blanks ---------------------------------------------------------------------------------

TEST(Blanks, TabsThenThreeBlanksToOneInOneSweep) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"\t\t\t\t", "  "},  // four tabs -> four blanks -> two
      {"a\tb", "a b"},      {"a   b", "a b"},    {"a    b", "a  b"},
      {"a      b", "a  b"},  // six: two sweeps' worth is not done, one sweep gives two
      {"a  b", "a  b"},     {" \t \t\t ", "  "},
  };
  // ReplaceTabs is the tab replacement plus a single three-blank sweep, so runs are not fully
  // collapsed.
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.in));
    std::string s = c.in;
    Shared::ReplaceTabs(s);
    EXPECT_EQ(s, c.out);
  }
}

TEST(Blanks, TenHalvingSweepsLeaveCeilOfRunOver1024) {
  // The cases straddle the points where the ceiling changes: 1024 leaves 1, 1025 leaves 2, 2049
  // leaves 3.
  for (size_t n : {1u, 2u, 3u, 1023u, 1024u, 1025u, 2048u, 2049u, 5000u}) {
    SCOPED_TRACE(n);
    std::string s = std::string("a") + std::string(n, ' ') + "b";
    Shared::CollapseBlankRuns(s);
    EXPECT_EQ(s, std::string("a") + std::string((n + 1023) / 1024, ' ') + "b");
    EXPECT_EQ(s, LiteralDoubleSpaces(std::string("a") + std::string(n, ' ') + "b"));
  }
  std::string tabs = "a\t\t  b";
  Shared::CollapseBlankRuns(tabs);  // tabs are no blanks for this pass
  EXPECT_EQ(tabs, "a\t\t b");
}

TEST(Blanks, OnePassEqualsTheLiteralSweeps) {
  std::mt19937 rng(11);
  // clang-format off
  const std::vector<std::string> pieces = {" ", " ", "  ", "\t", "a", "bc", "\n", std::string(40, ' '),
                                           std::string(1030, ' ')};
  // clang-format on
  for (int i = 0; i < 3000; ++i) {
    const std::string in = RandomText(rng, pieces, i % 50);
    for (int mode = 0; mode < 4; ++mode) {
      // Bit 1 selects the tab pass and bit 2 the double-space pass, so the four modes cover every
      // combination, with tabs before doubles as in the reference.
      const bool tabs = mode & 1, doubles = mode & 2;
      std::string fast = in;
      Shared::CollapseBlanks(fast, tabs, doubles);
      std::string slow = in;
      if (tabs) slow = LiteralTabs(slow);
      if (doubles) slow = LiteralDoubleSpaces(slow);
      ASSERT_EQ(Show(fast), Show(slow)) << Show(in) << " mode " << mode;
    }
    std::string t = in;
    Shared::ReplaceTabs(t);
    ASSERT_EQ(t, LiteralTabs(in));
    std::string d = in;
    Shared::CollapseBlankRuns(d);
    ASSERT_EQ(d, LiteralDoubleSpaces(in));
  }
}

// ---- Empty lines, tag joins, leading line ending --------------------------------------------

TEST(EmptyLines, OneSweepOfDoubleBreaks) {
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    const std::string in = RandomText(rng, {"a", "\n", "\r", "\r\n", "\n\n", "bcdefgh"}, i % 60);
    for (const std::string b : {"\n", "\r", "\r\n"}) {
      std::string s = in;
      Shared::CollapseEmptyLines(s, b);
      ASSERT_EQ(Show(s), Show(LiteralEmptyLines(in, b))) << Show(in);
    }
  }
  std::string s = "a\n\n\n\nb";
  Shared::CollapseEmptyLines(s, "\n");
  EXPECT_EQ(s, "a\n\nb");
}

TEST(TagJoins, OneSweepEqualsTen) {
  // Two blanks never join. Overlapping candidates such as ">< > <" join only where "> <" stands
  // whole.
  const struct {
    std::string in, out;
  } cases[] = {
      {"<a> <b> <c>", "<a><b><c>"}, {"<a>  <b>", "<a>  <b>"},  // two blanks stay
      {"> > < <", "> >< <"},        {">< > <", ">< ><"},      {"a > < b", "a >< b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string s = c.in;
    Shared::JoinTags(s);
    EXPECT_EQ(s, c.out);
    EXPECT_EQ(s, LiteralJoinTags(c.in));
  }
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; ++i) {
    const std::string in = RandomText(rng, {">", "<", " ", "> <", "a", "  "}, i % 40);
    std::string s = in;
    Shared::JoinTags(s);
    ASSERT_EQ(s, LiteralJoinTags(in)) << in;
  }
}

TEST(LeadingLineEnding, OnlyAOneByteEndingGoes) {
  // Only a lone LF or CR is removed, and only one of them. "\n\nabc" keeps a break, and a text
  // starting with CR LF is left as it is.
  const struct {
    std::string in, b, out;
  } cases[] = {
      {"\nabc", "\n", "abc"},         {"\n\nabc", "\n", "\nabc"}, {"\rabc", "\r", "abc"},
      {"\r\nabc", "\r\n", "\r\nabc"}, {"abc", "\n", "abc"},       {"", "\n", ""},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    Shared::RemoveLeadingLineEnding(s, c.b);
    EXPECT_EQ(Show(s), Show(c.out));
  }
}

// ---- The line filter ------------------------------------------------------------------------

std::string Filter(std::string s, const std::string& b, bool script = false) {
  // Runs FilterLines with only the line ending set in its context.
  trimora::TextCtx ctx;
  ctx.b = b;
  Shared::FilterLines(s, ctx, script);
  return s;
}

TEST(LineFilter, DropsEmptyLinesAndEndsEveryLine) {
  EXPECT_EQ(Filter("a\n\n\nb", "\n"), "a\nb\n");  // final line break added
  EXPECT_EQ(Filter("abc", "\n"), "abc\n");        // no break at all: LF added
  EXPECT_EQ(Filter("\n\na\n", "\n"), "a\n");
  EXPECT_EQ(Filter("a\r\n\r\nb\r\n", "\r\n"), "a\r\nb\r\n");
  EXPECT_EQ(Filter("a\rb", "\r"), "a\rb\r");
  // An empty text stays empty: its only line is empty and is dropped.
  EXPECT_EQ(Filter("", "\n"), "");
  EXPECT_EQ(Filter("  \n\t\n", "\n"), "  \n\t\n");  // blank lines are not empty
}

TEST(LineFilter, ScriptCommentLinesAtColumnOneOnly) {
  // Only the "//" line at column one goes. The tab-indented line is kept, and the last line gains
  // its break.
  EXPECT_EQ(Filter("a();\n// note\n\t// kept\nb();", "\n", true), "a();\n\t// kept\nb();\n");
  EXPECT_EQ(Filter("// first\na", "\n", true), "a\n");
  EXPECT_EQ(Filter("a\n// note\n", "\n", false), "a\n// note\n");  // pages and style sheets keep it
}

TEST(LineFilter, IncludeMarkersAreCutOutOfTheirLine) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"some text <!-- End include --> more\n", "some text  more\n"},
      {"<!-- bxinclude header -->\n<nav>\n<!-- End include -->\n", "<nav>\n"},
      {"\t<!-- END INCLUDE x -->  \n", ""},    // nothing but blanks left
      {"a <!-- bxinclude x\nb\n", "a \nb\n"},  // no "-->": to the line's end
      {"<!-- bxinclude a --><!-- End include b -->c\n", "c\n"},
      {"x<!-- bx<!-- End include -->include y -->z\n", "xz\n"},    // a marker joined by a cut
      {"a <!-- End include --> b -->\n", "a  b -->\n"},            // through the first "-->" only
      {"<!-- end navigation -->\n", "<!-- end navigation -->\n"},  // not an include marker
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.in));
    EXPECT_EQ(Show(Filter(c.in, "\n")), Show(c.out));
    EXPECT_EQ(Show(Filter(c.in, "\n")), Show(LiteralFilter(c.in, "\n", false)));
  }
}

TEST(LineFilter, OnePassEqualsTheLiteralRules) {
  std::mt19937 rng(13);
  // clang-format off
  const std::vector<std::string> pieces = {"a", " ", "\t", "//", "\n", "\n\n", "<!-- bxinclude", "<!-- End include",
                                           "<!-- bx", "include", "-->", "--", ">", "<!-- end INCLUDE"};
  // clang-format on
  for (int i = 0; i < 4000; ++i) {
    // The pieces include partial markers such as "<!-- bx" and "include", so cuts can build new
    // markers. Each text is also tried with CR LF and CR endings.
    const std::string in = RandomText(rng, pieces, i % 25);
    for (bool script : {false, true}) {
      ASSERT_EQ(Show(Filter(in, "\n", script)), Show(LiteralFilter(in, "\n", script))) << Show(in);
      for (const std::string b : {"\r\n", "\r"}) {
        std::string other = in;
        Shared::NormalizeLineEndings(other, b);
        ASSERT_EQ(Show(Filter(other, b, script)), Show(LiteralFilter(other, b, script)))
            << Show(in);
      }
    }
  }
}

TEST(LineFilter, LongTextsWithFewChanges) {
  // Long stretches between the lines that change, in every line ending.
  std::string page;
  for (int i = 0; i < 300; ++i)
    page += i % 97 == 0 ? "\n" : i % 89 == 0 ? "// c <!-- End include -->\n" : "line of text\n";
  page += "last";
  for (const std::string b : {"\n", "\r\n", "\r"}) {
    for (bool script : {false, true}) {
      std::string t = page;
      Shared::NormalizeLineEndings(t, b);
      ASSERT_EQ(Filter(t, b, script), LiteralFilter(t, b, script)) << Show(b) << script;
    }
  }
}

TEST(LineFilter, LongTextsWithoutMarkersEqualTheLiteralRules) {
  // Texts without include markers take a faster way; long lines and runs of every length.
  std::mt19937 rng(17);
  // clang-format off
  const std::vector<std::string> pieces = {"a", "bcdefghijklmnopqrstuvwxyz0123456789", " ", "/", "//", "\n",
                                           "\n\n", "\n//", "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"};
  // clang-format on
  for (int i = 0; i < 3000; ++i) {
    const std::string in = RandomText(rng, pieces, i % 60);
    for (bool script : {false, true}) {
      for (const std::string b : {"\n", "\r\n", "\r"}) {
        std::string t = in;
        Shared::NormalizeLineEndings(t, b);
        ASSERT_EQ(Show(Filter(t, b, script)), Show(LiteralFilter(t, b, script))) << Show(t);
      }
    }
  }
}

TEST(LineFilter, ManyMarkersOnOneLineStayLinear) {
  // 200,000 markers on one line: a re-search from the line's start after each cut would take
  // minutes.
  std::string line;
  // Each piece is 21 bytes, so the line is 4,200,000 bytes. Every marker is cut and only the x's
  // remain, with a break added.
  for (int i = 0; i < 200000; ++i) line += "<!-- End include -->x";
  const std::string out = Filter(line, "\n");
  EXPECT_EQ(out, std::string(200000, 'x') + "\n");
}

// ---- The sequence ---------------------------------------------------------------------------

// Options that keep the comment and line-break passes of other families out of the way.
trimora::OptimizeEnv PlainEnv() {
  // TrimAllComments is off and the clock is fixed for date stamps; the other options keep their
  // defaults.
  trimora::OptimizeEnv env;
  env.opts.TrimAllComments = false;
  env.now = QDateTime(QDate(2012, 3, 7), QTime(9, 5, 41));
  return env;
}

// Returns only the rewritten text from OptimizeText's result.
std::string Opt(const std::string& in, FileKind kind, const trimora::OptimizeEnv& env,
                bool php = false) {
  return trimora::OptimizeText(in, kind, php, env).text;
}

TEST(Sequence, LineEndingsSettleOnTheFirstBreak) {
  auto env = PlainEnv();
  env.opts.TrimEmptyLines = false;
  // A text already in its first break's ending comes back unchanged. Mixed breaks all follow the
  // first one, here LF.
  EXPECT_EQ(Show(Opt("<p>a</p>\r\n<p>b</p>\r\n", FileKind::Html, env)),
            Show("<p>a</p>\r\n<p>b</p>\r\n"));
  EXPECT_EQ(Show(Opt("<p>a</p>\n<p>b</p>\r\n<p>c</p>\r\n", FileKind::Html, env)),
            Show("<p>a</p>\n<p>b</p>\n<p>c</p>\n"));
}

TEST(Sequence, EmptyLinesOptionFiltersAndEndsTheText) {
  auto env = PlainEnv();
  // With TrimEmptyLines on by default, the line filter runs: empty lines go and a final break is
  // added.
  EXPECT_EQ(Opt("<p>a</p>\n\n\n<p>b</p>", FileKind::Html, env), "<p>a</p>\n<p>b</p>\n");
  EXPECT_EQ(Opt("<p>a</p>", FileKind::Html, env), "<p>a</p>\n");
  // The marker line keeps its other content, with "Remove Comments" off.
  EXPECT_EQ(Opt("some text <!-- End include --> more\n", FileKind::Html, env), "some text more\n");
  env.opts.TrimEmptyLines = false;
  // Turned off, both the empty lines and the missing final break stay.
  EXPECT_EQ(Opt("<p>a</p>\n\n\n<p>b</p>", FileKind::Html, env), "<p>a</p>\n\n\n<p>b</p>");
}

TEST(Sequence, ScriptCommentLineAndIndentedComment) {
  auto env = PlainEnv();
  // The column-one comment line goes. The indented one stays, with its tab turned into a blank.
  EXPECT_EQ(Opt("a();\n// note\n\t// indented\n", FileKind::Script, env), "a();\n // indented\n");
}

TEST(Sequence, TabsAndDoubleSpaces) {
  auto env = PlainEnv();
  env.opts.TrimDoubleSpace = false;
  // The tab pass alone turns four tabs into two blanks, and with double spaces on they become one.
  // With tabs off, the tabs stay and only the two blanks shrink.
  EXPECT_EQ(Opt("a\t\t\t\tb\n", FileKind::Html, env), "a  b\n");
  env.opts.TrimDoubleSpace = true;
  EXPECT_EQ(Opt("a\t\t\t\tb\n", FileKind::Html, env), "a b\n");
  env.opts.TrimTAB = false;
  EXPECT_EQ(Opt("a\t\t  b\n", FileKind::Html, env), "a\t\t b\n");
}

TEST(Sequence, TagJoinsInPagesOnly) {
  auto env = PlainEnv();
  // In a page "<tr> <td>" joins but "<a> <b>" does not, so the join depends on the tags, unless an
  // XML declaration opens the text.
  EXPECT_EQ(Opt("<tr> <td>\n", FileKind::Html, env), "<tr><td>\n");
  EXPECT_EQ(Opt("<a> <b>\n", FileKind::Html, env), "<a> <b>\n");
  // an XML document joins every pair of tags
  EXPECT_EQ(Opt("<?xml version=\"1.0\"?>\n<a> <b>\n", FileKind::Html, env),
            "<?xml version=\"1.0\"?>\n<a><b>\n");
  // Scripts and style sheets keep "> <", even inside a string.
  EXPECT_EQ(Opt("s = \"<a> <b>\";\n", FileKind::Script, env), "s = \"<a> <b>\";\n");
  EXPECT_NE(Opt("a::after { content: \"> <\" }\n", FileKind::Css, env).find("> <"),
            std::string::npos);
}

TEST(Sequence, LeadingLineEndingGoesAfterThePasses) {
  auto env = PlainEnv();
  env.opts.TrimEmptyLines = false;
  // A leading LF goes after the other passes. A leading CR LF stays, because only one-byte endings
  // are removed.
  EXPECT_EQ(Show(Opt("\n<p>a</p>\n", FileKind::Html, env)), Show("<p>a</p>\n"));
  EXPECT_EQ(Show(Opt("\r\n<p>a</p>\r\n", FileKind::Html, env)), Show("\r\n<p>a</p>\r\n"));
}

TEST(Sequence, BrixelCommentsFlagChangesNothing) {
  auto env = trimora::OptimizeEnv();
  env.now = QDateTime(QDate(2012, 3, 7), QTime(9, 5, 41));
  const std::string page =
      "<!DOCTYPE html>\n<html><head><!-- bxinclude h --></head>\n<body>\t<p>a</p> <!-- End include "
      "-->\n</body></html>\n";
  // With every other option at its default, this flag alone makes no difference to the page's
  // output.
  env.opts.TrimBrixelComments = true;
  const std::string on = Opt(page, FileKind::Html, env);
  env.opts.TrimBrixelComments = false;
  EXPECT_EQ(Opt(page, FileKind::Html, env), on);
}

TEST(Sequence, OtherKindIsLeftAlone) {
  // Bytes that the passes would otherwise change come back as they were for FileKind::Other.
  const std::string bytes = "\x89PNG\r\n\x1a\n\t\t  > <";
  EXPECT_EQ(Opt(bytes, FileKind::Other, PlainEnv()), bytes);
}

TEST(Sequence, TagCheckSeesCompletePagesWithTheirDictionary) {
  SyntaxCheck::Dictionaries dicts;
  // div is known only to the html dictionary and span only to html5, so the reported tag shows
  // which dictionary applied.
  dicts.html.names = {"div", ""};
  dicts.html5.names = {"span", ""};
  auto env = PlainEnv();
  env.dicts = &dicts;
  auto check = [&](const std::string& page) {
    return trimora::OptimizeText(page, FileKind::Html, false, env).unbalanced;
  };
  const std::string body = "<div><div></div><span>\n";
  // Without a doctype the html dictionary applies: two div starts against one end give a single
  // finding, and span is not checked.
  auto html4 = check("<html><body>" + body + "</body></html>\n");
  ASSERT_EQ(html4.size(), 1u);
  EXPECT_EQ(html4[0].name, "div");
  // The "<!doctype html>" line switches to html5, so only the unclosed span is reported.
  auto html5 = check("<!doctype html>\n<html><body>" + body + "</body></html>\n");
  ASSERT_EQ(html5.size(), 1u);
  EXPECT_EQ(html5[0].name, "span");
  EXPECT_TRUE(check("<html><body>" + body + "</body>\n").empty());  // no "</html": not checked
  // "</htm>" is not "</html", so a page ending that way after 9000 filler bytes is not checked.
  EXPECT_TRUE(check("<html><body>" + body + std::string(9000, 'x') + "</htm>\n").empty());
  // A closing tag far from the end is found as well.
  EXPECT_EQ(check("<html><body>" + body + "</body></HTML>\n" + std::string(9000, 'x')).size(), 1u);
  // A "</html" with 4094 bytes after it still marks the page as complete.
  EXPECT_EQ(check("<html><body>" + body + "</body></html" + std::string(4094, 'x')).size(), 1u);
  // Scripts and style sheets are never checked.
  EXPECT_TRUE(trimora::OptimizeText("<html><body><div></html>", FileKind::Script, false, env)
                  .unbalanced.empty());
}

}  // namespace
