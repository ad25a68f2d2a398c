#!/usr/bin/env bash
# tools/build in a copy of the source tree: it places the launcher in dist/ and says its size,
# puts it back after dist/ is deleted, and gives the same bytes as the launcher under test,
# which another build tree in another folder made from the same sources. What tools/sign left
# beside the launcher (dist/signed/ and the checksum) stays when the new launcher is the same and
# goes when it differs.
# Usage: dist_is_rebuilt.sh <source folder> <launcher under test>
set -euo pipefail
source_dir=$1
reference=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
# The tracked and new files, as they stand in the working tree (build trees and dist/ are ignored).
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$copy"
[ -x "$copy/tools/build" ] || fail "the source tree was not copied"
name=QuorvantaSocialMediaPosterSetup.exe
launcher=dist/$name

check_build() {
  local output
  output=$(cd "$copy" && tools/build) || fail "tools/build failed: $output"
  [ -s "$copy/$launcher" ] || fail "$launcher missing after tools/build"
  local size
  size=$(stat -c %s "$copy/$launcher")
  grep -qxF "Built $launcher ($size bytes)" <<<"$output" || fail "no size line for $size bytes in: $output"
}

check_build
rm -rf "$copy/dist"
check_build
cmp "$copy/$launcher" "$reference" ||
  fail "a second build tree gave other bytes than $reference (stale? run tools/build)"

signing=("dist/signed/$name" "dist/signed/$name.sha256" "$launcher.sha256")
for file in "${signing[@]}"; do
  mkdir -p "$(dirname "$copy/$file")"
  echo "made by tools/sign" >"$copy/$file"
done
check_build
for file in "${signing[@]}"; do
  [ -f "$copy/$file" ] || fail "tools/build removed $file beside the same launcher"
done
echo "an older launcher" >"$copy/$launcher"
check_build
[ ! -e "$copy/dist/signed" ] || fail "dist/signed/ is still there beside a different launcher"
[ ! -e "$copy/$launcher.sha256" ] || fail "$launcher.sha256 is still there beside a different launcher"
cmp "$copy/$launcher" "$reference" || fail "tools/build did not replace a different launcher in dist/"
echo "dist ok"
