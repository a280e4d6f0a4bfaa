#!/usr/bin/env bash
# Runs the cross-built Win32 tests in build-win under Wine, in a fresh Wine prefix of their own.
# Started by scripts/test-windows under xvfb-run, so Wine's desktop has a display from the start.
# Needs WRENPOST_POSIX_LIST_DUMP_FILE: the shared-list block the POSIX side wrote.
set -euo pipefail
cd "$(dirname "$0")/../.."

scratch=$(mktemp -d "${TMPDIR:-/tmp}/wrenpost-wine-XXXXXX")
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's own scratch files go with the prefix.
export TMPDIR="$scratch/tmp"
mkdir -p "$TMPDIR"
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

started=$SECONDS
wineboot -i >/dev/null 2>&1
wineserver -w
echo "Wine prefix made in $((SECONDS - started)) s"
# One server for the whole run, so each test process starts in a fraction of a second.
wineserver -p

WRENPOST_POSIX_LIST_DUMP=$(winepath -w "$WRENPOST_POSIX_LIST_DUMP_FILE" 2>/dev/null)
export WRENPOST_POSIX_LIST_DUMP

# ctest's result lines become PASS/FAIL lines; a failing test's own output follows it.
ctest --test-dir build-win --output-on-failure --timeout 120 2>&1 |
  awk '
    /Test +#[0-9]+: / {
      name = $0; sub(/^.*Test +#[0-9]+: /, "", name); sub(/ .*$/, "", name)
      if ($0 ~ /Passed/) { print "PASS win32 " name; passed++ } else { print "FAIL win32 " name; failed++ }
      next
    }
    /^[0-9]+% tests passed/ || /^ *Start +[0-9]+:/ || /^Test project/ { next }
    { print }
    END { printf "Win32 tests under Wine: %d passed, %d failed\n", passed, failed; exit (failed > 0 || passed == 0) }'
