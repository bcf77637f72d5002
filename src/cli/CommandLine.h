// The arguments of trimora-cli and of each of its commands, read into settings without
// touching any file. Every function takes the arguments after the program's or the command's
// name and says whether to run, to print the help text, or to refuse with a one-line error.
#pragma once

#include "engine/Optimizer.h"
#include "engine/Options.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

using Args = std::vector<std::string>;

struct Parsed {
  enum class What { Run, Help, Fail };
  What what = What::Run;
  std::string text;  // Help: the help text for standard output; Fail: the error, one line
  bool run() const { return what == What::Run; }
};

struct ProgramCall {
  bool version = false;  // --version: print the version and stop
  std::string command;   // "optimize", "compress" or "macro"
  Args rest;             // the arguments after the command's name, as they were given
};
Parsed ParseProgram(const Args& args, ProgramCall& call);

struct OptimizeSettings {
  std::string file;                       // a path, or "-" for standard input
  std::optional<std::string> variables;   // --variables FILE
  std::optional<trimora::FileKind> kind;  // --kind html|css|js
  trimora::Options opts;
};
Parsed ParseOptimize(const Args& args, OptimizeSettings& s);

struct CompressSettings {
  std::string site;
  std::optional<std::string> out;  // --out DIR; otherwise the Desktop
  int jobs = 0;                    // --jobs N (1-1024); 0: one per processor
  bool json = false;
  trimora::Options opts;  // the start values; the window's remembered ones are not read
};
Parsed ParseCompress(const Args& args, CompressSettings& s);

Parsed ParseMacro(const Args& args, std::string& abbreviation);

// Arguments are bytes; the parser works on QString. Valid UTF-8 is decoded and every byte of an
// ill-formed sequence is kept as a lone surrogate U+DC80+byte, which no UTF-8 text decodes
// to, so that FromArg(ToArg(x)) == x for every x.
QString ToArg(std::string_view bytes);
std::string FromArg(const QString& arg);

// The exit statuses every command shares, for the help texts.
inline constexpr int kExitOk = 0, kExitFailed = 1, kExitBadInput = 2, kExitInterrupted = 130;

}  // namespace cli
