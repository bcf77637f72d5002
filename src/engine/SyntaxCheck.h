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

// One entry per unbalanced dictionary name, in dictionary order. The tables the count needs
// are built from the dictionary for this call alone (see Checker).
//   "<DIV><div></div>" with {"div", ""} -> {{"div", 2, 1}}
std::vector<Unbalanced> CheckUnbalancedHTMLTags(std::string_view page, const Dictionary& dict);
std::vector<Unbalanced> CheckUnbalancedTagsHTML5(std::string_view page, const Dictionary& dict);

// Whether the page is a complete document that the check looks at: it contains "<html",
// "<body" and "</html" (ignoring case; in a Shift_JIS page, `sjis`, not starting on the second
// byte of a character).
bool IsCompleteDocument(std::string_view page, bool sjis = false);
// Whether the page declares "<!DOCTYPE html>" (ignoring case) and is checked as HTML5.
bool IsHtml5Document(std::string_view page, bool sjis = false);

// The whole check of one page as the run makes it: nothing for a page that is not a complete
// document, otherwise the HTML5 or the HTML check by its doctype.
std::vector<Unbalanced> CheckPage(std::string_view page, const Dictionaries& dicts,
                                  bool sjis = false);

// The two dictionaries made ready for the check: a table of names for each variant. Building
// the tables costs about as much as checking a small page, so a caller that checks many pages
// builds one Checker and checks them all with it. Once built it is only read, so one serves
// any number of threads at once. It keeps copies of what it needs: `dicts` may go afterwards.
class Checker {
 public:
  explicit Checker(const Dictionaries& dicts);
  ~Checker();
  Checker(Checker&&) noexcept;
  Checker& operator=(Checker&&) noexcept;

  // The functions above, for the dictionaries the checker was built from.
  std::vector<Unbalanced> CheckUnbalancedHTMLTags(std::string_view page) const;
  std::vector<Unbalanced> CheckUnbalancedTagsHTML5(std::string_view page) const;
  std::vector<Unbalanced> CheckPage(std::string_view page, bool sjis = false) const;

  struct Prepared;  // the table of one dictionary for one variant (SyntaxCheck.cpp)

 private:
  std::unique_ptr<const Prepared> html_, html5_;  // null for a dictionary that checks nothing
};

// "∼/index.html <div> Tags  Start Tags: 3 End Tags: 2"
std::string FindingMessage(const std::string& relativePath, const Unbalanced& u);

}  // namespace SyntaxCheck
