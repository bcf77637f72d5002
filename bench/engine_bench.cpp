// Engine benchmarks: throughput of the whole per-file sequence per file kind on a real corpus,
// the growth of the time with the input for the inputs that would expose a quadratic loop, and
// the memory one large file needs.
//
//   engine_bench throughput SITE_FOLDER [REPEAT [html|css|js]]
//   engine_bench scaling
//   engine_bench passes SITE_FOLDER [REPEAT]   (the time of each step of the sequence)
//   engine_bench memory html|css|js MB   (one kind per process keeps the peaks apart)
//   engine_bench digest FOLDER...         (one line per file and option set: a digest of the
//                                          output and the findings, to compare builds)
//   engine_bench digest-random N [SEED]   (the same over N generated texts of every kind)
//
// Times are CPU time of the calling thread, so that other work on the machine does not count.
#include "core/SiteFiles.h"
#include "engine/CssPasses.h"
#include "engine/MarkupPasses.h"
#include "engine/Optimizer.h"
#include "engine/SharedPasses.h"
#include "engine/Shield.h"
#include "engine/StripCode.h"
#include "engine/SyntaxCheck.h"
#include "engine/TextOps.h"
#include "engine/mEncodings.h"
#include "engine/mVarialbles.h"

#include <sys/resource.h>
#include <time.h>

#include <QCryptographicHash>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using trimora::FileKind;

namespace {

// Reads the file in binary mode through its stream buffer, so the engine gets the bytes exactly as
// stored, with no line-ending translation.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Takes the name by value so that it can lowercase its own copy. The ending is compared as given,
// so callers pass it in lowercase: "INDEX.HTML" becomes "index.html" and matches ".html". A name
// shorter than the ending never matches.
bool EndsWithCi(std::string name, const char* ending) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  const std::string e(ending);
  return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
}

// Sorts a file into a kind by the lowercased end of its name. A page ending counts only when the
// name does not begin with an underscore. For example, "_nav.html" falls through to the style and
// script checks and ends as Other. ".csstpl" counts as a style sheet.
FileKind KindOf(const fs::path& p) {
  const std::string n = p.filename().string();
  for (const char* e : {".htm", ".html", ".xhtml", ".xml", ".shtml", ".rss", ".opf", ".ncx",
                        ".thtml", ".tpl", ".zhtml"})
    if (EndsWithCi(n, e) && n[0] != '_') return FileKind::Html;
  if (EndsWithCi(n, ".css") || EndsWithCi(n, ".csstpl")) return FileKind::Css;
  if (EndsWithCi(n, ".js")) return FileKind::Script;
  return FileKind::Other;
}

// Uses the calling thread's CPU clock, so time spent waiting or in other processes is left out.
// Seconds and nanoseconds are joined into one double.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs f once and returns the thread CPU seconds it used. Any work done before the call, such as
// copying inputs, stays outside the measurement.
double Seconds(const std::function<void()>& f) {
  const double t0 = ThreadCpuSeconds();
  f();
  return ThreadCpuSeconds() - t0;
}

// Every mode builds its environment here. The fixed clock value makes anything the sequence
// derives from env.now identical from run to run, so digests from two builds can be compared. With
// null dictionaries, no checker is made and env.checker stays empty.
trimora::OptimizeEnv MakeEnv(const SyntaxCheck::Dictionaries* dicts) {
  trimora::OptimizeEnv env;
  env.now = QDateTime(QDate(2012, 3, 7), QTime(9, 5, 41));
  env.dicts = dicts;
  // The dictionaries made ready once, as a run makes them for all its threads.
  if (dicts) env.checker = std::make_shared<const SyntaxCheck::Checker>(*dicts);
  return env;
}

// Loads every page, style sheet and script under the folder into memory before any timing. Each
// repeat then times the whole sequence file by file and adds the times up, and the fastest repeat
// is reported. MB/s is input megabytes over that best time: for example, 50 MB in 0.5 s gives 100
// MB/s. An empty `only` runs all three kinds.
int Throughput(const fs::path& site, int repeat, const std::string& only) {
  const auto dicts = SyntaxCheck::LoadDictionaries();
  const auto env = MakeEnv(&dicts);
  struct Kind {
    const char* name;
    FileKind kind;
    std::vector<std::string> files;
    size_t bytes = 0;
  };
  Kind kinds[] = {
      {"html", FileKind::Html, {}}, {"css", FileKind::Css, {}}, {"js", FileKind::Script, {}}};
  std::vector<fs::path> paths;
  for (auto& e : fs::recursive_directory_iterator(site))
    if (e.is_regular_file()) paths.push_back(e.path());
  // Directory iteration order is unspecified. Sorting makes each run on the same folder feed the
  // files in the same order.
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    // A file of kind Other matches no entry in kinds, so it is never read.
    const FileKind k = KindOf(p);
    for (auto& kd : kinds)
      if (kd.kind == k) {
        kd.files.push_back(ReadAll(p));
        kd.bytes += kd.files.back().size();
      }
  }
  // The output is a Markdown table, one row per kind.
  std::printf("| kind | files | MB | best s | MB/s | out MB |\n|---|---:|---:|---:|---:|---:|\n");
  for (auto& kd : kinds) {
    if (!only.empty() && only != kd.name) continue;
    // Starting far above any real time means the first repeat always replaces it.
    double best = 1e9;
    size_t out = 0;
    for (int r = 0; r < repeat; ++r) {
      // Each file is copied untimed just before its turn, as a run hands over the buffer it has
      // just read; only the sequence itself is timed.
      size_t o = 0;
      double t = 0;
      for (const auto& f : kd.files) {
        // The copy is made outside the timed lambda, and the lambda then moves it into
        // OptimizeText. Only the sequence itself is counted, not the copy.
        std::string copy = f;
        t += Seconds(
            [&] { o += trimora::OptimizeText(std::move(copy), kd.kind, false, env).text.size(); });
      }
      best = std::min(best, t);
      // `out` keeps the output size of the last repeat.
      out = o;
    }
    std::printf("| %s | %zu | %.2f | %.4f | %.0f | %.2f |\n", kd.name, kd.files.size(),
                kd.bytes / 1e6, best, kd.bytes / 1e6 / best, out / 1e6);
  }
  return 0;
}

// Inputs that grow in the direction a restart-from-the-top loop would be quadratic in.
std::string Repeat(const std::function<std::string(int)>& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece(i);
  return s;
}

// For each case, builds the input at N and at 2N pieces and takes the best of three timings for
// each. A pass that is linear in its input gives a ratio near 2, and one that restarts from the
// top gives a ratio near 4. Any ratio above 2.2 makes the exit status 1. For example, 0.10 s
// against 0.21 s gives a ratio of 2.1 and passes; 0.10 s against 0.40 s gives 4.0 and fails.
int Scaling() {
  const auto dicts = SyntaxCheck::LoadDictionaries();
  const auto env = MakeEnv(&dicts);
  struct Case {
    const char* name;
    FileKind kind;
    std::function<std::string(int)> make;
  };
  // Most pieces carry their index, so no two comments or calls are alike. A pass cannot then treat
  // them all as one repeated match.
  const Case cases[] = {
      {"page with N distinct comments", FileKind::Html,
       [](int n) {
         return "<!DOCTYPE html>\n<html><head></head><body>\n" +
                Repeat(
                    [](int i) {
                      return std::string("<p>x</p><!-- note ") + std::to_string(i) + " -->\n";
                    },
                    n) +
                "</body></html>\n";
       }},
      {"page with N Brixel end comments", FileKind::Html,
       [](int n) {
         return "<html><body>\n" +
                Repeat(
                    [](int i) {
                      return std::string("<!-- End include ") + std::to_string(i) + " --> x\n";
                    },
                    n) +
                "</body></html>\n";
       }},
      {"script with N distinct comment lines", FileKind::Script,
       [](int n) {
         return "var a = 1;\n" + Repeat(
                                     [](int i) {
                                       return std::string("// line ") + std::to_string(i) + "\nf(" +
                                              std::to_string(i) + ");\n";
                                     },
                                     n);
       }},
      {"script with N trailing comments, CR breaks", FileKind::Script,
       [](int n) {
         return "var a = 1;\r" + Repeat(
                                     [](int i) {
                                       return std::string("f(") + std::to_string(i) +
                                              "); // line " + std::to_string(i) + "\r";
                                     },
                                     n);
       }},
      {"script with N comments between blanks", FileKind::Script,
       [](int n) {
         return std::string("a") + Repeat([](int) { return std::string("   /*\n*/"); }, n) +
                "   b\n";
       }},
      {"script with N distinct block comments", FileKind::Script,
       [](int n) {
         return "var a = 1;\n" + Repeat(
                                     [](int i) {
                                       return std::string("/* c ") + std::to_string(i) + " */ f(" +
                                              std::to_string(i) + ");\n";
                                     },
                                     n);
       }},
      {"page with N style attributes", FileKind::Html,
       [](int n) {
         return "<html><head></head><body>\n" +
                Repeat(
                    [](int i) {
                      return std::string("<p style=\"color : red ; margin: ") +
                             std::to_string(i % 9) + "\">x</p>\n";
                    },
                    n) +
                "</body></html>\n";
       }},
      {"page of N tags", FileKind::Html,
       [](int n) {
         return "<!DOCTYPE html>\n<html><head></head><body>\n" +
                Repeat([](int i) { return (i % 2) ? "<div> <span>" : "</span> </div>\n"; }, n) +
                "</body></html>\n";
       }},
      {"page with N inline scripts", FileKind::Html,
       [](int n) {
         return "<html><head></head><body>\n" +
                Repeat(
                    [](int i) {
                      return std::string("<script>\n// c") + std::to_string(i) +
                             "\nf();\n</script>\n";
                    },
                    n) +
                "</body></html>\n";
       }},
      {"page with N variables", FileKind::Html,
       [](int n) {
         return std::string("<html><body>\n") +
                Repeat(
                    [](int i) {
                      return std::string("#VARIABLE") + std::to_string(i % 50 + 1) +
                             "# #ISODATE#\n";
                    },
                    n) +
                "</body></html>\n";
       }},
  };
  std::printf("| input | N | MB | s(N) | s(2N) | ratio |\n|---|---:|---:|---:|---:|---:|\n");
  int worst = 0;
  for (const auto& c : cases) {
    // Only the case whose name contains "tags" gets a million pieces, because its pieces are a few
    // bytes each. Every other case gets a hundred thousand.
    const int n = (std::string(c.name).find("tags") != std::string::npos) ? 1000000 : 100000;
    const std::string a = c.make(n), b = c.make(2 * n);
    double ta = 1e9, tb = 1e9;
    // The two sizes are timed alternately, three times each, and the minimum of each is kept. This
    // damps noise that would otherwise distort the ratio.
    for (int r = 0; r < 3; ++r) {
      ta = std::min(ta, Seconds([&] { trimora::OptimizeText(a, c.kind, false, env); }));
      tb = std::min(tb, Seconds([&] { trimora::OptimizeText(b, c.kind, false, env); }));
    }
    const double ratio = tb / ta;
    // The threshold gives 10% slack over the linear ratio of 2. It keeps the status at 0 for
    // ordinary timing noise.
    if (ratio > 2.2) worst = 1;
    std::printf("| %s | %d | %.1f | %.4f | %.4f | %.2f |\n", c.name, n, a.size() / 1e6, ta, tb,
                ratio);
  }
  return worst;
}

// ru_maxrss is the process's peak resident size, reported in kilobytes on Linux. It only ever
// grows, so a later reading is never below an earlier one.
long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Builds one text of at least MB million bytes by repeating a small piece; a page first gets a
// document head. It reads the peak just before and just after a single OptimizeText call. Growth
// is reported relative to the input: for example, a 100 MB input whose peak rose by 150000 KB
// gives 150000 × 1024 / 100e6 ≈ 1.54. An unknown kind returns 2, like a usage error.
int Memory(const std::string& kind, int mb) {
  const auto dicts = SyntaxCheck::LoadDictionaries();
  const auto env = MakeEnv(&dicts);
  const std::string unit =
      "<div class=\"a\">\t<p style=\"color : red\">text  text</p> <!-- c --> </div>\n\n";
  const struct {
    const char* name;
    FileKind kind;
    std::string piece;
  } cases[] = {
      {"html", FileKind::Html, unit},
      {"css", FileKind::Css, "a { color : red ; }\n/* c */\n\n"},
      {"js", FileKind::Script, "var a = 1; // x\n/* c */ f(a);\n\n"},
  };
  for (const auto& c : cases) {
    if (kind != c.name) continue;
    std::string text =
        c.kind == FileKind::Html ? "<!DOCTYPE html>\n<html><head></head><body>\n" : "";
    // Reserving the full size up front keeps the string's growth from briefly holding an old and a
    // new buffer. Such a spike would raise the "before" peak and hide part of the engine's own
    // growth.
    text.reserve(static_cast<size_t>(mb) * 1000000 + c.piece.size());
    while (text.size() < static_cast<size_t>(mb) * 1000000) text += c.piece;
    const long before = PeakRssKb();
    const size_t size = text.size();
    // The text is moved in, so its buffer goes to the engine instead of a copy staying alive
    // beside it during the measurement.
    const auto out = trimora::OptimizeText(std::move(text), c.kind, false, env);
    const long after = PeakRssKb();
    std::printf(
        "%s: %zu MB in, %.2f MB out, peak grew by %.2f x the input beyond the input itself\n",
        c.name, size / 1000000, out.text.size() / 1e6, ((after - before) * 1024.0) / size);
    return 0;
  }
  return 2;
}

// ---- Time per pass ---------------------------------------------------------------------------

// The steps of trimora::OptimizeText with the start options, each timed on its own. It mirrors
// the sequence (and must follow it when the sequence changes); the output is checked against
// OptimizeText's, so a mirror that drifted away is noticed.
int Passes(const fs::path& site, int repeat) {
  const auto dicts = SyntaxCheck::LoadDictionaries();
  const auto env = MakeEnv(&dicts);
  std::vector<fs::path> paths;
  for (auto& e : fs::recursive_directory_iterator(site))
    if (e.is_regular_file()) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  struct Kind {
    const char* name;
    FileKind kind;
    std::vector<std::string> files;
    size_t bytes = 0;
  };
  Kind kinds[] = {
      {"html", FileKind::Html, {}}, {"css", FileKind::Css, {}}, {"js", FileKind::Script, {}}};
  // KindOf is evaluated once per kind for each path. Files of kind Other match no kind and are
  // never read.
  for (const auto& p : paths)
    for (auto& kd : kinds)
      if (kd.kind == KindOf(p)) {
        kd.files.push_back(ReadAll(p));
        kd.bytes += kd.files.back().size();
      }
  // `order` keeps the step names in the order they first ran, for printing. `best` keeps each
  // step's fastest total over the repeats.
  for (auto& kd : kinds) {
    std::vector<std::string> order;
    std::map<std::string, double> best;
    bool mismatch = false;
    for (int r = 0; r < repeat; ++r) {
      std::map<std::string, double> t;
      // Records a name the first time it is seen and adds f's time under it. Steps that run twice
      // under one name, such as "empty lines", add into a single entry.
      auto step = [&](const char* name, const std::function<void()>& f) {
        if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
        t[name] += Seconds(f);
      };
      for (const auto& f : kd.files) {
        const bool html = kd.kind == FileKind::Html, css = kd.kind == FileKind::Css,
                   script = kd.kind == FileKind::Script;
        std::string text = f;
        trimora::TextCtx ctx;
        step("encoding", [&] { ctx.encoding = mEncodings::CheckForEncoding(text); });
        // The Shift-JIS flag is set once here. Tag joins and the tag check read it later.
        ctx.sjis = ctx.encoding == mEncodings::kShiftJis;
        // Finds the text's line ending first and then normalizes the text to it. Every later step
        // that takes ctx.b relies on that ending.
        step("line endings", [&] {
          ctx.b = Shared::GetLineEnding(text);
          Shared::NormalizeLineEndings(text, ctx.b);
        });
        Shield::Aside aside;
        const bool code = css || script;
        const StripCode::Lang lang = css ? StripCode::Lang::Css : StripCode::Lang::Script;
        // Style sheets and scripts containing either marker take the general route below instead
        // of the code-only route.
        const bool markers =
            txt::Contains(text, "<!-- End") || txt::Contains(text, "<!-- bxinclude");
        if (code && !markers) {
          aside.UseSingleBytes(ctx);
          // The code-only route makes sure a non-empty text ends with the line ending. For
          // example, "a{}" with "\n" becomes "a{}\n", while an empty text stays empty.
          if (!text.empty() && !text.ends_with(ctx.b)) text.append(ctx.b);
          step("code comments", [&] {
            text = StripCode::JSBlockComments(std::move(text), ctx, lang, &aside, true);
          });
          step("line filter", [&] { Shared::FilterLines(text, ctx, script); });
        } else {
          // The ranges chosen here are handed to aside.Take, and aside.Restore returns them at
          // "put back". Every step in between works on what Take leaves behind.
          step("set aside", [&] {
            std::vector<Shield::Range> keep;
            if (html) {
              keep = Shield::PageStretches(text, ctx);
            } else {
              Shield::CodeLiterals(text, css, css ? Shield::Guard::Style : Shield::Guard::Script,
                                   ctx, keep, 0, true);
            }
            aside.Take(text, keep, ctx);
          });
          step("line filter", [&] { Shared::FilterLines(text, ctx, script); });
          step("brixel comments",
               [&] { text = Markup::RemoveBrixelComments(std::move(text), ctx); });
          if (html)
            step("body comments", [&] { text = Markup::RemoveBodyComments(std::move(text), ctx); });
          if (code)
            step("code comments",
                 [&] { text = StripCode::JSBlockComments(std::move(text), ctx, lang); });
        }
        step("blanks", [&] { Shared::CollapseBlanks(text, true, true); });
        // Records the size before the first empty-line collapse. If that collapse removed nothing,
        // the second collapse is skipped for scripts: for example, 1000 bytes before and 1000
        // after makes noEmptyLines true.
        const size_t beforeEmptyLines = text.size();
        step("empty lines", [&] { Shared::CollapseEmptyLines(text, ctx.b); });
        const bool noEmptyLines = text.size() == beforeEmptyLines;
        if (html) {
          step("style block", [&] { text = Css::OptimizeFirstStyleBlock(std::move(text), ctx); });
          step("style attributes",
               [&] { text = StripCode::OptimizeInlineStyle(std::move(text), ctx); });
          step("inline scripts", [&] { text = StripCode::InlineScripts(std::move(text), ctx); });
        }
        if (css)
          step("style sheet", [&] { text = Css::OptimizeStyleSheet(std::move(text), ctx, false); });
        if (html)
          step("tag joins", [&] {
            Shared::JoinTags(
                text, Markup::IsXmlDocument(text, ctx.sjis) ? nullptr : Markup::SilentBetween);
          });
        if (!(script && noEmptyLines))
          step("empty lines", [&] { Shared::CollapseEmptyLines(text, ctx.b); });
        // This step runs untimed, so it is not a named step and is not counted in the total.
        Shared::RemoveLeadingLineEnding(text, ctx.b);
        step("put back", [&] { aside.Restore(text); });
        std::vector<SyntaxCheck::Unbalanced> found;
        if (html) {
          step("variables", [&] {
            text = mVarialbles::DoUpdateVariables(std::move(text), env.vars, env.now, ctx);
          });
          // The checker exists because MakeEnv was given the dictionaries.
          step("tag check", [&] { found = env.checker->CheckPage(text, ctx.sjis); });
        }
        // The comparison runs only on the first repeat and outside any step, so it adds nothing to
        // the times. It checks the final text and the number of unbalanced findings against
        // OptimizeText.
        if (r == 0) {
          const auto whole = trimora::OptimizeText(f, kd.kind, false, env);
          if (whole.text != text || whole.unbalanced.size() != found.size()) mismatch = true;
        }
      }
      // Each step keeps its own minimum, possibly from a different repeat than the others. The
      // printed total can therefore be lower than any single repeat.
      for (const auto& [name, sec] : t)
        if (!best.count(name) || sec < best[name]) best[name] = sec;
    }
    double total = 0;
    for (const auto& [name, sec] : best) total += sec;
    std::printf("%s: %.2f MB, %.1f ms in all, %.0f MB/s%s\n", kd.name, kd.bytes / 1e6, total * 1e3,
                kd.bytes / 1e6 / total, mismatch ? "  (MIRROR DIFFERS FROM THE SEQUENCE)" : "");
    for (const auto& name : order)
      std::printf("  %-18s %7.2f ms %5.1f%%  %6.0f MB/s\n", name.c_str(), best[name] * 1e3,
                  100 * best[name] / total, kd.bytes / 1e6 / best[name]);
  }
  return 0;
}

// ---- Digests ------------------------------------------------------------------------------

// The option sets a digest covers: the start values, all flipped, and each flag flipped alone.
std::vector<std::pair<std::string, trimora::Options>> OptionSets() {
  std::vector<std::pair<std::string, trimora::Options>> sets;
  const trimora::Options start;
  sets.push_back({"start", start});
  // `o` is a copy, and the pointers aim into that copy. A `which` of -1 toggles all seven flags; 0
  // to 6 toggles only that flag, so flip2 toggles TrimEmptyLines alone.
  auto flip = [](trimora::Options o, int which) {
    bool* flags[] = {&o.TrimTAB,           &o.TrimDoubleSpace,    &o.TrimEmptyLines,
                     &o.TrimAllComments,   &o.TrimLineBreaksHTML, &o.TrimLineBreaksCSS,
                     &o.TrimBrixelComments};
    for (int i = 0; i < 7; ++i)
      if (which < 0 || which == i) *flags[i] = !*flags[i];
    return o;
  };
  sets.push_back({"flipped", flip(start, -1)});
  for (int i = 0; i < 7; ++i)
    sets.push_back({std::string("flip") + std::to_string(i), flip(start, i)});
  return sets;
}

// Hashes the output text with SHA-1, then one "\nname startTags endTags" line per finding in their
// given order. The result is returned as a 40-character hex string.
std::string DigestOf(const trimora::Optimized& out) {
  QCryptographicHash h(QCryptographicHash::Sha1);
  h.addData(QByteArrayView(out.text.data(), static_cast<qsizetype>(out.text.size())));
  for (const auto& u : out.unbalanced) {
    const std::string f =
        "\n" + u.name + " " + std::to_string(u.startTags) + " " + std::to_string(u.endTags);
    h.addData(QByteArrayView(f.data(), static_cast<qsizetype>(f.size())));
  }
  return h.result().toHex().toStdString();
}

// Every option set, with and without a usable variables file, over one text of one kind.
void DigestText(const std::string& name, const std::string& text, FileKind kind, bool php,
                const SyntaxCheck::Dictionaries& dicts) {
  // The option sets are built once per process and reused on every call.
  static const auto sets = OptionSets();
  // The first pass covers all nine sets without variables; the second covers only "start", with
  // variables. Each call therefore prints ten lines.
  for (int v = 0; v < 2; ++v) {
    for (const auto& [setName, opts] : sets) {
      if (v == 1 && setName != "start") continue;
      // A fresh environment for each set keeps one set's options and variables from carrying into
      // the next.
      auto env = MakeEnv(&dicts);
      env.opts = opts;
      if (v == 1) env.vars = {"Home;About us;#VARIABLE3#;#ISODATE#; x ", true};
      std::string result;
      // An exception becomes a "threw" line instead of ending the run. A failing input then shows
      // as a differing line in the digest.
      try {
        result = DigestOf(trimora::OptimizeText(text, kind, php, env));
      } catch (const std::exception& e) {
        result = std::string("threw ") + e.what();
      }
      // Tab-separated fields: the name; the kind number, with "p" when php; the set name, with
      // "+vars" when variables are used; and the digest.
      std::printf("%s\t%d%s\t%s%s\t%s\n", name.c_str(), static_cast<int>(kind), php ? "p" : "",
                  setName.c_str(), v ? "+vars" : "", result.c_str());
    }
  }
}

// Names are made relative to each folder's parent, so the folder's own name leads each line. Every
// page, style sheet and script is digested as read; pages also go through with php set; and each
// file goes through in CRLF and CR forms.
int DigestFolders(int argc, char** argv) {
  const auto dicts = SyntaxCheck::LoadDictionaries();
  for (int a = 0; a < argc; ++a) {
    const fs::path root = argv[a];
    std::vector<fs::path> paths;
    for (auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      const FileKind k = KindOf(p);
      if (k == FileKind::Other) continue;
      const std::string text = ReadAll(p);
      const std::string name = p.lexically_relative(root.parent_path()).string();
      DigestText(name, text, k, false, dicts);
      if (k == FileKind::Html) DigestText(name, text, k, true, dicts);
      // The same file with other line endings.
      std::string crlf, cr = text;
      // Puts a CR before every LF, so "a\nb" becomes "a\r\nb" and an existing "\r\n" becomes
      // "\r\r\n". The CR form replaces each LF instead.
      for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
      }
      std::replace(cr.begin(), cr.end(), '\n', '\r');
      DigestText(name + "#crlf", crlf, k, false, dicts);
      DigestText(name + "#cr", cr, k, false, dicts);
    }
  }
  return 0;
}

// Texts put together from the pieces the passes look for, with random bytes between them.
int DigestRandom(int n, uint64_t seed) {
  const auto dicts = SyntaxCheck::LoadDictionaries();
  // clang-format off
  static const char* const pieces[] = {
      "<!--", "-->", "//-->", "<!-- End", "<!-- End include -->", "<!-- bxinclude ", "<!-- #BeginEditable",
      "<style>", "<style type=\"text/css\">", "</style>", "<STYLE", "</STYLE>", "<script>", "<script type=\"x\">",
      "</script>", "</SCRIPT>", "<script", "</script", "style=\"", "style='", " style=\"color : red ; \"", "src=\"",
      "\"", "'", "`", "${", "}", "/*", "*/", "//", "///", "/", "\\", "\\\"", "//<![CDATA[", "//]]>", "<![CDATA[",
      "]]>", "url(", ")", "> <", ">  <", "> \n <", "\r\n", "\r", "\n", "\n\n", "\n\n\n", "\t", "\t\t", " ", "  ",
      "   ", ": ", "; ", " ;", " {", "{ ", " }", "} ", " ,", ", ", " :", ";}", "{", "charset=", "charset=\"shift_jis\"",
      "encoding=\"euc-jp\"", "charset=x-sjis", "<meta charset=utf-8>", "<html>", "<html lang=en>", "<body>",
      "</body>", "</html>", "<!DOCTYPE html>", "<!doctype HTML>", "#VARIABLE1#", "#VARIABLE2#", "#VARIABLE3#",
      "#VARIABLE", "#ISODATE#", "#ARPADATE#", "#SHORTDATE#", "#LONGDATE#", "#", "return", "return /x/", "a = b / c;",
      "x = /re\\/g/;", "\x83\x5c", "\x83\x5c\x5c", "\xe2\x80\xa8", "\xef\xbb\xbf", "<div>", "</div>", "<p>", "</p>",
      "<span>", "</span>", "<br>", "<img src=\"a\">", "<table>", "</table>", "<td>", "<li>", "<ul>", "</ul>", "<?php",
      "?>", "<%", "%>", "a", "b", "x", "color", "red", "@media", "@import", "!important", "0", "1", "\x00", "\xff",
      "<textarea>", "</textarea>", "<pre>", "</pre>", "<code>", "if (a < b) {", "c++", "--", "-", "<", ">", "=", "\\n"};
  // clang-format on
  constexpr int kPieces = sizeof(pieces) / sizeof(pieces[0]);
  // std::mt19937_64's output is fixed by the C++ standard, so the same N and seed give the same
  // texts on every platform.
  std::mt19937_64 rng(seed);
  auto below = [&](uint64_t m) { return static_cast<int>(rng() % m); };
  for (int i = 0; i < n; ++i) {
    std::string text;
    // Every tenth text, at i = 0, 10, 20 and so on, draws up to 400 slots; the others draw up to
    // 60.
    const int len = 1 + below(i % 10 == 0 ? 400 : 60);
    for (int k = 0; k < len; ++k) {
      // One slot in eight on average gets a single random byte; the rest get a piece from the
      // table.
      if (below(8) == 0)
        text += static_cast<char>(below(256));
      else
        text += pieces[below(kPieces)];
    }
    const FileKind kinds[] = {FileKind::Html, FileKind::Css, FileKind::Script};
    for (FileKind k : kinds)
      DigestText(std::string("random") + std::to_string(i), text, k, false, dicts);
    DigestText(std::string("random") + std::to_string(i), text, FileKind::Html, true, dicts);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // REPEAT defaults to 3 and MB to 100, and std::atoi turns a non-number into 0. Any mode that is
  // missing, unknown or lacks its argument prints the usage and returns 2.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "throughput" && argc > 2)
    return Throughput(argv[2], argc > 3 ? std::atoi(argv[3]) : 3, argc > 4 ? argv[4] : "");
  if (mode == "scaling") return Scaling();
  if (mode == "passes" && argc > 2) return Passes(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
  if (mode == "memory" && argc > 2) return Memory(argv[2], argc > 3 ? std::atoi(argv[3]) : 100);
  // Passes only the folder arguments, after the program name and the mode.
  if (mode == "digest" && argc > 2) return DigestFolders(argc - 2, argv + 2);
  if (mode == "digest-random" && argc > 2)
    return DigestRandom(std::atoi(argv[2]),
                        argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20240611);
  std::fprintf(stderr,
               "usage: engine_bench throughput SITE [REPEAT] | scaling | memory html|css|js MB | "
               "digest FOLDER... | digest-random N [SEED]\n");
  return 2;
}
