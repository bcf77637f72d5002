#!/usr/bin/env bash
# Opens Trimora under Xvfb with a fresh home folder and a small sample site and saves a picture
# of every window a user meets into a folder (default: docs/screenshots):
#   terms.png          the terms window of a first start
#   notification.png   "Last Brixel Site/Project" chosen without the Brixel editor's settings
#   progress.png       the progress sheet while the site is copied to the Desktop
#   main.png           the main window with the result list
#   errors.png         the errors window listing the page with an unbalanced tag
#   inspector.png      the inspector showing the selected file
#   todays-files.png   the files of the copy modified today
#   message-box.png    a message box (the validator is not installed)
#   macro-editor.png   the macro editor
#   about.png          the About window
# On the way it checks what a user would notice: no window is titled "trimora", the progress
# sheet and the notification are dialogs kept above the main window, and Ctrl+Q while the
# sheet is up ends the application within three seconds. A failed check ends the script with
# status 1.
#   scripts/screenshot.sh [OUT_DIR]
# The real home folder is never touched: HOME and the XDG folders point into a temporary folder.
# TRIMORA_BUILD names the build folder to take the application from (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/screenshots}")
build=${TRIMORA_BUILD:-build/release}

# Inside the X server (the script runs itself there): click through and take the pictures.
shoot() {
  export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
  export XDG_DESKTOP_DIR="$home/Desktop" XDG_DOCUMENTS_DIR="$home/Documents"
  # Nothing outside is started: "open" (the validator's launcher) finds no validator, and web
  # pages the application hands to the browser are only noted.
  mkdir -p "$home/bin"
  printf '#!/bin/sh\nexit 1\n' >"$home/bin/open"
  printf '#!/bin/sh\necho "$*" >>"%s/opened.txt"\n' "$home" >"$home/bin/xdg-open"
  chmod +x "$home/bin/open" "$home/bin/xdg-open"
  export PATH="$home/bin:$PATH"
  "$build/trimora" &
  app=$!
  trap 'kill "$app" 2>/dev/null || true' EXIT
  mkdir -p "$out"
  failed=0
  fail() { echo "screenshot: FAILED: $*" >&2; failed=1; }
  # The visible window of the application that is `1` pixels wide.
  window_of_width() {
    local id
    for id in $(xdotool search --onlyvisible --class trimora 2>/dev/null); do
      if xdotool getwindowgeometry "$id" 2>/dev/null | grep -q "Geometry: $1x"; then echo "$id"; return 0; fi
    done
    return 1
  }
  # The visible window of the application whose title begins with `1`.
  window_named() {
    local id
    for id in $(xdotool search --onlyvisible --class trimora 2>/dev/null); do
      case "$(xdotool getwindowname "$id" 2>/dev/null)" in "$1"*) echo "$id"; return 0 ;; esac
    done
    return 1
  }
  # wait_for WHAT COMMAND...: retries COMMAND for up to a minute.
  wait_for() {
    local what=$1; shift
    for _ in $(seq 600); do
      if "$@"; then return 0; fi
      kill -0 "$app" 2>/dev/null || { echo "screenshot: Trimora ended while waiting for $what" >&2; exit 1; }
      sleep 0.1
    done
    echo "screenshot: no $what after a minute (the screen is in $out/failure.png)" >&2
    import -window root "$out/failure.png" || true
    for id in $(xdotool search --onlyvisible --class trimora 2>/dev/null); do
      echo "screenshot: window $id '$(xdotool getwindowname "$id")' $(xdotool getwindowgeometry "$id" | grep Geometry)" >&2
    done
    exit 1
  }
  # picture ID NAME: brings the window to the front and saves it as NAME.png,
  # after checking that its title does not name the executable.
  picture() {
    local title
    title=$(xdotool getwindowname "$1" 2>/dev/null || true)
    case "$title" in *trimora*) fail "$2 is titled '$title'" ;; esac
    echo "screenshot: $2: title '$title'" >&2
    # The window carries the application's icon for the window manager and the task switcher.
    local icon
    icon=$(xprop -id "$1" _NET_WM_ICON 2>/dev/null | head -c 200 || true)
    case "$icon" in "_NET_WM_ICON(CARDINAL)"*) ;; *) fail "$2 has no icon" ;; esac
    xdotool windowraise "$1"
    sleep 0.5
    # Exact colours: an 8-bit palette when the picture has at most 256 colours, else 24 bits.
    import -window "$1" -strip "png24:$out/$2.png"
    if [ "$(convert "$out/$2.png" -format %k info:)" -le 256 ]; then
      convert "$out/$2.png" -strip "png8:$out/$2.png"
    fi
  }
  # click ID X Y: a left click at X,Y inside the window.
  click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
  # menu ID X DOWNS: opens the menu whose title is at X in the window's menu bar and chooses its
  # DOWNS-th enabled item.
  menu() {
    click "$1" "$2" 10
    sleep 0.5
    for _ in $(seq "$3"); do xdotool key Down; done
    xdotool key Return
  }
  terms_shown() { terms=$(window_of_width 600); }
  main_shown() { main=$(window_of_width 800); }
  sheet_shown() { sheet=$(window_of_width 466); }
  notification_shown() { note=$(window_of_width 387); }
  notification_gone() { ! window_of_width 387 >/dev/null; }
  errors_shown() { errors=$(window_named Errors); }
  inspector_shown() { inspector=$(window_of_width 500); }
  todays_shown() { todays=$(window_named "Files Modified Today"); }
  macro_shown() { macro=$(window_named "Trimora Macro Editor"); }
  about_shown() { about=$(window_of_width 292); }
  # A message box: untitled (so named after the application) and neither the main window nor
  # a sheet.
  message_shown() {
    local id
    for id in $(xdotool search --onlyvisible --class trimora 2>/dev/null); do
      [ "$id" != "$main" ] && [ "$(xdotool getwindowname "$id")" = Trimora ] &&
        ! xdotool getwindowgeometry "$id" | grep -q "Geometry: \(387\|466\)x" && { message=$id; return 0; }
    done
    return 1
  }
  compressed() { [ -f "$home/Desktop/Harbour Bakery Compressed/index.html" ]; }

  wait_for "terms window" terms_shown
  sleep 0.5
  picture "$terms" terms
  xdotool windowfocus --sync "$terms"
  xdotool key Return  # "Agree" is the default button
  wait_for "main window" main_shown
  sleep 1
  # The menu bar's height: the main window is 400 points high below it.
  local bar
  bar=$(( $(xdotool getwindowgeometry "$main" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p') - 400 ))

  # "Last Brixel Site/Project" without the Brixel editor's settings: the notification.
  click "$main" 60 $(( bar + 198 ))
  wait_for "notification" notification_shown
  picture "$note" notification
  dialog_checks "$note" notification
  xdotool windowfocus --sync "$note"
  xdotool key Return
  wait_for "notification to close" notification_gone

  # Compress (the default button once a site is shown): the sheet while the large files copy.
  xdotool windowfocus --sync "$main"
  xdotool key Return
  wait_for "progress sheet" sheet_shown
  picture "$sheet" progress
  dialog_checks "$sheet" "progress sheet"
  wait_for "compressed copy" compressed
  wait_for "errors window" errors_shown
  sleep 2  # the rewrite of a handful of pages, with room to spare on a busy machine
  picture "$errors" errors
  picture "$main" main

  xdotool windowfocus --sync "$main"
  xdotool key ctrl+i
  wait_for "inspector" inspector_shown
  picture "$inspector" inspector
  xdotool windowfocus --sync "$inspector"
  xdotool key ctrl+w

  # The Tools menu (third title): the validator item, which names its download page in a
  # message box here, the files modified today and the macro editor.
  xdotool windowfocus --sync "$main"
  menu "$main" 95 2
  wait_for "message box" message_shown
  picture "$message" message-box
  xdotool windowfocus --sync "$message"
  xdotool key Return
  xdotool windowfocus --sync "$main"
  menu "$main" 95 3
  wait_for "files modified today" todays_shown
  picture "$todays" todays-files
  xdotool windowfocus --sync "$main"
  menu "$main" 95 4
  wait_for "macro editor" macro_shown
  xdotool windowfocus --sync "$macro"
  xdotool type --delay 40 "ul,li*3"
  xdotool key Return  # expands the abbreviation (and clears it five seconds later)
  picture "$macro" macro-editor
  # The File menu: About.
  xdotool windowfocus --sync "$main"
  menu "$main" 15 2
  wait_for "about window" about_shown
  picture "$about" about
  xdotool windowfocus --sync "$about"
  xdotool key Escape

  # Ctrl+Q while the sheet of a second compression is up ends the application.
  xdotool windowfocus --sync "$main"
  xdotool key Return
  wait_for "second progress sheet" sheet_shown
  xdotool windowfocus --sync "$sheet"
  local start end
  start=$(date +%s%N)
  xdotool key ctrl+q
  while kill -0 "$app" 2>/dev/null && [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 10000 ]; do sleep 0.05; done
  end=$(date +%s%N)
  if kill -0 "$app" 2>/dev/null; then
    fail "Ctrl+Q during a copy left the application running"
  else
    echo "screenshot: Ctrl+Q during a copy ended the application in $(( (end - start) / 1000000 )) ms" >&2
    [ $(( (end - start) / 1000000 )) -le 3000 ] || fail "Ctrl+Q took more than 3 s"
  fi
  return "$failed"
}

# dialog_checks ID NAME: the window is a dialog of the main window, transient for it and of the
# dialog type.
dialog_checks() {
  local props
  props=$(xprop -id "$1" WM_TRANSIENT_FOR _NET_WM_WINDOW_TYPE)
  echo "$props" | sed "s/^/screenshot: $2: /" >&2
  echo "$props" | grep -qi "WM_TRANSIENT_FOR(WINDOW): window id # $(printf '0x%x' "$main")" ||
    fail "the $2 is not transient for the main window"
  echo "$props" | grep -q "_NET_WM_WINDOW_TYPE_DIALOG" || fail "the $2 is not a dialog"
}
if [ "${TRIMORA_SHOT_INSIDE:-}" = 1 ]; then
  home=$TRIMORA_SHOT_HOME
  shoot
  exit
fi

missing=()
for tool in xvfb-run:xvfb xdotool:xdotool import:imagemagick xprop:x11-utils; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool##*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ! -x "$build/trimora" ]; then
  scripts/deps.sh
  scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=Release >&2
fi

home=$(mktemp -d /tmp/trimora-shot-XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/Desktop" "$home/Documents" "$home/.local/share/Trimora" "$home/.config"

# The sample site, reopened at start as the last site compressed with Trimora.
site="$home/Documents/Harbour Bakery"
mkdir -p "$site/css" "$site/js" "$site/menu" "$site/img" "$site/_notes" "$site/video"
page() {  # page FILE TITLE
  cat >"$1" <<EOF
<!DOCTYPE html>
<html>
<head>
	<meta charset="utf-8">
	<title>$2</title>
	<link rel="stylesheet" href="/css/site.css">
	<style type="text/css">
		body   {  margin : 0 ;  }
	</style>
</head>
<!-- page body -->
<body>
	<div class="page">
		<h1>$2</h1>

		<p style="color : #333 ;  margin : 1em ;">Fresh   bread   every   morning.</p>


		<p>Open   daily   from   7   to   18.</p>
	</div>
	<script type="text/javascript">
		// greet the visitor
		var hello = "Welcome";   /* shown once */
	</script>
</body>
</html>
EOF
}
page "$site/index.html" "Harbour Bakery"
page "$site/about.html" "About us"
page "$site/contact.html" "Contact"
page "$site/menu/breads.html" "Breads"
page "$site/menu/cakes.html" "Cakes"
page "$site/_notes/draft.html" "Draft"
printf '/* colours */\nbody {\n\tcolor : #222 ;\n\tfont-family : Georgia, serif ;\n}\n\n\nh1 {\n\tfont-size : 2em ;\n}\n' >"$site/css/site.css"
printf '// menu toggle\nfunction toggle(el) {\n\t/* open or close */\n\tel.classList.toggle("open");\n}\n' >"$site/js/menu.js"
printf 'GIF89a' >"$site/img/logo.gif"
# A page that leaves a <div> open, for the errors window.
printf '<!DOCTYPE html>\n<html>\n<body>\n<div class="offer">\n<p>Sunday brunch</p>\n</body>\n</html>\n' \
  >"$site/menu/brunch.html"
# Large videos (sparse: they take no room here) keep the copy, and its sheet, up for a moment.
for n in 1 2 3 4; do truncate -s 512M "$site/video/tour-$n.mp4"; done
printf '1' >"$home/.local/share/Trimora/Allwaysopen.txt"
printf '%s' "$site" >"$home/.local/share/Trimora/Lastused.txt"

TRIMORA_SHOT_INSIDE=1 TRIMORA_SHOT_HOME="$home" TRIMORA_BUILD="$build" \
  xvfb-run -a -s "-screen 0 1024x640x24" "$0" "$out"
echo "saved the pictures in $out" >&2
