// trimora-cli macro ABBREV: prints the markup the macro editor would put on the clipboard,
// exactly as built (line breaks are single carriage returns; nothing is added at the end).
// The abbreviation is cleaned as the editor cleans it: every "<" deleted, white space trimmed.
#include "cli/Commands.h"

#include "cli/Output.h"
#include "engine/mMacro.h"

#include <cstdio>
#include <string>

namespace cli {

int Macro(const Args& args) {
  std::string given;
  const Parsed parsed = ParseMacro(args, given);
  if (parsed.what == Parsed::What::Help) return WriteOut(parsed.text) ? kExitOk : kExitFailed;
  if (parsed.what == Parsed::What::Fail) {
    Say(parsed.text);
    std::fputs("Try 'trimora-cli macro --help' for more information.\n", stderr);
    return kExitBadInput;
  }
  std::string abbreviation;
  for (char c : given)
    if (c != '<') abbreviation += c;
  const std::string_view cleaned = mMacro::TrimWhite(abbreviation);
  if (cleaned.empty()) {
    Say("nothing to expand");
    return kExitFailed;
  }
  const mMacro::Expansion e = mMacro::Expand(cleaned);
  if (!e.copy) {
    Say("the expansion would be too large");
    return kExitFailed;
  }
  if (e.beep) Say("a repeat item gave no markup (no element name, or too many)");
  return WriteOut(e.markup) ? kExitOk : kExitFailed;
}

}  // namespace cli
