/*
 * Turns the raw argument bytes of trimora-cli into the program call and the settings of each
 * command, and carries those bytes through QString without loss. ToArg keeps every byte that
 * starts no UTF-8 sequence as one code unit from U+DC80 to U+DCFF, and FromArg turns those units
 * back into the byte. Each Parse function builds a fresh Command (a QCommandLineParser with its
 * options), lets Parse run first, and only then reads help, flags and values. It checks those
 * values and fills the caller's settings. The result is a failure text, a help text, or a default
 * Parsed when nothing failed.
 */
#include "cli/CommandLine.h"

#include "cli/Output.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

namespace cli {
namespace {

// Every help text ends with this. kExitInterrupt follows only for the program and compress, which
// pass true to HelpText.
constexpr const char* kExitStatus =
    "\nExit status:\n"
    "  0    done\n"
    "  1    something could not be read, copied or written (each is named)\n"
    "  2    bad arguments or input; nothing was made\n";
constexpr const char* kExitInterrupt =
    "  130  interrupted by Ctrl-C (SIGINT)\n"
    "  143  stopped by SIGTERM\n";

// What an option that takes a value says when the value is missing or unusable; "" for the
// other options.
std::string Needs(const std::string& option) {
  // Used both when Qt fails because a value is missing and when a given value is unusable. An
  // unknown name gives "", so Parse falls back to Qt's own error text.
  if (option == "out") return "--out needs a folder";
  if (option == "jobs") return "--jobs needs a number from 1 to 1024";
  if (option == "variables") return "--variables needs a file";
  if (option == "kind") return "--kind needs html, css or js";
  return {};
}

// "--jobs=4" -> "jobs"; "" for an argument that is not an option.
std::string OptionName(const std::string& arg) {
  // "--jobs=4": from is 2 and '=' sits at 6, so substr(2, 4) is "jobs". "-o" gives "o", "--" gives
  // "" and "-" gives "".
  if (arg.size() < 2 || arg[0] != '-') return {};
  const size_t from = arg[1] == '-' ? 2 : 1;
  return arg.substr(from,
                    arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - from);
}

// The parser of one command: its name in the usage line and its options.
class Command {
 public:
  explicit Command(const char* name) : name_(name) {
    // Reads "-jobs" as --jobs instead of -j -o -b -s, which is why Spelled accepts both one and
    // two dashes.
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_.addHelpOption();
  }

  QCommandLineParser& parser() { return parser_; }

  // The options every rewriting command has, switching the run's options from their start
  // values.
  void AddRewriteOptions() {
    Flag("keep-tabs", "Keep tabs.");
    Flag("keep-double-spaces", "Keep runs of blanks.");
    Flag("keep-empty-lines", "Keep empty lines.");
    Flag("keep-comments", "Keep comments.");
    Flag("html-linebreaks", "Remove every line break of pages.");
    Flag("css-linebreaks", "Remove every line break of style sheets.");
  }
  void ReadRewriteOptions(trimora::Options& o) const {
    // Only a flag that is set changes anything, and an unset flag keeps the caller's start value.
    // The keep flags turn trims off, and the linebreaks flags turn them on.
    if (parser_.isSet(QStringLiteral("keep-tabs"))) o.TrimTAB = false;
    if (parser_.isSet(QStringLiteral("keep-double-spaces"))) o.TrimDoubleSpace = false;
    if (parser_.isSet(QStringLiteral("keep-empty-lines"))) o.TrimEmptyLines = false;
    if (parser_.isSet(QStringLiteral("keep-comments"))) o.TrimAllComments = false;
    if (parser_.isSet(QStringLiteral("html-linebreaks"))) o.TrimLineBreaksHTML = true;
    if (parser_.isSet(QStringLiteral("css-linebreaks"))) o.TrimLineBreaksCSS = true;
  }

  void Flag(const char* name, const char* description) {
    parser_.addOption(
        QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description)));
  }
  void Valued(const char* name, const char* description, const char* valueName) {
    parser_.addOption(QCommandLineOption(QString::fromLatin1(name),
                                         QString::fromLatin1(description),
                                         QString::fromLatin1(valueName)));
  }

  // Parses `args`; an error (one line) when they do not fit the options.
  std::optional<std::string> Parse(const Args& args) {
    // QCommandLineParser takes the first entry as the program's name, so the arguments proper
    // start at the second entry.
    QStringList list{QString::fromLatin1(name_)};
    for (const std::string& a : args) list << ToArg(a);
    if (parser_.parse(list)) return std::nullopt;
    const QStringList unknown = parser_.unknownOptionNames();
    if (!unknown.isEmpty())
      return std::string("unknown option ") + Quote(Spelled(args, unknown.front()));
    // The only other failures: an option that takes a value ended the list, or a flag was given
    // a value ("--json=yes").
    if (!args.empty()) {
      // Only the last argument is looked at, since that is where an option without its value can
      // stand. {"--jobs"} gives the --jobs message. "--json=yes" maps to "" and falls through to
      // Qt's text.
      std::string needs = Needs(OptionName(args.back()));
      if (!needs.empty()) return needs;
    }
    std::string error = FromArg(parser_.errorText());
    // Qt's sentence loses its final period and its single quotes become double quotes.
    if (!error.empty() && error.back() == '.') error.pop_back();
    for (char& c : error)
      if (c == '\'') c = '"';
    return error;
  }

  bool Help() const {
    return parser_.isSet(QStringLiteral("help")) || parser_.isSet(QStringLiteral("help-all"));
  }

  // The parser's own help text, with the program and command in its usage line, followed by the
  // exit statuses.
  std::string HelpText(bool interruptible) const {
    std::string text = FromArg(parser_.helpText());
    // The usage line names the executable as the parser found it; show the command instead.
    const std::string usage = "Usage: ";
    // The executable's name is replaced only when the text starts with "Usage: " and holds "
    // [options]". "Usage: ./a.out [options] site" becomes "Usage: trimora-cli compress [options]
    // site".
    const size_t end = text.find(" [options]");
    if (text.rfind(usage, 0) == 0 && end != std::string::npos)
      text.replace(usage.size(), end - usage.size(), name_);
    text += kExitStatus;
    if (interruptible) text += kExitInterrupt;
    return text;
  }

 private:
  // The argument an unknown option name came from, as the user wrote it (without a value).
  static std::string Spelled(const Args& args, const QString& name) {
    const std::string n = FromArg(name);
    for (const std::string& a : args) {
      // After "--" every argument is positional, so the search stops there. The part before '=' is
      // compared, so "-x=1" is found as "-x". Without a match, a one-letter name gets one dash and
      // a longer name gets two.
      if (a == "--") break;
      std::string option = a.substr(0, a.find('='));
      if (option == std::string("--") + n || option == std::string("-") + n) return option;
    }
    return std::string(n.size() == 1 ? "-" : "--") + n;
  }

  const char* name_;
  QCommandLineParser parser_;
};

Parsed Fail(std::string error) { return {Parsed::What::Fail, std::move(error)}; }
Parsed Help(std::string text) { return {Parsed::What::Help, std::move(text)}; }

}  // namespace

// Reserving one unit per byte is enough here. A byte that starts no sequence adds one unit, and a
// longer sequence adds no more units than it has bytes.
QString ToArg(std::string_view bytes) {
  QString arg;
  arg.reserve(static_cast<qsizetype>(bytes.size()));
  for (size_t at = 0; at < bytes.size();) {
    if (const size_t n = Utf8SequenceAt(bytes, at)) {
      AppendDecoded(arg, bytes, at, n);
      at += n;
    } else {
      // Byte 0xE9 becomes U+DCE9, which FromArg maps back to 0xE9.
      arg += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at])));
      ++at;
    }
  }
  return arg;
}

std::string FromArg(const QString& arg) {
  std::string out;
  out.reserve(static_cast<size_t>(arg.size()));
  for (qsizetype i = 0; i < arg.size(); ++i) {
    char32_t c = arg[i].unicode();
    // A surrogate pair becomes one code point and is written as four bytes. A lone surrogate
    // outside U+DC80 to U+DCFF becomes U+FFFD (EF BF BD).
    if (QChar::isHighSurrogate(c) && i + 1 < arg.size() && arg[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(static_cast<char16_t>(c), arg[++i].unicode());
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      // c - 0xDC00 is in 0x80 to 0xFF, the byte ToArg took in.
      out += static_cast<char>(c - 0xDC00);  // a byte of an ill-formed sequence
      continue;
    } else if (QChar::isSurrogate(c)) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // U+00E9: 0xC0 | (0xE9 >> 6) is 0xC3, and 0x80 | (0xE9 & 0x3F) is 0xA9, giving C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

Parsed ParseProgram(const Args& args, ProgramCall& call) {
  Command cmd("trimora-cli");
  QCommandLineParser& p = cmd.parser();
  p.setApplicationDescription(QStringLiteral(
      "Makes a size-optimised copy of a web site, or rewrites one page, style sheet or script.\n\n"
      "Commands (each has its own --help):\n"
      "  compress SITE   copy SITE to \"<name> Compressed\" and rewrite its pages, style sheets "
      "and scripts\n"
      "  optimize FILE   print one file as the compression would rewrite it\n"
      "  macro ABBREV    print the markup a macro abbreviation expands to"));
  p.addVersionOption();
  p.addPositionalArgument(QStringLiteral("command"), QStringLiteral("compress, optimize or macro."),
                          QStringLiteral("command [arguments]"));
  // Everything after the command's name belongs to the command.
  p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  // Errors come before help, so "--help --bogus" fails instead of showing help. Help is checked
  // before version.
  if (auto error = cmd.Parse(args)) return Fail(*error);
  if (cmd.Help()) return Help(cmd.HelpText(true));
  if (p.isSet(QStringLiteral("version"))) {
    call.version = true;
    // With --version the command is neither read nor checked, and call.command keeps its old
    // value.
    return {};
  }
  const QStringList positional = p.positionalArguments();
  if (positional.isEmpty())
    return Fail("no command given (compress, optimize or macro; see --help)");
  // The call is filled before the command's name is checked. After an unknown command,
  // call.command holds that name.
  call.command = FromArg(positional.front());
  call.rest.clear();
  // With positional parsing after the command, "compress --jobs 4 site" puts "--jobs", "4" and
  // "site" in call.rest untouched.
  for (qsizetype i = 1; i < positional.size(); ++i) call.rest.push_back(FromArg(positional[i]));
  if (call.command != "optimize" && call.command != "compress" && call.command != "macro")
    return Fail(std::string("unknown command ") + Quote(call.command));
  return {};
}

Parsed ParseOptimize(const Args& args, OptimizeSettings& s) {
  Command cmd("trimora-cli optimize");
  QCommandLineParser& p = cmd.parser();
  p.setApplicationDescription(
      QStringLiteral("Prints FILE as the compression would rewrite it; the tag-check findings go "
                     "to standard error.\n"
                     "Reads only; writes no file."));
  p.addPositionalArgument(
      QStringLiteral("file"),
      QStringLiteral("The page, style sheet or script, or - for standard input (needs --kind)."));
  cmd.AddRewriteOptions();
  cmd.Valued("variables", "Fill the page's placeholders from this site variables file.", "file");
  cmd.Valued("kind", "Rewrite as a page, style sheet or script, whatever the file's name says.",
             "html|css|js");
  if (auto error = cmd.Parse(args)) return Fail(*error);
  if (cmd.Help()) return Help(cmd.HelpText(false));
  cmd.ReadRewriteOptions(s.opts);
  if (p.isSet(QStringLiteral("variables"))) {
    s.variables = FromArg(p.value(QStringLiteral("variables")));
    // "--variables=" satisfies Qt, because a value is present even though it is empty, so
    // emptiness is caught here.
    if (s.variables->empty()) return Fail(Needs("variables"));
  }
  if (p.isSet(QStringLiteral("kind"))) {
    const QString kind = p.value(QStringLiteral("kind"));
    // The comparison is exact, so "HTML" fails with the --kind message.
    if (kind == QLatin1String("html"))
      s.kind = trimora::FileKind::Html;
    else if (kind == QLatin1String("css"))
      s.kind = trimora::FileKind::Css;
    else if (kind == QLatin1String("js"))
      s.kind = trimora::FileKind::Script;
    else
      return Fail(Needs("kind"));
  }
  const QStringList positional = p.positionalArguments();
  if (positional.isEmpty()) return Fail("no file given (see --help)");
  if (positional.size() > 1) return Fail("optimize takes one file");
  s.file = FromArg(positional.front());
  if (s.file.empty()) return Fail("the file name is empty");
  // "-" alone names standard input, which has no file name to judge its kind from.
  if (s.file == "-" && !s.kind) return Fail("reading standard input needs --kind html, css or js");
  return {};
}

Parsed ParseCompress(const Args& args, CompressSettings& s) {
  Command cmd("trimora-cli compress");
  QCommandLineParser& p = cmd.parser();
  p.setApplicationDescription(QStringLiteral(
      "Copies SITE to \"<name> Compressed\" in the output folder (the Desktop unless --out says\n"
      "otherwise), sending an earlier copy to the Trash, rewrites the pages, style sheets and "
      "scripts\n"
      "of the copy and prints one row per file, the totals, the tag-check findings and every item\n"
      "that could not be copied. The site folder is never changed."));
  p.addPositionalArgument(QStringLiteral("site"), QStringLiteral("The site folder."));
  cmd.Valued("out", "Make the copy in this folder instead of the Desktop.", "folder");
  cmd.Valued("jobs",
             "Rewrite and copy this many files at once (1-1024; default: one per processor).", "n");
  cmd.Flag("json", "Print the result as one JSON object.");
  cmd.AddRewriteOptions();
  if (auto error = cmd.Parse(args)) return Fail(*error);
  if (cmd.Help()) return Help(cmd.HelpText(true));
  cmd.ReadRewriteOptions(s.opts);
  s.json = p.isSet(QStringLiteral("json"));
  if (p.isSet(QStringLiteral("out"))) {
    s.out = FromArg(p.value(QStringLiteral("out")));
    if (s.out->empty()) return Fail(Needs("out"));
  }
  if (p.isSet(QStringLiteral("jobs"))) {
    bool ok = false;
    const QString text = p.value(QStringLiteral("jobs"));
    // Digits only: no sign, blank or base prefix that toInt would take.
    bool digits = !text.isEmpty() && text.size() <= 4;
    for (QChar c : text) digits = digits && c >= u'0' && c <= u'9';
    const int n = digits ? text.toInt(&ok) : 0;
    if (!ok || n < 1 || n > 1024) return Fail(Needs("jobs"));
    s.jobs = n;
  }
  const QStringList positional = p.positionalArguments();
  if (positional.isEmpty()) return Fail("no site folder given");
  if (positional.size() > 1) return Fail("compress takes one site folder");
  s.site = FromArg(positional.front());
  // An empty argument passes Qt as a positional, so it is rejected here.
  if (s.site.empty()) return Fail("the site folder's name is empty");
  return {};
}

Parsed ParseMacro(const Args& args, std::string& abbreviation) {
  Command cmd("trimora-cli macro");
  QCommandLineParser& p = cmd.parser();
  p.setApplicationDescription(QStringLiteral(
      "Prints the markup the macro editor would put on the clipboard, exactly as built (line\n"
      "breaks are single carriage returns; nothing is added at the end)."));
  p.addPositionalArgument(
      QStringLiteral("abbreviation"),
      QStringLiteral("The abbreviation; put -- before it when it starts with a dash."));
  if (auto error = cmd.Parse(args)) return Fail(*error);
  if (cmd.Help()) return Help(cmd.HelpText(false));
  const QStringList positional = p.positionalArguments();
  // Zero or more than one positional fails. An abbreviation starting with a dash reaches here only
  // after "--".
  if (positional.size() != 1) return Fail("macro takes one abbreviation");
  abbreviation = FromArg(positional.front());
  return {};
}

}  // namespace cli
