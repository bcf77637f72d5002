// Helper of check_comments_corpus.sh: compares files before and after compression.
//
//   node check_comments_corpus.js compile LIST                 scripts: compiles before -> compiles after
//   node check_comments_corpus.js inline LIST                  pages: the same for every inline script
//   node check_comments_corpus.js same ESBUILD_DIR LIST        scripts: esbuild --minify-whitespace output
//                                                              before equals the output after
//   node check_comments_corpus.js same-css ESBUILD_DIR LIST    style sheets: the same with esbuild's CSS
//                                                              loader (blanks that open a custom property's
//                                                              value are not compared)
//   node check_comments_corpus.js same-inline ESBUILD_DIR LIST pages: the same for every inline JavaScript
//                                                              script, taken pairwise in page order
// LIST holds one "BEFORE<TAB>AFTER" pair of paths a line. Prints the figures, one "name: n" a
// line, and the first failures; exits 1 when a check fails.
'use strict';
const fs = require('fs');
const vm = require('vm');

const [mode, ...rest] = process.argv.slice(2);
const listFile = rest[rest.length - 1];
const pairs = fs.readFileSync(listFile, 'utf8').split('\n').filter(Boolean).map((l) => l.split('\t'));

function compiles(src) {
  try {
    new vm.Script(src);
    return true;
  } catch (e) {
    return false;
  }
}

function firstDiff(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  return i;
}

const failures = [];
function fail(msg) {
  failures.push(msg);
}

function report(figures) {
  for (const [k, v] of Object.entries(figures)) console.log(`${k}: ${v}`);
  for (const f of failures.slice(0, 20)) console.log(`FAIL ${f}`);
  if (failures.length > 20) console.log(`... ${failures.length - 20} more`);
  process.exit(failures.length ? 1 : 0);
}

// Inline script bodies of a page: every <script> without a src attribute, in order.
function inlineScripts(page) {
  const out = [];
  const re = /<script\b([^>]*)>([\s\S]*?)<\/script/gi;
  let m;
  while ((m = re.exec(page))) {
    if (/\bsrc\s*=/i.test(m[1])) continue;
    out.push(m[2]);
  }
  return out;
}

// Include markers of the site editor are removed wherever they stand, strings included: a file
// (or an inline script) holding one is left out of the comparisons.
const INCLUDE_MARKER = /<!-- (end|bxinclude)/i;

// esbuild's --minify-whitespace of a script or style sheet, or null when esbuild rejects it.
// Comments go (legal ones too), white space goes where it means nothing; what is left only
// changes when the code itself does. For style sheets the blanks that open a custom property's
// value are dropped as well: esbuild keeps a custom property's value as written, and the
// value's leading blanks are not part of it.
function minifier(dir, loader) {
  const esbuild = require(dir);
  const opts = { loader, minifyWhitespace: true, legalComments: 'none', charset: 'utf8', logLevel: 'silent' };
  return (src) => {
    let code;
    try {
      code = esbuild.transformSync(src, opts).code;
    } catch (e) {
      return null;
    }
    return loader === 'css' ? colonBlanksOut(code) : code;
  };
}

// Blanks right after a ":" or ";" outside strings. esbuild copies some CSS as written (the
// conditions of @supports and @container, @property descriptors, "*zoom: 1" hacks,
// custom-property values) where the style-sheet sweeps ": " -> ":" and "; " -> ";" apply; those
// blanks mean nothing there. Strings are compared byte for byte.
function colonBlanksOut(css) {
  let out = '';
  let quote = null;
  for (let i = 0; i < css.length; i++) {
    const c = css[i];
    out += c;
    if (quote) {
      if (c === '\\') out += css[++i] ?? '';
      else if (c === quote) quote = null;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === ':' || c === ';') {
      while (i + 1 < css.length && /\s/.test(css[i + 1])) i++;
    }
  }
  return out;
}

function difference(ma, mb) {
  return `differs at ${firstDiff(ma, mb)} (length ${ma.length} -> ${mb.length})`;
}

// The two outputs around their first differing position.
function context(ma, mb) {
  const at = firstDiff(ma, mb);
  const from = Math.max(0, at - 40);
  return `\n  before: ${JSON.stringify(ma.slice(from, at + 60))}\n  after:  ${JSON.stringify(mb.slice(from, at + 60))}`;
}

// Script types a browser runs as JavaScript: no type (or an empty one), a JavaScript MIME type
// matched whole without regard to case, or "module". A type with parameters
// ("text/javascript; charset=utf-8") does not match and marks a data block, as in browsers.
const JS_TYPES = new Set(['', 'module', 'application/ecmascript', 'application/javascript',
  'application/x-ecmascript', 'application/x-javascript', 'text/ecmascript', 'text/javascript',
  'text/javascript1.0', 'text/javascript1.1', 'text/javascript1.2', 'text/javascript1.3',
  'text/javascript1.4', 'text/javascript1.5', 'text/jscript', 'text/livescript',
  'text/x-ecmascript', 'text/x-javascript']);

function attributes(text) {
  const out = new Map();
  const re = /([^\s"'>\/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]*)))?/g;
  let m;
  while ((m = re.exec(text))) {
    const name = m[1].toLowerCase();
    if (!out.has(name)) out.set(name, m[2] ?? m[3] ?? m[4] ?? '');
  }
  return out;
}

function runsAsJavaScript(attrs) {
  if (attrs.has('src')) return false;
  let type;
  if (attrs.has('type')) {
    type = attrs.get('type');
  } else if (attrs.get('language')) {
    type = `text/${attrs.get('language')}`;
  } else {
    type = '';
  }
  return JS_TYPES.has(type.trim().toLowerCase());
}

// Bodies of the inline scripts a browser runs as JavaScript, in page order. HTML comments are
// stepped over, so scripts commented out (conditional comments included) are not counted.
function inlineJavaScript(page) {
  const out = [];
  const re = /<!--[\s\S]*?(?:-->|$)|<script\b((?:[^>"']|"[^"]*"|'[^']*')*)>([\s\S]*?)(?:<\/script[\s\/>]|$)/gi;
  let m;
  while ((m = re.exec(page))) {
    if (m[0].startsWith('<!--')) continue;
    if (runsAsJavaScript(attributes(m[1]))) out.push(m[2]);
  }
  return out;
}

if (mode === 'compile') {
  let before = 0, after = 0, both = 0;
  for (const [a, b] of pairs) {
    if (!compiles(fs.readFileSync(a, 'utf8'))) continue;
    before++;
    if (compiles(fs.readFileSync(b, 'utf8'))) {
      after++;
    } else {
      fail(`no longer compiles: ${a}`);
    }
  }
  report({ 'script files': pairs.length, 'compiled before': before, 'still compile after': after,
           'broken': before - after });
} else if (mode === 'inline') {
  let scripts = 0, before = 0, after = 0, mismatched = 0;
  for (const [a, b] of pairs) {
    const sa = inlineScripts(fs.readFileSync(a, 'utf8'));
    const sb = inlineScripts(fs.readFileSync(b, 'utf8'));
    if (sa.length !== sb.length) {
      mismatched++;
      fail(`inline script count ${sa.length} -> ${sb.length}: ${a}`);
      continue;
    }
    for (let i = 0; i < sa.length; i++) {
      scripts++;
      if (!compiles(sa[i])) continue;
      before++;
      if (compiles(sb[i])) {
        after++;
      } else {
        fail(`inline script ${i + 1} no longer compiles: ${a}`);
      }
    }
  }
  report({ 'pages': pairs.length, 'inline scripts': scripts, 'compiled before': before,
           'still compile after': after, 'broken': before - after, 'pages with other script count': mismatched });
} else if (mode === 'same' || mode === 'same-css') {
  const css = mode === 'same-css';
  const min = minifier(rest[0], css ? 'css' : 'js');
  let parsed = 0, same = 0, exempt = 0, unparsable = 0;
  for (const [a, b] of pairs) {
    const src = fs.readFileSync(a, 'utf8');
    const ma = min(src);
    if (ma === null) {
      unparsable++;
      continue;
    }
    if (INCLUDE_MARKER.test(src)) {
      exempt++;
      continue;
    }
    parsed++;
    const mb = min(fs.readFileSync(b, 'utf8'));
    if (mb === ma) {
      same++;
    } else if (mb === null) {
      fail(`no longer parses: ${a}`);
    } else {
      fail(`${difference(ma, mb)}: ${a}${context(ma, mb)}`);
    }
  }
  const kind = css ? 'style sheets' : 'script files';
  report({ [kind]: pairs.length, 'esbuild rejects before': unparsable, 'exempt (include markers)': exempt,
           'compared': parsed, 'same output': same, 'different': parsed - same });
} else if (mode === 'same-inline') {
  const min = minifier(rest[0], 'js');
  let scripts = 0, parsed = 0, same = 0, exempt = 0, unparsable = 0, mismatched = 0, pagesDiffering = 0;
  for (const [a, b] of pairs) {
    const sa = inlineJavaScript(fs.readFileSync(a, 'utf8'));
    const sb = inlineJavaScript(fs.readFileSync(b, 'utf8'));
    if (sa.length !== sb.length) {
      mismatched++;
      pagesDiffering++;
      fail(`inline script count ${sa.length} -> ${sb.length}: ${a}`);
      continue;
    }
    let pageDiffers = false;
    for (let i = 0; i < sa.length; i++) {
      scripts++;
      const ma = min(sa[i]);
      if (ma === null) {
        unparsable++;
        continue;
      }
      if (INCLUDE_MARKER.test(sa[i])) {
        exempt++;
        continue;
      }
      parsed++;
      const mb = min(sb[i]);
      if (mb === ma) {
        same++;
        continue;
      }
      pageDiffers = true;
      if (mb === null) {
        fail(`inline script ${i + 1} no longer parses: ${a}`);
      } else {
        fail(`inline script ${i + 1} ${difference(ma, mb)}: ${a}${context(ma, mb)}`);
      }
    }
    if (pageDiffers) pagesDiffering++;
  }
  report({ 'pages': pairs.length, 'inline scripts': scripts, 'esbuild rejects before': unparsable,
           'exempt (include markers)': exempt, 'compared': parsed, 'same output': same,
           'different': parsed - same, 'pages with other script count': mismatched,
           'pages differing': pagesDiffering });
} else {
  console.error('usage: check_comments_corpus.js compile|inline|same|same-css|same-inline [ESBUILD_DIR] LIST');
  process.exit(2);
}
