// trimora-cli optimize, run as the built binary: result bytes on standard output, findings on
// standard error, exit statuses, and a file that is never changed. Also the program's own
// arguments (help, version, unknown options), which every command parses the same way, and the
// helpers that read input and escape what is shown.
#include "TestPlatform.h"

#include "cli/Input.h"
#include "cli/Output.h"
#include "engine/Optimizer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TreeDigest;
using testing_support::WriteFile;

// Outcome of one run of the binary. status stays -1 unless the process exited normally, so a crash
// or kill can never match an expected 0, 1 or 2. out and err hold the raw bytes of the two
// streams.
struct Result {
  int status = -1;
  std::string out, err;
};

class CliOptimize : public ::testing::Test {
 protected:
  // Runs the command with a home folder inside the temporary directory, so that anything the
  // command wrongly created there would show.
  Result Cli(const std::vector<std::string>& args) { return Program(with("optimize", args)); }

  // Takes args by value, so the caller's vector is left as given. For example, with("optimize",
  // {"a"}) gives {"optimize", "a"}.
  static std::vector<std::string> with(const char* command, std::vector<std::string> args) {
    args.insert(args.begin(), command);
    return args;
  }

  // The program with exactly these arguments; `input` is written to its standard input, and
  // `child` runs in the child before it starts the program.
  Result Program(const std::vector<std::string>& args, const std::string& input = {},
                 const std::function<void()>& child = {}) {
    QProcess p;
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    // The modifier runs in the child after the fork and before the program starts, so a limit set
    // there applies only to the program under test, not to this test process.
    if (child) p.setChildProcessModifier(child);
    // Starts from the test's own environment and overrides only the home and the two XDG folders,
    // so any per-user path the program builds lands under dir and changes TreeDigest.
    auto env = QProcessEnvironment::systemEnvironment();
    const QString home = QString::fromStdString((dir.path() / "home").string());
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    p.setProcessEnvironment(env);
    p.start(TRIMORA_CLI, list);
    // The input is written and the write channel closed before waiting, so a program that reads
    // standard input sees end of file instead of blocking. With empty input it sees end of file at
    // once.
    p.write(input.data(), static_cast<qint64>(input.size()));
    p.closeWriteChannel();
    // Thirty seconds is the bound. A failed wait is recorded as a failure, but the streams are
    // still read and returned so the test can print them.
    EXPECT_TRUE(p.waitForFinished(30000));
    const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, out.toStdString(),
            err.toStdString()};
  }

  // The home folder is created before any digest is taken, so the digest already includes it while
  // empty, and anything the program adds there shows.
  void SetUp() override { fs::create_directories(dir.path() / "home"); }

  // gtest builds a new fixture for each test, so every test starts with its own temporary tree.
  TempDir dir;
};

// The digest is taken after the page is written and compared after the run, so a new, changed or
// removed file anywhere under dir fails the test. In the traced output, the blank CRLF line is
// dropped, the two tabs become one blank, and the result ends in \r\n like the page's own line
// breaks.
TEST_F(CliOptimize, PrintsTheRewrittenPageAndChangesNothing) {
  const fs::path page = dir.path() / "site" / "page.html";
  const std::string bytes = "<p>a</p>\r\n\r\n<p>\t\tb</p> <i>x</i>";
  WriteFile(page, bytes);
  const std::string before = TreeDigest(dir.path());
  const Result r = Cli({page.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "<p>a</p>\r\n<p> b</p> <i>x</i>\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(page), bytes);
  EXPECT_EQ(TreeDigest(dir.path()), before);  // no support folder, no "Tmp", no log
}

// Each row turns off one pass and is compared with the default run. The trailing newline appears
// only when empty lines are removed: with --keep-empty-lines the output ends in "</b>", like the
// input.
TEST_F(CliOptimize, FlagsSwitchTheOptionsFromTheirStartValues) {
  const fs::path page = dir.path() / "page.html";
  WriteFile(page, "<p>a\t\t\t\tb</p>\n\n<b>c</b>");
  const struct {
    std::vector<std::string> flags;
    std::string out;
  } cases[] = {
      {{}, "<p>a b</p>\n<b>c</b>\n"},
      {{"--keep-tabs"}, "<p>a\t\t\t\tb</p>\n<b>c</b>\n"},
      {{"--keep-double-spaces"},
       "<p>a  b</p>\n<b>c</b>\n"},  // four tabs, four blanks, one sweep of three
      {{"--keep-empty-lines"}, "<p>a b</p>\n\n<b>c</b>"},
      {{"--keep-tabs", "--keep-double-spaces", "--keep-empty-lines"},
       "<p>a\t\t\t\tb</p>\n\n<b>c</b>"},
  };
  // The flags go before the path, so every case also checks that options may precede the file
  // argument.
  for (const auto& c : cases) {
    std::vector<std::string> args = c.flags;
    args.push_back(page.string());
    const Result r = Cli(args);
    // Only the first argument is traced, and for the default case that is the page path itself.
    SCOPED_TRACE(args.front());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// Three runs on one page. Values from the file, split at ';', replace the numbered placeholders in
// order. Without --variables the placeholders stay literal. A missing variables file exits 2 with
// nothing on standard output.
TEST_F(CliOptimize, VariablesFileFillsThePlaceholders) {
  const fs::path page = dir.path() / "index.html", vars = dir.path() / "vars.txt";
  WriteFile(page, "<title>#VARIABLE1# - #VARIABLE2#</title>\n");
  WriteFile(vars, "Home;About us");
  Result r = Cli({page.string(), "--variables", vars.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "<title>Home - About us</title>\n");
  r = Cli({page.string()});
  EXPECT_EQ(r.out, "<title>#VARIABLE1# - #VARIABLE2#</title>\n");
  r = Cli({page.string(), "--variables", (dir.path() / "none.txt").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
}

// A finding changes neither the exit status nor the output: status stays 0 and the unbalanced
// markup is still printed. The finding line names the page by a prefix and "/page.html", not by
// its full path, and counts two <div> start tags against one end tag.
TEST_F(CliOptimize, FindingsGoToStandardError) {
  const fs::path page = dir.path() / "page.html";
  WriteFile(page, "<!DOCTYPE html>\n<html><body>\n<div><div></div>\n</body></html>\n");
  const Result r = Cli({page.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\xE2\x88\xBC/page.html <div> Tags  Start Tags: 2 End Tags: 1\n");
  EXPECT_NE(r.out.find("<div><div></div>"), std::string::npos);
}

// The cases are a missing file, a folder, a PNG, a .php page, no file, two files, an unknown
// option and an option without its value. Every one must exit 2 with empty standard output.
TEST_F(CliOptimize, RefusalsExitWithTwoAndOneLine) {
  const fs::path png = dir.path() / "logo.png", php = dir.path() / "index.php";
  WriteFile(png, "\x89PNG\t\t");
  WriteFile(php, "<p>  </p>");
  fs::create_directories(dir.path() / "folder.html");
  const std::string before = TreeDigest(dir.path());
  const std::vector<std::vector<std::string>> cases = {
      {(dir.path() / "missing.html").string()},
      {(dir.path() / "folder.html").string()},
      {png.string()},
      {php.string()},
      {},
      {png.string(), png.string()},
      {"--keep-everything", php.string()},
      {php.string(), "--variables"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args.front());
    const Result r = Cli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    // Only the single-argument cases are held to one line. The first '\n' being the last byte
    // means exactly one newline, at the end.
    if (args.size() == 1) {
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
    }
  }
  // One digest after all eight runs shows that none of them created, changed or removed anything
  // under dir.
  EXPECT_EQ(TreeDigest(dir.path()), before);
}

// Whether the engine says when it returned a text unchanged.
template <class T>
constexpr bool kReportsLeftAsItWas = requires(const T& o) {
  // The requires-expression checks only that the member can be named on a const object; its value
  // is never read. The test below therefore compiles either way and skips when the member is
  // absent.
  o.leftAsItWas;
};

TEST_F(CliOptimize, TextTheEngineLeavesAsItWasComesOutUnchangedWithExitOne) {
  if constexpr (!kReportsLeftAsItWas<trimora::Optimized>)
    GTEST_SKIP() << "the engine rewrites every text";
  const fs::path page = dir.path() / "utf16.html";
  // The length 12 is given explicitly because the literal holds NUL bytes; built from the pointer
  // alone, the string would stop at the first \0 after '<'.
  const std::string bytes("\xff\xfe<\0p\0>\0 \0 \0", 12);
  WriteFile(page, bytes);
  // Exit 1 here means the bytes came through unchanged. Standard output must equal the input
  // exactly, embedded NUL bytes included.
  const Result r = Cli({page.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, bytes);
  // rfind with position 0 returns 0 only when err starts with the prefix, so this is a starts-with
  // test. The reason after the colon is left open.
  EXPECT_EQ(
      r.err.rfind(std::string("trimora-cli: \"") + page.string() + "\" was left as it was: ", 0),
      0u)
      << r.err;
}

// Program is called directly rather than Cli, so the command name is part of each case and
// program-level options are covered too. out is matched as a substring anywhere in standard
// output, while err is compared only with the first line of standard error.
TEST_F(CliOptimize, ProgramAndCommandArguments) {
  const fs::path page = dir.path() / "-page.html";
  WriteFile(page, "<p>  a  </p>");
  const fs::path text = dir.path() / "notes.txt";
  WriteFile(text, "a  {  color : red ; }");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // found in standard output ("" : standard output is empty)
    std::string err;  // the first line of standard error ("" : it is empty)
  } cases[] = {
      {{"--help"}, 0, "Usage: trimora-cli [options] command", ""},
      {{"-h"}, 0, "\n  143  stopped by SIGTERM\n", ""},
      {{"optimize", "--help"}, 0, "Usage: trimora-cli optimize [options] file", ""},
      {{"optimize", page.string(), "-h"}, 0, "--kind <html|css|js>", ""},
      {{"compress", "-h"}, 0, "--jobs <n>", ""},
      {{"macro", "--help"}, 0, "Usage: trimora-cli macro [options] abbreviation", ""},
      {{"--version"}, 0, std::string("trimora-cli ") + TRIMORA_VERSION + "\n", ""},
      {{}, 2, "", "trimora-cli: no command given (compress, optimize or macro; see --help)"},
      {{"--x"}, 2, "", "trimora-cli: unknown option \"--x\""},
      {{"squeeze"}, 2, "", "trimora-cli: unknown command \"squeeze\""},
      {{"optimize", "--x=1", text.string()}, 2, "", "trimora-cli: unknown option \"--x\""},
      {{"compress", "site", "-q"}, 2, "", "trimora-cli: unknown option \"-q\""},
      {{"optimize", "--keep-tabs=yes", text.string()},
       2,
       "",
       "trimora-cli: Unexpected value after \"--keep-tabs\""},
      {{"optimize", text.string(), "--kind"}, 2, "", "trimora-cli: --kind needs html, css or js"},
      {{"optimize", text.string(), "--kind=php"},
       2,
       "",
       "trimora-cli: --kind needs html, css or js"},
      // "--" ends the options; both spellings of an option's value work.
      {{"optimize", "--", page.string()}, 0, "<p> a </p>", ""},
      {{"optimize", text.string(), "--kind=css"}, 0, "a{color :red;}", ""},
      {{"optimize", "--kind", "css", text.string()}, 0, "a{color :red;}", ""},
      {{"optimize", "--kind", "html", "--", text.string()}, 0, "a { color : red ; }", ""},
  };
  // all joins the arguments with blanks, only for the trace message.
  for (const auto& c : cases) {
    std::string all;
    for (const auto& a : c.args) all += a + " ";
    SCOPED_TRACE(all);
    const Result r = Program(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    // When err has no newline, find returns npos and substr takes the whole string, so an empty
    // err compares equal to "".
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
    // Every help text is the usage with the options, then the exit statuses.
    if (std::count(c.args.begin(), c.args.end(), "-h") +
        std::count(c.args.begin(), c.args.end(), "--help")) {
      // The summed counts are nonzero when -h or --help appears anywhere, including after a file
      // path, as in the "optimize page -h" case.
      EXPECT_EQ(r.out.rfind("Usage: trimora-cli", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("Exit status:\n  0    done\n"), std::string::npos) << r.out;
    }
  }
}

// Each case must be refused from the file's type alone. The fifo has no writer and /dev/zero never
// ends, so a status of 2 within the wait shows that no read of the content was attempted. The
// variables file is checked the same way as the page.
TEST_F(CliOptimize, WhatIsNotARegularFileIsRefusedBeforeAByteIsRead) {
  const fs::path fifo = dir.path() / "pipe.html";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);  // nobody writes: a read would wait for ever
  fs::create_directories(dir.path() / "folder.html");
  const fs::path page = dir.path() / "page.html";
  WriteFile(page, "<p>#VARIABLE1#</p>");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{(dir.path() / "folder.html").string()}, "folder.html\" is a folder, not a file"},
      {{"/dev/zero", "--kind", "html"}, "\"/dev/zero\" is not a regular file (a device)"},
      {{fifo.string()}, "pipe.html\" is not a regular file (a pipe)"},
      {{page.string(), "--variables", fifo.string()}, "is not a regular file (a pipe)"},
      {{page.string(), "--variables", "/dev/zero"}, "is not a regular file (a device)"},
      {{(dir.path() / "missing.html").string()}, "missing.html\": no such file"},
  };
  // Every refusal is a single line ending in '\n', and it names the kind of object it found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Result r = Cli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

// With "-" as the file there is no name to take a kind from, so --kind is required. It may come
// before or after "-". Findings use a fixed label for standard input in place of a path.
TEST_F(CliOptimize, StandardInputNeedsAKindAndGivesTheResultOnStandardOutput) {
  Result r = Program({"optimize", "-", "--kind", "html"}, "<p>a</p>\r\n\r\n<p>\t\tb</p>");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "<p>a</p>\r\n<p> b</p>\r\n");
  r = Program({"optimize", "--kind=css", "-"}, "a  {  color : red ; }");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a{color :red;}\n");
  // Findings name standard input.
  r = Program({"optimize", "-", "--kind", "html"},
              "<!DOCTYPE html>\n<html><body><div>\n</body></html>\n");
  EXPECT_EQ(r.err, "(standard input) <div> Tags  Start Tags: 1 End Tags: 0\n");
  r = Program({"optimize", "-"}, "<p>a</p>");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("standard input needs --kind"), std::string::npos) << r.err;
}

TEST_F(CliOptimize, InputPastTheLimitOrTheMemoryEndsWithASentence) {
  // A sparse file one byte past the limit: refused from its size, before reading.
  const fs::path huge = dir.path() / "huge.html";
  WriteFile(huge, "");
  // truncate to kMaxInputBytes + 1 makes a sparse file, so the size check is tested without
  // writing the data. The check must act on the size before any read.
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(cli::kMaxInputBytes + 1)), 0);
  Result r = Cli({huge.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("is larger than 1 GiB"), std::string::npos) << r.err;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit does not work with a sanitizer";
#else
  // A file that fits the limit but not the memory: "not enough memory", not an abort.
  const fs::path big = dir.path() / "big.html";
  WriteFile(big, "");
  // 900 << 20 is 943,718,400 bytes: below the 1 GiB named in the refusal above, but above the
  // 536,870,912-byte (512 << 20) address-space cap set in the child. The size check therefore
  // passes, and holding the content must fail.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(900) << 20), 0);
  r = Program({"optimize", big.string()}, {}, [] {
    // Soft and hard limits are both 512 MiB, set in the child only, so this test process keeps its
    // own address space.
    const struct rlimit lim = {rlim_t{512} << 20, rlim_t{512} << 20};
    ::setrlimit(RLIMIT_AS, &lim);
  });
  // Exit 1 rather than 2: the file passed its checks and the failure came while rewriting. The
  // sentence names the file and the memory shortage.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("big.html\" could not be rewritten: not enough memory"), std::string::npos)
      << r.err;
#endif
}

// The reading itself, with a limit small enough for a pipe.
TEST(CliInput, ReadingStopsPastTheLimit) {
  // cli::ReadAll is called directly on a pipe. The 10000 bytes are written and the write end
  // closed before reading, so the reader sees end of file right after them.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string bytes(10000, 'x');
  ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fds[1]);
  std::string out;
  // With a limit of 9999 and 10000 bytes waiting, the result is TooBig, and out still holds
  // exactly the first 9999 bytes read.
  cli::ReadOutcome r = cli::ReadAll(fds[0], 9999, 0, out);
  EXPECT_EQ(r.status, cli::ReadStatus::TooBig);
  EXPECT_EQ(out.size(), 9999u);
  ::close(fds[0]);

  // A limit equal to the size (10000) gives Done, so the limit is inclusive; a larger limit also
  // gives Done.
  for (const uint64_t limit : {uint64_t{10000}, uint64_t{100000}}) {
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    // out still holds 9999 bytes from the earlier TooBig read. Comparing it with bytes afterwards
    // shows that ReadAll replaces the string's content rather than appending to it.
    r = cli::ReadAll(fds[0], limit, 0, out);
    EXPECT_EQ(r.status, cli::ReadStatus::Done);
    EXPECT_EQ(out, bytes);
    ::close(fds[0]);
  }
}

// ShowBytes escapes control bytes as \xNN, including C0, DEL and the two-byte C1 sequences, and
// passes everything else through, backslashes and ill-formed bytes included. Utf8Text keeps
// well-formed UTF-8, controls included, and escapes only the bytes of ill-formed sequences.
TEST(CliOutput, ControlsAreShownEscapedAndEverythingElseByteForByte) {
  const struct {
    std::string in, shown, json;
  } cases[] = {
      {"plain \\ text", "plain \\ text", "plain \\ text"},
      {"a\x1b[31mb\n\t\x7f", "a\\x1b[31mb\\x0a\\x09\\x7f", "a\x1b[31mb\n\t\x7f"},
      {std::string("nul\0x", 5), "nul\\x00x", std::string("nul\0x", 5)},
      {"c1 \xc2\x9b \xc2\x80 \xc2\xa0", "c1 \\xc2\\x9b \\xc2\\x80 \xc2\xa0",
       "c1 \xc2\x9b \xc2\x80 \xc2\xa0"},
      // Ill-formed UTF-8 is written as it is, and shown byte by byte in JSON text.
      {"caf\xe9 \x9b \xc0\x80 \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82",
       "caf\xe9 \x9b \xc0\x80 \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82",
       "caf\\xe9 \\x9b \\xc0\\x80 \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 \\xe2\\x82"},
      {"\xe2\x88\xbc/\xf0\x9f\x98\x80\xef\xbf\xbf", "\xe2\x88\xbc/\xf0\x9f\x98\x80\xef\xbf\xbf",
       "\xe2\x88\xbc/\xf0\x9f\x98\x80\xef\xbf\xbf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(cli::ShowBytes(c.in), c.shown);
    EXPECT_EQ(cli::Utf8Text(c.in), c.json);
    // c.json == c.in holds only for the cases without ill-formed bytes, so IsUtf8 must be true
    // exactly for those.
    EXPECT_EQ(cli::IsUtf8(c.in), c.json == c.in);
  }
  // A byte order mark at the start is a character of the name like any other.
  EXPECT_EQ(cli::JsonText("\xef\xbb\xbf"
                          "a\xff")
                .toStdString(),
            "\xef\xbb\xbf"
            "a\\xff");
  // PutName stores two fields: "path", readable with ill-formed bytes escaped, and "pathBase64",
  // holding the exact bytes. The round trip through JsonBytes and QJsonDocument checks that the
  // base64 field restores the bytes that "path" could not.
  QJsonObject o;
  cli::PutName(o, "path",
               "\xef\xbb\xbf"
               "a\xff");
  const QJsonObject back =
      QJsonDocument::fromJson(QByteArray::fromStdString(cli::JsonBytes(o))).object();
  EXPECT_EQ(back["path"].toString().toStdString(),
            "\xef\xbb\xbf"
            "a\\xff");
  EXPECT_EQ(QByteArray::fromBase64(back["pathBase64"].toString().toLatin1()).toStdString(),
            "\xef\xbb\xbf"
            "a\xff");
}

}  // namespace
