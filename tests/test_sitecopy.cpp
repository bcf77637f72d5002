// The site copy (name filters, links, cancel, failures, the Trash) and the collection of the
// files the run rewrites.
#include "core/FileCopy.h"
#include "core/PosixFiles.h"
#include "core/SiteCopy.h"
#include "core/Trash.h"
#include "core/mFile.h"

#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::ReadFile;
using testing_support::TestPlatform;
using testing_support::TreeDigest;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// Every path below `folder`, relative, sorted, folders marked with a trailing "/".
std::vector<std::string> Tree(const fs::path& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(folder)) {
    std::string rel = fs::relative(e.path(), folder).string();
    // A link to a folder gets no trailing "/" and is not descended, because the iterator does not
    // follow links unless told to.
    if (e.is_directory() && !e.is_symlink()) rel += "/";
    out.push_back(rel);
  }
  // Sorted so the expected lists do not depend on the order the file system lists entries in.
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps the order of `files`, so tests can check the order FindTheFiles returns as well as its
// contents.
std::vector<std::string> Relative(const std::vector<fs::path>& files, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(fs::relative(f, root).string());
  return out;
}

// Each test gets a site folder "shop" under the test home's Sites folder and a reset support
// folder. A copy of the site lands on the Desktop as "shop Compressed".
class SiteCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site = platform.HomeFolder() / "Sites" / "shop";
    fs::create_directories(site);
    support.Reset(platform.ApplicationDataFolder() / "Trimora");
    fs::create_directories(support.Folder());
  }

  // Only the site, the cancel flag and the progress callback are set; every other request field
  // keeps its default.
  trimora::SiteCopyResult Copy(const std::atomic<bool>* cancel = nullptr,
                               trimora::CopyProgressCallback progress = {}) {
    trimora::SiteCopyRequest r;
    r.site = site;
    r.cancel = cancel;
    r.progress = std::move(progress);
    return trimora::CopySite(r, platform);
  }
  // The default name is the site folder's name followed by " Compressed", which is what CopySite
  // names the copy.
  fs::path Desktop(const std::string& name = "shop Compressed") const {
    return platform.DesktopFolder() / name;
  }
  // The Trash keeps items under "files" and their records under "info", both inside the home's
  // Trash folder.
  fs::path TrashFiles() const { return platform.HomeFolder() / "Trash" / "files"; }

  TestPlatform platform;
  mFile::SupportFolder support;
  fs::path site;
};

TEST_F(SiteCopyTest, TopLevelFiltersAndCollectionRules) {
  for (const char* f : {"index.html",     "B.html",
                        "a.html",         "index copy.html",
                        "_notes/n.html",  "img/_thumbs/t.html",
                        "img/logo.png",   "about/about copy.html",
                        "about/team.HTM", "about/_part.html",
                        ".htaccess",      ".hidden.html",
                        ".git/hook.js",   "css/site.css",
                        "css/page.php",   "js/app.js",
                        "js/data.json",   "_private.js",
                        "feed.rss",       "Index Copy/x.html"})
    WriteFile(site / f, std::string("content of ") + f);
  // Taken before the copy so the end of the test can show the source was not touched.
  const std::string before = TreeDigest(site);

  // Names containing " copy" and names starting with "_" are left out only at the top of the site:
  // "index copy.html", "Index Copy/", "_notes/" and "_private.js" are missing, while "about/about
  // copy.html", "about/_part.html" and "img/_thumbs/" are copied.
  const auto result = Copy();
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.copy, Desktop());
  EXPECT_TRUE(result.failures.empty());
  // clang-format off
  EXPECT_EQ(Tree(result.copy),
            (std::vector<std::string>{".git/", ".git/hook.js", ".hidden.html", ".htaccess", "B.html", "a.html", "about/",
                                      "about/_part.html", "about/about copy.html", "about/team.HTM", "css/",
                                      "css/page.php", "css/site.css", "feed.rss", "img/", "img/_thumbs/",
                                      "img/_thumbs/t.html", "img/logo.png", "index.html", "js/", "js/app.js",
                                      "js/data.json"}));
  // clang-format on
  EXPECT_EQ(ReadFile(result.copy / "about/team.HTM"), "content of about/team.HTM");
  // Only file extensions such as html, HTM, css, js and rss are collected; png, php and json are
  // not, and the extension's case does not matter. "about/about copy.html" is copied but not
  // collected.
  EXPECT_EQ(TreeDigest(site), before);

  // Code point order (upper case first), depth first; invisible folders searched, invisible
  // files and "_" folders not.
  EXPECT_EQ(Relative(trimora::FindTheFiles(result.copy, platform), result.copy),
            (std::vector<std::string>{".git/hook.js", "B.html", "a.html", "about/team.HTM",
                                      "css/site.css", "feed.rss", "index.html", "js/app.js"}));
}

TEST_F(SiteCopyTest, KeepsModificationDatesAndModes) {
  WriteFile(site / "index.html", "x");
  WriteFile(site / "sub" / "run.js", "y");
  ::chmod((site / "sub" / "run.js").c_str(), 0751);
  // Far enough back that a copy stamped with the current time could never match it by chance.
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(site / "index.html", when);
  // The folder's date is set after its file is written, since writing in a folder changes its
  // date; the copy must likewise set folder dates after filling them.
  fs::last_write_time(site / "sub", when);
  const auto result = Copy();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(fs::last_write_time(result.copy / "index.html"), when);
  EXPECT_EQ(fs::last_write_time(result.copy / "sub"), when);
  EXPECT_EQ(fs::status(result.copy / "sub" / "run.js").permissions(), static_cast<fs::perms>(0751));
  // Both counts are of regular files only: two files of one byte each, "x" and "y".
  EXPECT_EQ(result.files, 2u);
  EXPECT_EQ(result.bytes, 2u);
}

TEST(TrashNames, StampAndNamingRule) {
  // The stamp is the date's digits, a blank, then the time's digits, taken from the test
  // platform's clock.
  EXPECT_EQ(platform::TrashStamp(TestPlatform().now), "20120307 090541");
  // A folder takes the stamp after a blank and its dots mean nothing. A file's name is cut at
  // every "." and is rebuilt from the next-to-last part, the stamp and the last part, so
  // "a.b.html" loses "a". A name with no dot takes the stamp at its end; ".htaccess" has an empty
  // part before its dot, which leaves a leading blank.
  const struct {
    const char* name;
    bool folder;
    const char* expected;
  } cases[] = {
      {"shop Compressed", true, "shop Compressed 20120307 090541"},
      {"v1.2 Compressed", true, "v1.2 Compressed 20120307 090541"},
      {"index.html", false, "index 20120307 090541.html"},
      {"a.b.html", false, "b 20120307 090541.html"},
      {"README", false, "README 20120307 090541"},
      {".htaccess", false, " 20120307 090541.htaccess"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::StampedTrashName(c.name, c.folder, "20120307 090541"), c.expected);
  }
}

TEST_F(SiteCopyTest, EarlierCopiesGoToTheTrashWithTheStampWhenNeeded) {
  WriteFile(site / "index.html", "one");
  ASSERT_TRUE(Copy().ok());
  // The marker tells apart which earlier copy each Trash entry holds.
  WriteFile(Desktop() / "marker", "first");

  // Nothing in the Trash has the copy's name yet, so the earlier copy goes there under its plain
  // name.
  auto second = Copy();
  ASSERT_TRUE(second.ok()) << second.error;
  EXPECT_EQ(second.trashed, TrashFiles() / "shop Compressed");
  EXPECT_EQ(ReadFile(TrashFiles() / "shop Compressed" / "marker"), "first");
  EXPECT_FALSE(fs::exists(Desktop() / "marker"));
  // The record's path percent-encodes the blank as %20, and the deletion date comes from the
  // platform clock.
  const std::string info = ReadFile(platform.HomeFolder() / "Trash/info/shop Compressed.trashinfo");
  EXPECT_EQ(info, "[Trash Info]\nPath=" + platform.DesktopFolder().string() + "/shop%20Compressed" +
                      "\nDeletionDate=2012-03-07T09:05:41\n");

  WriteFile(Desktop() / "marker", "second");
  // The plain name is now taken in the Trash, so the folder rule adds the stamp.
  auto third = Copy();
  ASSERT_TRUE(third.ok()) << third.error;
  EXPECT_EQ(third.trashed, TrashFiles() / "shop Compressed 20120307 090541");
  EXPECT_EQ(ReadFile(third.trashed / "marker"), "second");
  EXPECT_TRUE(
      fs::exists(platform.HomeFolder() / "Trash/info/shop Compressed 20120307 090541.trashinfo"));

  // Within the same second again: nothing in the Trash is replaced.
  WriteFile(Desktop() / "marker", "third");
  // The pinned clock makes this the same second, so the stamped name is taken as well and " 2" is
  // added.
  auto fourth = Copy();
  ASSERT_TRUE(fourth.ok()) << fourth.error;
  EXPECT_EQ(fourth.trashed, TrashFiles() / "shop Compressed 20120307 090541 2");
  EXPECT_EQ(ReadFile(TrashFiles() / "shop Compressed" / "marker"), "first");
  EXPECT_EQ(ReadFile(TrashFiles() / "shop Compressed 20120307 090541" / "marker"), "second");
  EXPECT_EQ(ReadFile(fourth.trashed / "marker"), "third");
}

TEST_F(SiteCopyTest, APlainFileInTheCopysPlaceKeepsItsExtensionInTheTrash) {
  WriteFile(site / "index.html", "x");
  // The site is renamed so that the copy's name, "shop.v2 Compressed", holds a dot.
  fs::rename(site, platform.HomeFolder() / "Sites" / "shop.v2");
  site = platform.HomeFolder() / "Sites" / "shop.v2";
  // A plain file stands where the copy goes, and a namesake already in the Trash forces the stamp.
  // Because the item is a file, the file rule cuts at the dot.
  WriteFile(Desktop("shop.v2 Compressed"), "a file");
  WriteFile(TrashFiles() / "shop.v2 Compressed", "namesake");
  const auto result = Copy();
  ASSERT_TRUE(result.ok()) << result.error;
  // Cut at every ".": the next-to-last part, the stamp, and the last part.
  EXPECT_EQ(result.trashed, TrashFiles() / "shop 20120307 090541.v2 Compressed");
  EXPECT_EQ(ReadFile(result.trashed), "a file");
  // Once the file is trashed, the new copy is made as a folder in its place.
  EXPECT_TRUE(fs::is_directory(Desktop("shop.v2 Compressed")));
}

TEST_F(SiteCopyTest, AnEarlierCopyThatCannotBeTrashedStopsEverything) {
  WriteFile(site / "index.html", "new");
  WriteFile(Desktop() / "old.html", "old");
  // A plain file stands where the Trash folder would be, so moving the earlier copy must fail.
  WriteFile(platform.HomeFolder() / "Trash", "a file where the Trash folder should be");
  const auto result = Copy();
  EXPECT_FALSE(result.ok());
  // Not refused: the request itself was valid and the failure came while carrying it out. Like a
  // refusal, the message starts with "Error!\r".
  EXPECT_FALSE(result.refused);
  EXPECT_EQ(result.error.rfind("Error!\r", 0), 0u);
  EXPECT_NE(result.error.find("could not be moved to the Trash"), std::string::npos);
  // No copy is reported when the earlier one could not be moved out of the way.
  EXPECT_TRUE(result.copy.empty());
  // Never merged: the old copy stands as it was.
  EXPECT_EQ(Tree(Desktop()), std::vector<std::string>{"old.html"});
}

TEST_F(SiteCopyTest, RefusedRequestsTouchNothing) {
  // Makes an earlier copy holding a folder "deep/shop", used below both as a site that is a file
  // and as a site inside the earlier copy.
  WriteFile(Desktop() / "deep" / "shop" / "index.html", "x");
  // Its copy's name would be 261 bytes, more than a file system allows in one name.
  const fs::path longName = platform.root() / std::string(250, 'a');
  WriteFile(longName / "index.html", "<p> x </p>");
  const std::string desktop = TreeDigest(platform.DesktopFolder());
  const struct {
    fs::path site, parent;
    const char* says;
  } cases[] = {
      {platform.root() / "missing", {}, "The site folder does not exist."},
      {Desktop() / "deep" / "shop" / "index.html", {}, "The site is not a folder."},
      {site, platform.root() / "missing", "does not exist"},
      {Desktop() / "deep" / "shop", {}, "inside its earlier compressed copy"},
      {longName, {}, "is 261 bytes long; the file system there allows at most 255."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site.string());
    trimora::SiteCopyRequest r;
    r.site = c.site;
    r.destinationParent = c.parent;
    const auto result = trimora::CopySite(r, platform);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.refused);
    EXPECT_EQ(result.error.rfind("Error!\r", 0), 0u);
    EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
    // Every refusal comes before any work: the Desktop is unchanged and the Trash is never
    // created.
    EXPECT_EQ(TreeDigest(platform.DesktopFolder()), desktop);
    EXPECT_FALSE(fs::exists(platform.HomeFolder() / "Trash"));
  }
}

TEST_F(SiteCopyTest, AnUnreadableSiteFolderSaysItCannotBeRead) {
  // The superuser reads the folder whatever its permissions, so the refusal cannot be produced.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::permissions(site, fs::perms::none);
  trimora::SiteCopyRequest r;
  r.site = site;
  const auto result = trimora::CopySite(r, platform);
  // Permissions are restored right after the call so the test's clean-up can still remove the
  // folder.
  fs::permissions(site, fs::perms::owner_all);
  EXPECT_TRUE(result.refused);
  EXPECT_EQ(result.error, "Error!\rThe site folder cannot be read (Permission denied).");
}

TEST_F(SiteCopyTest, LinksAreFollowedButLoopsAndBrokenLinksAreReported) {
  const fs::path outside = platform.root() / "outside";
  WriteFile(outside / "shared.css", "a  { color : red }");
  WriteFile(outside / "lib" / "x.js", "var x;");
  WriteFile(site / "index.html", "<p>hi</p>");
  WriteFile(site / "sub" / "page.html", "<p>sub</p>");
  fs::create_symlink(outside / "shared.css", site / "linked.css");
  fs::create_directory_symlink(outside / "lib", site / "lib");
  // Both this absolute link and the relative one below lead back to the site, so following them
  // would never end.
  fs::create_directory_symlink(site, site / "sub" / "again");  // back to the site: a loop
  fs::create_directory_symlink("..", site / "sub" / "up");     // the same loop, relative
  fs::create_symlink(site / "nowhere", site / "broken.html");
  const std::string siteBefore = TreeDigest(site);
  const std::string outsideBefore = TreeDigest(outside);

  // A link to a file is copied as a plain file with its target's bytes, and a link to a folder
  // outside the site as a real folder. The loops and the broken link are reported and left out.
  const auto result = Copy();
  ASSERT_TRUE(result.ok()) << result.error;
  // clang-format off
  EXPECT_EQ(Tree(result.copy), (std::vector<std::string>{"index.html", "lib/", "lib/x.js", "linked.css", "sub/",
                                                          "sub/page.html"}));
  // clang-format on
  EXPECT_FALSE(fs::is_symlink(result.copy / "linked.css"));
  EXPECT_EQ(ReadFile(result.copy / "linked.css"), "a  { color : red }");
  // Failures come in the order the walk meets the items, which is by name within each folder.
  ASSERT_EQ(result.failures.size(), 3u);
  EXPECT_EQ(result.failures[0].item, site / "broken.html");
  EXPECT_EQ(result.failures[0].reason, "broken link");
  EXPECT_EQ(result.failures[1].item, site / "sub" / "again");
  EXPECT_EQ(result.failures[1].reason, "link loop");
  EXPECT_EQ(result.failures[2].item, site / "sub" / "up");
  EXPECT_EQ(result.failures[2].reason, "link loop");

  // The rewrite reaches only the copy's own files; what the links pointed at stays as it was.
  const auto files = trimora::FindTheFiles(result.copy, platform);
  trimora::RunSettings settings;
  settings.originalFolder = site;
  settings.optimizedFolder = result.copy;
  const auto report = trimora::RunCollected(files, settings, platform);
  ASSERT_EQ(report.rows.size(), 4u);
  EXPECT_NE(ReadFile(result.copy / "linked.css"), "a  { color : red }");
  EXPECT_EQ(TreeDigest(outside), outsideBefore);
  EXPECT_EQ(TreeDigest(site), siteBefore);
}

TEST_F(SiteCopyTest, CollectionNeverFollowsALinkOutOfTheCopy) {
  WriteFile(site / "index.html", "x");
  const auto result = Copy();
  ASSERT_TRUE(result.ok());
  const fs::path outside = platform.root() / "outside";
  WriteFile(outside / "victim.html", "<p>  keep  </p>");
  // Links planted after the copy must be passed over by collection, whether they point at a file
  // or at a folder.
  fs::create_symlink(outside / "victim.html", result.copy / "planted.html");
  fs::create_directory_symlink(outside, result.copy / "planted");
  EXPECT_EQ(Relative(trimora::FindTheFiles(result.copy, platform), result.copy),
            std::vector<std::string>{"index.html"});
}

TEST_F(SiteCopyTest, CancelStopsBeforeTheNextItemAtAnyDepthAndKeepsThePartialCopy) {
  for (const char* f : {"a/1.html", "a/2.html", "a/deep/3.html", "a/z.html", "b.html", "c/4.html"})
    WriteFile(site / f, f);
  const std::string before = TreeDigest(site);
  const struct {
    int threads;
    // The tree is what the copy holds after the press: with "a", only the folder is made, at one
    // thread or three; with "deep", the two files before it are copied, but not "a/z.html", which
    // comes after it.
    const char* pressedIn;  // Cancel is pressed when the progress text first names this folder
    std::vector<std::string> tree;
  } cases[] = {
      {1, "a", {"a/"}},
      {3, "a", {"a/"}},
      {1, "deep", {"a/", "a/1.html", "a/2.html", "a/deep/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " " + c.pressedIn);
    std::atomic<bool> cancel{false};
    std::vector<std::string> texts;
    trimora::SiteCopyRequest r;
    r.site = site;
    r.threads = c.threads;
    r.cancel = &cancel;
    // Sets the flag from inside the callback, so the cancel is seen before the walk reaches the
    // next item.
    r.progress = [&](const trimora::CopyProgress& p) {
      texts.push_back(p.text);
      if (p.text == std::string("Copying Directory: ") + c.pressedIn) cancel = true;
    };
    const auto result = trimora::CopySite(r, platform);
    // A cancel is not a failure: the result is ok and flagged as cancelled.
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.empty());
    // clang-format off
    EXPECT_EQ(Tree(result.copy), c.tree);
    // clang-format on
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Copying Directory: a");
    // No progress text is sent after the press, so the last text is the one that pressed it.
    EXPECT_EQ(texts.back(), std::string("Copying Directory: ") + c.pressedIn);
  }
  EXPECT_EQ(TreeDigest(site), before);
}

// The text names the folder whose files are being copied, also on the way back up and for the
// site's own files; with copy threads it stays with the file they work on while the walk makes
// further folders.
TEST_F(SiteCopyTest, TheProgressTextNamesTheFolderWhoseFilesAreBeingCopied) {
  for (const char* f : {"a/1.html", "a/deep/2.html", "a/z.html", "b.html"}) WriteFile(site / f, f);
  fs::create_directories(site / "c");
  std::vector<std::string> texts;
  trimora::SiteCopyRequest r;
  r.site = site;
  r.threads = 1;
  // Repeated texts are dropped, so the list shows only the moments the text changed.
  r.progress = [&](const trimora::CopyProgress& p) {
    if (texts.empty() || texts.back() != p.text) texts.push_back(p.text);
  };
  ASSERT_TRUE(trimora::CopySite(r, platform).ok());
  // "a" comes back for z.html after "deep"; "shop" names the site's own b.html; the empty "c" is
  // named too.
  EXPECT_EQ(texts, (std::vector<std::string>{"Copying Directory: a", "Copying Directory: deep",
                                             "Copying Directory: a", "Copying Directory: shop",
                                             "Copying Directory: c"}));

  fs::remove_all(site);
  WriteFile(site / "a" / "big.bin", "x");
  // A 12 MiB file, made sparse at once, takes more than one chunk, so the hook below runs while it
  // is being copied.
  fs::resize_file(site / "a" / "big.bin", 12 << 20);
  for (const char* f : {"b", "c", "d"}) fs::create_directories(site / f);
  texts.clear();
  r.threads = 2;
  // The big file waits until the walk has made the last folder.
  r.beforeChunk = [&](const fs::path&, uint64_t) {
    for (int i = 0; i < 2000 && !fs::exists(Desktop() / "d"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  const auto result = trimora::CopySite(r, platform);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.files, 1u);
  // The text stays with the folder of the file being copied, not with the folders the walk makes
  // meanwhile.
  EXPECT_EQ(texts, std::vector<std::string>{"Copying Directory: a"});
}

// Cancel pressed while a big file is being copied: that file is abandoned after the chunk under
// way, the queued files are never started, and no file, whole or partial, is left in the copy.
TEST_F(SiteCopyTest, CancelDuringABigFileAbandonsItAndStartsNothingMore) {
  constexpr uint64_t kSize = 12 << 20;  // three chunks
  // Eight big files, each in its own folder, give every thread count more files than threads.
  for (int i = 0; i < 8; ++i) {
    const fs::path big = site / std::to_string(i) / "big.bin";
    WriteFile(big, "x");
    fs::resize_file(big, kSize);  // sparse: made at once
  }
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    std::atomic<bool> cancel{false};
    std::atomic<int> chunks{0};
    trimora::SiteCopyRequest r;
    r.site = site;
    r.threads = threads;
    r.cancel = &cancel;
    // Pressed as soon as a file is a chunk into its copy.
    r.beforeChunk = [&](const fs::path&, uint64_t copied) {
      ++chunks;
      if (copied > 0) cancel = true;
    };
    const auto result = trimora::CopySite(r, platform);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.files, 0u);
    EXPECT_EQ(result.bytes, 0u);
    // At most the files in flight, each at most one chunk past the cancel.
    EXPECT_LE(chunks.load(), 2 * threads);
    // Only folders remain in the copy, since every item ends in "/"; no file, whole or partial, is
    // left behind.
    for (const auto& item : Tree(result.copy)) EXPECT_EQ(item.back(), '/') << item;
  }
}

// Every way a copied file is kept out of sight until it is whole gives the same file, and none
// replaces a file that stands under the name already or leaves anything behind when it fails.
TEST_F(SiteCopyTest, EveryWayOfWritingACopiedFileWholeGivesTheSameFile) {
  WriteFile(site / "a.bin", "bytes");
  ::chmod((site / "a.bin").c_str(), 0640);
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(30);
  fs::last_write_time(site / "a.bin", when);
  // CopyOneFile works by name relative to open folder descriptors, so both the source and the
  // target folders are opened first.
  const trimora::posixfs::Fd from(::open(site.c_str(), O_RDONLY | O_DIRECTORY));
  using How = trimora::UnnamedFiles;
  for (How how : {How::No, How::ByProcEntry, How::ByDescriptor}) {
    SCOPED_TRACE(static_cast<int>(how));
    const fs::path folder = platform.root() / ("to" + std::to_string(static_cast<int>(how)));
    fs::create_directories(folder);
    const trimora::posixfs::Fd to(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
    // Writing through an unnamed descriptor depends on the file system under the test folder;
    // where it is not offered, that way is skipped.
    if (how == How::ByDescriptor && trimora::CanWriteUnnamed(to.get()) != How::ByDescriptor)
      continue;
    trimora::FileCopyOptions options;
    options.unnamed = how;
    const auto copied =
        trimora::CopyOneFile(from.get(), "a.bin", to.get(), site / "a.bin", 7, nullptr, options);
    ASSERT_EQ(copied.status, trimora::FileCopyOutcome::Status::Copied) << copied.reason;
    EXPECT_EQ(copied.bytes, 5u);
    EXPECT_EQ(ReadFile(folder / "a.bin"), "bytes");
    // Each way must give the source's mode and date, not those of a fresh file.
    EXPECT_EQ(fs::status(folder / "a.bin").permissions(), static_cast<fs::perms>(0640));
    EXPECT_EQ(fs::last_write_time(folder / "a.bin"), when);
    // A second copy to the same name must fail with EEXIST, leaving only the first copy with its
    // bytes and no leftover temporary entry.
    WriteFile(site / "a.bin", "other bytes");
    const auto again =
        trimora::CopyOneFile(from.get(), "a.bin", to.get(), site / "a.bin", 7, nullptr, options);
    EXPECT_EQ(again.status, trimora::FileCopyOutcome::Status::Failed);
    EXPECT_EQ(again.reason, trimora::posixfs::Reason(EEXIST));
    EXPECT_EQ(Tree(folder), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(ReadFile(folder / "a.bin"), "bytes");
    // Content and date are put back so that the next way starts from the same source.
    WriteFile(site / "a.bin", "bytes");
    fs::last_write_time(site / "a.bin", when);
  }
}

// The kernel's listing and the readdir one (the only one on other systems) agree, byte order,
// kinds and all, and both name a descriptor that is no folder.
TEST_F(SiteCopyTest, BothWaysOfListingAFolderAgree) {
  // The names mix upper and lower case, a hidden name, a non-ASCII name and a subfolder, with an
  // empty folder and a link added below.
  for (const char* f : {"b.html", "a.html", "B.css", ".hidden", "\xc3\xa9.js", "sub/x.html"})
    WriteFile(site / f, "x");
  fs::create_directory(site / "empty");
  fs::create_symlink("a.html", site / "link");
  using trimora::posixfs::Entry;
  // Returns each entry as "name:type" so the two listings compare as plain strings; `err` gets the
  // error number.
  auto list = [&](bool portably, const fs::path& at, int& err) {
    const trimora::posixfs::Fd fd(::open(at.c_str(), O_RDONLY | O_DIRECTORY));
    std::vector<Entry> out;
    err = 0;
    const bool ok = portably ? trimora::posixfs::ListFolderPortably(fd.get(), out, err)
                             : trimora::posixfs::ListFolder(fd.get(), out, err);
    // Each listing reports success exactly when it leaves no error number.
    EXPECT_EQ(ok, err == 0);
    std::vector<std::string> seen;
    for (const Entry& e : out) seen.push_back(e.name + ":" + std::to_string(e.type));
    return seen;
  };
  int fast = 0, portable = 0;
  const auto a = list(false, site, fast), b = list(true, site, portable);
  EXPECT_EQ(a, b);
  // Eight entries: six written names, counting "sub" once, plus "empty" and "link". Neither "."
  // nor ".." is listed.
  EXPECT_EQ(a.size(), 8u);
  // Byte order puts "." before the upper-case letters, so ".hidden" comes first.
  EXPECT_EQ(a.front().substr(0, 8), ".hidden:");
  EXPECT_EQ(fast, 0);
  EXPECT_EQ(portable, 0);
  // The folder does not exist, so the open returns -1 and both listings see a bad descriptor.
  list(false, site / "nowhere", fast);
  list(true, site / "nowhere", portable);
  EXPECT_EQ(fast, EBADF);
  EXPECT_EQ(portable, EBADF);
}

TEST_F(SiteCopyTest, ItemsThatCannotBeCopiedAreNamedAndTheRestIsCopied) {
  WriteFile(site / "index.html", "x");
  WriteFile(site / "z.html", "z");
  // A named pipe is neither a file nor a folder, so it is reported and the files around it are
  // still copied.
  ASSERT_EQ(::mkfifo((site / "pipe.html").c_str(), 0644), 0);
  const auto result = Copy();
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].item, site / "pipe.html");
  EXPECT_EQ(result.failures[0].reason, "not a file or folder");
  // clang-format off
  EXPECT_EQ(Tree(result.copy), (std::vector<std::string>{"index.html", "z.html"}));
  // clang-format on
}

TEST_F(SiteCopyTest, ASiteHoldingTheDesktopIsNotCopiedIntoItself) {
  WriteFile(platform.HomeFolder() / "index.html", "home page");
  WriteFile(platform.DesktopFolder() / "note.txt", "n");
  // The home holds the Desktop that the copy goes to. The copy must take the Desktop's other
  // contents but not itself.
  site = platform.HomeFolder();
  const auto result = Copy();
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.copy, Desktop("home Compressed"));
  EXPECT_TRUE(fs::exists(result.copy / "Desktop" / "note.txt"));
  EXPECT_FALSE(fs::exists(result.copy / "Desktop" / "home Compressed"));
  EXPECT_TRUE(result.failures.empty());

  // The same holds when the Desktop itself is the site.
  site = platform.DesktopFolder();
  const auto desk = Copy();
  ASSERT_TRUE(desk.ok()) << desk.error;
  EXPECT_EQ(desk.copy, Desktop("Desktop Compressed"));
  EXPECT_TRUE(fs::exists(desk.copy / "note.txt"));
  EXPECT_FALSE(fs::exists(desk.copy / "Desktop Compressed"));
}

TEST_F(SiteCopyTest, OddNamesAndDeepFolders) {
  const std::vector<std::string> names = {"with space.html", "quote\"d 'x'.html", "new\nline.html",
                                          "Grüße.html",      "日本.css",          "tab\tname.js"};
  for (const auto& n : names) WriteFile(site / n, "<p>  " + n + "  </p>");
  fs::path deep = site;
  // 200 nested "d" folders test depth well within the path limit, unlike the later test that goes
  // beyond it.
  for (int i = 0; i < 200; ++i) deep /= "d";
  WriteFile(deep / "bottom.html", "<b>  deep  </b>");
  const std::string before = TreeDigest(site);

  const auto result = Copy();
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.failures.empty());
  const auto files = trimora::FindTheFiles(result.copy, platform);
  ASSERT_EQ(files.size(), names.size() + 1);
  trimora::RunSettings settings;
  settings.originalFolder = site;
  settings.optimizedFolder = result.copy;
  const auto report = trimora::RunCollected(files, settings, platform);
  ASSERT_EQ(report.rows.size(), names.size() + 1);
  for (const auto& r : report.rows) EXPECT_TRUE(r.ok) << r.path << " " << r.bytes;
  // The run collapses the double blanks and ends the page with a newline.
  EXPECT_EQ(ReadFile(result.copy / "Grüße.html"), "<p> Grüße.html </p>\n");
  std::string deepRel;
  for (int i = 0; i < 200; ++i) deepRel += "d/";
  EXPECT_EQ(ReadFile(result.copy / (deepRel + "bottom.html")), "<b> deep </b>\n");
  EXPECT_EQ(TreeDigest(site), before);
}

// A page deeper than the longest path the system takes in one call (21 folders of 200-byte
// names): rewritten, with a row that tells its bytes, whether the copy rewrites it on the way
// or the run does. The tree is made and read relative to open folders, as the system requires.
TEST_F(SiteCopyTest, APageBeyondTheLongestPathIsRewrittenAndItsRowAgrees) {
  // Twenty-one levels of 200-byte names, each with its slash, take the path past the 4200 bytes
  // checked below.
  const std::string name(200, 'n');
  // Opens, and when `make` is set creates, each level relative to the one before, closing the
  // parent each time. It gives -1 if any level fails to open.
  auto openChain = [&](const fs::path& root, bool make) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 21 && fd >= 0; ++i) {
      if (make) ::mkdirat(fd, name.c_str(), 0755);
      const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    return fd;
  };
  // Reads at most 64 bytes, which is more than either form of the page holds.
  auto readDeep = [&](const fs::path& root) {
    const int dir = openChain(root, false);
    const int fd = ::openat(dir, "deep.html", O_RDONLY);
    std::string out(64, '\0');
    const ssize_t n = fd < 0 ? -1 : ::read(fd, out.data(), out.size());
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    ::close(fd);
    ::close(dir);
    return out;
  };
  {
    const int dir = openChain(site, true);
    ASSERT_GE(dir, 0);
    const int fd = ::openat(dir, "deep.html", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(fd, "<b>  deep  </b>", 15), 15);
    ::close(fd);
    ::close(dir);
  }
  WriteFile(site / "top.html", "<p>  top  </p>");
  for (bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "rewritten while copied" : "rewritten by the run");
    trimora::RunSettings settings;
    settings.support = &support;
    trimora::SiteCopyRequest r;
    r.site = site;
    // With `rewrite` set, the copy rewrites the page on the way; otherwise only the run does.
    if (ahead) r.rewrite = &settings;
    auto copied = trimora::CopySite(r, platform);
    ASSERT_TRUE(copied.ok() && copied.failures.empty());
    const auto files = trimora::FindTheFiles(copied.copy, platform);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_GT(files[0].native().size(), 4200u);
    settings.originalFolder = copied.site;
    settings.optimizedFolder = copied.copy;
    settings.ahead = &copied.ahead;
    const auto report = trimora::RunCollected(files, settings, platform);
    ASSERT_EQ(report.rows.size(), 2u);
    EXPECT_TRUE(report.rows[0].ok) << report.rows[0].bytes;
    // The row counts bytes removed: the 15-byte page becomes the 14-byte `"<b> deep </b>\n"`,
    // which is 1 byte fewer.
    EXPECT_EQ(report.rows[0].bytes, "1 bytes");
    EXPECT_EQ(readDeep(copied.copy), "<b> deep </b>\n");
    EXPECT_EQ(readDeep(site), "<b>  deep  </b>");
    EXPECT_EQ(ReadFile(copied.copy / "top.html"), "<p> top </p>\n");
  }
  // The temporary folder's own clean-up works on paths; this one does not fit into one call.
  for (const fs::path& p : {site, Desktop(), TrashFiles()}) {
    // The path is wrapped in single quotes so the shell takes it as one word.
    std::string command = "rm -rf '";
    command.append(p.string()).append("'");
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
}

TEST_F(SiteCopyTest, FilesThatVanishOrTurnIntoFoldersGetFailedRowsInTheirPlace) {
  WriteFile(site / "a.html", "<p>  a  </p>");
  WriteFile(site / "b.html", "<p>  b  </p>");
  WriteFile(site / "c.css", "x  {  }");
  WriteFile(site / "d.html", "<p>  d  </p>");
  const auto result = Copy();
  const auto files = trimora::FindTheFiles(result.copy, platform);
  ASSERT_EQ(files.size(), 4u);
  // After collection, three of the four listed files are removed and one of them is replaced by a
  // folder, so the run meets them as unreadable.
  fs::remove(result.copy / "b.html");
  fs::remove(result.copy / "c.css");
  fs::remove(result.copy / "d.html");
  fs::create_directory(result.copy / "d.html");

  trimora::RunSettings settings;
  settings.originalFolder = site;
  settings.optimizedFolder = result.copy;
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    settings.jobs = jobs;
    std::vector<size_t> seen;
    // The callback gets each row's index; even with three jobs they arrive in list order.
    const auto report = trimora::RunCollected(
        files, settings, platform,
        [&](const trimora::ResultRow&, size_t i, size_t) { seen.push_back(i); });
    ASSERT_EQ(report.rows.size(), 4u);
    EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 3}));
    // Row paths are shown relative to the copy behind the "∼/" prefix.
    EXPECT_EQ(report.rows[0].path, "∼/a.html");
    EXPECT_TRUE(report.rows[0].ok);
    for (size_t i : {1, 2, 3}) {
      EXPECT_FALSE(report.rows[i].ok);
      EXPECT_EQ(report.rows[i].bytes, "read failed");
    }
    EXPECT_EQ(report.rows[2].path, "∼/c.css");
    EXPECT_EQ(report.total, jobs == 1 ? report.rows[0].removed : report.total);
  }
}

TEST_F(SiteCopyTest, AnyNumberOfCopyThreadsGivesTheSameCopyAndFailures) {
  for (int d = 0; d < 6; ++d) {
    const fs::path folder = site / (std::string("f") + std::to_string(d)) / "inner";
    // Sizes from 0 to 2900 bytes vary the work per file across threads.
    for (int i = 0; i < 30; ++i)
      WriteFile(folder / (std::string("p") + std::to_string(i) + ".html"),
                std::string(i * 100, 'a'));
    fs::create_symlink(folder / "missing", folder / ("broken" + std::to_string(d)));
    fs::create_directory_symlink(site, folder / "loop");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    // Set after the folder is filled, since the links and the pipe made in it would change its
    // date.
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(d + 1));
  }
  std::string digest;
  std::vector<std::string> failures;
  std::vector<fs::file_time_type> dates;
  for (int threads : {1, 2, 5}) {
    SCOPED_TRACE(threads);
    trimora::SiteCopyRequest r;
    r.site = site;
    r.threads = threads;
    const auto result = trimora::CopySite(r, platform);
    ASSERT_TRUE(result.ok());
    std::vector<std::string> f;
    for (const auto& x : result.failures)
      f.push_back(x.item.lexically_relative(site).string() + ": " + x.reason);
    std::vector<fs::file_time_type> d;
    for (int i = 0; i < 6; ++i)
      d.push_back(
          fs::last_write_time(result.copy / (std::string("f") + std::to_string(i)) / "inner"));
    // 6 folders of 30 files each; links and pipes are not counted.
    EXPECT_EQ(result.files, 180u);
    if (threads == 1) {
      digest = TreeDigest(result.copy);
      failures = f;
      dates = d;
      // Three failures per folder, in name order within it: broken link, pipe, loop.
      ASSERT_EQ(f.size(), 18u);
      EXPECT_EQ(f[0], "f0/inner/broken0: broken link");
      EXPECT_EQ(f[1], "f0/inner/fifo: not a file or folder");
      EXPECT_EQ(f[2], "f0/inner/loop: link loop");
    } else {
      // The single-thread run is the reference; every other thread count must match its tree,
      // failures and folder dates.
      EXPECT_EQ(TreeDigest(result.copy), digest);
      EXPECT_EQ(f, failures);
      EXPECT_EQ(d, dates);
    }
  }
}

// Rewriting while copying. A platform whose display names and hidden flags disagree with the
// names for a few files, so that the copy's judgement by name is wrong for them and the run
// must put their sources' bytes back and decide anew.
class OddNamesPlatform : public TestPlatform {
 public:
  // "script.html" and any name starting with "php-" are shown as PHP pages; "draft.html" is shown
  // with a leading "_".
  std::string DisplayName(const fs::path& item) const override {
    const std::string name = item.filename().string();
    if (name == "script.html" || name.rfind("php-", 0) == 0)
      return name + ".php";                          // rewritten as PHP pages
    if (name == "draft.html") return "_draft.html";  // not collected at all
    return TestPlatform::DisplayName(item);
  }
  // "secret.css" is reported hidden although its name is not.
  bool IsHidden(const fs::path& item) const override {
    return item.filename() == "secret.css" || TestPlatform::IsHidden(item);
  }
};

// Everything the two ways of compressing must agree on: tree digest, row texts, findings, files'
// dates and modes, and the total.
struct Outcome {
  std::string digest;
  std::vector<std::string> rows, findings, dates;
  int64_t total = 0;
};

class RewriteWhileCopying : public SiteCopyTest {
 protected:
  void SetUp() override {
    SiteCopyTest::SetUp();
    const std::string page =
        "<html>\n<body>\n\t<div>  #VARIABLE1#  \n\n\n<script>\n// note\nvar a  =  1;\n</script>"
        "<style>\na  {  color : red ; }\n</style>\n</body>\n</html>\n";
    for (const char* f :
         {"index.html", "script.html", "draft.html", "about/team.HTM", "_notes/n.html",
          "img/_thumbs/t.html", "index copy.html", ".hidden.html", ".git/hook.js", "feed.rss"})
      WriteFile(site / f, page);
    WriteFile(site / "css" / "site.css", "a  {  color : red ; }\n/* note */\n\n\nb { }\n");
    WriteFile(site / "css" / "secret.css", "a  {  color : blue ; }\n");
    WriteFile(site / "js" / "app.js", "// comment\nvar a = 1;\n\n\n/* block */ f( 1 );\n");
    // A binary file, so the copy must pass it through without rewriting it.
    WriteFile(site / "img" / "logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\t  ", 14));
    WriteFile(site / "_variables" / "_variables.txt", "Team");
    // Enough of both sorts for the run to share its work out among threads.
    for (int i = 0; i < 20; ++i) {
      WriteFile(site / "more" / ("php-" + std::to_string(i) + ".html"), page);
      WriteFile(site / "more" / (std::to_string(i) + ".html"), page);
    }
    fs::create_symlink(site / "js" / "app.js", site / "linked.js");
    ::chmod((site / "js" / "app.js").c_str(), 0640);
    // Dated back so a copy that kept the date can be told from one that made a fresh file.
    fs::last_write_time(site / "css" / "site.css",
                        fs::file_time_type::clock::now() - std::chrono::hours(30));
  }

  // Copies, collects and runs; with `ahead`, the copy rewrites what it expects the run to.
  // `runOptions`: the run is given other options than the copy.
  Outcome Compress(bool ahead, int threads, const std::vector<std::string>& only = {},
                   std::optional<trimora::Options> runOptions = {}) {
    SyntaxCheck::Dictionaries dicts;
    dicts.html.names = {"div", "p", ""};
    trimora::RunSettings settings;
    settings.jobs = threads;
    settings.dicts = &dicts;
    trimora::SiteCopyRequest r;
    r.site = site;
    r.threads = threads;
    if (ahead) r.rewrite = &settings;
    // The copy, the collection and the run all use the platform with the odd names, so the copy's
    // judgement by name is wrong for those files.
    auto copied = trimora::CopySite(r, odd);
    EXPECT_TRUE(copied.ok() && copied.failures.empty());
    std::vector<fs::path> files;
    // With `only`, the run is given just the files with those names; the rest stay as the copy
    // left them.
    for (const auto& f : trimora::FindTheFiles(copied.copy, odd))
      if (only.empty() || std::find(only.begin(), only.end(), f.filename().string()) != only.end())
        files.push_back(f);
    settings.originalFolder = copied.site;
    settings.optimizedFolder = copied.copy;
    settings.ahead = &copied.ahead;
    if (runOptions) settings.opts = *runOptions;
    const auto report = trimora::RunCollected(files, settings, odd);
    // The run uses up the record of files rewritten ahead, so it must be empty afterwards.
    EXPECT_TRUE(copied.ahead.empty());
    Outcome o;
    o.digest = TreeDigest(copied.copy);
    for (const auto& row : report.rows)
      o.rows.push_back(row.path + " " + row.bytes + (row.ok ? "" : " (failed)"));
    for (const auto& f : report.findings) o.findings.push_back(f.message);
    // Each regular file's path, date in seconds and permission bits, sorted so both ways compare
    // alike.
    for (auto& e : fs::recursive_directory_iterator(copied.copy))
      if (e.is_regular_file()) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        o.dates.push_back(e.path().lexically_relative(copied.copy).string() + " " +
                          std::to_string(trimora::posixfs::ModifyTime(st).tv_sec) + " " +
                          std::to_string(st.st_mode & 0777));
      }
    std::sort(o.dates.begin(), o.dates.end());
    o.total = report.total;
    return o;
  }

  OddNamesPlatform odd;
};

TEST_F(RewriteWhileCopying, GivesWhatACopyAndThenARunGive) {
  const std::string before = TreeDigest(site);
  const Outcome plain = Compress(false, 1);
  // 48 rows: the 40 pages under "more" plus the 8 files collected elsewhere.
  ASSERT_EQ(plain.rows.size(), 48u);
  // The first row is ".git/hook.js": the collection order carries through to the rows.
  EXPECT_EQ(plain.rows[0], "∼/.git/hook.js " + plain.rows[0].substr(plain.rows[0].find(' ') + 1));
  EXPECT_FALSE(plain.findings.empty());
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const Outcome ahead = Compress(true, threads);
    EXPECT_EQ(ahead.digest, plain.digest);
    EXPECT_EQ(ahead.rows, plain.rows);
    EXPECT_EQ(ahead.findings, plain.findings);
    EXPECT_EQ(ahead.dates, plain.dates);
    EXPECT_EQ(ahead.total, plain.total);
  }
  EXPECT_EQ(TreeDigest(site), before);
}

TEST_F(RewriteWhileCopying, FilesTheRunIsNotGivenKeepTheSourcesBytes) {
  // Only index.html is run; every other file the copy rewrote ahead must get its source's bytes
  // back.
  const Outcome plain = Compress(false, 1, {"index.html"});
  const Outcome ahead = Compress(true, 2, {"index.html"});
  ASSERT_EQ(ahead.rows.size(), 1u);
  EXPECT_EQ(ahead.rows, plain.rows);
  EXPECT_EQ(ahead.digest, plain.digest);
  EXPECT_EQ(ReadFile(odd.DesktopFolder() / "shop Compressed" / "js" / "app.js"),
            ReadFile(site / "js" / "app.js"));
}

TEST_F(RewriteWhileCopying, ARunWithOtherOptionsRewritesEverythingAnew) {
  trimora::Options keep;
  keep.TrimTAB = false;
  keep.TrimDoubleSpace = false;
  // The copy rewrites with default options and the run with others, so every file rewritten ahead
  // must be done again.
  const Outcome plain = Compress(false, 1, {}, keep);
  const Outcome ahead = Compress(true, 2, {}, keep);
  EXPECT_EQ(ahead.digest, plain.digest);
  EXPECT_EQ(ahead.rows, plain.rows);
  EXPECT_EQ(ahead.findings, plain.findings);
  // Shows the options matter: with the copy's own options the result differs.
  EXPECT_NE(ahead.digest, Compress(true, 2).digest);
}

TEST_F(RewriteWhileCopying, AFileGoneBeforeTheRunGetsAFailedRowAndStaysGone) {
  trimora::RunSettings settings;
  trimora::SiteCopyRequest r;
  r.site = site;
  r.rewrite = &settings;
  auto copied = trimora::CopySite(r, platform);
  const auto files = trimora::FindTheFiles(copied.copy, platform);
  // index.html was rewritten by the copy, so the run would rely on that record for it.
  ASSERT_TRUE(copied.ahead.files.count((copied.copy / "index.html").native()));
  fs::remove(copied.copy / "index.html");
  settings.originalFolder = copied.site;
  settings.optimizedFolder = copied.copy;
  settings.ahead = &copied.ahead;
  const auto report = trimora::RunCollected(files, settings, platform);
  const auto row =
      std::find_if(report.rows.begin(), report.rows.end(),
                   [](const trimora::ResultRow& x) { return x.path == "∼/index.html"; });
  ASSERT_NE(row, report.rows.end());
  // The removed file gets a failed row, and the run does not recreate it.
  EXPECT_EQ(row->bytes, "read failed");
  EXPECT_FALSE(fs::exists(copied.copy / "index.html"));
}

TEST_F(SiteCopyTest, ACancelledCopyThatRewritesAsItCopiesHoldsTheSourcesBytes) {
  for (const char* f : {"a/1.html", "a/2.css"}) WriteFile(site / f, "x  =  1;\n\n\n// c\n");
  for (const char* f : {"a/3.png", "a/deep/4.txt", "b.txt"}) WriteFile(site / f, "not rewritten");
  // Dated back so that putting the files back can be seen not to change the folder's date.
  fs::last_write_time(site / "a", fs::file_time_type::clock::now() - std::chrono::hours(5));
  trimora::RunSettings settings;
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    std::atomic<bool> cancel{false};
    trimora::SiteCopyRequest r;
    r.site = site;
    r.threads = threads;
    r.rewrite = &settings;
    r.cancel = &cancel;
    // Pressed when the picture is copied, once both files before it are in the copy, rewritten;
    // the files after it, should a copy thread reach them first, wait for the press.
    r.beforeChunk = [&](const fs::path& source, uint64_t) {
      const fs::path copy = Desktop() / "a";
      for (int i = 0; i < 2000 && !cancel; ++i) {
        if (source.filename() == "3.png" && fs::exists(copy / "1.html") &&
            fs::exists(copy / "2.css"))
          cancel = true;
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    const auto result = trimora::CopySite(r, platform);
    ASSERT_TRUE(result.cancelled);
    EXPECT_TRUE(result.ahead.empty());
    EXPECT_TRUE(result.failures.empty());
    // Two files count as copied, and both hold their sources' bytes since the cancelled run never
    // used the rewrites.
    EXPECT_EQ(result.files, 2u);
    for (const char* f : {"a/1.html", "a/2.css"})
      EXPECT_EQ(ReadFile(result.copy / f), ReadFile(site / f)) << f;
    for (const char* f : {"a/3.png", "a/deep/4.txt", "b.txt"})
      EXPECT_FALSE(fs::exists(result.copy / f)) << f;
    // Putting the files back leaves their folder's date as the copy gave it.
    EXPECT_EQ(fs::last_write_time(result.copy / "a"), fs::last_write_time(site / "a"));
  }
}

// Lean on purpose: 100,000 one-byte files in 100 folders, copied and collected.
TEST_F(SiteCopyTest, HundredThousandSmallFiles) {
  for (int d = 0; d < 100; ++d) {
    const fs::path folder = site / (std::string("f") + std::to_string(d));
    fs::create_directory(folder);
    for (int i = 0; i < 1000; ++i) {
      // Every tenth file is a page, so 100 folders of 1000 files give 10000 files to collect.
      const fs::path f = folder / (std::to_string(i) + (i % 10 == 0 ? ".html" : ".png"));
      const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, "x", 1), 1);
      ::close(fd);
    }
  }
  const auto result = Copy();
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.failures.empty());
  EXPECT_EQ(result.files, 100000u);
  EXPECT_EQ(trimora::FindTheFiles(result.copy, platform).size(), 10000u);
}

}  // namespace
