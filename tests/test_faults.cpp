// A compression under failure: every system call of the copy, the collection and the run is made
// to fail in turn (a full disk, a broken disk, a refused permission, exhausted memory, a short
// write, an allocation that throws), one call per compression, and each time the outcome must
// still be honest. The site stays as it was; every file in the copy is either its source or its
// correct rewrite and carries its final name; a row that says it worked is right; every file of
// the copy that the failure-free compression made is there, or named in a row or among the
// items not copied, or the compression reports an error; and nothing else is written anywhere.
#include "core/CompressionJob.h"
#include "core/SiteFiles.h"
#include "core/Sys.h"
#include "core/mFile.h"

#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using testing_support::ReadFile;
using testing_support::TestPlatform;
using testing_support::TreeDigest;
using testing_support::WriteFile;
namespace faults = trimora::sys::faults;
namespace fs = std::filesystem;

// One page's display name ends like a PHP page while its file name does not: the copy, which
// judges by file names, rewrites it as a plain page, and the run has to put its source's bytes
// back and rewrite it anew.
class LatePagePlatform : public TestPlatform {
 public:
  std::string DisplayName(const fs::path& item) const override {
    if (item.filename() == "late.html") return "late.php";
    return TestPlatform::DisplayName(item);
  }
};

// Files below `folder` (relative path -> bytes), folders left out.
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[e.path().lexically_relative(folder).string()] = ReadFile(e.path());
  return out;
}

// Every path below `folder`, relative, except those below `skip` (relative paths).
std::set<std::string> Paths(const fs::path& folder, const std::vector<std::string>& skip) {
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string rel = e.path().lexically_relative(folder).string();
    bool skipped = false;
    for (const auto& s : skip) skipped = skipped || rel == s || rel.rfind(s + "/", 0) == 0;
    if (!skipped) out.insert(rel);
  }
  return out;
}

bool IsTemporaryName(const std::string& rel) {
  const std::string name = fs::path(rel).filename().string();
  return name.find(".trimora-") != std::string::npos;
}

const char* KindName(faults::Kind k) {
  switch (k) {
    case faults::Kind::None: return "none";
    case faults::Kind::NoSpace: return "ENOSPC";
    case faults::Kind::IoError: return "EIO";
    case faults::Kind::Denied: return "EACCES";
    case faults::Kind::NoMemory: return "ENOMEM";
    case faults::Kind::ShortWrite: return "short write";
    case faults::Kind::BadAlloc: return "bad_alloc";
  }
  return "?";
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site = platform.HomeFolder() / "Sites" / "shop";
    const std::string head =
        "<!DOCTYPE html>\n<html>\n<head>\n<style>\n  p  {  color : red ;  }\n</style>\n";
    WriteFile(site / "index.html",
              head +
                  "<body>\n\t<p>  Home  </p>\n<!-- note -->\n\n\n<script>\n// c\nvar a  =  1;\n"
                  "</script>\n</body>\n</html>\n");
    WriteFile(site / "about" / "team" / "index.html", "<div>\n\t\t<p>  Team  </p>\n\n\n</div>\n");
    WriteFile(site / "about" / "broken.html",
              head + "<body>\n<div>\n  <div>  open  </div>\n</body>\n</html>\n");
    WriteFile(site / "css" / "site.css",
              "a  {  color : red ; }\n/* note */\n\n\nb { margin : 0 ; }\n");
    WriteFile(site / "js" / "app.js", "// comment\nvar a = 1;\n\n\n/* block */ f( 1 );\n");
    WriteFile(site / "img" / "logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\t  <p>  </p>", 22));
    WriteFile(site / "late.html", "<p>  Late  </p>\n\n\n<style>\n  p  {  }\n</style>\n");
    WriteFile(site / "_notes" / "n.html", "<p>  filtered  </p>");
    WriteFile(site / "index copy.html", "<p>  filtered too  </p>");
    WriteFile(site / "about" / "notes.txt", "plain text  stays\n\n\n");
    siteDigest = TreeDigest(site);
    for (const auto& [rel, bytes] : Files(site)) source[rel] = bytes;

    dicts = SyntaxCheck::LoadDictionaries();
    support.Reset(platform.ApplicationDataFolder() / "Trimora");
    fs::create_directories(support.TmpFolder());
    fs::create_directories(platform.root() / "out");
    outside = Paths(platform.HomeFolder(), {"AppData/Trimora/Tmp", "Desktop/Trimora.error"});
  }

  trimora::CompressionOutcome Compress(const fs::path& dest, int threads) {
    fs::create_directories(dest);
    trimora::CompressionRequest r;
    r.site = site;
    r.destinationParent = dest;
    r.dicts = &dicts;
    r.jobs = threads;
    r.copyThreads = threads;
    r.support = &support;
    trimora::CompressionJob job(r, platform);
    return job.Run({});
  }

  // The failure-free compression: what every file of the copy should hold, and the calls made.
  void Reference(int threads) {
    faults::Arm(faults::Kind::None, 0);
    const fs::path dest = platform.root() / "out" / "reference";
    const auto outcome = Compress(dest, threads);
    counts = faults::Taken();
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    ASSERT_TRUE(outcome.notCopied.empty());
    ASSERT_EQ(outcome.FailedRows(), 0u);
    expected = Files(outcome.copy);
    rows.clear();
    for (const auto& row : outcome.report.rows) rows.insert(row.path);
    // Every kind of file is there, rewritten where it should be, and one page has findings.
    ASSERT_EQ(rows, (std::set<std::string>{"∼/about/broken.html", "∼/about/team/index.html",
                                           "∼/css/site.css", "∼/index.html", "∼/js/app.js",
                                           "∼/late.html"}));
    for (const char* f : {"index.html", "css/site.css", "js/app.js", "late.html"})
      ASSERT_NE(expected[f], source[f]) << f;
    ASSERT_EQ(expected["img/logo.png"], source["img/logo.png"]);
    ASSERT_FALSE(expected.count("_notes/n.html"));
    ASSERT_FALSE(outcome.report.findings.empty());
    fs::remove_all(dest);
  }

  // One compression with the `n`-th call of `kind` failing; false once the compression made
  // fewer such calls than `n`.
  bool CompressFailing(faults::Kind kind, int64_t n, int threads) {
    SCOPED_TRACE(std::string(KindName(kind)) + " at call " + std::to_string(n) + ", threads " +
                 std::to_string(threads));
    const fs::path dest = platform.root() / "out" / "faulty";
    faults::Arm(kind, n);
    const auto outcome = Compress(dest, threads);
    const bool fired = faults::Fired();
    faults::Arm(faults::Kind::None, 0);
    ++compressions;
    Check(outcome, dest);
    fs::remove_all(dest);
    support.CleanUpTMP();
    fs::remove(platform.DesktopFolder() / "Trimora.error");
    return fired;
  }

  void Check(const trimora::CompressionOutcome& outcome, const fs::path& dest) {
    EXPECT_EQ(TreeDigest(site), siteDigest) << "the site changed";
    EXPECT_EQ(Paths(platform.HomeFolder(), {"AppData/Trimora/Tmp", "Desktop/Trimora.error"}),
              outside)
        << "something was written outside the copy, the destination and the support folder";
    for (const auto& item : Paths(dest, {"shop Compressed"}))
      ADD_FAILURE() << "stray item " << item;

    const fs::path copy = dest / "shop Compressed";
    std::map<std::string, std::string> got;
    if (fs::exists(copy)) got = Files(copy);
    for (const auto& [rel, bytes] : got) {
      EXPECT_FALSE(IsTemporaryName(rel)) << "temporary file left: " << rel;
      if (IsTemporaryName(rel)) continue;
      auto exp = expected.find(rel);
      ASSERT_NE(exp, expected.end()) << "unexpected file " << rel;
      EXPECT_TRUE(bytes == exp->second || bytes == source[rel])
          << rel << " holds neither its source nor its rewrite";
    }

    std::set<std::string> named;
    for (const auto& row : outcome.report.rows) {
      named.insert(row.path);
      const std::string rel = row.path.substr(std::string("∼/").size());
      if (row.ok) {
        EXPECT_NE(row.bytes.find(" bytes"), std::string::npos) << row.path;
        EXPECT_EQ(got[rel], expected[rel])
            << row.path << " says " << row.bytes << " but is not rewritten";
      } else {
        EXPECT_TRUE(row.bytes == "read failed" || row.bytes == "write failed" ||
                    row.bytes.rfind("error: ", 0) == 0)
            << row.path << ": " << row.bytes;
      }
    }
    for (const auto& f : outcome.notCopied) named.insert(f.path);
    // A failure of a folder names everything in it; "∼/" is the site or the copy as a whole.
    auto isNamed = [&](const std::string& rel) {
      for (fs::path p = fs::path("∼") / rel; p.has_relative_path(); p = p.parent_path())
        if (named.count(p.string())) return true;
      return named.count("∼/") > 0;
    };
    const bool failed = !outcome.ok() || !outcome.notCopied.empty() || outcome.FailedRows() > 0;
    for (const auto& [rel, bytes] : expected) {
      if (got.count(rel) || (failed && isNamed(rel)) || !outcome.ok()) continue;
      ADD_FAILURE() << rel << " is missing from the copy and named nowhere";
    }
    // A file the run should have rewritten is rewritten, or its failure is told.
    for (const auto& path : rows) {
      const std::string rel = path.substr(std::string("∼/").size());
      if (!outcome.ok() || isNamed(rel)) continue;
      ADD_FAILURE() << path << " has no row";
    }
    if (!failed) {
      EXPECT_EQ(got, expected) << "a compression that reports no failure made another copy";
    }
  }

  // Every call of `kind` in turn, until a compression makes fewer.
  int64_t Sweep(faults::Kind kind, int threads) {
    int64_t n = 1;
    while (CompressFailing(kind, n, threads) && !HasFatalFailure() && n < 100000) ++n;
    return n - 1;
  }

  LatePagePlatform platform;
  mFile::SupportFolder support;
  SyntaxCheck::Dictionaries dicts;
  fs::path site;
  std::string siteDigest;
  std::map<std::string, std::string> source, expected;
  std::set<std::string> rows, outside;
  faults::Counts counts;
  int compressions = 0;
};

TEST_F(FaultTest, EveryCallFailingInTurnLeavesAnHonestOutcome) {
  Reference(1);
  std::string summary;
  for (faults::Kind kind :
       {faults::Kind::NoSpace, faults::Kind::IoError, faults::Kind::Denied, faults::Kind::NoMemory,
        faults::Kind::ShortWrite, faults::Kind::BadAlloc}) {
    const int64_t calls = Sweep(kind, 1);
    const int64_t want = kind == faults::Kind::ShortWrite ? counts.writes
                         : kind == faults::Kind::BadAlloc ? counts.allocations
                                                          : counts.calls;
    // Up to the failing call a compression is the failure-free one, call for call.
    EXPECT_EQ(calls, want) << KindName(kind);
    EXPECT_GT(calls, 0) << KindName(kind);
    summary += std::string(KindName(kind)) + ": " + std::to_string(calls) + " calls; ";
  }
  RecordProperty("calls", summary);
  RecordProperty("compressions", compressions);
  std::printf("fault sweep: %s%d compressions\n", summary.c_str(), compressions);
}

// The same with threads copying and rewriting beside each other: which call is hit depends on
// the order the threads take, but the outcome must be as honest.
TEST_F(FaultTest, FailuresOnCopyAndRunThreadsBecomeRowsOrFailures) {
  Reference(3);
  for (faults::Kind kind :
       {faults::Kind::IoError, faults::Kind::BadAlloc, faults::Kind::ShortWrite}) {
    const int64_t calls = Sweep(kind, 3);
    EXPECT_GT(calls, 0) << KindName(kind);
  }
}

}  // namespace
