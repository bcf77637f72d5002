// The per-file sequence: every pass a collected file goes through, in order, guarded by the
// option it belongs to.
#pragma once

#include "engine/Options.h"
#include "engine/SyntaxCheck.h"
#include "engine/mVarialbles.h"

#include <QDateTime>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trimora {

enum class FileKind { Other, Html, Css, Script };

struct OptimizeEnv {
  Options opts;
  mVarialbles::Variables vars;                       // the site's variables file
  QDateTime now;                                     // the moment date stamps show
  const SyntaxCheck::Dictionaries* dicts = nullptr;  // null: no tag check
  // The same dictionaries made ready for the tag check once, shared by every thread that uses
  // this environment; null: they are made ready for each page again, which costs about as
  // much as checking a small page.
  std::shared_ptr<const SyntaxCheck::Checker> checker;
};

struct Optimized {
  std::string text;                                 // the bytes to write back
  std::vector<SyntaxCheck::Unbalanced> unbalanced;  // tag-check findings of an HTML page
  // Why the text came back unchanged although it is of a rewritten kind ("UTF-16 text"); empty
  // when the sequence ran.
  std::string leftAsItWas;
};

// Why the passes must not touch `text`, or null: a text in UTF-16 or UTF-32 (it begins with a
// byte order mark) or one holding NUL bytes is not text the passes can read, and a pass could
// cut a character in two.
const char* WhyLeftAsItIs(std::string_view text);

// Runs the per-file sequence over the raw bytes of one file of kind `kind`. `phpDisplayName`
// is true for an HTML-kind file whose display name ends like a PHP file (it then skips the
// page line breaks and the embedded style and script passes). A text of kind Other comes back
// unchanged, as does one WhyLeftAsItIs refuses (with the reason). Thread-safe: `env` is only read.
Optimized OptimizeText(std::string raw, FileKind kind, bool phpDisplayName, const OptimizeEnv& env);

}  // namespace trimora
