#!/usr/bin/env bash
# Runs a command while two CPU-bound stress-ng workers keep both cores busy, and says how long it
# took: the tests must pass on a busy machine too. Installs stress-ng first when it is missing.
# Usage: tests/under_load.sh <command> [arguments...]    e.g. tests/under_load.sh tools/test
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 <command> [arguments...]" >&2; exit 2; }
lib=$(cd "$(dirname "$0")/../tools/lib" && pwd)
"$lib"/need-packages stress-ng
stress-ng --cpu 2 --quiet &
stress=$!
# stress-ng stops its workers when told to end.
trap 'kill -TERM "$stress" 2>/dev/null || true; wait "$stress" 2>/dev/null || true' EXIT
status=0
"$@" || status=$?
echo "under load: '$*' ended with status $status after $((SECONDS / 60)) min $((SECONDS % 60)) s"
exit "$status"
