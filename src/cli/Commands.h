// The commands of trimora-cli. Each takes the arguments after its own name and returns the
// process exit status.
#pragma once

#include "cli/CommandLine.h"

namespace platform {
class Platform;
}

namespace cli {

// `system`: the operating system's services, made once by main().
int Optimize(const Args& args, platform::Platform& system);  // optimize FILE [options]
int Compress(const Args& args, platform::Platform& system);  // compress SITE [options]
int Macro(const Args& args);                                 // macro ABBREV

}  // namespace cli
