/*
 * Checks the engine's date stamps, the lookup of a site's variables file and the filling of
 * placeholders in a page, all at one fixed moment, Example, so every expected output can be
 * written out. The Site fixture lays out a temporary site folder with the two places
 * isBrixelVariables looks for a variables file. Update wraps a page and its value text for
 * DoUpdateVariables, which fills numbered #VARIABLEn# placeholders and then date placeholders.
 * Sweeps is a plain reference that replaces each numbered placeholder in turn. ReplaceVariables is
 * held equal to Sweeps on listed tricky cases, on thousands of random pages and on one large page.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>
#include <random>
#include <string>
#include <vector>

#include "TestPlatform.h"
#include "core/SiteFiles.h"
#include "engine/TextOps.h"
#include "engine/mDate.h"
#include "engine/mVarialbles.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Wednesday 7 March 2012, 09:05:41, one hour ahead of Greenwich.
QDateTime Example() { return QDateTime(QDate(2012, 3, 7), QTime(9, 5, 41), QTimeZone(3600)); }

// ---- date stamps ------------------------------------------------------------------------------

TEST(Dates, StampsOfTheExampleMoment) {
  // Fields that can be shorter are padded to two digits, and the ARPA form joins the day name,
  // day, month name, year, time and offset.
  const QDateTime t = Example();
  EXPECT_EQ(mDate::GetYearNumberStr(t), "2012");
  EXPECT_EQ(mDate::GetMonthNumberStr(t), "03");
  EXPECT_EQ(mDate::GetdayNumberStr(t), "07");
  EXPECT_EQ(mDate::GetTimeStr(t), "09:05:41");
  EXPECT_EQ(mDate::GetmonthStr(t), "Mar");
  EXPECT_EQ(mDate::GetDayname(t), "Wed");
  EXPECT_EQ(mDate::GetGMTOffset(t), "+0100");
  EXPECT_EQ(mDate::GetGMToffsetStr(t), "+0100");
  EXPECT_EQ(mDate::GetISODateStr(t), "2012-03-07");
  EXPECT_EQ(mDate::GetARPADateTimeStr(t), "Wed, 07 Mar 2012 09:05:41 +0100");
}

TEST(Dates, FixedWidthsAndEnglishNames) {
  // A three-digit year is printed as it is, without padding to four digits, while the day and time
  // fields stay two digits wide.
  const QDateTime midnight(QDate(987, 1, 4), QTime(0, 0, 0), QTimeZone(0));
  EXPECT_EQ(mDate::GetARPADateTimeStr(midnight), "Thu, 04 Jan 987 00:00:00 +0000");
  EXPECT_EQ(mDate::GetISODateStr(midnight), "987-01-04");
  const QDateTime late(QDate(2012, 12, 31), QTime(23, 59, 59), QTimeZone(0));
  EXPECT_EQ(mDate::GetARPADateTimeStr(late), "Mon, 31 Dec 2012 23:59:59 +0000");

  const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (int i = 0; i < 7; ++i) {  // 4 March 2012 was a Sunday
    EXPECT_EQ(mDate::GetDayname(QDateTime(QDate(2012, 3, 4 + i), QTime(12, 0), QTimeZone(0))),
              days[i]);
  }
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(mDate::GetmonthStr(QDateTime(QDate(2012, m, 1), QTime(12, 0), QTimeZone(0))),
              months[m - 1]);
  }
}

// An offset is a sign, two-digit hours and two-digit minutes, with leftover seconds dropped: 1172
// seconds is 19 minutes 32 seconds, so +0019, and -30 seconds gives no offset with a plus sign.
TEST(Dates, GreenwichOffsets) {
  const struct {
    int seconds;
    const char* text;
  } cases[] =
      {
          {0, "+0000"},      {3600, "+0100"},  {36000, "+1000"},  {-18000, "-0500"},
          {-36000, "-1000"}, {19800, "+0530"}, {-12600, "-0330"}, {20700, "+0545"},
          {37800, "+1030"},  {-1800, "-0030"}, {-34200, "-0930"}, {50400, "+1400"},
          {1172, "+0019"},  // a local mean time keeps its true minutes
          {-30, "+0000"},   // less than a minute is no offset
      };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(mDate::FormatGMTOffset(c.seconds), c.text);
    EXPECT_EQ(
        mDate::GetGMTOffset(QDateTime(QDate(2012, 3, 7), QTime(9, 5, 41), QTimeZone(c.seconds))),
        c.text);
  }
  // Local time with its daylight saving time as the zone reports it for the moment.
  const QTimeZone berlin("Europe/Berlin");
  EXPECT_EQ(mDate::GetGMTOffset(QDateTime(QDate(2012, 3, 7), QTime(9, 0), berlin)), "+0100");
  EXPECT_EQ(mDate::GetGMTOffset(QDateTime(QDate(2012, 7, 7), QTime(9, 0), berlin)), "+0200");
}

// These stamps depend on the machine's locale, so the expected text is built with QLocale instead
// of being written out.
TEST(Dates, ShortAndLongStampsFollowTheSystemLocale) {
  const QDateTime t = Example();
  EXPECT_EQ(mDate::GetShortDateStr(t),
            QLocale::system().toString(t.date(), QLocale::ShortFormat).toStdString());
  EXPECT_EQ(mDate::GetLongDateStr(t),
            QLocale::system().toString(t.date(), QLocale::LongFormat).toStdString());
  EXPECT_FALSE(mDate::GetLongDateStr(t).empty());
}

// ---- variables file lookup --------------------------------------------------------------------

struct Site {
  // Each Site owns a fresh temporary folder; first() and second() are the two places searched for
  // a variables file, and the constructor creates only the site folder itself.
  TempDir dir;
  std::filesystem::path original() const { return dir.path() / "site"; }
  std::filesystem::path first() const { return original() / "_variables" / "_variables.txt"; }
  std::filesystem::path second() const {
    return original() / "_brixelsiteprefs" / "_notes" / "variables.txt";
  }
  Site() { std::filesystem::create_directories(original()); }
};

// A file holding "*" or nothing is unusable, so the lookup moves on to the second place; when
// nothing usable turns up, the result reports no variables but keeps the text it read.
TEST(VariablesLookup, FirstUsableFileWins) {
  {
    Site s;
    WriteFile(s.first(), "Home;About");
    WriteFile(s.second(), "Other");
    const auto v = mVarialbles::isBrixelVariables(s.original(), s.original());
    EXPECT_TRUE(v.isBrixelProject);
    EXPECT_EQ(v.text, "Home;About");
  }
  for (const char* unusable : {"*", ""}) {
    SCOPED_TRACE(unusable);
    Site s;
    WriteFile(s.first(), unusable);
    WriteFile(s.second(), "Other");
    auto v = mVarialbles::isBrixelVariables(s.original(), s.original());
    EXPECT_TRUE(v.isBrixelProject);
    EXPECT_EQ(v.text, "Other");
    // Without the second place the text read stays, and the site has no variables.
    std::filesystem::remove(s.second());
    v = mVarialbles::isBrixelVariables(s.original(), s.original());
    EXPECT_FALSE(v.isBrixelProject);
    EXPECT_EQ(v.text, unusable);
  }
  {
    Site s;
    WriteFile(s.second(), "*");
    const auto v = mVarialbles::isBrixelVariables(s.original(), s.original());
    EXPECT_FALSE(v.isBrixelProject);
    EXPECT_EQ(v.text, "*");
  }
}

TEST(VariablesLookup, AbsentPlaces) {
  Site s;
  // With neither file present the text is "*", the same value an unusable file holds.
  auto v = mVarialbles::isBrixelVariables(s.original(), s.original());
  EXPECT_FALSE(v.isBrixelProject);
  EXPECT_EQ(v.text, "*");
  v = mVarialbles::isBrixelVariables({}, {});
  EXPECT_FALSE(v.isBrixelProject);
  EXPECT_EQ(v.text, "*");
  // Only the second place is looked at when the selected folder is absent.
  WriteFile(s.second(), "A;B");
  // The first place is looked for under the first argument and the second under the second: here
  // the selected folder is missing, yet the file below the other folder is read.
  v = mVarialbles::isBrixelVariables(s.dir.path() / "missing", s.original());
  EXPECT_TRUE(v.isBrixelProject);
  EXPECT_EQ(v.text, "A;B");
  // A folder where the file should be reads as empty.
  std::filesystem::create_directories(s.first());
  // A directory at the first file's path reads as empty text, and with no second folder given the
  // site has no variables.
  v = mVarialbles::isBrixelVariables(s.original(), {});
  EXPECT_FALSE(v.isBrixelProject);
  EXPECT_EQ(v.text, "");
}

// ---- page replacement -------------------------------------------------------------------------

std::string Update(const std::string& page, const std::string& vars, bool brixel = true) {
  // Wraps the page and value text in a Variables record and fills it at the fixed Example moment
  // with a default text context.
  mVarialbles::Variables v;
  v.text = vars;
  v.isBrixelProject = brixel;
  return mVarialbles::DoUpdateVariables(page, v, Example(), trimora::TextCtx{});
}

TEST(Variables, PagePlaceholders) {
  const std::string iso = "2012-03-07";
  const std::string arpa = "Wed, 07 Mar 2012 09:05:41 +0100";
  const std::string ten = "v1;v2;v3;v4;v5;v6;v7;v8;v9;v10";
  // Values are split on every ";", so a trailing one adds an empty value; numbers must match
  // exactly, so #VARIABLE01# and a number past the last value stay; names ignore letter case; and
  // dates are filled after the variables, which lets a value carry #ISODATE#.
  const struct {
    std::string page, vars;
    bool brixel;
    std::string out;
  } cases[] = {
      {"#VARIABLE1# - #VARIABLE2##VARIABLE3#", "Home;About us;", true, "Home - About us"},
      {"<b>#VARIABLE4#</b>", "a;b;c", true, "<b>#VARIABLE4#</b>"},
      {"#VARIABLE1#|#VARIABLE10#|#VARIABLE01#", ten, true, "v1|v10|#VARIABLE01#"},
      {"#variable2# #Variable1#", "a;b", true, "b a"},
      {"x\r\n#VARIABLE1#\n", "line one\r\nline two\n", true, "x\r\nline one\r\nline two\n\n"},
      // values are replaced in number order over the whole text
      {"#VARIABLE1#", "#VARIABLE2#;two", true, "two"},
      {"#VARIABLE2#", "one;#VARIABLE1# #VARIABLE2#", true, "#VARIABLE1# #VARIABLE2#"},
      {"#VARIABLE1#", "#ISODATE#", true, iso},
      // no usable file: placeholders stay, dates are still filled
      {"#VARIABLE1# #ISODATE#", "a", false, "#VARIABLE1# " + iso},
      // dates, in any letter case; the page is trimmed only when it held one
      {" \t\r\n<p>#IsoDate#</p>\r\n \t", "", false, "<p>" + iso + "</p>"},
      {"#ARPADATE#\n", "", false, arpa},
      {"  <p>#VARIABLE1#</p>\n", "x", true, "  <p>x</p>\n"},
      {"  <p>plain</p>\n", "x", true, "  <p>plain</p>\n"},
      {"\n#ISODATE#", "", false, iso},
      {"#ISODATE##ISODATE", "", false, iso + "#ISODATE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page + " / " + c.vars);
    EXPECT_EQ(Update(c.page, c.vars, c.brixel), c.out);
  }
  // The long and short dates follow the locale, so this case is checked apart from the table.
  const QDateTime t = Example();
  EXPECT_EQ(Update("#LONGDATE#|#SHORTDATE#", "", false),
            mDate::GetLongDateStr(t) + "|" + mDate::GetShortDateStr(t));
}

// The numbered replacement written the straightforward way: a sweep for every value in turn.
std::string Sweeps(std::string text, const std::string& vars) {
  std::vector<std::string> values;
  size_t from = 0;
  for (size_t semi; (semi = vars.find(';', from)) != std::string::npos; from = semi + 1)
    values.push_back(vars.substr(from, semi - from));
  values.push_back(vars.substr(from));
  // Each sweep sees the text as the earlier sweeps left it, so a value may complete or break a
  // later placeholder but is never revisited by an earlier sweep.
  for (size_t n = 1; n <= values.size(); ++n)
    txt::ReplaceAll(text, "#VARIABLE" + std::to_string(n) + "#", values[n - 1]);
  return text;
}

// Traced for "#VARIABLE2#VARIABLE1#" with x;y: the first sweep finds #VARIABLE1# starting at the #
// that closes #VARIABLE2#, leaving #VARIABLE2x, which the second sweep no longer matches.
TEST(Variables, ReplacementEqualsTheSweepsInTurn) {
  const struct {
    std::string page, vars;
  } cases[] = {
      {"#VARIABLE1# - #VARIABLE2##VARIABLE3#", "Home;About us;"},
      {"<title>#VARIABLE1#</title><h1>#VARIABLE1#</h1>", "Site"},
      {"#VARIABLE2#VARIABLE1#", "#;x"},  // a shared "#" goes to the first sweep
      {"#VARIABLE2#VARIABLE1#", "x;y"},
      {"#VARIABLE1#VARIABLE2#", "x;y"},
      {"#VARIABLE1#VARIABLE1#VARIABLE1#", "x"},  // non-overlapping left to right
      {"#VARIABLE#VARIABLE1#2#", "x;y"},         // a value completing a later placeholder
      {"#VARIABLE#VARIABLE1#2#", ";y"},
      {"##VARIABLE1#2#", "VARIABLE;z"},
      {"#VARI#VARIABLE1#2#", "ABLE;x"},
      {"#VARIABLE#VARIABLE1##", "2;y"},
      {"#VARIABLE#VARIABLE1##", "2 ;y"},
      {"#VARIABLE1##VARIABLE2#VARIABLE#", "Home;About"},
      {"#VARIABLE1##VARIABLE2#", "#VARIABLE;3#"},
      {"#VARIABLE1#", "#VARIABLE1#"},  // its own placeholder stays
      {"#VARIABLE3#", "a;b;#VARIABLE2#"},
      {"#VARIABLE1#", "#VARIABLE3#;b;#VARIABLE2#"},
      {"#VARIABLE2#", "a;#VARIABLE1"},  // completed with the text after it?
      {"#VARIABLE2##", "a;#VARIABLE1"},
      {"x#VARIABLE1#2#", "#VARIABLE;a;b;c;d;e;f;g;h;i;j;k;l"},
      {"#VARIABLE99999999999999999999#", "a"},
      {"#VARIABLE#VARIABLE#", "a"},
      {"", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page + " / " + c.vars);
    EXPECT_EQ(mVarialbles::ReplaceVariables(c.page, c.vars), Sweeps(c.page, c.vars));
  }
}

TEST(Variables, ReplacementEqualsTheSweepsOnRandomPages) {
  const std::vector<std::string> pageParts = {
      "#VARIABLE",   "#variable",    "#", "1", "2",   "3",           "12",
      "0",           "VARIABLE",     "x", " ", "<p>", "#VARIABLE1#", "#VARIABLE2#",
      "#VARIABLE3#", "#VARIABLE12#", "\n"};
  // Values with "#" and without it: the one pass and the sweeps both get their share.
  const std::vector<std::string> hashParts = pageParts;
  const std::vector<std::string> plainParts = {"VARIABLE", "ABLE", "1", "2", "12", "0", "x", " "};
  // A fixed seed makes every run draw the same 6000 pairs, so a failure can be repeated.
  std::mt19937 rng(7032012);
  const auto random = [&](const std::vector<std::string>& parts, int maxParts, bool semis) {
    std::string s;
    // Pages take 0 to 11 parts and value texts 0 to 15, about a third of the value pieces being
    // semicolons; odd rounds draw values from the page parts, which contain #.
    const int n = static_cast<int>(rng() % maxParts);
    for (int i = 0; i < n; ++i) s += (semis && rng() % 3 == 0) ? ";" : parts[rng() % parts.size()];
    return s;
  };
  for (int round = 0; round < 6000; ++round) {
    const std::string page = random(pageParts, 12, false);
    const std::string vars = random(round % 2 ? hashParts : plainParts, 16, true);
    SCOPED_TRACE(page + " / " + vars);
    EXPECT_EQ(mVarialbles::ReplaceVariables(page, vars), Sweeps(page, vars));
    // Stops at the first mismatch so that one fault does not fill the output with thousands of
    // failures.
    if (HasFailure()) break;
  }
}

TEST(Variables, ManyPlaceholdersAndValues) {
  // Every value used once, in reverse order on the page; the one-pass result must still be
  // what the sweeps give.
  std::string vars, page, expected;
  // The expected text is built directly, not through Sweeps; with 3000 numbers, #VARIABLE1# must
  // never take the start of #VARIABLE10# or #VARIABLE100#, which the closing # keeps apart.
  for (int n = 1; n <= 3000; ++n) vars += std::string(n > 1 ? ";" : "") + "v" + std::to_string(n);
  for (int n = 3000; n >= 1; --n) {
    page += "<li>#VARIABLE" + std::to_string(n) + "#</li>";
    expected += "<li>v" + std::to_string(n) + "</li>";
  }
  EXPECT_EQ(mVarialbles::ReplaceVariables(page, vars), expected);
}

}  // namespace
