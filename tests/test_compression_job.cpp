// The compression job as both faces drive it: on the calling thread with callbacks (the
// command line) and on a thread of its own polled through a mailbox (the window).
#include "core/CompressionJob.h"
#include "core/CopyLock.h"
#include "core/SiteFiles.h"
#include "core/mFile.h"

#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using testing_support::ReadFile;
using testing_support::TestPlatform;
using testing_support::TreeDigest;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// A site with rewritten pages, a style sheet, a script, a page with a finding, an unreadable
// item, files the filters leave behind and a file the run does not rewrite.
void MakeSite(const fs::path& site) {
  WriteFile(site / "index.html",
            "<html>\n<body>\n\t<p>Home</p>\n\n<!-- note -->\n</body>\n</html>\n");
  WriteFile(site / "about" / "team.html",
            "<!DOCTYPE html>\n<html>\n<body>\n<div>\n  <p>Team</p>\n</body>\n</html>\n");
  WriteFile(site / "css" / "site.css", "body {\n\tmargin : 0 ;\n}\n\n/* c */\n");
  WriteFile(site / "js" / "app.js", "// comment\nvar  a = 1;\n\n\nvar b = 'x  y';\n");
  WriteFile(site / "img" / "logo.png", std::string("\x89PNG\r\n\x1a\n", 8));
  WriteFile(site / "_notes" / "skip.html", "<p> skip </p>\n");
  WriteFile(site / "index copy.html", "<p> skip </p>\n");
  // The link's target is never created, so the link is broken. The copy reports it under
  // notCopied, and it never produces a row.
  fs::create_symlink(site / "missing.html", site / "broken.html");
}

// What one run reported. copied stays empty unless the end-of-copy news arrives, so a run that
// made no copy can be told apart from one that copied zero files.
struct Seen {
  std::vector<std::string> progress;
  std::vector<std::string> rows;  // "path\tbytes"
  std::optional<size_t> copied;
  int batches = 0;
  trimora::CompressionOutcome outcome;
};

// Joins path and byte text with a tab, as in "∼/many/p10000.html\t2 bytes".
std::string RowText(const trimora::ResultRow& r) { return r.path + "\t" + r.bytes; }

class CompressionJobTest : public ::testing::Test {
 protected:
  // The site lives in the platform's documents folder, and the support folder is reset under
  // application data before every test. dicts and support are fixture members passed by pointer in
  // each request, so they outlive every job built here.
  void SetUp() override {
    site = platform.DocumentsFolder() / "shop";
    MakeSite(site);
    support.Reset(platform.ApplicationDataFolder() / "Trimora");
    fs::create_directories(support.Folder());
    dicts = SyntaxCheck::LoadDictionaries();
  }

  // Creates the destination parent first. Every request in this file uses jobs = 2 and the same
  // site, dictionaries and support folder; only the parent differs.
  trimora::CompressionRequest Request(const fs::path& out) {
    fs::create_directories(out);
    trimora::CompressionRequest r;
    r.site = site;
    r.destinationParent = out;
    r.dicts = &dicts;
    r.jobs = 2;
    r.support = &support;
    return r;
  }

  // As the command line drives it: on this thread, with callbacks.
  Seen RunHere(const fs::path& out) {
    Seen seen;
    trimora::CompressionJob job(Request(out), platform);
    trimora::CompressionEvents e;
    e.copying = [&](const trimora::CopyProgress& p) { seen.progress.push_back(p.text); };
    e.copied = [&](size_t n) { seen.copied = n; };
    // done must equal the number of rows received so far, so counts are cumulative across batches,
    // and it may never exceed count.
    e.rows = [&](std::vector<trimora::ResultRow>&& rows, size_t done, size_t count) {
      ++seen.batches;
      for (const auto& r : rows) seen.rows.push_back(RowText(r));
      EXPECT_EQ(done, seen.rows.size());
      EXPECT_LE(done, count);
    };
    seen.outcome = job.Run(e);
    return seen;
  }

  // As the window drives it: on its own thread, polled like a timer does.
  Seen RunBeside(const fs::path& out) {
    Seen seen;
    trimora::CompressionMailbox mailbox;
    trimora::CompressionJob job(Request(out), platform);
    // Start runs the job on its own thread, which posts into the mailbox. The loop takes what has
    // gathered every 2 ms, as a timer would.
    job.Start(mailbox.Events());
    for (;;) {
      // One News can carry progress, the copy's end, rows and the end together. Every field is
      // read on each pass, and ended is handled last so that rows taken in the same pass are not
      // lost.
      trimora::CompressionMailbox::News news = mailbox.Take();
      if (news.progress) seen.progress.push_back(*news.progress);
      if (news.copied) {
        EXPECT_FALSE(seen.copied) << "the end of the copy is told once";
        // The copy's count is carried in news.rowCount.
        seen.copied = news.rowCount;
      }
      if (!news.rows.empty()) ++seen.batches;
      for (const auto& r : news.rows) seen.rows.push_back(RowText(r));
      if (news.ended) {
        seen.outcome = std::move(*news.ended);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return seen;
  }

  TestPlatform platform;
  mFile::SupportFolder support;
  fs::path site;
  SyntaxCheck::Dictionaries dicts;
};

std::vector<std::string> Findings(const trimora::CompressionOutcome& o) {
  std::vector<std::string> out;
  for (const auto& f : o.report.findings) out.push_back(f.message);
  return out;
}

std::vector<std::string> NotCopied(const trimora::CompressionOutcome& o) {
  std::vector<std::string> out;
  for (const auto& f : o.notCopied) out.push_back(f.path + " (" + f.reason + ")");
  return out;
}

// Both faces run on the same site into different parents. Rows come in path order, with
// about/team, css, index and js first. The copy reports 4 files, the broken link is the only item
// not copied, and the site's digest is unchanged.
TEST_F(CompressionJobTest, BothFacesGetTheSameRowsTotalsFindingsFailuresAndCopy) {
  const std::string siteBefore = TreeDigest(site);
  const Seen here = RunHere(platform.root() / "cli");
  const Seen beside = RunBeside(platform.root() / "window");

  ASSERT_TRUE(here.outcome.ok()) << here.outcome.error;
  ASSERT_TRUE(beside.outcome.ok()) << beside.outcome.error;
  EXPECT_TRUE(here.outcome.runDone);
  EXPECT_TRUE(beside.outcome.runDone);
  ASSERT_EQ(here.rows.size(), 4u);
  const char* paths[] = {"∼/about/team.html\t", "∼/css/site.css\t", "∼/index.html\t",
                         "∼/js/app.js\t"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(here.rows[i].rfind(paths[i], 0), 0u) << here.rows[i];
  EXPECT_EQ(here.rows, beside.rows);
  EXPECT_EQ(here.copied, std::optional<size_t>(4));
  EXPECT_EQ(beside.copied, std::optional<size_t>(4));
  // The outcome keeps every row for the command line as well.
  ASSERT_EQ(here.outcome.report.rows.size(), 4u);
  EXPECT_EQ(here.outcome.report.total, beside.outcome.report.total);
  EXPECT_GT(here.outcome.report.total, 0);
  EXPECT_EQ(here.outcome.report.totalBytes, beside.outcome.report.totalBytes);
  EXPECT_EQ(Findings(here.outcome), Findings(beside.outcome));
  EXPECT_EQ(Findings(here.outcome),
            (std::vector<std::string>{"∼/about/team.html <div> Tags  Start Tags: 1 End Tags: 0"}));
  EXPECT_EQ(NotCopied(here.outcome), NotCopied(beside.outcome));
  EXPECT_EQ(NotCopied(here.outcome), (std::vector<std::string>{"∼/broken.html (broken link)"}));
  EXPECT_EQ(TreeDigest(here.outcome.copy), TreeDigest(beside.outcome.copy));
  EXPECT_EQ(here.outcome.copy.filename(), "shop Compressed");
  EXPECT_EQ(TreeDigest(site), siteBefore);
}

// A page the copy rewrites on the way keeps its bytes when the passes cannot read it, and the
// row the run gives it says so.
TEST_F(CompressionJobTest, AWideEncodingPageIsCopiedByteForByte) {
  using namespace std::string_literals;
  // The s suffix builds a std::string that keeps the embedded NUL bytes a plain char-array literal
  // would cut at.
  const std::string utf16 = "\xFF\xFE<\0p\0>\0\n\0"s;
  WriteFile(site / "wide.html", utf16);
  const Seen seen = RunHere(platform.root() / "out");
  ASSERT_TRUE(seen.outcome.ok()) << seen.outcome.error;
  EXPECT_EQ(ReadFile(seen.outcome.copy / "wide.html"), utf16);
  EXPECT_NE(std::find(seen.rows.begin(), seen.rows.end(),
                      "∼/wide.html\terror: UTF-16 text, left as it was"),
            seen.rows.end());
  // The error row for wide.html is the only failed row; the site's other pages are rewritten as
  // usual.
  EXPECT_EQ(seen.outcome.FailedRows(), 1u);
}

// A second compression into the same copy is turned away at once, before it trashes, copies or
// rewrites anything; once the first has ended the place is free again.
TEST_F(CompressionJobTest, OneCompressionAtATimeWritesIntoACopy) {
  // earlier.txt stands for an earlier copy in the destination. The digest shows that the refused
  // run neither removed nor replaced it.
  const fs::path out = platform.root() / "out";
  WriteFile(out / "shop Compressed" / "earlier.txt", "earlier");
  const std::string before = TreeDigest(out);
  trimora::CopyLock first;
  // Another spelling of the same place meets the same lock.
  ASSERT_EQ(first.Take(platform.RuntimeFolder(), out / "." / "shop Compressed"),
            trimora::CopyLock::Outcome::Taken);
  const Seen busy = RunHere(out);
  EXPECT_TRUE(busy.outcome.refused);
  EXPECT_EQ(busy.outcome.error,
            "Error!\rAnother compression is writing to \"shop Compressed\" in \"" + out.string() +
                "\". Try again when it has finished.");
  EXPECT_EQ(TreeDigest(out), before);
  // No Trash folder under home means the refused run did not move the earlier copy to the trash.
  EXPECT_FALSE(fs::exists(platform.HomeFolder() / "Trash"));

  // Another copy is not held up by it.
  EXPECT_TRUE(RunHere(platform.root() / "elsewhere").outcome.ok());
  // After Release the place is free, so the same destination now runs through to the end.
  first.Release();
  const Seen after = RunHere(out);
  EXPECT_TRUE(after.outcome.ok()) << after.outcome.error;
  EXPECT_TRUE(after.outcome.runDone);
}

// 1500 extra pages plus the site's four rewritten files give 1504 rows. Fewer than 752 batches
// means more than two rows per batch on average. The names p10000 to p11499 all have the same
// number of digits, so name order equals numeric order.
TEST_F(CompressionJobTest, ManyRowsArriveInBatchesInListOrder) {
  for (int i = 0; i < 1500; ++i)
    WriteFile(site / "many" / (std::string("p") + std::to_string(10000 + i) + ".html"),
              "<p>  x  </p>\n");
  const Seen seen = RunBeside(platform.root() / "window");
  ASSERT_TRUE(seen.outcome.ok());
  ASSERT_EQ(seen.rows.size(), 1504u);
  EXPECT_LT(seen.batches, 1504 / 2);
  for (int i = 0; i < 1500; ++i)
    ASSERT_EQ(seen.rows[4 + i],
              std::string("∼/many/p") + std::to_string(10000 + i) + ".html\t2 bytes");
}

TEST_F(CompressionJobTest, ARefusedSiteMakesNothing) {
  // The site is rebuilt inside the first trash folder's "files" folder. The job refuses it with
  // the trash message, announces no end of copy, and leaves the parent empty.
  const fs::path trashed = platform.TrashFolders().front() / "files" / "old";
  MakeSite(trashed);
  site = trashed;
  const Seen seen = RunBeside(platform.root() / "window");
  EXPECT_TRUE(seen.outcome.refused);
  EXPECT_EQ(seen.outcome.error, "Error!\rThis Directory is in Trash.");
  EXPECT_FALSE(seen.copied);
  EXPECT_TRUE(fs::is_empty(platform.root() / "window"));
}

TEST_F(CompressionJobTest, CancelBeforeTheFirstItemListsNothingAndPutsNoRewrittenFile) {
  // Cancel before Run: the outcome is still ok(), marked cancelled and not runDone, and no rows
  // callback fires.
  trimora::CompressionJob job(Request(platform.root() / "out"), platform);
  job.Cancel();
  bool rows = false;
  trimora::CompressionEvents e;
  e.rows = [&](std::vector<trimora::ResultRow>&&, size_t, size_t) { rows = true; };
  const trimora::CompressionOutcome o = job.Run(e);
  EXPECT_TRUE(o.ok());
  EXPECT_TRUE(o.cancelled);
  EXPECT_FALSE(o.runDone);
  EXPECT_FALSE(rows);
  EXPECT_TRUE(o.report.rows.empty());
}

TEST_F(CompressionJobTest, CancelDuringTheRunListsOnlyTheFilesItReached) {
  for (int i = 0; i < 1500; ++i)
    WriteFile(site / "many" / (std::string("p") + std::to_string(10000 + i) + ".html"),
              "<p>  x  </p>\n");
  trimora::CompressionJob job(Request(platform.root() / "out"), platform);
  size_t delivered = 0;
  trimora::CompressionEvents e;
  // Cancels from inside the first rows callback. The report's rows must equal exactly what was
  // delivered, so rows finished after the cancel never reach the outcome.
  e.rows = [&](std::vector<trimora::ResultRow>&& rows, size_t, size_t) {
    delivered += rows.size();
    job.Cancel();
  };
  const trimora::CompressionOutcome o = job.Run(e);
  EXPECT_TRUE(o.ok());
  EXPECT_TRUE(o.cancelled);
  EXPECT_FALSE(o.runDone);
  ASSERT_LT(o.report.rows.size(), 1504u);
  EXPECT_EQ(o.report.rows.size(), delivered);
  EXPECT_EQ(o.FailedRows(), 0u);
}

TEST_F(CompressionJobTest, ACancelledCopyPutsRewrittenFilesBackUnlessAbandoned) {
  for (int i = 0; i < 400; ++i)
    WriteFile(site / (std::string("d") + std::to_string(100 + i)) / "index.html", "<p>  x  </p>\n");
  for (const bool abandon : {false, true}) {
    SCOPED_TRACE(abandon ? "abandoned" : "cancelled");
    trimora::CompressionJob job(Request(platform.root() / (abandon ? "abandoned" : "cancelled")),
                                platform);
    trimora::CompressionEvents e;
    e.copying = [&](const trimora::CopyProgress& p) {
      // Progress below 200 files returns at once, so the stop lands partway through the copy.
      // Later progress calls repeat it.
      if (p.files < 200) return;
      if (abandon)
        job.Abandon();
      else
        job.Cancel();
    };
    const trimora::CompressionOutcome o = job.Run(e);
    ASSERT_TRUE(o.cancelled);
    size_t rewritten = 0, files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(o.copy)) {
      const std::string folder = entry.path().parent_path().filename().string();
      if (!entry.is_regular_file() || folder.size() != 4 || folder[0] != 'd') continue;
      ++files;
      const std::string bytes = ReadFile(entry.path());
      // fs::relative maps the copied file back to its source page, so each copy is compared with
      // its own original.
      const std::string source = ReadFile(site / fs::relative(entry.path(), o.copy));
      // Whole either way: the source's bytes, or the page rewritten.
      if (bytes != source) {
        ++rewritten;
        EXPECT_EQ(bytes, "<p> x </p>\n");
      }
    }
    EXPECT_GT(files, 0u);
    if (abandon)
      EXPECT_GT(rewritten, 0u);
    else
      EXPECT_EQ(rewritten, 0u);
  }
}

// 300 pages keep the job busy. Leaving the block destroys the job, and the destructor must stop
// the thread and wait for it, so the first Take afterwards already holds ended.
TEST_F(CompressionJobTest, ADestroyedJobStopsAndWaits) {
  for (int i = 0; i < 300; ++i)
    WriteFile(site / (std::string("d") + std::to_string(i)) / "index.html", "<p>  x  </p>\n");
  trimora::CompressionMailbox mailbox;
  {
    trimora::CompressionJob job(Request(platform.root() / "out"), platform);
    job.Start(mailbox.Events());
  }
  // The job has ended before its destructor returned, and said so.
  const trimora::CompressionMailbox::News news = mailbox.Take();
  ASSERT_TRUE(news.ended);
}

}  // namespace
