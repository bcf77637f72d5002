#!/usr/bin/env bash
# Checks that compressing a site leaves the look of its pages unchanged:
#
#   check_render.sh SITE TRIMORA_CLI [--keep] [--pages N] [--tabs N] [CLI OPTIONS...]
#
# Compresses SITE with `TRIMORA_CLI compress SITE --out TMP CLI OPTIONS` (for instance
# --html-linebreaks --css-linebreaks), then renders every .html/.htm page of SITE and the same
# page of the copy in headless Chromium (scripts off, nothing but local files loaded, a
# 1024x4000 viewport) and compares the two screenshots pixel by pixel, and the content sizes
# of the two pages. Every original page is rendered twice; one whose two renderings differ is
# unsteady and left out. Pages that get their style sheets through a script, or from another
# host, are compared without them.
#
#   --keep     keep the screenshot folder even when no page differs
#   --pages N  only the first N pages (in path order), for a quick run
#   --tabs N   pages rendered side by side (default 3)
#
# Prints the figures and the first differing pages; their before/after/diff PNGs and HTML go
# to a folder whose path is printed, kept only when a page differs (or with --keep). Exits 1
# when a page differs (or is missing from the copy), 2 on bad usage.
#
# Needs node and npm. Installs Debian's chromium when missing, and puppeteer-core and pngjs
# into ${TMPDIR:-/tmp}/trimora-tools (npm install --prefix) when missing. SITE is only read.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
usage() { echo "usage: $0 SITE TRIMORA_CLI [--keep] [--pages N] [--tabs N] [CLI OPTIONS...]" >&2; exit 2; }
[ $# -ge 2 ] || usage
[ -d "$1" ] || { echo "not a folder: $1" >&2; exit 2; }
site=$(cd "$1" && pwd)
cli=$2
shift 2
[ -x "$cli" ] || { echo "not an executable: $cli" >&2; exit 2; }
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")

keep=0 limit=0 tabs=3 cli_opts=()
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=1 ;;
    --pages|--tabs)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "$1 needs a positive number" >&2; usage; }
      if [ "$1" = --pages ]; then limit=$2; else tabs=$2; fi
      shift ;;
    --out) echo "--out is chosen by this script" >&2; usage ;;
    *) cli_opts+=("$1") ;;
  esac
  shift
done

command -v node >/dev/null && command -v npm >/dev/null || { echo "node and npm are needed" >&2; exit 1; }

if ! dpkg-query -W -f='${Status}' chromium 2>/dev/null | grep -q "install ok installed"; then
  echo "installing: chromium" >&2
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends chromium >/dev/null
fi

tools=${TMPDIR:-/tmp}/trimora-tools
if [ ! -f "$tools/node_modules/puppeteer-core/package.json" ] || [ ! -f "$tools/node_modules/pngjs/package.json" ]; then
  echo "installing: puppeteer-core pngjs into $tools" >&2
  mkdir -p "$tools"
  npm install --prefix "$tools" --no-audit --no-fund --loglevel=error puppeteer-core pngjs >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/trimora-render.XXXXXX")
shots=$(mktemp -d "${TMPDIR:-/tmp}/trimora-render-shots.XXXXXX")
cleanup() {
  rm -rf "$work"
  [ "$keep" -eq 1 ] || rm -rf "$shots"
}
trap cleanup EXIT

mkdir "$work/out"
echo "== compress ${cli_opts[*]:-(default options)}"
rc=0
"$cli" compress "$site" --out "$work/out" ${cli_opts[@]+"${cli_opts[@]}"} > "$work/compress.log" 2>&1 || rc=$?
copy="$work/out/$(basename "$site") Compressed"
if [ "$rc" -gt 1 ] || [ ! -d "$copy" ]; then
  tail -n 20 "$work/compress.log" >&2
  echo "compress failed (exit $rc)" >&2
  exit 1
fi
grep -a '^Total' "$work/compress.log" || true
[ "$rc" -eq 0 ] || echo "warning: compress exit 1, some files were not copied or rewritten" >&2

# Hidden folders and files are not rewritten by the run; leave them out here too.
(cd "$site" && find . -mindepth 1 -name '.*' -prune -o -type f \( -iname '*.html' -o -iname '*.htm' \) -print) |
  sed 's|^\./||' | LC_ALL=C sort > "$work/pages.txt"
if [ "$limit" -gt 0 ]; then
  head -n "$limit" "$work/pages.txt" > "$work/pages.tmp" && mv "$work/pages.tmp" "$work/pages.txt"
fi

echo "== render and compare ($(wc -l < "$work/pages.txt") pages)"
status=0
node "$here/check_render.js" "$tools" "$site" "$copy" "$work/pages.txt" "$work" "$shots" "$tabs" || status=$?
[ "$status" -ne 1 ] || keep=1
[ "$keep" -eq 0 ] || echo "screenshots: $shots"
[ "$status" -le 1 ] || { echo "render check failed (exit $status)" >&2; status=1; }
exit $status
