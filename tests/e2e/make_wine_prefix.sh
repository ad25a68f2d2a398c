#!/usr/bin/env bash
# Makes the pristine Wine prefix that every end-to-end test copies.
set -euo pipefail
prefix=$1
rm -rf "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1
wineserver --wait
test -f "$prefix/drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe"
