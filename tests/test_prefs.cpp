// Preference files, option start values, the two refusing checks and the Brixel settings folder.
#include "core/mFile.h"
#include "core/mPrefs.h"

#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using testing_support::ReadFile;
using testing_support::TestPlatform;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// Each test gets its own TestPlatform and a SupportFolder that SetUp binds to whatever
// FindAppSupportFolder reports for that platform, so preference files land inside the test's own
// tree.
class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override { support.Reset(mFile::FindAppSupportFolder(platform)); }
  // Built from the platform rather than asked of support, so the tests check where the folder
  // really is on disk: "Trimora" under the application data folder.
  fs::path Support() const { return platform.ApplicationDataFolder() / "Trimora"; }

  TestPlatform platform;
  mFile::SupportFolder support;
};

TEST_F(PrefsTest, FirstStartMakesTheSupportFolderAndTakesTheStartValues) {
  // The first-start path is only exercised if nothing has created the folder yet.
  ASSERT_FALSE(fs::exists(Support()));
  mPrefs::Prefs prefs;
  prefs.support = &support;
  // These start values are the opposite of what InitAppPreferences must leave, so each expectation
  // below proves that a field was overwritten and not kept.
  prefs.opts.TrimTAB = false;
  prefs.opts.TrimLineBreaksHTML = true;
  prefs.AlwaysOpenLastSite = 2;
  mPrefs::InitAppPreferences(prefs);

  EXPECT_TRUE(fs::is_directory(Support()));
  // Five trim options come out on and both line-break options come out off. AlwaysOpenLastSite is
  // -1 because no Allwaysopen.txt holds an accepted value.
  EXPECT_TRUE(prefs.opts.TrimTAB && prefs.opts.TrimDoubleSpace && prefs.opts.TrimEmptyLines &&
              prefs.opts.TrimAllComments && prefs.opts.TrimBrixelComments);
  EXPECT_FALSE(prefs.opts.TrimLineBreaksHTML);
  EXPECT_FALSE(prefs.opts.TrimLineBreaksCSS);
  EXPECT_EQ(prefs.AlwaysOpenLastSite, -1);
  // After a first start, version.txt reads back as "*", and IsNewInstallation counts that as a new
  // installation for the current version.
  EXPECT_TRUE(mPrefs::IsNewInstallation(prefs, TRIMORA_VERSION));
  EXPECT_EQ(support.ReadPrefsFile("version.txt"), "*");
}

TEST_F(PrefsTest, WithoutSupportFolderTheOptionsStillStartOn) {
  // An empty path leaves the prefs with no folder at all. The start values are still set, reads
  // give "*", and the write below has to be absorbed.
  support.Reset({});
  mPrefs::Prefs prefs;
  prefs.support = &support;
  // Mostly false positional values, so the check below shows that InitAppPreferences switches
  // TrimTAB and TrimAllComments on by itself.
  prefs.opts = {false, false, false, false, true, true, false};
  mPrefs::InitAppPreferences(prefs);
  EXPECT_TRUE(prefs.opts.TrimTAB && prefs.opts.TrimAllComments);
  EXPECT_EQ(prefs.AlwaysOpenLastSite, -1);
  EXPECT_EQ(support.ReadPrefsFile("Allwaysopen.txt"), "*");
  support.WritePrefsFile("Allwaysopen.txt", "1");  // nowhere to go, and no crash
}

TEST_F(PrefsTest, AlwaysOpenReadsWholeValuesOnly) {
  // Only the exact texts "1" and "2" are taken. A line end, a leading blank, "3", "0", "*", an
  // empty file and a missing file all give -1.
  const struct {
    const char* content;  // nullptr: no file
    int32_t expected;
  } cases[] = {{"1", 1},   {"2", 2},  {"0", -1}, {"*", -1},    {"2\n", -1},
               {" 1", -1}, {"3", -1}, {"", -1},  {nullptr, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(missing)");
    std::error_code ec;
    // Each case starts with no support folder. The error_code overload keeps the removal from
    // throwing when the folder is already gone.
    fs::remove_all(Support(), ec);
    if (c.content) WriteFile(Support() / "Allwaysopen.txt", c.content);
    mPrefs::Prefs prefs;
    prefs.support = &support;
    mPrefs::InitAppPreferences(prefs);
    EXPECT_EQ(prefs.AlwaysOpenLastSite, c.expected);
  }
}

TEST_F(PrefsTest, LineBreakOptionsAreOnOnlyForOne) {
  // Both line-break files get the same content, and only an exact "1" switches an option on.
  // "1\n", "yes", "*" and a missing file all leave it off.
  const struct {
    const char* content;
    bool on;
  } cases[] = {{"1", true},    {"0", false}, {"yes", false},
               {"1\n", false}, {"*", false}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(missing)");
    std::error_code ec;
    fs::remove_all(Support(), ec);
    fs::create_directories(Support());
    if (c.content) {
      WriteFile(Support() / "htmllinebreaks.txt", c.content);
      WriteFile(Support() / "csslinebreaks.txt", c.content);
    }
    mPrefs::Prefs prefs;
    prefs.support = &support;
    mPrefs::LoadLineBreakOptions(prefs);
    EXPECT_EQ(prefs.opts.TrimLineBreaksHTML, c.on);
    EXPECT_EQ(prefs.opts.TrimLineBreaksCSS, c.on);
  }
}

TEST_F(PrefsTest, WritersStoreOneValueWithoutLineEndAndKeepThePreviousInTmp) {
  mPrefs::Prefs prefs;
  prefs.support = &support;
  mPrefs::InitAppPreferences(prefs);
  // Each writer stores the bare value: "1", "0" and "2" are read back byte for byte, with no line
  // end.
  mPrefs::SetTrimLineBreaksHTML(prefs, true);
  mPrefs::SetTrimLineBreaksCSS(prefs, false);
  mPrefs::SetAlwaysOpenLastSite(prefs, 2);
  mPrefs::StoreVersion(prefs, "1.2.3");
  EXPECT_EQ(ReadFile(Support() / "htmllinebreaks.txt"), "1");
  EXPECT_EQ(ReadFile(Support() / "csslinebreaks.txt"), "0");
  EXPECT_EQ(ReadFile(Support() / "Allwaysopen.txt"), "2");
  EXPECT_FALSE(mPrefs::IsNewInstallation(prefs, "1.2.3"));
  EXPECT_TRUE(mPrefs::IsNewInstallation(prefs, "1.2.4"));

  // Overwriting htmllinebreaks.txt keeps the value it replaced, "1", as Tmp/1.txt.
  mPrefs::SetTrimLineBreaksHTML(prefs, false);
  EXPECT_EQ(ReadFile(Support() / "htmllinebreaks.txt"), "0");
  EXPECT_EQ(ReadFile(Support() / "Tmp" / "1.txt"), "1");

  mPrefs::Prefs reloaded;

  reloaded.support = &support;
  mPrefs::InitAppPreferences(reloaded);
  // InitAppPreferences turns both line-break options off, so LoadLineBreakOptions has to follow it
  // for the stored values to reach the fresh Prefs.
  mPrefs::LoadLineBreakOptions(reloaded);
  EXPECT_EQ(reloaded.AlwaysOpenLastSite, 2);
  EXPECT_FALSE(reloaded.opts.TrimLineBreaksHTML);
}

// A folder is refused when its own name has " Compressed" after a blank, in any case, even with a
// trailing slash or " 2" after it. No blank before the word, or the word only in a parent folder,
// is not enough. The callback is called only on refusal, so told stays empty otherwise.
TEST(RefusingChecks, AlreadyCompressedByName) {
  const struct {
    const char* folder;
    bool refused;
  } cases[] = {{"/x/shop Compressed", true},      {"/x/shop compressed", true},
               {"/x/shop COMPRESSED/", true},     {"/x/shop Compressed 2", true},
               {"/x/shopCompressed", false},      {"/x/shop", false},
               {"/x/shop Compressed/site", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    std::string told;
    EXPECT_EQ(mFile::isAlreadyCompressed(c.folder, [&](const std::string& m) { told = m; }),
              c.refused);
    EXPECT_EQ(told, c.refused ? "Error!\rThis Directory is alreday compressed." : "");
  }
}

TEST(RefusingChecks, InTrashOnlyInsideATrashFolder) {
  TestPlatform platform;
  const fs::path home = platform.HomeFolder();
  const fs::path root = platform.root();
  for (const fs::path& p : {home / "Trash/files/site", home / "Trashy/site", root / "Trash/site",
                            root / "vol/.Trash-1000/files/site",
                            root / "vol/.Trash/1000/files/site", root / "vol/.Trash-x/files/site"})
    fs::create_directories(p);
  // A link from outside into the home Trash is refused, so the check goes by where the path leads,
  // not by how it is spelled.
  fs::create_directory_symlink(home / "Trash/files/site", root / "link-to-trashed");

  // Inside the home folder only "Trash" itself counts, not "Trashy", and a "Trash" under the root
  // does not count either. On a volume, ".Trash-1000/files" and ".Trash/1000/files" count, while
  // ".Trash-x" does not.
  const struct {
    fs::path folder;
    bool refused;
  } cases[] = {
      {home / "Trash/files/site", true},
      {home / "Trash", true},
      {root / "link-to-trashed", true},
      {home / "Trashy/site", false},
      {root / "Trash/site", false},  // a folder named Trash that is not the Trash
      {root / "vol/.Trash-1000/files/site", true},
      {root / "vol/.Trash/1000/files/site", true},
      {root / "vol/.Trash-x/files/site", false},
      {home / "Desktop", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    std::string told;
    EXPECT_EQ(mFile::isInTrash(c.folder, platform, [&](const std::string& m) { told = m; }),
              c.refused);
    EXPECT_EQ(told, c.refused ? "Error!\rThis Directory is in Trash." : "");
  }
}

// The folder is found only once "Settings" exists directly inside "Brixel Editor". A "Settings"
// elsewhere in the data folder, or a "Brixel Editor" without one, gives an empty path.
TEST(BrixelSettings, FoundOnlyInsideBrixelEditor) {
  TestPlatform platform;
  const fs::path data = platform.ApplicationDataFolder();
  EXPECT_TRUE(mFile::GetBrixelSettingsFolder(platform).empty());
  fs::create_directories(data / "Other" / "Settings");
  fs::create_directories(data / "Settings");
  EXPECT_TRUE(mFile::GetBrixelSettingsFolder(platform).empty());
  fs::create_directories(data / "Brixel Editor");
  EXPECT_TRUE(mFile::GetBrixelSettingsFolder(platform).empty());
  fs::create_directories(data / "Brixel Editor" / "Settings");
  EXPECT_EQ(mFile::GetBrixelSettingsFolder(platform), data / "Brixel Editor" / "Settings");
}

// Only an absolute path to an existing folder, taken as the whole string, resolves, and the blank
// in "my shop" must survive. A trailing line end, a relative path, "*", an empty string, a file
// and a missing folder all resolve to nothing.
TEST(FolderReference, AbsolutePathOfAnExistingFolderTakenWhole) {
  TestPlatform platform;
  const fs::path site = platform.HomeFolder() / "Sites" / "my shop";
  fs::create_directories(site);
  WriteFile(site / "index.html", "x");
  EXPECT_EQ(mFile::ResolveFolderReference(mFile::FolderReference(site)), site);
  EXPECT_EQ(mFile::ResolveFolderReference(site.string()), site);
  EXPECT_FALSE(mFile::ResolveFolderReference(site.string() + "\n"));
  EXPECT_FALSE(mFile::ResolveFolderReference("Sites/my shop"));
  EXPECT_FALSE(mFile::ResolveFolderReference("*"));
  EXPECT_FALSE(mFile::ResolveFolderReference(""));
  EXPECT_FALSE(mFile::ResolveFolderReference((site / "index.html").string()));
  EXPECT_FALSE(mFile::ResolveFolderReference((site / "gone").string()));
}

}  // namespace
