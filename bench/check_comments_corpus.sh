#!/usr/bin/env bash
# Checks on a site that comment and white-space removal never change what code means:
#
#   check_comments_corpus.sh SITE TRIMORA_CLI
#
# 1. Default options: every .js file of SITE that compiles as a classic script (node's
#    vm.Script) still compiles after `trimora-cli optimize`, and so does every inline script of
#    every .html/.htm page.
# 2. Default options: esbuild's minify-whitespace output (comments dropped, legal ones too) is
#    the same before and after `trimora-cli optimize`
#    a. for every .js file,
#    b. for every .css file; blanks right after a ":" or ";" outside strings are left out of
#       the comparison (esbuild copies custom-property values, @supports and @container
#       conditions, @property descriptors and "*zoom: 1" hacks as written, where the style
#       sheet sweeps ": " -> ":" and "; " -> ";" apply), which is otherwise exact,
#    c. for every inline script of every .html/.htm page that a browser runs as JavaScript (no
#       src; no type, a JavaScript type or "module"; not inside an HTML comment), compared
#       pairwise in page order; a page whose number of such scripts changes counts as differing.
#    Files esbuild rejects before are counted and skipped.
# 3. With --keep-tabs --keep-double-spaces --keep-empty-lines: every .js file minifies with
#    esbuild's minify-whitespace to the same output before and after, i.e. only comments and
#    white space outside literals changed.
# Files holding the site editor's include markers ("<!-- End", "<!-- bxinclude") are exempt from
# checks 2 and 3 (for pages: the inline scripts holding one), as those markers go wherever they
# stand.
#
# Needs node and esbuild. esbuild is taken from $ESBUILD_DIR (an installed esbuild package
# folder), else from ${TMPDIR:-/tmp}/trimora-tools/node_modules/esbuild; when neither is there
# the script installs it in the latter place with `npm install --prefix
# ${TMPDIR:-/tmp}/trimora-tools esbuild` (this needs the npm registry) and fails when that does
# not work. SITE is only read. Prints the figures and the first differences (the path and the
# two esbuild outputs around the first position where they part); exits 1 when a check fails.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -eq 2 ] || { echo "usage: $0 SITE TRIMORA_CLI" >&2; exit 2; }
site=$(cd "$1" && pwd)
cli=$2
command -v node >/dev/null || { echo "node is needed" >&2; exit 1; }
[ -x "$cli" ] || { echo "not an executable: $cli" >&2; exit 1; }

tools=${TMPDIR:-/tmp}/trimora-tools
esbuild_dir=${ESBUILD_DIR:-$tools/node_modules/esbuild}
if [ ! -f "$esbuild_dir/package.json" ]; then
  if [ -n "${ESBUILD_DIR:-}" ]; then
    echo "no esbuild package at ESBUILD_DIR=$ESBUILD_DIR" >&2
    exit 1
  fi
  echo "installing esbuild in $tools"
  command -v npm >/dev/null || { echo "npm is needed to install esbuild (or set ESBUILD_DIR)" >&2; exit 1; }
  npm install --prefix "$tools" --no-audit --no-fund esbuild >&2 ||
    { echo "could not install esbuild (set ESBUILD_DIR)" >&2; exit 1; }
fi
node -e 'require(process.argv[1]).transformSync("")' "$esbuild_dir" ||
  { echo "esbuild at $esbuild_dir does not run" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/trimora-comments.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Hidden folders and files are not rewritten by the run; leave them out here too.
find "$site" -name '.*' -prune -o -type f -iname '*.js' -print | LC_ALL=C sort > "$work/js.txt"
find "$site" -name '.*' -prune -o -type f -iname '*.css' -print | LC_ALL=C sort > "$work/css.txt"
find "$site" -name '.*' -prune -o -type f \( -iname '*.html' -o -iname '*.htm' \) -print | LC_ALL=C sort > "$work/html.txt"

# optimize LIST OUTDIR PAIRS [flags]: runs the CLI over every file of LIST.
optimize() {
  local list=$1 outdir=$2 pairs=$3
  shift 3
  mkdir -p "$outdir"
  : > "$pairs"
  local i=0 f out
  while IFS= read -r f; do
    i=$((i + 1))
    out=$outdir/$i.${f##*.}
    if ! "$cli" optimize "$f" "$@" > "$out" 2>/dev/null; then
      echo "trimora-cli failed on $f" >&2
      return 1
    fi
    printf '%s\t%s\n' "$f" "$out" >> "$pairs"
  done < "$list"
}

check() {
  node "$here/check_comments_corpus.js" "$@" || status=1
}

status=0
optimize "$work/js.txt" "$work/js-default" "$work/js-default.tsv"
optimize "$work/css.txt" "$work/css-default" "$work/css-default.tsv"
optimize "$work/html.txt" "$work/html-default" "$work/html-default.tsv"

echo "== default options: scripts compile before -> after"
check compile "$work/js-default.tsv"

echo "== default options: inline scripts of pages compile before -> after"
check inline "$work/html-default.tsv"

echo "== default options: scripts, esbuild --minify-whitespace before == after"
check same "$esbuild_dir" "$work/js-default.tsv"

echo "== default options: style sheets, esbuild --minify-whitespace before == after"
check same-css "$esbuild_dir" "$work/css-default.tsv"

echo "== default options: inline scripts of pages, esbuild --minify-whitespace before == after"
check same-inline "$esbuild_dir" "$work/html-default.tsv"

echo "== --keep-tabs --keep-double-spaces --keep-empty-lines: esbuild --minify-whitespace before == after"
optimize "$work/js.txt" "$work/js-keep" "$work/js-keep.tsv" --keep-tabs --keep-double-spaces --keep-empty-lines
check same "$esbuild_dir" "$work/js-keep.tsv"
exit $status
