// trimora-cli optimize FILE [options]: the per-file sequence of the run on one file (or on
// standard input with "-"), the result on standard output and the tag-check findings on
// standard error. Reads only; writes no file.
#include "cli/Commands.h"

#include "cli/CommandLine.h"
#include "cli/Input.h"
#include "cli/Output.h"
#include "core/Platform.h"
#include "core/SiteFiles.h"
#include "core/mFile.h"
#include "engine/Optimizer.h"
#include "engine/SyntaxCheck.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>

namespace cli {
namespace {

namespace fs = std::filesystem;

int Refuse(const std::string& message) {
  Say(message);
  return kExitBadInput;
}

// Why the engine returned a text as it was ("UTF-16 text"), or "" when it rewrote it. Engines
// that do not report it never leave a text alone.
template <class Result>
std::string LeftAsItWas(const Result& r) {
  if constexpr (requires { r.leftAsItWas; })
    return r.leftAsItWas;
  else
    return {};
}

// The whole input, or the exit status of a refusal that was reported. `name` is how messages
// call the input.
std::optional<int> ReadInput(InputFile& input, const std::string& name, std::string& bytes) {
  if (input.regular() && input.size() > kMaxInputBytes)
    return Refuse(name + " is larger than " + kMaxInputText + ", the most that is read");
  const ReadOutcome r = ReadAll(input.fd(), kMaxInputBytes, input.size(), bytes);
  if (r.status == ReadStatus::TooBig)
    return Refuse(name + " is larger than " + kMaxInputText + ", the most that is read");
  if (r.status == ReadStatus::Failed)
    return Refuse(name + " cannot be read: " + std::strerror(r.error));
  return std::nullopt;
}

int Run(const OptimizeSettings& s, platform::Platform& system) {
  const bool fromStdin = s.file == "-";
  const std::string name = fromStdin ? std::string("standard input") : Quote(s.file);
  const fs::path file(s.file);

  std::string refusal;
  InputFile input =
      fromStdin ? InputFile::StandardInput(refusal) : InputFile::Open(s.file, refusal);
  if (!input.valid()) return Refuse(refusal);
  const trimora::FileKind kind = s.kind ? *s.kind : mFile::KindOf(file);
  if (kind == trimora::FileKind::Other)
    return Refuse(name +
                  " is not a page, style sheet or script the run rewrites (--kind names one)");

  trimora::OptimizeEnv env;
  env.opts = s.opts;
  env.now = system.Now();
  if (s.variables) {
    InputFile vars = InputFile::Open(*s.variables, refusal);
    if (!vars.valid()) return Refuse(std::string("the variables file: ") + refusal);
    if (auto refused = ReadInput(vars, std::string("the variables file ") + Quote(*s.variables),
                                 env.vars.text))
      return *refused;
    env.vars.isBrixelProject = !env.vars.text.empty() && env.vars.text != mFile::kFailureMarker;
  }
  std::string raw;
  if (auto refused = ReadInput(input, name, raw)) return *refused;

  const auto dicts = SyntaxCheck::LoadDictionaries();
  env.dicts = &dicts;
  const bool php = !fromStdin && kind == trimora::FileKind::Html && mFile::isPHP(file, system);
  trimora::Optimized out = trimora::OptimizeText(std::move(raw), kind, php, env);

  if (!WriteOut(out.text)) return Refuse("cannot write the result");
  if (const std::string why = LeftAsItWas(out); !why.empty()) {
    Say(name + " was left as it was: " + why);
    return kExitFailed;
  }
  const std::string path = fromStdin ? std::string("(standard input)")
                                     : mFile::GetExtraServerPathStr(
                                           fs::absolute(file).parent_path(), fs::absolute(file));
  std::string findings;
  for (const auto& u : out.unbalanced)
    findings += ShowBytes(SyntaxCheck::FindingMessage(path, u)) + "\n";
  std::fwrite(findings.data(), 1, findings.size(), stderr);
  return kExitOk;
}

}  // namespace

int Optimize(const Args& args, platform::Platform& system) {
  OptimizeSettings s;
  const Parsed parsed = ParseOptimize(args, s);
  if (parsed.what == Parsed::What::Help) return WriteOut(parsed.text) ? kExitOk : kExitFailed;
  if (parsed.what == Parsed::What::Fail) {
    Say(parsed.text);
    std::fputs("Try 'trimora-cli optimize --help' for more information.\n", stderr);
    return kExitBadInput;
  }
  const std::string name = s.file == "-" ? std::string("standard input") : Quote(s.file);
  // A file too big for the memory fails with a sentence, never with an abort.
  try {
    return Run(s, system);
  } catch (const std::bad_alloc&) {
    Say(name + " could not be rewritten: not enough memory");
  } catch (const std::exception& e) {
    Say(name + " could not be rewritten: " + e.what());
  }
  return kExitFailed;
}

}  // namespace cli
