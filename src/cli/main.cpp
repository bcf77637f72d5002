// trimora-cli: the command-line front end over the same engine the window drives.
#include "cli/Commands.h"
#include "cli/Output.h"
#include "core/Platform.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("Trimora");
  QCoreApplication::setApplicationVersion(TRIMORA_VERSION);
  cli::ProgramCall call;
  // ParseProgram fills `call` and says what to do. Help text goes to standard output, and the exit
  // code shows whether the write succeeded. A parse failure goes to standard error with a hint and
  // exits with kExitBadInput.
  const cli::Parsed parsed = cli::ParseProgram(cli::Args(argv + 1, argv + argc), call);
  if (parsed.what == cli::Parsed::What::Help)
    return cli::WriteOut(parsed.text) ? cli::kExitOk : cli::kExitFailed;
  if (parsed.what == cli::Parsed::What::Fail) {
    cli::Say(parsed.text);
    std::fputs("Try 'trimora-cli --help' for more information.\n", stderr);
    return cli::kExitBadInput;
  }
  // The version is answered before any Platform is built.
  if (call.version)
    return cli::WriteOut(std::string("trimora-cli ") + TRIMORA_VERSION + "\n") ? cli::kExitOk
                                                                               : cli::kExitFailed;
  platform::Platform system;
  if (call.command == "optimize") return cli::Optimize(call.rest, system);
  if (call.command == "compress") return cli::Compress(call.rest, system);
  // Any command other than "optimize" or "compress" goes to Macro, which gets only the remaining
  // arguments and no Platform.
  return cli::Macro(call.rest);
}
