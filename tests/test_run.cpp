// The run over a list of files: rows, totals, findings, backups in "Tmp", failures at one file,
// and the parallel run giving exactly what the sequential one gives.
#include "core/Run.h"

#include "core/mFile.h"

#include "TestPlatform.h"
#include "core/SiteFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <stdexcept>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TestPlatform;
using testing_support::WriteFile;

// The run puts this prefix in front of a row path or finding message in place of the optimized
// folder; the file's path relative to that folder follows it.
const std::string kTilde = "\xE2\x88\xBC/";

// An original site folder sits under the platform root and the optimized "shop Compressed" copy on
// the desktop. The support folder is created up front, since the run keeps its backups in its
// "Tmp".
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support.Reset(mFile::FindAppSupportFolder(platform));
    fs::create_directories(support.Folder());
    settings.support = &support;
    settings.originalFolder = platform.root() / "shop";
    settings.optimizedFolder = platform.DesktopFolder() / "shop Compressed";
    fs::create_directories(settings.originalFolder);
    fs::create_directories(settings.optimizedFolder);
    // Only the driver's own steps act on these fixtures.
    settings.opts.TrimAllComments = false;
  }

  // Writes a fixture file into the optimized folder, the one the run rewrites, and returns its
  // full path.
  fs::path Site(const std::string& rel, const std::string& bytes) {
    const fs::path p = settings.optimizedFolder / rel;
    WriteFile(p, bytes);
    return p;
  }

  // Flattens the rows into "path", a tab, then "bytes", so a whole report is compared in one
  // expectation.
  std::vector<std::string> Rows(const trimora::RunReport& r) {
    std::vector<std::string> out;
    for (const auto& row : r.rows) out.push_back(row.path + "\t" + row.bytes);
    return out;
  }

  TestPlatform platform;
  mFile::SupportFolder support;
  trimora::RunSettings settings;
};

TEST_F(RunTest, RowsTotalsAndTheRewrittenFiles) {
  const std::vector<fs::path> files = {
      Site("index.html", "<p>a</p>\n\n\n<p>b</p>\n"),  // 2 bytes lost
      {},                                              // an empty slot
      Site("sub/index.html", "<tr> <td>"),             // 1 lost, 1 gained (final LF): 0
      Site("css/site.css", "a,\tb{x:y}\n"),            // tab -> blank
      Site("js/app.js", "f();\n// note\ng();\n"),      // comment line at column 1
      Site("logo.png", "\x89PNG\t\t"),                 // not rewritten
      Site("page.php", "<p>  </p>"),                   // not rewritten
      settings.optimizedFolder / "vanished.html",      // gone since collection
  };
  std::vector<size_t> seen;
  // Rows come only for the pages, the style sheet and the script. The empty slot, the two kinds
  // that are not rewritten and the vanished file give none. The callback gets each row's position
  // in the input list, hence 0, 2, 3, 4, and the list's full size of 8.
  const auto report = trimora::Run(files, settings, platform,
                                   [&](const trimora::ResultRow&, size_t index, size_t count) {
                                     EXPECT_EQ(count, files.size());
                                     seen.push_back(index);
                                   });
  EXPECT_EQ(Rows(report), (std::vector<std::string>{
                              kTilde + "index.html\t2 bytes", kTilde + "sub/index.html\t0 bytes",
                              kTilde + "css/site.css\t0 bytes", kTilde + "js/app.js\t8 bytes"}));
  EXPECT_EQ(seen, (std::vector<size_t>{0, 2, 3, 4}));
  // The total is 2 + 0 + 0 + 8. Two empty lines are dropped; "<tr> <td>" loses its blank but gains
  // a final line break; a tab becomes a blank; and "// note\n" is 8 bytes.
  EXPECT_EQ(report.total, 10);
  EXPECT_EQ(report.totalLabel, "Total bytes removed: ");
  EXPECT_EQ(report.totalBytes, "10 bytes");
  EXPECT_EQ(ReadFile(files[0]), "<p>a</p>\n<p>b</p>\n");
  EXPECT_EQ(ReadFile(files[2]), "<tr><td>\n");
  EXPECT_EQ(ReadFile(files[5]), "\x89PNG\t\t");
  EXPECT_EQ(ReadFile(files[6]), "<p>  </p>");
  // The row keeps the full path in file, while path holds the display form.
  EXPECT_EQ(report.rows[1].file, files[2]);
  // "Tmp" is emptied and renumbered when the run ends.
  EXPECT_TRUE(fs::is_empty(support.TmpFolder()));
  // 1 is the number the next backup will take, as the newest backup is always TmpFileNumber() - 1.
  EXPECT_EQ(support.TmpFileNumber(), 1);
}

TEST_F(RunTest, AnEmptyListGivesTheTotalsRowAlone) {
  // With no callback given, an empty list yields no rows and a zero total.
  const auto report = trimora::Run({}, settings, platform);
  EXPECT_TRUE(report.rows.empty());
  EXPECT_EQ(report.totalBytes, "0 bytes");
}

TEST_F(RunTest, AFileThatGrowsShowsANegativeNumber) {
  // A date stamp longer than its placeholder.
  const auto f = Site("a.html", "#ISODATE#\n");
  // "#ISODATE#\n" is 10 bytes and its stamp is too, so the row shows 0. The 10-byte "#ARPADATE#"
  // becomes a 31-byte stamp, giving -21 in both the row and the signed total.
  const auto report = trimora::Run({f}, settings, platform);
  EXPECT_EQ(ReadFile(f), "2012-03-07");
  EXPECT_EQ(report.rows.at(0).bytes, "0 bytes");
  const auto g = Site("b.html", "#ARPADATE#");
  const auto r2 = trimora::Run({g}, settings, platform);
  EXPECT_EQ(ReadFile(g), "Wed, 07 Mar 2012 09:05:41 +0100");
  EXPECT_EQ(r2.rows.at(0).bytes, "-21 bytes");
  EXPECT_EQ(r2.total, -21);
}

TEST_F(RunTest, VariablesComeFromTheSiteFolder) {
  // Values are read from the original folder, not from the optimized copy, and split at ";".
  // #VARIABLE3#, with no text after the second ";", is replaced by nothing.
  WriteFile(settings.originalFolder / "_variables" / "_variables.txt", "Home;About us;");
  const auto f = Site("index.html", "<title>#VARIABLE1# - #VARIABLE2##VARIABLE3#</title>\n");
  trimora::Run({f}, settings, platform);
  EXPECT_EQ(ReadFile(f), "<title>Home - About us</title>\n");
}

TEST_F(RunTest, DatesAndPermissionsAreKept) {
  const auto f = Site("index.html", "<p>  a</p>\n");
  // Thirty days back, so a time set by the rewrite could not pass for the old one.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  fs::last_write_time(f, old);
  fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  trimora::Run({f}, settings, platform);
  // The collapsed blank shows the file really was rewritten before its time and permissions are
  // compared.
  EXPECT_EQ(ReadFile(f), "<p> a</p>\n");
  EXPECT_EQ(fs::last_write_time(f), old);
  EXPECT_EQ(fs::status(f).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(RunTest, FindingsNameThePageInRunOrder) {
  SyntaxCheck::Dictionaries dicts;
  dicts.html.names = {"div", "p", ""};
  settings.dicts = &dicts;
  const auto a = Site("b/page.html", "<html><body><div><p></body></html>\n");
  const auto b = Site("a.html", "<html><body><div></div></body></html>\n");
  const auto c = Site("a/page.html", "<html><body></div></body></html>\n");
  // Findings follow the input list, b/page.html before a/page.html, not path order. The balanced
  // a.html adds none, and b/page.html gives one finding per unbalanced tag, div then p.
  const auto report = trimora::Run({a, b, c}, settings, platform);
  ASSERT_EQ(report.findings.size(), 3u);
  EXPECT_EQ(report.findings[0].message,
            kTilde + "b/page.html <div> Tags  Start Tags: 1 End Tags: 0");
  EXPECT_EQ(report.findings[1].message, kTilde + "b/page.html <p> Tags  Start Tags: 1 End Tags: 0");
  EXPECT_EQ(report.findings[2].message,
            kTilde + "a/page.html <div> Tags  Start Tags: 0 End Tags: 1");
  EXPECT_EQ(report.findings[2].file, c);
}

TEST_F(RunTest, AnUnreadableFileGetsARowAndIsNotWritten) {
  const auto folder = settings.optimizedFolder / "folder.html";  // reads fail on a folder
  fs::create_directories(folder / "x");
  const auto ok = Site("ok.html", "<tr> <td>\n");
  // The directory's row says "read failed", is marked not ok and adds nothing to the total. The
  // directory and its content stay, and the next file is still rewritten.
  const auto report = trimora::Run({folder, ok}, settings, platform);
  EXPECT_EQ(Rows(report), (std::vector<std::string>{kTilde + "folder.html\tread failed",
                                                    kTilde + "ok.html\t1 bytes"}));
  EXPECT_FALSE(report.rows[0].ok);
  EXPECT_EQ(report.total, 1);
  EXPECT_TRUE(fs::is_directory(folder / "x"));
}

// Text the passes cannot read safely keeps every byte, whether the run meets it itself or the
// copy rewrote it on the way (the compression job's tests), and its row says why.
TEST_F(RunTest, TextInAWideEncodingOrWithNulBytesIsLeftAsItWas) {
  using namespace std::string_literals;
  // Each case would otherwise be changed by the passes; the NUL case, for one, holds an empty
  // line. Its row carries the reason, and the total counts only the byte from ok.html.
  const struct {
    const char* name;
    std::string bytes;
    const char* row;
  } cases[] = {
      {"le16.html", "\xFF\xFE<\0p\0>\0\n\0\n\0"s, "error: UTF-16 text, left as it was"},
      {"be16.css", "\xFE\xFF\0a\0{\0}"s, "error: UTF-16 text, left as it was"},
      {"le32.js", "\xFF\xFE\0\0v\0\0\0"s, "error: UTF-32 text, left as it was"},
      {"be32.html", "\0\0\xFE\xFF\0\0\0<"s, "error: UTF-32 text, left as it was"},
      {"nul.html", "<p>a</p>\n\n\0\n"s, "error: holds NUL bytes, left as it was"},
  };
  std::vector<fs::path> files;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    files.push_back(Site(c.name, c.bytes));
    expected.push_back(kTilde + c.name + "\t" + c.row);
  }
  files.push_back(Site("ok.html", "<tr> <td>\n"));
  expected.push_back(kTilde + "ok.html\t1 bytes");
  const auto report = trimora::Run(files, settings, platform);
  EXPECT_EQ(Rows(report), expected);
  EXPECT_EQ(report.total, 1);
  for (const auto& c : cases)
    EXPECT_EQ(ReadFile(settings.optimizedFolder / c.name), c.bytes) << c.name;
}

// A page over the limit is never read (a sparse file, so the test stays fast): its row says
// why and it keeps its bytes, while the pages around it are rewritten.
TEST_F(RunTest, APageTooBigToRewriteKeepsItsBytesAndSaysSo) {
  const auto before = Site("a.html", "<tr> <td>\n");
  const auto big = Site("big.html", "");
  // One byte past kRewriteLimit; truncate extends the empty file with zeros without writing them.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(trimora::kRewriteLimit + 1)), 0);
  const auto after = Site("z.css", "a { }  \n");
  // The same outcome is expected with one job and with two.
  for (int jobs : {1, 2}) {
    settings.jobs = jobs;
    const auto report = trimora::Run({before, big, after}, settings, platform);
    ASSERT_EQ(report.rows.size(), 3u);
    EXPECT_TRUE(report.rows[0].ok);
    EXPECT_EQ(report.rows[1].bytes, "error: too big to rewrite (over 1 GiB)");
    EXPECT_FALSE(report.rows[1].ok);
    EXPECT_TRUE(report.rows[2].ok) << report.rows[2].bytes;
    // The size is unchanged, so the page was neither rewritten nor cut.
    EXPECT_EQ(fs::file_size(big), trimora::kRewriteLimit + 1);
  }
}

TEST_F(RunTest, AnErrorAtOneFileIsLoggedAndTheRunGoesOn) {
  // A platform whose DisplayName throws for bad.html only, so the failure strikes one file in the
  // middle of the run.
  struct Failing : TestPlatform {
    std::string DisplayName(const fs::path& p) const override {
      if (p.filename() == "bad.html") throw std::runtime_error("display name unavailable");
      return TestPlatform::DisplayName(p);
    }
  } failing;
  const fs::path log = failing.DesktopFolder() / "Trimora.error";
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    settings.jobs = jobs;
    // The log is removed each round, so the checks below see only this round's entries.
    fs::remove(log);
    const auto bad = Site("bad.html", "<tr> <td>\n");
    const auto good = Site("good.html", "<tr> <td>\n");
    const auto report = trimora::Run({bad, good}, settings, failing);
    EXPECT_EQ(Rows(report),
              (std::vector<std::string>{kTilde + "bad.html\terror: display name unavailable",
                                        kTilde + "good.html\t1 bytes"}));
    EXPECT_EQ(report.totalBytes, "1 bytes");
    EXPECT_EQ(ReadFile(bad), "<tr> <td>\n");
    const std::string text = ReadFile(log);
    // The log starts with the exception's type name and a line with its message, then a stack
    // block closed by its end line. The 47 bytes compared are the whole literal.
    EXPECT_EQ(text.compare(0, 47, "std::runtime_error\rMesage: display name unavail"), 0) << text;
    EXPECT_NE(text.find("\r< stack Info >\r"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 20), "\r< stack Info End >\r");
  }
}

TEST_F(RunTest, AFailedWriteKeepsTheOldFileAndAddsNothing) {
  // 3 + 20000 + 7 = 20010 bytes, well over the 8192-byte limit set in the child.
  const std::string big = std::string("<p>") + std::string(20000, 'x') + "</p>  \n";
  const auto large = Site("large.html", big);
  const auto small = Site("small.html", "<tr> <td>\n");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The limit is set in a forked child so it stays out of the parent and later tests; the child
  // reports its rows through the pipe.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A file-size limit: the large page cannot be written, whoever runs the test.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto report = trimora::Run({large, small}, settings, platform);
    std::string out;
    for (const auto& row : report.rows) out += row.path + "\t" + row.bytes + "\n";
    out += report.totalBytes;
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[512];
  // Reads until end of file. That comes once the child exits, because the parent closed its own
  // write end first.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The large page gets "write failed" and adds nothing, while the small one still counts its 1
  // byte.
  EXPECT_EQ(got, kTilde + "large.html\twrite failed\n" + kTilde + "small.html\t1 bytes\n1 bytes");
  EXPECT_EQ(ReadFile(large), big);
  EXPECT_EQ(ReadFile(small), "<tr><td>\n");
}

// Every backup lands in "Tmp" under the next number, in list order, whatever the jobs.
TEST_F(RunTest, ParallelRunIsExactlyTheSequentialRun) {
  SyntaxCheck::Dictionaries dicts;
  dicts.html.names = {"div", ""};
  settings.dicts = &dicts;
  std::vector<fs::path> files;
  std::vector<std::string> originals;
  // More files than the workers may run ahead of the commits with two jobs.
  for (int i = 0; i < 200; ++i) {
    std::string body = "<html><body>\n";
    // Each body has i % 60 * 7 lines, with a closing div whenever k % 3 is 0. For i = 1 that is
    // seven lines with k = 0, 3, 6 closing, so four divs open against three closes and a finding
    // follows.
    for (int k = 0; k < i % 60 * 7; ++k) body += (k % 3 ? "<div> <p>\t\tx</p>\n\n" : "</div>  \n");
    body += "</body></html>";
    // Every fifth file goes into s0, s1 or s2, and the extension follows i % 4, then i % 7. For
    // example, i = 10 gives "s1/p10.js" and i = 3 gives "p3.png".
    const std::string name =
        (i % 5 == 0 ? std::string("s") + std::to_string(i % 3) + "/" : std::string()) + "p" +
        std::to_string(i) +
        (i % 4 == 1   ? ".css"
         : i % 4 == 2 ? ".js"
         : i % 7 == 3 ? ".png"
                      : ".html");
    files.push_back(Site(name, body));
    originals.push_back(body);
  }
  // The empty slot is inserted after the originals were collected, so 200 originals face 201
  // paths, and the refill below skips the slot.
  files.insert(files.begin() + 10, fs::path());

  // Puts back the original bytes and runs with the given jobs. It then condenses rows, findings,
  // the backups seen by the callback and the total into one string.
  auto runWith = [&](int jobs, std::vector<std::string>* outputs) {
    for (size_t i = 0, k = 0; i < files.size(); ++i)
      if (!files[i].empty()) WriteFile(files[i], originals[k++]);
    settings.jobs = jobs;
    std::vector<std::string> backups;
    const auto report =
        trimora::Run(files, settings, platform, [&](const trimora::ResultRow& row, size_t, size_t) {
          // The row's file has just been written and its previous version is the newest backup.
          const fs::path backup =
              support.TmpFolder() / (std::to_string(support.TmpFileNumber() - 1) + ".txt");
          backups.push_back(row.path + ":" + ReadFile(backup).substr(0, 40));
        });
    outputs->clear();
    for (const auto& f : files)
      if (!f.empty()) outputs->push_back(ReadFile(f));
    std::string summary;
    for (const auto& row : report.rows) summary += row.path + "\t" + row.bytes + "\n";
    for (const auto& f : report.findings) summary += f.message + "\n";
    for (const auto& b : backups) summary += b + "\n";
    return summary + report.totalBytes;
  };
  std::vector<std::string> seq, par;
  const std::string one = runWith(1, &seq);
  // Findings must be present, or their order across job counts would go untested.
  EXPECT_NE(one.find("Start Tags"), std::string::npos);
  for (int jobs : {2, 4, 16}) {
    SCOPED_TRACE(jobs);
    EXPECT_EQ(runWith(jobs, &par), one);
    EXPECT_EQ(par, seq);
  }
}

// ---- A small site through the whole run, against reviewed results ---------------------------
// TRIMORA_UPDATE_GOLDEN=1 rewrites the expected files from the current output.

namespace golden {

const fs::path kData = fs::path(TRIMORA_TEST_DATA) / "golden";

TEST_F(RunTest, GoldenSite) {
  const fs::path site = kData / "site";
  settings.originalFolder = site;
  // The copy is made fresh each time, so earlier rewrites never reach the compared output.
  fs::remove_all(settings.optimizedFolder);
  fs::copy(site, settings.optimizedFolder, fs::copy_options::recursive);
  const auto dicts = SyntaxCheck::LoadDictionaries();
  settings.dicts = &dicts;
  // Default options, unlike the fixture's, so the comment pass the fixture switched off runs here
  // too.
  settings.opts = trimora::Options();
  const std::vector<std::string> pages = {"about/index.html", "css/site.css", "index.html",
                                          "js/app.js"};
  std::vector<fs::path> files;
  for (const auto& p : pages) files.push_back(settings.optimizedFolder / p);
  const auto report = trimora::Run(files, settings, platform);

  std::string summary;
  for (const auto& row : report.rows) summary += row.path + "\t" + row.bytes + "\n";
  summary += report.totalLabel + "\t" + report.totalBytes + "\n";
  for (const auto& f : report.findings) summary += f.message + "\n";
  // With the variable set, each expected file is written from the actual output before the
  // comparison, so that run passes by construction.
  const bool update = std::getenv("TRIMORA_UPDATE_GOLDEN") != nullptr;
  auto compare = [&](const fs::path& expected, const std::string& actual) {
    if (update) WriteFile(expected, actual);
    EXPECT_EQ(ReadFile(expected), actual) << expected;
  };
  compare(kData / "expected" / "report.txt", summary);
  for (const auto& p : pages)
    compare(kData / "expected" / p, ReadFile(settings.optimizedFolder / p));
}

}  // namespace golden

}  // namespace
