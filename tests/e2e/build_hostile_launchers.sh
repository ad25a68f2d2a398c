#!/usr/bin/env bash
# Builds one Windows launcher around each hostile archive: <output>/<case>/QuorvantaSocialMediaPosterSetup.exe.
# One cross build tree serves them all; between cases only the embedded archive changes.
set -euo pipefail
source_dir=$1
output=$2
python3 "$source_dir/tests/e2e/hostile_archives.py" "$output/archives"
for archive in "$output"/archives/*.zip; do
  case_name=$(basename "$archive" .zip)
  cmake -S "$source_dir" -B "$output/cross-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DQUORVANTA_PAYLOAD_ZIP="$archive" >/dev/null
  cmake --build "$output/cross-build" >/dev/null
  mkdir -p "$output/$case_name"
  cp "$output/cross-build/QuorvantaSocialMediaPosterSetup.exe" "$output/$case_name/"
done
