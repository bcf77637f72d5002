// Tag dictionaries and the unbalanced-tag check: element names whose start and end tags do
// not occur equally often in a page.
//
// The check counts, it does not parse. A start tag is "<" + name followed directly by a space,
// ">" or a line break; an end tag is exactly "</" + name + ">". Both are matched ignoring
// ASCII letter case, and tags inside comments, scripts and attribute values count like any
// other. Names of elements without end tags ("br", "img", "meta", ...) are passed over.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace SyntaxCheck {

struct Dictionary {
  std::vector<std::string> names;  // in file order; the last (empty remainder) is never checked
};

// Fields of a dictionary file separated by CR, taken unchanged (a LF is part of a name).
//   "div\rp\r" -> {"div", "p", ""}; "" -> {}
Dictionary ParseDictionary(std::string_view fileText);

struct Dictionaries {
  Dictionary html;   // "htmldictionary"
  Dictionary html5;  // "htm5ldictionary"
};

struct Unbalanced {
  std::string name;
  int startTags = 0;
  int endTags = 0;
};

// What the check builds from a dictionary before it counts: a table of its names, one for
// each of the two variants. Building it costs about as much as checking a small page, so a
// caller that checks many pages keeps a Scratch and hands it to every check: the tables are
// built again only for a dictionary other than the one the variant last saw. A Scratch serves
// one thread at a time; a run keeps one per worker thread.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(Scratch&&) noexcept;
  Scratch& operator=(Scratch&&) noexcept;

  struct Prepared;  // the tables of one dictionary for one variant
  // The tables for `dict` in the HTML5 variant or the other, built when needed.
  const Prepared& For(const Dictionary& dict, bool html5);

 private:
  std::unique_ptr<Prepared> prepared_[2];
};

// One entry per unbalanced dictionary name, in dictionary order. Without a scratch the tables
// are built for this call alone.
//   "<DIV><div></div>" with {"div", ""} -> {{"div", 2, 1}}
std::vector<Unbalanced> CheckUnbalancedHTMLTags(std::string_view page, const Dictionary& dict,
                                                Scratch* scratch = nullptr);
std::vector<Unbalanced> CheckUnbalancedTagsHTML5(std::string_view page, const Dictionary& dict,
                                                 Scratch* scratch = nullptr);

// Whether the page is a complete document that the check looks at: it contains "<html",
// "<body" and "</html" (ignoring case; in a Shift_JIS page, `sjis`, not starting on the second
// byte of a character).
bool IsCompleteDocument(std::string_view page, bool sjis = false);
// Whether the page declares "<!DOCTYPE html>" (ignoring case) and is checked as HTML5.
bool IsHtml5Document(std::string_view page, bool sjis = false);

// The whole check of one page as the run makes it: nothing for a page that is not a complete
// document, otherwise the HTML5 or the HTML check by its doctype.
std::vector<Unbalanced> CheckPage(std::string_view page, const Dictionaries& dicts, bool sjis = false,
                                  Scratch* scratch = nullptr);

// "∼/index.html <div> Tags  Start Tags: 3 End Tags: 2"
std::string FindingMessage(const std::string& relativePath, const Unbalanced& u);

}  // namespace SyntaxCheck
