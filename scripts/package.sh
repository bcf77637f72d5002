#!/usr/bin/env bash
# Builds a Release configuration in build/package (without tests, benchmarks and fuzzing) and
# makes the installable package: a Debian package on Linux, a disk image with trimora.app on
# macOS. The last line printed is the package's path.
#   sudo apt-get install ./$(scripts/package.sh | tail -n 1)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/package
flags=()
if [ "$(uname)" = Linux ]; then
  scripts/deps.sh >&2
  # Debian's hardening (fortified functions, stack protector, read-only relocations bound at
  # start) as its own packages get it; the build's -O3 still comes last.
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  flags=(-DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS")
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${flags[@]}" \
  -DTRIMORA_TESTS=OFF -DTRIMORA_BENCH=OFF -DTRIMORA_FUZZ=OFF -DTRIMORA_GUI=ON >&2
cmake --build "$dir" ${TRIMORA_JOBS:+-j "$TRIMORA_JOBS"} >&2
# Only the package this build makes: an earlier one of another version must not be named.
rm -f "$dir"/trimora_*.deb "$dir"/Trimora-*.dmg
(cd "$dir" && cpack >&2)
shopt -s nullglob
made=("$dir"/trimora_*.deb "$dir"/Trimora-*.dmg)
[ ${#made[@]} -eq 1 ] || { echo "package.sh: cpack made ${#made[@]} packages, expected one" >&2; exit 1; }
echo "$PWD/${made[0]}"
