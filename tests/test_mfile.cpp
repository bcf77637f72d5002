// File services: the support folder, raw reads and writes with their backups in "Tmp", file
// kinds, site-relative paths, and the error log.
#include "core/mError.h"
#include "core/mFile.h"

#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TestPlatform;
using testing_support::WriteFile;

// Each test gets a fresh TestPlatform sandbox and a SupportFolder reset to whatever
// FindAppSupportFolder picks for it; several tests call Reset again to point the backups somewhere
// else.
class FileTest : public ::testing::Test {
 protected:
  // Reset has to come first, because the folder is created from support.Folder(). Only the support
  // folder is created here, not "Tmp", so tests see what the writes themselves make.
  void SetUp() override {
    support.Reset(mFile::FindAppSupportFolder(platform));
    fs::create_directories(support.Folder());
  }

  // The error_code overload keeps a "Tmp" folder that was never made from throwing and makes it
  // read as empty. Only bare names are kept, so tests can compare against sets like {"1.txt",
  // "2.txt"}.
  std::set<std::string> TmpEntries() const {
    std::set<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(support.TmpFolder(), ec))
      names.insert(e.path().filename().string());
    return names;
  }

  // Declared before support, so it is already constructed when SetUp hands it to
  // FindAppSupportFolder.
  TestPlatform platform;
  mFile::SupportFolder support;
};

// ---- Support folder -------------------------------------------------------------------------

TEST_F(FileTest, SupportFolderIsTheAppDataChildInsideHome) {
  EXPECT_EQ(support.Folder(), platform.ApplicationDataFolder() / "Trimora");
  EXPECT_EQ(support.TmpFolder(), platform.ApplicationDataFolder() / "Trimora" / "Tmp");

  // This platform's application-data folder sits under the sandbox root but not where the lookup
  // expects, so the lookup must reject it and both paths must come back empty.
  struct Outside : TestPlatform {
    fs::path ApplicationDataFolder() const override { return root() / "elsewhere"; }
  } outside;
  // The folder really exists, so the empty result comes from its place and not from its absence.
  fs::create_directories(outside.ApplicationDataFolder());
  support.Reset(mFile::FindAppSupportFolder(outside));
  EXPECT_TRUE(support.Folder().empty());
  EXPECT_TRUE(support.TmpFolder().empty());
}

// ---- Reads ----------------------------------------------------------------------------------

TEST_F(FileTest, RawReadsAndTheFailureMarker) {
  const fs::path dir = platform.root() / "site";
  WriteFile(dir / "empty.html", "");
  WriteFile(dir / "star.txt", "*");
  // The length 7 is given so the embedded NUL, and the CR and 0xFF after it, stay in the string;
  // construction from a plain char pointer would stop at the NUL.
  const std::string bytes("a\r\nb\0\xFF\r", 7);
  WriteFile(dir / "raw.bin", bytes);

  // ReadRawTextFile gives "" for an empty path and for a folder, but "*" for a missing file. That
  // "*" is the same text a real file holding "*" returns.
  EXPECT_EQ(mFile::ReadRawTextFile({}), "");
  EXPECT_EQ(mFile::ReadRawTextFile(dir / "missing"), "*");
  EXPECT_EQ(mFile::ReadRawTextFile(dir), "");
  EXPECT_EQ(mFile::ReadRawTextFile(dir / "empty.html"), "");
  EXPECT_EQ(mFile::ReadRawTextFile(dir / "raw.bin"), bytes);
  EXPECT_EQ(mFile::ReadRawTextFile(dir / "star.txt"), "*");  // cannot be told from a failure

  // The run's read tells them apart.
  EXPECT_EQ(mFile::ReadFileBytes(dir / "star.txt"), std::optional<std::string>("*"));
  // ReadFileBytes gives nullopt for a missing file or a folder, and an engaged empty string for an
  // empty file.
  EXPECT_EQ(mFile::ReadFileBytes(dir / "empty.html"), std::optional<std::string>(""));
  EXPECT_FALSE(mFile::ReadFileBytes(dir / "missing"));
  EXPECT_FALSE(mFile::ReadFileBytes(dir));
}

// ---- Writes and "Tmp" -----------------------------------------------------------------------

TEST_F(FileTest, ThreeWritesLeaveTwoNumberedBackups) {
  // Trace: "one" creates the file, so nothing is backed up. "two" moves "one" to 1.txt, and
  // "three" moves "two" to 2.txt. TmpFileNumber is then 3, the next number to use.
  const fs::path file = platform.root() / "site" / "index.html";
  fs::create_directories(file.parent_path());
  for (const char* v : {"one", "two", "three"})
    ASSERT_TRUE(mFile::WriteFileBytes(file, v, &support));
  EXPECT_EQ(ReadFile(file), "three");
  EXPECT_EQ(TmpEntries(), (std::set<std::string>{"1.txt", "2.txt"}));
  EXPECT_EQ(ReadFile(support.TmpFolder() / "1.txt"), "one");
  EXPECT_EQ(ReadFile(support.TmpFolder() / "2.txt"), "two");
  EXPECT_EQ(support.TmpFileNumber(), 3);
  // No temporary file is left beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  // Emptying "Tmp" removes its contents but keeps the folder for later backups.
  support.CleanUpTMP();
  EXPECT_TRUE(TmpEntries().empty());
  EXPECT_TRUE(fs::is_directory(support.TmpFolder()));
}

// Backups are named by number, not by the file's name, so two index.html files in different
// folders cannot overwrite each other's backup.
TEST_F(FileTest, NamesakesInDifferentFoldersKeepBothBackups) {
  const fs::path a = platform.root() / "site" / "index.html",
                 b = platform.root() / "site" / "sub" / "index.html";
  WriteFile(a, "A");
  WriteFile(b, "B");
  ASSERT_TRUE(mFile::WriteFileBytes(a, "a2", &support));
  ASSERT_TRUE(mFile::WriteFileBytes(b, "b2", &support));
  EXPECT_EQ(ReadFile(support.TmpFolder() / "1.txt"), "A");
  EXPECT_EQ(ReadFile(support.TmpFolder() / "2.txt"), "B");
  // A number already taken is passed over, never overwritten.
  WriteFile(support.TmpFolder() / "3.txt", "stray");
  ASSERT_TRUE(mFile::WriteFileBytes(a, "a3", &support));
  EXPECT_EQ(ReadFile(support.TmpFolder() / "3.txt"), "stray");
  EXPECT_EQ(ReadFile(support.TmpFolder() / "4.txt"), "a2");
}

// Writing a file that did not exist before leaves nothing in "Tmp". The file is then made
// read-only for its owner, yet the next write still succeeds and the same mode is found
// afterwards.
TEST_F(FileTest, ANewFileMovesNothingAndAWriteKeepsPermissions) {
  const fs::path file = platform.root() / "new.css";
  ASSERT_TRUE(mFile::WriteFileBytes(file, "x", &support));
  EXPECT_TRUE(TmpEntries().empty());
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
  ASSERT_TRUE(mFile::WriteFileBytes(file, "y", &support));
  EXPECT_EQ(ReadFile(file), "y");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

// The support folder points at a path that does not exist, so no backup can be made; the write
// must still replace the file.
TEST_F(FileTest, WithoutTmpTheFileIsStillWritten) {
  support.Reset(platform.root() / "no such folder");
  const fs::path file = platform.root() / "page.html";
  WriteFile(file, "old");
  ASSERT_TRUE(mFile::WriteFileBytes(file, "new", &support));
  EXPECT_EQ(ReadFile(file), "new");
}

// Three refusals: a folder whose name looks like a page, an empty path, and a missing parent
// folder. None of them may leave a backup.
TEST_F(FileTest, RefusedWritesLeaveEverythingInPlace) {
  const fs::path folder = platform.root() / "looks.html";
  WriteFile(folder / "inner.txt", "keep");
  EXPECT_FALSE(mFile::WriteFileBytes(folder, "x", &support));
  EXPECT_EQ(ReadFile(folder / "inner.txt"), "keep");
  EXPECT_FALSE(mFile::WriteFileBytes({}, "x", &support));
  EXPECT_FALSE(mFile::WriteFileBytes(platform.root() / "missing" / "a.html", "x", &support));
  EXPECT_TRUE(TmpEntries().empty());
}

// The child ignores SIGXFSZ so that crossing the 4096-byte limit makes the write return an error
// instead of killing the process. Its exit code encodes the result: 0 for success, 1 for a failure
// with a reason, 2 for a failure without one. _exit skips the atexit handlers and stdio flushing
// the child shares with the test runner. Afterwards the old content, an empty "Tmp" and the
// absence of any ".trimora-" leftover show the failed write changed nothing.
TEST_F(FileTest, AWriteThatFailsMidwayKeepsTheOldFile) {
  // A file-size limit makes the write fail even for root; it lives in a child process.
  const fs::path file = platform.root() / "big.html";
  const std::string old(1000, 'o');
  WriteFile(file, old);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto r = mFile::WriteFileBytes(file, std::string(100000, 'n'), &support);
    ::_exit(r.ok ? 0 : (r.error.empty() ? 2 : 1));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // failed, with a reason
  EXPECT_EQ(ReadFile(file), old);
  EXPECT_TRUE(TmpEntries().empty());
  for (auto& e : fs::directory_iterator(platform.root()))
    EXPECT_EQ(e.path().filename().string().find(".trimora-"), std::string::npos) << e.path();
}

// Nothing is visible until Commit: the old file and an empty "Tmp" remain. Commit then makes the
// backup and applies the mode 0640 and the given dates, and a second Commit returns false. A
// staged write that is destroyed without Commit leaves no file behind; the folder count of 2 shows
// that.
TEST_F(FileTest, AStagedWriteChangesNothingUntilCommitted) {
  const fs::path file = platform.root() / "site" / "a.css",
                 other = platform.root() / "site" / "b.css";
  WriteFile(file, "old");
  WriteFile(other, "other");
  auto dates = mFile::GetFileDates(file);
  // The date is moved 400 days back so a restored time cannot match the time of the write by
  // chance.
  dates.modified.tv_sec -= 86400 * 400;
  {
    auto staged = mFile::StagedWrite::Stage(file, "new", 0640, &dates);
    ASSERT_TRUE(staged.staged());
    auto dropped = mFile::StagedWrite::Stage(other, "never");
    ASSERT_TRUE(dropped.staged());
    EXPECT_EQ(ReadFile(file), "old");
    EXPECT_TRUE(TmpEntries().empty());
    ASSERT_TRUE(staged.Commit(&support));
    EXPECT_FALSE(staged.Commit(&support));  // once only
  }                                         // `dropped` goes without a trace
  EXPECT_EQ(ReadFile(file), "new");
  EXPECT_EQ(ReadFile(other), "other");
  EXPECT_EQ(ReadFile(support.TmpFolder() / "1.txt"), "old");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
  EXPECT_EQ(mFile::GetFileDates(file).modified.tv_sec, dates.modified.tv_sec);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 2);
}

// Emptying "Tmp" removes nested folders and symlinks themselves; the file a link points at must
// survive.
TEST_F(FileTest, EmptyingTmpRemovesFoldersAndLinksButNotWhatTheyPointTo) {
  const fs::path keep = platform.root() / "keep.txt";
  WriteFile(keep, "keep");
  WriteFile(support.TmpFolder() / "1.txt", "x");
  WriteFile(support.TmpFolder() / "folder" / "inner.txt", "y");
  fs::create_symlink(keep, support.TmpFolder() / "link");
  support.CleanUpTMP();
  EXPECT_TRUE(TmpEntries().empty());
  EXPECT_EQ(ReadFile(keep), "keep");
}

// The dates are read before the write, the write changes the modification time, and SetFileDates
// must bring back exactly the old value.
TEST_F(FileTest, DatesComeBack) {
  const fs::path file = platform.root() / "a.js";
  WriteFile(file, "x");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(file, old);
  const auto dates = mFile::GetFileDates(file);
  ASSERT_TRUE(mFile::WriteFileBytes(file, "y", &support));
  EXPECT_NE(fs::last_write_time(file), old);
  mFile::SetFileDates(file, dates);
  EXPECT_EQ(fs::last_write_time(file), old);
}

// ---- Kinds ----------------------------------------------------------------------------------

TEST_F(FileTest, KindsByTheEndOfTheName) {
  // Only some names are created. isCSS and isPHP need the file to exist (gone.css and missing.php
  // are false), while isHTML and isSCRIPT go by the name alone, with any letter case. A leading
  // "_" removes the HTML kind but not the script or CSS kind.
  const fs::path dir = platform.root() / "site";
  for (const char* n :
       {"style.css", "_style.css", "x.csstpl", "archive.php5", "page.phtml", "index.php.html"})
    WriteFile(dir / n, "");
  const struct {
    const char* name;
    bool html, script, css, php;
  } cases[] = {
      {"index.HTML", true, false, false, false},    {"Index.Htm", true, false, false, false},
      {"feed.RSS", true, false, false, false},      {"book.opf", true, false, false, false},
      {"menu.js.tpl", true, false, false, false},   {"a.zhtml", true, false, false, false},
      {"_header.html", false, false, false, false}, {"_script.js", false, true, false, false},
      {"x.js", false, true, false, false},          {"x.json", false, false, false, false},
      {"style.css", false, false, true, false},     {"_style.css", false, false, true, false},
      {"gone.css", false, false, false, false},     {"x.csstpl", false, false, true, false},
      {"archive.php5", false, false, false, true},  {"page.phtml", false, false, false, true},
      {"missing.php", false, false, false, false},  {"index.php.html", true, false, false, false},
      {"htm", false, false, false, false},          {".js", false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path f = dir / c.name;
    EXPECT_EQ(mFile::isHTML(f), c.html);
    EXPECT_EQ(mFile::isSCRIPT(f), c.script);
    EXPECT_EQ(mFile::isCSS(f), c.css);
    EXPECT_EQ(mFile::isPHP(f, platform), c.php);
  }
  EXPECT_FALSE(mFile::isHTML({}));
  EXPECT_FALSE(mFile::isSCRIPT({}));

  // The PHP test reads the display name: one that hides the extension hides the kind.
  struct Hiding : TestPlatform {
    // Showing only the stem turns "archive.php5" into "archive", which is no longer PHP, and
    // "index.php.html" into "index.php", which now is.
    std::string DisplayName(const fs::path& p) const override { return p.stem().string(); }
  } hiding;
  EXPECT_FALSE(mFile::isPHP(dir / "archive.php5", hiding));
  EXPECT_TRUE(mFile::isPHP(dir / "index.php.html", hiding));
  EXPECT_EQ(mFile::KindOf(dir / "style.css"), trimora::FileKind::Css);
  EXPECT_EQ(mFile::KindOf(dir / "archive.php5"), trimora::FileKind::Other);
}

// ---- Site-relative paths --------------------------------------------------------------------

TEST(SitePaths, TheWholePathBelowTheRoot) {
  // t is the fixed prefix every result inside the root starts with. The cases show the root is
  // matched by whole path components ("shop Compressed2" gives "") and that ".." is folded away
  // before the path is cut.
  const fs::path root = "/Users/ann/Desktop/shop Compressed";
  const std::string t = "\xE2\x88\xBC/";
  const struct {
    fs::path item;
    std::string out;
  } cases[] = {
      {root / "img" / "logo.svg", t + "img/logo.svg"},
      {root / "index.html", t + "index.html"},
      {root, t},
      {root / "", t},
      {root / "about" / "team" / "index.html", t + "about/team/index.html"},
      // A folder that shares the root's name does not cut the path.
      {root / "shop Compressed" / "a.html", t + "shop Compressed/a.html"},
      // No limit on the depth.
      {root / "1/2/3/4/5/6/7/8/9/10/11/x.html", t + "1/2/3/4/5/6/7/8/9/10/11/x.html"},
      {root / "a" / ".." / "b.html", t + "b.html"},
      {"/Users/ann/Desktop/shop/index.html", ""},
      {"/Users/ann/Desktop/shop Compressed2/index.html", ""},
      {"/elsewhere/x.html", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.string());
    EXPECT_EQ(mFile::GetExtraServerPathStr(root, c.item), c.out);
  }
  // With an empty root nothing is inside it, so the result is empty.
  EXPECT_EQ(mFile::GetExtraServerPathStr({}, root), "");
}

// ---- Error log ------------------------------------------------------------------------------

TEST(ErrorLog, ReportsAreFiveCarriageReturnEntriesAppended) {
  TestPlatform platform;
  const fs::path log = platform.DesktopFolder() / "Trimora.error";
  // An entry is made of the type, the message, and the stack frames joined by LF between two
  // markers, each part ending in CR. A frame naming QCoreApplication is written with "Trimora" in
  // its place.
  mError::ReportException(platform, "std::out_of_range", "", {"main", "QCoreApplication::exec()"});
  EXPECT_EQ(
      ReadFile(log),
      "std::out_of_range\rMesage: \r< stack Info >\rmain\nTrimora::exec()\r< stack Info End >\r");
  const std::string first = ReadFile(log);

  // The replacement ignores letter case, here inside the message text too. The second report must
  // be appended, leaving the first entry untouched at the start of the file.
  mError::ReportException(platform, std::runtime_error("disk said QCOREAPPLICATION::EXEC no"));
  const std::string both = ReadFile(log);
  ASSERT_EQ(both.compare(0, first.size(), first), 0);
  const std::string second = both.substr(first.size());
  // 19 is the length of "std::runtime_error" plus its CR, and 20 is the length of the closing
  // marker with the CRs on both sides.
  EXPECT_EQ(second.compare(0, 19, "std::runtime_error\r"), 0) << second;
  EXPECT_NE(second.find("\rMesage: disk said Trimora::exec no\r< stack Info >\r"),
            std::string::npos)
      << second;
  EXPECT_EQ(second.substr(second.size() - 20), "\r< stack Info End >\r");
}

TEST(ErrorLog, AnUnwritableLogIsSilentlySkipped) {
  TestPlatform platform;
  const fs::path log = platform.DesktopFolder() / "Trimora.error";
  // The log path is taken by a folder, so the append cannot open it; it must return without
  // throwing and leave the folder as it was.
  fs::create_directories(log);  // a folder where the log would be
  mError::AppendToErrFIle(platform, "lost");
  EXPECT_TRUE(fs::is_directory(log));
}

}  // namespace
