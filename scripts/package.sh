#!/usr/bin/env bash
# Builds a Release configuration in build/package (without tests, benchmarks and fuzzing) and
# makes the installable package: a Debian package on Linux, a disk image with trimora.app on
# macOS. The last line printed is the package's path.
#   sudo apt-get install ./$(scripts/package.sh | tail -n 1)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/package
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTRIMORA_TESTS=OFF -DTRIMORA_BENCH=OFF -DTRIMORA_FUZZ=OFF -DTRIMORA_GUI=ON >&2
cmake --build "$dir" ${TRIMORA_JOBS:+-j "$TRIMORA_JOBS"} >&2
# Only the package this build makes: an earlier one of another version must not be named.
rm -f "$dir"/trimora_*.deb "$dir"/Trimora-*.dmg
(cd "$dir" && cpack >&2)
shopt -s nullglob
made=("$dir"/trimora_*.deb "$dir"/Trimora-*.dmg)
[ ${#made[@]} -eq 1 ] || { echo "package.sh: cpack made ${#made[@]} packages, expected one" >&2; exit 1; }
echo "$PWD/${made[0]}"
