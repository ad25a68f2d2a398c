#!/usr/bin/env bash
# Checks the shape of the built launcher: a 64-bit GUI program without resources that
# imports only KERNEL32 and the C runtime, carrying the payload archive in fixed order, with
# both scripts stored as UTF-8 with a byte-order mark and LF line ends, each member the same as
# the staged payload; and the controller app and payload archive built the same way twice.
# Usage: check_launcher_image.sh <launcher.exe> <source folder> <staged payload folder>
set -euo pipefail
launcher=$1
source_dir=$2
payload_dir=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

headers=$(x86_64-w64-mingw32-objdump -p "$launcher")
grep -q 'file format pei-x86-64' <<<"$headers" || fail "not a PE32+ x86-64 image"
grep -Eq '^Magic[[:space:]]+020b' <<<"$headers" || fail "not PE32+"
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "not the Windows GUI subsystem"

sections=$(x86_64-w64-mingw32-objdump -h "$launcher")
if grep -q '\.rsrc' <<<"$sections"; then fail "has a resource section"; fi

imports=$(grep 'DLL Name:' <<<"$headers" | awk '{print toupper($3)}' | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.DLL MSVCRT.DLL " ] || fail "imports: $imports"

# unzip warns (and exits 1) about the program bytes before the archive; that is expected.
listing=$(unzip -Z1 "$launcher" 2>/dev/null || true)
details=$(unzip -Zv "$launcher" 2>/dev/null || true)
members=$(tr '\n' ' ' <<<"$listing")
expected="Social_Media_Manager_Standalone.pyw setup_requirements.ps1 INSTALL_SOCIAL_POSTER.ps1 "
[ "$members" = "$expected" ] || fail "members: $members"
methods=$(grep 'compression method:' <<<"$details" | awk '{print $3}' | tr '\n' ' ')
[ "$methods" = "deflated deflated deflated " ] || fail "compression methods: $methods"
for member in $expected; do
  unzip -p "$launcher" "$member" >"$work/member" 2>/dev/null || true
  cmp "$work/member" "$payload_dir/$member" || fail "$member differs from the staged payload"
done

# Both scripts: UTF-8 with the byte-order mark first, lines ended by LF alone. Without the
# mark, Windows PowerShell 5.1 reads a script as ANSI and its em dashes turn into "â€”".
for member in setup_requirements.ps1 INSTALL_SOCIAL_POSTER.ps1; do
  unzip -p "$launcher" "$member" >"$work/member" 2>/dev/null || true
  [ "$(head -c 3 "$work/member" | od -An -tx1 | tr -d ' \n')" = efbbbf ] || fail "$member does not start with the UTF-8 byte-order mark"
  if LC_ALL=C grep -q $'\r' "$work/member"; then fail "$member holds a carriage return"; fi
  iconv -f UTF-8 -t UTF-8 "$work/member" >/dev/null 2>&1 || fail "$member is not valid UTF-8"
done

# The same files in another folder, copied under another umask, with other file times.
copy_elsewhere() {
  (umask 077 && cp -r "$1" "$2")
  find "$2" -exec touch -d '2001-02-03 04:05:06' {} +
}

# The controller app, with the user guide and its pictures, is the same from build to build,
# wherever its sources lie and whatever their times; byte-code caches and other files beside them
# stay out. The staged one is that app.
package=$source_dir/controller/poster
copy_elsewhere "$package" "$work/poster"
copy_elsewhere "$source_dir/docs" "$work/docs"
mkdir -p "$work/poster/__pycache__"
echo cache >"$work/poster/__pycache__/__main__.cpython-311.pyc"
echo notes >"$work/poster/notes.txt"
python3 -B "$source_dir/cmake/make_controller_app.py" "$work/1.pyw" "$package" \
  "$source_dir/docs/user-guide.md"
python3 -B "$source_dir/cmake/make_controller_app.py" "$work/2.pyw" "$work/poster" \
  "$work/docs/user-guide.md"
cmp "$work/1.pyw" "$work/2.pyw" || fail "the controller app is not repeatable"
cmp "$work/1.pyw" "$payload_dir/Social_Media_Manager_Standalone.pyw" ||
  fail "the staged controller is not what controller/poster builds (stale? build the host tree)"

# So is the payload archive.
copy_elsewhere "$payload_dir" "$work/payload"
read -ra names <<<"$expected"
python3 -B "$source_dir/cmake/make_payload_zip.py" "$work/1.zip" "${names[@]/#/$payload_dir/}"
python3 -B "$source_dir/cmake/make_payload_zip.py" "$work/2.zip" "${names[@]/#/$work/payload/}"
cmp "$work/1.zip" "$work/2.zip" || fail "the payload archive is not repeatable"
echo "launcher image ok"
