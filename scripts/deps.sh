#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when something is missing.
set -euo pipefail
# Build: cmake, ninja, g++, Qt 6 (libgl-dev: Qt's Gui package looks for OpenGL); tests:
# GoogleTest; the package (scripts/package.sh): dpkg-dev and file, with which CPack finds the
# libraries the programs need; CI (.ci/run): clang with its fuzzer runtime, clang-format, python3
# for the layer check, and the validators of the desktop entry and the AppStream metadata.
# scripts/screenshot.sh installs its own tools.
pkgs=(cmake ninja-build g++ qt6-base-dev libgl-dev libgtest-dev dpkg-dev file
      clang libclang-rt-14-dev clang-format python3 desktop-file-utils appstream)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
