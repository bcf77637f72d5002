#include "engine/Optimizer.h"

#include "engine/CssPasses.h"
#include "engine/JsScanner.h"
#include "engine/MarkupPasses.h"
#include "engine/SharedPasses.h"
#include "engine/Shield.h"
#include "engine/StripCode.h"
#include "engine/TextOps.h"
#include "engine/mEncodings.h"

#include <cstring>
#include <stdexcept>

namespace trimora {
namespace {

// The sequence; `atOnce` lets a style sheet or script set its literals aside as the comment
// lexer meets them.
Optimized Sequence(std::string text, FileKind kind, bool phpDisplayName, const OptimizeEnv& env,
                   bool atOnce) {
  Options o = env.opts;
  const bool html = kind == FileKind::Html;
  const bool css = kind == FileKind::Css;
  const bool script = kind == FileKind::Script;
  // Pages proper: HTML-kind files whose display name does not mark them as PHP.
  const bool page = html && !phpDisplayName;

  TextCtx ctx;
  ctx.encoding = mEncodings::CheckForEncoding(text);
  ctx.sjis = ctx.encoding == mEncodings::kShiftJis;

  // Line endings: the first line break decides for the whole file.
  ctx.b = Shared::GetLineEnding(text);
  Shared::NormalizeLineEndings(text, ctx.b);

  // What no white-space pass may change (literals, preformatted content, attribute values) is
  // set aside until the passes are done. A text that leaves no room for the stand-ins keeps
  // its white space as it is.
  Shield::Aside aside;
  bool shielded = true;
  const StripCode::Lang lang = css ? StripCode::Lang::Css : StripCode::Lang::Script;
  // A style sheet or script without "<!-- End" and "<!-- bxinclude" has nothing for the
  // Brixel pass to remove and no line the line filter drops whole, so its
  // literals can go aside as the comment lexer meets them, each for one byte, with the line
  // filter after the comments: the filter's rules read the same on either side of the comment
  // stripper, as long as the text ends with a line ending when the stripper sees it and, in a
  // script, the comment lines are left to the filter.
  const bool code = css || script;
  // The single-byte stand-in must not be a byte of the text itself (the lexer stops at one,
  // but not inside a comment).
  const bool codeAtOnce =
      atOnce && code && !std::memchr(text.data(), jsscan::kStandIn, text.size()) &&
      !(txt::Contains(text, "<!-- ") && (txt::Contains(text, "<!-- End", ctx.sjis) ||
                                         txt::Contains(text, "<!-- bxinclude", ctx.sjis)));
  if (codeAtOnce) {
    aside.UseSingleBytes(ctx);
    if (o.TrimEmptyLines && !text.empty() && !text.ends_with(ctx.b)) text.append(ctx.b);
    text = StripCode::JSBlockComments(std::move(text), ctx, lang, &aside, o.TrimEmptyLines);
    if (o.TrimEmptyLines) Shared::FilterLines(text, ctx, script);
  } else {
    std::vector<Shield::Range> keep;
    if (html) {
      keep = Shield::PageStretches(text, ctx);
    } else {
      Shield::CodeLiterals(text, css, css ? Shield::Guard::Style : Shield::Guard::Script, ctx, keep,
                           0, true);
    }
    shielded = aside.Take(text, keep, ctx);
    if (!shielded) {
      o.TrimTAB = o.TrimDoubleSpace = o.TrimEmptyLines = false;
      o.TrimLineBreaksHTML = o.TrimLineBreaksCSS = false;
    }
    if (o.TrimEmptyLines) Shared::FilterLines(text, ctx, script);
    // Comments.
    if (o.TrimAllComments) text = Markup::RemoveBrixelComments(std::move(text), ctx);
    if (o.TrimAllComments && html) text = Markup::RemoveBodyComments(std::move(text), ctx);
    if (code) text = StripCode::JSBlockComments(std::move(text), ctx, lang);
  }
  const bool xml = html && Markup::IsXmlDocument(text, ctx.sjis);

  // Tabs and runs of blanks (two neighbouring steps, done in one pass over each run).
  Shared::CollapseBlanks(text, o.TrimTAB, o.TrimDoubleSpace);
  // The sweep only shortens the text, so an unchanged size means it found nothing.
  const size_t beforeEmptyLines = text.size();
  if (o.TrimEmptyLines) Shared::CollapseEmptyLines(text, ctx.b);
  const bool noEmptyLines = text.size() == beforeEmptyLines;

  if (o.TrimLineBreaksHTML && page) text = Markup::RemoveLineBreaks(std::move(text), ctx);

  // Style and script embedded in pages.
  if (page) {
    // Without its strings set aside a style block or attribute is left as it stands.
    if (shielded) text = Css::OptimizeFirstStyleBlock(std::move(text), ctx);
    // The optimiser returns a page without double-quoted style attributes as it is. An empty
    // result from a page that was not empty would mean it failed: such a page is never written.
    const bool hadText = !text.empty();
    if (shielded) text = StripCode::OptimizeInlineStyle(std::move(text), ctx);
    if (hadText && text.empty()) throw std::runtime_error("inline style optimiser lost the page");
    text = StripCode::InlineScripts(std::move(text), ctx);
  }

  if (css && shielded) text = Css::OptimizeStyleSheet(std::move(text), ctx, o.TrimLineBreaksCSS);

  // Blanks between tags go in pages only, and there only where they cannot render; in style
  // sheets and scripts a "> <" stands only inside strings and comments, where joining would
  // change the program's data. XML documents join every "> <".
  if (html && shielded) {
    if (xml) {
      Shared::JoinTags(text);
    } else {
      Shared::JoinTags(text, Markup::SilentBetween);
    }
  }
  // A script reaches the second sweep as the first one left it: when that found nothing, so
  // would this one.
  if (o.TrimEmptyLines && !(script && noEmptyLines)) Shared::CollapseEmptyLines(text, ctx.b);
  Shared::RemoveLeadingLineEnding(text, ctx.b);
  aside.Restore(text);

  Optimized out;
  if (html) {
    text = mVarialbles::DoUpdateVariables(std::move(text), env.vars, env.now, ctx);
    // The check sees exactly the bytes that will be written.
    if (env.dicts) {
      out.unbalanced = env.checker ? env.checker->CheckPage(text, ctx.sjis)
                                   : SyntaxCheck::CheckPage(text, *env.dicts, ctx.sjis);
    }
  }
  out.text = std::move(text);
  return out;
}

}  // namespace

const char* WhyLeftAsItIs(std::string_view text) {
  auto starts = [&](std::string_view mark) { return text.substr(0, mark.size()) == mark; };
  using namespace std::string_view_literals;
  if (starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv)) return "UTF-32 text";
  if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv)) return "UTF-16 text";
  if (std::memchr(text.data(), 0, text.size())) return "holds NUL bytes";
  return nullptr;
}

Optimized OptimizeText(std::string text, FileKind kind, bool phpDisplayName,
                       const OptimizeEnv& env) {
  if (kind == FileKind::Other) return {std::move(text), {}, {}};
  if (const char* why = WhyLeftAsItIs(text)) return {std::move(text), {}, why};
  if (kind == FileKind::Html) return Sequence(std::move(text), kind, phpDisplayName, env, false);
  // A literal set aside for one byte comes back in order. Should one go missing on a line a
  // pass removed whole, the file is done again with numbered stand-ins, which come back by
  // number; the copy costs far less than the passes.
  std::string copy = text;
  try {
    return Sequence(std::move(text), kind, phpDisplayName, env, true);
  } catch (const Shield::LostStandIn&) {
    return Sequence(std::move(copy), kind, phpDisplayName, env, false);
  }
}

}  // namespace trimora
