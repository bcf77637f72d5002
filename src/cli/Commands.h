// The sub-commands of trimora-cli. Each takes the arguments after its own name and returns
// the process exit status.
#pragma once

#include <string>
#include <vector>

namespace platform { class Platform; }

namespace cli {

using Args = std::vector<std::string>;

// `system`: the operating system's services, made once by main().
int Optimize(const Args& args, platform::Platform& system);  // optimize FILE [options]
int Compress(const Args& args, platform::Platform& system);  // compress SITE [--out DIR] [--jobs N] [--json] [options]
int Macro(const Args& args);     // macro ABBREV

}  // namespace cli
