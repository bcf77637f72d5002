// trimora-cli compress, run as the built binary with every platform folder inside a temporary
// directory: the rows and totals, the Trash, bad input, copy and write failures, interruption,
// parallel jobs, and nothing written outside the copy, the support folder and the error log.
#include "TestPlatform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The environment is copied from here into every child, minus HOME and any XDG_ variables.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TreeDigest;
using testing_support::WriteFile;

// What one run of the command gave. When a terminal is used, err holds everything read from that
// terminal rather than a file.
struct Result {
  int status = -1;  // exit status; -1 when killed by a signal
  std::string out, err;
};

// How Cli starts the child. The defaults give a plain run with standard error going to a file.
struct Launch {
  // RLIM_INFINITY leaves the limit alone. Any other value becomes both the soft and hard
  // RLIMIT_FSIZE in the child only, so its writes past that size fail while the test process keeps
  // no limit.
  rlim_t fileSizeLimit = RLIM_INFINITY;
  bool interruptAtStart = false;  // a Ctrl-C already waiting when the command starts
  // Standard error is a terminal, so that the copy's progress shows; this signal is sent as
  // soon as the first progress line arrives.
  int signalOnProgress = 0;
  bool withoutPrivileges = false;  // run as "nobody" when the tests run as root
};

// Each test gets its own temporary directory holding home, runtime, out and Sites/shop, and the
// command is pointed there through its environment, so every folder it resolves stays inside.
class CliCompress : public ::testing::Test {
 protected:
  // These are the folders that the XDG variables set in Cli point at. The runtime folder is made
  // private because the XDG base directory rules expect its access to be limited to its owner.
  void SetUp() override {
    fs::create_directories(Home() / "Desktop");
    fs::create_directories(Home() / ".local/share");
    fs::create_directories(Home() / ".config");
    fs::create_directories(dir.path() / "runtime");
    ::chmod((dir.path() / "runtime").c_str(), 0700);
    fs::create_directories(Out());
  }

  fs::path Home() const { return dir.path() / "home"; }
  fs::path Out() const { return dir.path() / "out"; }
  fs::path Site() const { return dir.path() / "Sites" / "shop"; }
  // The command names its copy after the site folder plus " Compressed", placed in the --out
  // folder, as these tests assert.
  fs::path Copy() const { return Out() / "shop Compressed"; }
  // The freedesktop Trash under XDG_DATA_HOME, with its files and info subfolders.
  fs::path Trash() const { return Home() / ".local/share/Trash"; }

  // Prepends "compress" and the binary path, forks, and in the child rewires the standard streams,
  // applies the Launch options and execs. The parent either waits and reads both captured files,
  // or reads the terminal until the command ends.
  Result Cli(std::vector<std::string> args, const Launch& launch = {}) {
    args.insert(args.begin(), "compress");
    std::string program = TRIMORA_CLI;
    if (launch.withoutPrivileges) {
      // "nobody" may not reach the build folder (a clone in a private temporary folder), so it
      // runs a copy next to the test's files; the program carries everything it needs.
      const fs::path copy = dir.path() / "trimora-cli";
      // The copy is made once per temporary directory and reused by later calls. Mode 0755 lets
      // the dropped user execute it.
      if (!fs::exists(copy)) fs::copy_file(program, copy);
      ::chmod(copy.c_str(), 0755);
      program = copy.string();
    }
    args.insert(args.begin(), program);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      // rfind with position 0 is a prefix test, so only variables starting with HOME= or XDG_ are
      // dropped; the values pushed next replace them.
      if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_", 0) == 0) continue;
      env.push_back(v);
    }
    env.push_back(std::string("HOME=") + Home().string());
    env.push_back(std::string("XDG_DATA_HOME=") + (Home() / ".local/share").string());
    env.push_back(std::string("XDG_CONFIG_HOME=") + (Home() / ".config").string());
    env.push_back(std::string("XDG_CACHE_HOME=") + (Home() / ".cache").string());
    env.push_back(std::string("XDG_RUNTIME_DIR=") + (dir.path() / "runtime").string());
    // The pointers point into args and env, which live until Cli returns and so outlive execve in
    // the child. Both lists end in a null pointer, as execve requires.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Standard output always goes to a file. Standard error goes to a file too, unless a terminal
    // is requested.
    const fs::path outFile = dir.path() / "stdout", errFile = dir.path() / "stderr";
    int terminal = -1;
    std::string terminalName;
    // grantpt and unlockpt must be called before the terminal's other end can be opened by name.
    // O_CLOEXEC keeps this end out of the command after exec, and O_NOCTTY stops it from becoming
    // the test's controlling terminal.
    if (launch.signalOnProgress) {
      terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      EXPECT_GE(terminal, 0);
      ::grantpt(terminal);
      ::unlockpt(terminal);
      terminalName = ::ptsname(terminal);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Standard input is /dev/null, so the command never waits for input.
      const int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = terminal >= 0 ? ::open(terminalName.c_str(), O_RDWR | O_NOCTTY)
                                  : ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int n = ::open("/dev/null", O_RDONLY);
      ::dup2(n, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      if (launch.fileSizeLimit != RLIM_INFINITY) {
        const struct rlimit lim = {launch.fileSizeLimit, launch.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
      }
      // Blocking SIGINT before raising it keeps the child from dying right away. Both the signal
      // mask and the pending signal carry across execve.
      if (launch.interruptAtStart) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        ::sigprocmask(SIG_BLOCK, &set, nullptr);
        ::raise(SIGINT);  // stays pending through exec until the command takes Ctrl-C itself
      }
      // setgid comes before setuid, because once the user id is dropped the group can no longer be
      // changed. If either call fails, the child exits with 126 instead of running the command
      // with root rights. When the tests are not running as root, nothing is dropped.
      if (launch.withoutPrivileges && ::geteuid() == 0 &&
          (::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    // A death by signal is reported as status -1, as documented in Result.
    int status = 0;
    if (terminal < 0) {
      ::waitpid(pid, &status, 0);
      return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(outFile), ReadFile(errFile)};
    }
    // Reads the terminal until the command ends (a read then fails), sending the signal after
    // the first progress line.
    std::string err;
    bool sent = false;
    char buf[4096];
    // A read interrupted with EINTR is retried instead of ending the loop.
    for (ssize_t n; (n = ::read(terminal, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);) {
      if (n > 0) err.append(buf, static_cast<size_t>(n));
      // The search covers all text gathered so far rather than the last read, so the marker is
      // still found when it is split across two reads. The signal is sent only once.
      if (!sent && err.find("copying: ") != std::string::npos) {
        ::kill(pid, launch.signalOnProgress);
        sent = true;
      }
    }
    ::close(terminal);
    ::waitpid(pid, &status, 0);
    // A command that ended before any progress line appeared fails the test, and the terminal text
    // is shown with the failure.
    EXPECT_TRUE(sent) << err;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(outFile), err};
  }

  // Every item below the temporary directory with its content, except what the command may
  // write: the copy, the support folder, the error log, its runtime folder's transient files
  // and the captured output.
  std::map<std::string, std::string> Outside() const {
    // An ordered map, so two snapshots compare equal no matter what order the directory was walked
    // in.
    std::map<std::string, std::string> items;
    // Paths are matched exactly. When an allowed path is a folder, nothing below it is visited.
    const std::vector<fs::path> allowed = {Copy(),
                                           Home() / ".local/share/Trimora",
                                           Home() / "Desktop/Trimora.error",
                                           dir.path() / "runtime",
                                           dir.path() / "stdout",
                                           dir.path() / "stderr"};
    for (auto it = fs::recursive_directory_iterator(dir.path());
         it != fs::recursive_directory_iterator(); ++it) {
      const fs::path p = it->path();
      if (std::find(allowed.begin(), allowed.end(), p) != allowed.end()) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      // The value records each item's kind and content: a file's bytes, "/" for a folder, or "?"
      // for anything else, such as a link.
      items[p.string()] = it->is_regular_file() ? ReadFile(p) : it->is_directory() ? "/" : "?";
    }
    return items;
  }

  // Tests chmod folders to 0. TempDir's destructor restores the owner's rights before removing the
  // tree, so these folders do not block cleanup.
  TempDir dir;
};

// One site with HTML, CSS, JS, an image, a variables file and a stray "index copy.html" is run
// once. The test checks the row order, byte counts, variable substitution, the finding line, and
// that the source and everything else outside the allowed paths stay the same.
TEST_F(CliCompress, RowsTotalsFindingsAndNothingElseChanged) {
  WriteFile(Site() / "index.html", "<html>\n<body>\n\t<div>  one\n</body>\n</html>\n");
  WriteFile(Site() / "about" / "team.html", "<html><body><p>#VARIABLE1#</p></body></html>");
  WriteFile(Site() / "css" / "site.css", "a  {  color : red ; }\n/* note */\n");
  WriteFile(Site() / "js" / "app.js", "// comment\nvar a = 1;\n");
  // Binary bytes, including a tab and spaces, check that files that are not rewritten are copied
  // byte for byte.
  WriteFile(Site() / "img" / "logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\t  ", 14));
  WriteFile(Site() / "_variables" / "_variables.txt", "Team");
  WriteFile(Site() / "index copy.html", "old");
  const std::string site = TreeDigest(Site());
  const auto before = Outside();

  const Result r = Cli({Site().string(), "--out", Out().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Order: folder items by code point, depth first.
  const auto lost = [&](const char* f) {
    return std::to_string(static_cast<int64_t>(fs::file_size(Site() / f)) -
                          static_cast<int64_t>(fs::file_size(Copy() / f)));
  };
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            std::string("∼/about/team.html\t") + lost("about/team.html") + " bytes\n");
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  // Four rewritten files, the total line, and one finding. The image, the variables file and the
  // skipped copy produce no rows.
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[1], std::string("∼/css/site.css\t") + lost("css/site.css") + " bytes");
  EXPECT_EQ(lines[2].substr(0, lines[2].find('\t')), "∼/index.html");
  EXPECT_EQ(lines[3].substr(0, lines[3].find('\t')), "∼/js/app.js");
  EXPECT_EQ(lines[4].rfind("Total bytes removed: \t", 0), 0u);
  // index.html opens a div that is never closed, so the finding counts 1 start tag and 0 end tags.
  EXPECT_EQ(lines[5], "∼/index.html <div> Tags  Start Tags: 1 End Tags: 0");
  EXPECT_EQ(ReadFile(Copy() / "about" / "team.html"), "<html><body><p>Team</p></body></html>\n");
  EXPECT_EQ(ReadFile(Copy() / "img" / "logo.png"), ReadFile(Site() / "img" / "logo.png"));
  EXPECT_FALSE(fs::exists(Copy() / "index copy.html"));

  EXPECT_EQ(TreeDigest(Site()), site);
  EXPECT_EQ(Outside(), before);
  // "Tmp" holds nothing after the run (it is not even needed when every file was rewritten as
  // it was copied); no preference file is made.
  const fs::path tmp = Home() / ".local/share/Trimora/Tmp";
  // The support folder may hold only an empty Tmp, or nothing at all.
  EXPECT_TRUE(!fs::exists(tmp) || fs::is_empty(tmp));
  EXPECT_EQ(std::distance(fs::directory_iterator(Home() / ".local/share/Trimora"),
                          fs::directory_iterator()),
            fs::exists(tmp) ? 1 : 0);
}

// The JSON rows and total, joined with tabs and newlines, must rebuild the text output byte for
// byte. Byte counts are JSON strings, not numbers. The second run moves the first run's copy to
// the Trash, which is what "trashed" reports.
TEST_F(CliCompress, JsonHoldsTheSameAsTheText) {
  WriteFile(Site() / "index.html", "<p>  a  </p>\n\n");
  WriteFile(Site() / "b.css", "b  {  }");
  const Result text = Cli({Site().string(), "--out", Out().string()});
  ASSERT_EQ(text.status, 0) << text.err;
  const Result json = Cli({Site().string(), "--out", Out().string(), "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
  std::string rebuilt;
  for (const auto& v : doc["rows"].toArray())
    rebuilt += v.toObject()["path"].toString().toStdString() + "\t" +
               v.toObject()["bytes"].toString().toStdString() + "\n";
  rebuilt += doc["total"].toObject()["label"].toString().toStdString() + "\t" +
             doc["total"].toObject()["bytes"].toString().toStdString() + "\n";
  EXPECT_EQ(rebuilt, text.out);
  EXPECT_EQ(doc["copy"].toString().toStdString(), Copy().string());
  EXPECT_EQ(doc["trashed"].toString().toStdString(),
            (Trash() / "files" / "shop Compressed").string());
  EXPECT_TRUE(doc["copyFailures"].toArray().isEmpty());
  EXPECT_FALSE(doc["cancelled"].toBool());
}

// The first run creates the copy on the Desktop. The second moves it to the Trash. The third finds
// that name already taken in the Trash, so the moved copy gets a time stamp.
TEST_F(CliCompress, DesktopIsTheDefaultAndEarlierCopiesGoToTheTrash) {
  WriteFile(Site() / "index.html", "<p>x</p>");
  for (int i = 0; i < 3; ++i) {
    const Result r = Cli({Site().string()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_TRUE(fs::is_directory(Home() / "Desktop" / "shop Compressed"));
  EXPECT_TRUE(fs::is_directory(Trash() / "files" / "shop Compressed"));
  EXPECT_TRUE(fs::exists(Trash() / "info" / "shop Compressed.trashinfo"));
  // The third run met a namesake in the Trash: "shop Compressed YYYYMMDD hhmmss".
  int stamped = 0;
  for (auto& e : fs::directory_iterator(Trash() / "files")) {
    const std::string n = e.path().filename().string();
    // "shop Compressed " is 16 bytes. With 8 date digits, a space and 6 time digits the name is 31
    // bytes long, and index 24 is the space between date and time.
    if (n.size() == 31 && n.rfind("shop Compressed ", 0) == 0 && n[24] == ' ') ++stamped;
  }
  EXPECT_EQ(stamped, 1);
}

// Each bad call must exit with 2, print nothing on standard output, give one message starting with
// "trimora-cli: ", and change nothing, not even by creating the support folder.
TEST_F(CliCompress, BadInputGetsOneLineAndCreatesNothing) {
  WriteFile(Site() / "index.html", "x");
  WriteFile(dir.path() / "Sites" / "shop compressed" / "index.html", "x");
  WriteFile(Trash() / "files" / "old" / "index.html", "x");
  WriteFile(dir.path() / "Trashy" / "site" / "index.html", "x");
  WriteFile(dir.path() / "a-file", "x");
  const auto before = Outside();
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{}, "no site folder given"},
      {{(dir.path() / "missing").string()}, "no such folder"},
      {{(dir.path() / "a-file").string()}, "is not a folder"},
      {{(dir.path() / "Sites" / "shop compressed").string()},
       "Error! This Directory is alreday compressed."},
      {{(Trash() / "files" / "old").string()}, "Error! This Directory is in Trash."},
      {{Site().string(), "--out", (dir.path() / "missing").string()},
       "no such folder for the copy"},
      {{Site().string(), "--out", (dir.path() / "a-file").string()}, "no such folder for the copy"},
      {{Site().string(), "--out"}, "--out needs a folder"},
      {{Site().string(), "--jobs", "0"}, "--jobs needs a number"},
      {{Site().string(), "--jobs", "2x"}, "--jobs needs a number"},
      {{Site().string(), "--fast"}, "unknown option \"--fast\""},
      {{Site().string(), Site().string()}, "one site folder"},
  };
  // "shop compressed" is in lower case and still counts as already compressed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const Result r = Cli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("trimora-cli: ", 0), 0u) << r.err;
    EXPECT_EQ(Outside(), before);
    EXPECT_FALSE(fs::exists(Copy()));
    EXPECT_FALSE(fs::exists(Home() / ".local/share/Trimora"));
  }
  // "Trashy" is not the Trash.
  const Result fine = Cli({(dir.path() / "Trashy" / "site").string(), "--out", Out().string()});
  EXPECT_EQ(fine.status, 0) << fine.err;
}

// A pipe, a link to a missing file and a link back to the site itself cannot be copied. Each gets
// a "not copied" row with its reason, the rest is still processed, and the run exits with 1.
TEST_F(CliCompress, ItemsThatCouldNotBeCopiedAreListedAndTheExitStatusSaysSo) {
  WriteFile(Site() / "index.html", "<p>  a  </p>");
  WriteFile(Site() / "zz.css", "a  {  }");
  ASSERT_EQ(::mkfifo((Site() / "pipe.html").c_str(), 0644), 0);
  fs::create_symlink(Site() / "gone.html", Site() / "broken.html");
  // Following this link would enter the site again and again, so the command has to report a loop
  // instead.
  fs::create_directory_symlink(Site(), Site() / "sub-loop");
  const std::string site = TreeDigest(Site());
  const Result r = Cli({Site().string(), "--out", Out().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("∼/index.html\t"), std::string::npos);
  EXPECT_NE(r.out.find("∼/zz.css\t"), std::string::npos);
  EXPECT_NE(r.out.find("not copied: ∼/broken.html\tbroken link\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("not copied: ∼/pipe.html\tnot a file or folder\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("not copied: ∼/sub-loop\tlink loop\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("the copy is incomplete: 3 items could not be copied"), std::string::npos)
      << r.err;
  EXPECT_EQ(TreeDigest(Site()), site);
}

// With a 4000-byte limit, the 20000-byte image cannot be copied at all. grows.html (3007 bytes)
// copies fine, but its rewrite with long dates passes the limit and fails. small.html is copied
// and rewritten normally.
TEST_F(CliCompress, AFileSizeLimitFailsOnlyTheWritesItStops) {
  const std::string big(20000, 'x');
  WriteFile(Site() / "big.png", big);
  std::string grows = "<p>";
  for (int i = 0; i < 300; ++i) grows += "#LONGDATE#";
  grows += "</p>";
  WriteFile(Site() / "grows.html", grows);  // 3007 bytes that the dates make far longer
  WriteFile(Site() / "small.html", "<p>  small  </p>");
  const std::string site = TreeDigest(Site());

  Launch launch;
  launch.fileSizeLimit = 4000;
  const Result r = Cli({Site().string(), "--out", Out().string()}, launch);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("∼/grows.html\twrite failed\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("∼/small.html\t"), std::string::npos);
  EXPECT_NE(r.out.find("not copied: ∼/big.png\t"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(Copy() / "big.png"));       // no truncated file left in the copy
  EXPECT_EQ(ReadFile(Copy() / "grows.html"), grows);  // the previous content stays
  EXPECT_EQ(ReadFile(Copy() / "small.html"), "<p> small </p>\n");
  EXPECT_NE(r.err.find("1 file could not be rewritten"), std::string::npos) << r.err;
  EXPECT_EQ(TreeDigest(Site()), site);
}

// The command sees the pending Ctrl-C right away. It exits with 130, prints no rows, leaves an
// empty copy folder and leaves the source untouched.
TEST_F(CliCompress, CtrlCStopsTheCopyAndRewritesNothing) {
  WriteFile(Site() / "index.html", "<p>  a  </p>");
  WriteFile(Site() / "more" / "b.html", "<p>  b  </p>");
  const std::string site = TreeDigest(Site());
  Launch launch;
  launch.interruptAtStart = true;
  const Result r = Cli({Site().string(), "--out", Out().string()}, launch);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_directory(Copy()));  // the partial copy stays
  EXPECT_TRUE(fs::is_empty(Copy()));
  EXPECT_EQ(TreeDigest(Site()), site);
}

// Forty rounds make 120 files in four folders, with varied sizes so that jobs finish in mixed
// order. One job and four jobs must give the same output text and an identical copy.
TEST_F(CliCompress, ParallelJobsGiveTheSameOutputAndCopy) {
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    WriteFile(
        Site() / (std::string("d") + std::to_string(i % 4)) / ("p" + n + ".html"),
        "<html>\r\n<body>\r\n\t<div>  #VARIABLE1# " + n + "  <!-- c -->\r\n\r\n</body></html>");
    WriteFile(Site() / (std::string("d") + std::to_string(i % 4)) / ("s" + n + ".css"),
              "a  {  color : red ; }  /* " + n + " */");
    WriteFile(Site() / (std::string("d") + std::to_string(i % 4)) / ("j" + n + ".js"),
              std::string(i * 50, ' ') + "var x;\n// c\n");
  }
  WriteFile(Site() / "_variables" / "_variables.txt", "Value;Two");
  const Result one = Cli({Site().string(), "--out", Out().string(), "--jobs", "1"});
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string copyOne = TreeDigest(Copy());
  const Result many = Cli({Site().string(), "--out", Out().string(), "--jobs", "4"});
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(TreeDigest(Copy()), copyOne);
  // 120 rows, one total, and 40 findings, one per HTML file for its unclosed div.
  EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 120 + 1 + 40);
}

// An escape sequence and a newline in file names must appear as \x1b and \x0a, so they cannot
// alter the terminal or split a row. Two rows plus the total make three newlines.
TEST_F(CliCompress, ControlCharactersInNamesAreShownEscaped) {
  WriteFile(Site() / "a\x1b[31m.html", "<p>  a  </p>");
  WriteFile(Site() / "b\nc.css", "b  {  }");
  const Result r = Cli({Site().string(), "--out", Out().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("∼/a\\x1b[31m.html\t", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n∼/b\\x0ac.css\t"), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
}

// Two names that are not valid UTF-8 differ in a single byte. Their shown paths must stay
// distinct, and pathBase64 must give back the exact bytes. A valid UTF-8 name carries no
// pathBase64. The copy path is valid UTF-8, so copyBase64 is absent.
TEST_F(CliCompress, JsonKeepsNamesThatAreNotUtf8ApartAndRecoverable) {
  WriteFile(Site() / "caf\xe9.html", "<p>  1  </p>");
  WriteFile(Site() / "caf\xe8.html", "<p>  2  </p>");
  WriteFile(Site() / "caf\xc3\xa9.html", "<p>  3  </p>");
  const Result r = Cli({Site().string(), "--out", Out().string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
  EXPECT_FALSE(doc.contains("copyBase64"));
  std::map<std::string, std::string> rows;  // path -> the bytes its base64 gives, or "" when none
  for (const auto& v : doc["rows"].toArray()) {
    const QJsonObject o = v.toObject();
    rows[o["path"].toString().toStdString()] =
        o.contains("pathBase64")
            ? QByteArray::fromBase64(o["pathBase64"].toString().toLatin1()).toStdString()
            : "";
  }
  const std::map<std::string, std::string> expected = {
      {"∼/caf\\xe8.html", "∼/caf\xe8.html"},
      {"∼/caf\\xe9.html", "∼/caf\xe9.html"},
      {"∼/caf\xc3\xa9.html", ""},
  };
  EXPECT_EQ(rows, expected);
}

// With --json, an error still exits with 2 and still writes its message to standard error, but
// standard output also holds one parseable object with the message and the exit status.
TEST_F(CliCompress, JsonErrorsAreOneObjectToo) {
  WriteFile(Site() / "index.html", "x");
  WriteFile(Trash() / "files" / "old" / "index.html", "x");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{(dir.path() / "missing").string()}, "no such folder"},
      {{(Trash() / "files" / "old").string()}, "Error! This Directory is in Trash."},
      {{Site().string(), "--jobs=0"}, "--jobs needs a number from 1 to 1024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const Result r = Cli(args);
    EXPECT_EQ(r.status, 2);
    QJsonParseError error{};
    const QJsonObject doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out;
    EXPECT_NE(doc["error"].toString().toStdString().find(c.says), std::string::npos) << r.out;
    EXPECT_EQ(doc["exit"].toInt(), 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// Both an unreadable site and a site below an unsearchable folder must be reported as "cannot be
// read: Permission denied", never as missing. When not root, the owner's mode 0 already denies
// access. As root, the command runs without privileges so that the modes take effect.
TEST_F(CliCompress, AnUnreadableSiteFolderIsNotAMissingOne) {
  WriteFile(Site() / "index.html", "x");
  WriteFile(dir.path() / "locked" / "site" / "index.html", "x");
  // "nobody" must reach the folders up to the ones that are locked.
  ::chmod(dir.path().c_str(), 0711);
  ::chmod((dir.path() / "Sites").c_str(), 0711);
  ::chmod(Site().c_str(), 0);                   // can be looked at, not read
  ::chmod((dir.path() / "locked").c_str(), 0);  // nothing below can be looked at
  Launch launch;
  launch.withoutPrivileges = true;
  for (const fs::path& site : {Site(), dir.path() / "locked" / "site"}) {
    SCOPED_TRACE(site);
    const Result r = Cli({site.string(), "--out", Out().string()}, launch);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("\"" + site.string() + "\" cannot be read: Permission denied"),
              std::string::npos)
        << r.err;
  }
  ::chmod(Site().c_str(), 0755);
  ::chmod((dir.path() / "locked").c_str(), 0755);
}

// Four files of 128 MiB each, extended with truncate, keep the copy busy when SIGTERM arrives.
// Every item left in the copy must match an item in the source, and every file must have its full
// size.
TEST_F(CliCompress, SigtermDuringTheCopyLeavesOnlyWholeFiles) {
  // Big enough that the copy is far from its end when the first progress line shows.
  for (int i = 0; i < 4; ++i) {
    const fs::path f = Site() / (std::string("big") + std::to_string(i) + ".bin");
    WriteFile(f, "start");
    ASSERT_EQ(::truncate(f.c_str(), off_t{128} << 20), 0);
  }
  WriteFile(Site() / "index.html", "<p>  a  </p>");
  Launch launch;
  launch.signalOnProgress = SIGTERM;
  const Result r = Cli({Site().string(), "--out", Out().string(), "--jobs", "1"}, launch);
  // The command handles SIGTERM and exits with 143, so the parent sees a normal exit rather than
  // -1.
  EXPECT_EQ(r.status, 143) << r.err;
  EXPECT_NE(r.err.find("interrupted during the copy; the partial copy stays in"), std::string::npos)
      << r.err;
  ASSERT_TRUE(fs::is_directory(Copy()));
  for (const auto& e : fs::recursive_directory_iterator(Copy())) {
    SCOPED_TRACE(e.path());
    const fs::path source = Site() / fs::relative(e.path(), Copy());
    ASSERT_TRUE(fs::exists(source));  // no temporary file is left
    if (e.is_regular_file()) {
      EXPECT_EQ(fs::file_size(e.path()), fs::file_size(source));
    }
  }
  if (fs::exists(Copy() / "index.html")) {
    EXPECT_EQ(ReadFile(Copy() / "index.html"), "<p>  a  </p>");  // not rewritten
  }
}

// Options take their values after "=", and "--" ends the options, so the site path after it is
// read as the folder to compress.
TEST_F(CliCompress, ValuesMayFollowTheirOptionAfterAnEqualsSign) {
  WriteFile(Site() / "index.html", "<p>  a  </p>");
  const Result r = Cli({"--jobs=3", std::string("--out=") + Out().string(), "--", Site().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("∼/index.html\t", 0), 0u) << r.out;
  EXPECT_TRUE(fs::is_directory(Copy()));
}

}  // namespace
